// The results file: a race line, a heading, one line per finisher and their checkpoint times,
// every line ended by "\r\n". Times come from whole ticks in integers.
#include "race/results_file.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>

#include "bike/rider.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_internal.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

constexpr size_t text_cap = 63;  // as the demo headers keep them

// Rider numbers, bike and track names are the user's: no field separator, no line breaks, no
// control characters, at most 63 characters.
std::string clean(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p && out.size() < text_cap; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '|') continue;
    out += static_cast<char>(c);
  }
  return out;
}

// The race's riders by slot, kept here so that it follows the race's own slot records.
Rider* slot_rider(int slot) { return slot >= 0 && slot < max_riders ? race_slots[slot].rider : nullptr; }

bool timing_usable() { return timing_present() && timing.first_lap_count >= 0 && timing.normal_lap_count > 0; }

int laps_of_count(int checkpoints) {
  if (!timing_usable() || checkpoints < timing.first_lap_count) return 0;
  return (checkpoints - timing.first_lap_count) / timing.normal_lap_count + 1;
}

// Checkpoint l belongs to lap 0 in the first lap, else to the lap it counts toward.
int lap_of_checkpoint(int l) { return laps_of_count(l); }

long long whole_ms(long long ticks) { return std::max(0LL, ticks) * 1000 / ticks_per_second; }

void append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  *out += line;
}

// "%3d:%02d.%03d": minutes, seconds and milliseconds of whole ticks.
void append_time(std::string* out, long long ticks) {
  long long ms = whole_ms(ticks);
  append(out, "%3lld:%02lld.%03lld", ms / 60000, ms / 1000 - ms / 60000 * 60, ms % 1000);
}

void append_checkpoints(std::string* out, int slot) {
  const Rider* r = slot_rider(slot);
  if (!r) return;
  const int count = r->checkpoints_passed;
  append(out, "\r\n%d\r\n", count);
  for (int l = 0; l < count; ++l) {
    int tick = crossing_tick(slot, l);
    if (tick < 0) {
      append(out, "%8d", -1);
    } else {
      long long ms = whole_ms(static_cast<long long>(tick) - race.gate_drop_tick);
      char value[32];
      snprintf(value, sizeof value, "%lld.%03lld", ms / 1000, ms % 1000);
      append(out, "%8s", value);
    }
    bool same_lap = l + 1 < count && lap_of_checkpoint(l + 1) == lap_of_checkpoint(l);
    *out += same_lap ? " " : "\r\n";
  }
}

}  // namespace

bool write_results_file_to(const char* name, long long date) {
  if (race.results_count <= 0) return false;
  Rider* leader = slot_rider(race.results[0].slot);
  if (!leader || !has_finished(leader)) return false;

  std::string text;
  long long limit_cs = static_cast<long long>(std::max(0, race.time_limit_ticks)) * 100 / ticks_per_second;
  append(&text, "Time=%lld.%02lld|Laps=%d|Track=%s|Date=%lld\r\n", limit_cs / 100, limit_cs % 100, race.extra_laps,
         clean(track_name).c_str(), date);
  append(&text, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
  int finishers[max_riders];
  int finisher_count = 0;
  for (int e = 0; e < race.results_count && e < max_riders; ++e) {
    const StandingEntry& entry = race.results[e];
    Rider* r = slot_rider(entry.slot);
    if (!r || !has_finished(r)) continue;
    finishers[finisher_count++] = e;
    const char* bike = race_slots[entry.slot].bike ? race_slots[entry.slot].bike : r->info.model_name;
    append(&text, "%4s | %12s | %4d | ", clean(r->number).c_str(), clean(bike).c_str(), laps_of_count(entry.checkpoints));
    append_time(&text, static_cast<long long>(entry.last_tick) - race.gate_drop_tick);
    int best = best_lap_number(r);
    append(&text, " | %4d | ", best);
    append_time(&text, best > 0 ? lap_ticks(r, best) : 0);
    text += "\r\n";
  }
  for (int f = 0; f < finisher_count; ++f) {
    append_checkpoints(&text, race.results[finishers[f]].slot);
  }
  return race_replace_file(name, text.data(), text.size());
}

void write_results_file() { write_results_file_to("@results.txt", static_cast<long long>(time(nullptr))); }

void results_file_install_hook() { race_hooks.results_write = write_results_file; }
