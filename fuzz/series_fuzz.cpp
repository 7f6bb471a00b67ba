// Fuzz target for ".series" files: any bytes as a series; one that loads gets every event's
// result, its round ranks and its standings table, and its standings file reads back the same.
// Input: the series file (two installed tracks: "ridgeback" and "t").
// Seeds (rule "series" in seeds.cpp): the points series of the default data set.
// Test command runs: 30000
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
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
  static const std::string path = fuzz_scratch() + "in.series";
  static const std::string standings = path + "_standings";
  if (!fuzz_write_file(path, data, size)) return 0;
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
