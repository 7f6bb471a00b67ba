// Fuzz target for standings files: the first two bytes size a series (listed riders, events),
// the rest is its standings file. Every place read lies in range, the round ranks and the table
// are built from them, and what is written again reads back the same.
// Input: listed riders (modulo 160), events (1 + modulo 40), then the standings file.
// Seeds (rule "standings" in seeds.cpp): standings files the series writer makes for the points
// series of the default data set, sized like them.
// Test command runs: 20000
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/memory.h"
#include "fuzz_support.h"
#include "race/series.h"
#include "resources/stream.h"

namespace {

// n listed riders and the given events; every third event ends a round.
Series make_series(int n, int events) {
  Series s{};
  s.file = xstrdup("fuzz.series");
  s.long_name = xstrdup("Fuzz");
  s.rider_count = n;
  s.rider_numbers = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
  for (int i = 0; i < n; ++i) s.rider_numbers[i] = i + 1;
  for (int k = 0; k < events; ++k) {
    SeriesEvent e{};
    e.name = xstrdup("Moto");
    e.track = "t";
    for (int i = 0; i < series_points_count; ++i) {
      e.moto_points[i] = series_points_count - i;
      e.round_points[i] = k % 3 == 2 ? 2 * (series_points_count - i) : 0;
    }
    e.places = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
    e.round_ranks = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
    array_push(&s.events, e);
  }
  return s;
}

void read_into(Series* s, const std::string& path) {
  Stream* in = stream_open(path.c_str(), "rb");
  series_read_standings_stream(s, in);
  if (in) stream_close(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "standings";
  static const std::string again_path = path + "_again";
  if (size < 2) return 0;
  if (!fuzz_write_file(path, data + 2, size - 2)) return 0;
  Series s = make_series(data[0] % (series_max_listed + 1), 1 + data[1] % 40);
  read_into(&s, path);
  if (s.events_done < 0 || s.events_done > s.events.count) abort();
  for (int k = 0; k < s.events_done; ++k)
    for (int i = 0; i <= s.rider_count; ++i)
      if (s.events.items[k].places[i] < 0 || s.events.items[k].places[i] > s.rider_count) abort();
  series_compute_round_ranks(&s);
  SeriesTable table;
  series_table_build(&s, "1", &table);
  series_table_free(&table);
  if (series_write_standings(&s, again_path.c_str())) {
    Series again = make_series(s.rider_count, s.events.count);
    read_into(&again, again_path);
    if (again.events_done != s.events_done) abort();
    for (int k = 0; k < s.events_done; ++k)
      for (int i = 0; i <= s.rider_count; ++i)
        if (again.events.items[k].places[i] != s.events.items[k].places[i]) abort();
    series_free(&again);
  }
  series_free(&s);
  return 0;
}
