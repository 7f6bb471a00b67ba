// Fuzz target for ".series" files: any bytes as a series; one that loads gets every event's
// result, its round ranks and its standings table, and its standings file reads back the same.
// Build from the repository root:
//   S="src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
//      src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp
//      src/base/clock.cpp"
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
//     fuzz/series_fuzz.cpp src/race/series_file.cpp src/race/series_table.cpp \
//     src/race/replace_file.cpp $S -lz -lpng -lnettle -o series_fuzz
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "race/series.h"
#include "resources/stream.h"

namespace {

// Two installed tracks stand in for the track list.
const char* installed(const char* folder) {
  static const char* const tracks[] = {"ridgeback", "t"};
  for (const char* t : tracks)
    if (strcmp(folder, t) == 0) return t;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/kv_series_fuzz_" + std::to_string(getpid()) + ".series";
  static const std::string standings = path + "_standings";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  Series s;
  if (!series_read(path.c_str(), &s, installed, 0)) return 0;
  if (s.rider_count < 0 || s.rider_count > series_max_listed || s.events.count < 1 ||
      s.events.count > series_max_events)
    abort();
  int places[160];
  for (int k = 0; k < s.events.count; ++k) {
    for (int i = 0; i <= s.rider_count; ++i) places[i] = (i * 7 + k) % (s.rider_count + 1);
    series_add_result(&s, places);
  }
  SeriesTable table;
  series_table_build(&s, "999", &table);
  FILE* sink = fopen("/dev/null", "w");
  series_table_print(&table, sink);
  if (sink) fclose(sink);
  series_table_free(&table);
  if (series_write_standings(&s, standings.c_str())) {
    Series again = s;
    Stream* in = stream_open(standings.c_str(), "rb");
    series_read_standings_stream(&again, in);
    if (in) stream_close(in);
    if (again.events_done != s.events.count) abort();
  }
  series_free(&s);
  return 0;
}
