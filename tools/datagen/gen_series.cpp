// Points series on the default track, loose at the top of the game folder: a championship of
// three two-moto rounds, and a short sprint for tests and quick runs.
#include <string>
#include <vector>

#include "datagen.h"

namespace {

// One race of a series; ends_round picks whether its round points row carries the table or all
// zeros.
struct EventDef {
  const char* name;
  int laps;
  bool ends_round;
};

struct SeriesDef {
  const char* file;
  const char* long_name;
  const char* skill;
  std::vector<int> riders;  // roster numbers, each once
  std::vector<EventDef> events;
};

// Per-moto points from first place down; places 21 to 40 get zeros in the written row.
const int moto_points[] = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
const int round_points[] = {50, 45, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 1};

// 40 values: the table, then zeros.
template <size_t N>
std::string points_line(const int (&table)[N], bool zero) {
  std::string line;
  // Every row has exactly 40 values, spaces between and a newline after the last; round_points
  // gives 24 values then 16 zeros.
  for (size_t i = 0; i < 40; ++i) {
    line += std::to_string(zero || i >= N ? 0 : table[i]);
    line += i + 1 < 40 ? " " : "\n";
  }
  return line;
}

// Writes the quoted long name, the rider count with skill, the riders on one line and the event
// count, then per event its header line and two points rows.
std::string series_text(const SeriesDef& s) {
  std::string t = "\"" + std::string(s.long_name) + "\"\n";
  t += std::to_string(s.riders.size()) + " " + s.skill + "\n";
  for (size_t i = 0; i < s.riders.size(); ++i) t += std::to_string(s.riders[i]) + (i + 1 < s.riders.size() ? " " : "\n");
  t += std::to_string(s.events.size()) + "\n";
  for (const EventDef& e : s.events) {
    t += "\"" + std::string(e.name) + "\" ridgeback 0 " + std::to_string(e.laps) + "\n";
    t += points_line(moto_points, false);
    // Only a race that ends a round scores round points; Round 1 Moto 1 writes 40 zeros here.
    t += points_line(round_points, !e.ends_round);
  }
  return t;
}

}  // namespace

void gen_series(GenContext* ctx) {
  const SeriesDef all[] = {
      {"championship.series", "Ridgeback Championship", "Amateur",
       {22, 25, 27, 31, 33, 36, 38, 41, 44, 47, 52, 55, 58, 61, 66, 69, 73, 77, 84, 91},
       {{"Round 1 Moto 1", 3, false}, {"Round 1 Moto 2", 3, true},
        {"Round 2 Moto 1", 3, false}, {"Round 2 Moto 2", 3, true},
        {"Round 3 Moto 1", 3, false}, {"Round 3 Moto 2", 3, true}}},
      {"sprint.series", "Ridgeback Sprint", "Amateur",
       {23, 34, 45, 56, 78},
       {{"Heat 1", 1, false}, {"Heat 2", 1, true}, {"Final", 1, true}}},
  };
  // Each series goes to its own file.
  for (const SeriesDef& s : all) gen_write_text(ctx, s.file, series_text(s));
}
