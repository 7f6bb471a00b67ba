// The loaded series, entering their events and recording the results of the one running.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/memory.h"
#include "bike/rider.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/series.h"
#include "race/series_menu.h"
#include "resources/data.h"
#include "track/track.h"

SeriesState series_state = {{}, -1, -1, -1, {}, lineup_local};
void (*series_leave_server)() = nullptr;
RaceDef (*series_race_def)() = nullptr;

namespace {

const char* installed_track(const char* folder) { return track_exists(folder) ? intern_string(folder) : nullptr; }

bool ends_with(const char* text, const char* end) {
  size_t a = strlen(text), b = strlen(end);
  return a >= b && strcmp(text + a - b, end) == 0;
}

// The race as the series sees it. Kept in these few functions so that they can follow the
// race's own records of slots and starts.
Rider* slot_rider(int slot) { return race_slots[slot].rider; }
bool race_running() { return race.started; }

RaceDef base_race_def() { return series_race_def ? series_race_def() : race_def_default(); }

const char* player_number() { return base_race_def().local.number; }

void start_event_race(const SeriesEvent& e, int skill, const int* lineup) {
  if (series_leave_server) series_leave_server();
  RaceDef def = base_race_def();
  def.track = e.track;
  def.hot_lap = false;
  memcpy(def.lineup, lineup, sizeof def.lineup);
  def.load_demo = false;
  def.time_limit_ticks = e.minutes * 60 * ticks_per_second;
  def.laps = e.laps;
  def.skill = skill;
  start_race(&def);
}

// A season must not vanish quietly: a result that cannot be written stays in memory and is
// tried again at exit.
void save_standings(Series* s) {
  if (series_write_standings(s, nullptr)) {
    s->unsaved = false;
    return;
  }
  s->unsaved = true;
  console_printf("Can't open '%.900s'", s->standings_name);
}

Series* series_at(int index) {
  if (index < 0 || index >= series_state.list.count) return nullptr;
  return &series_state.list.items[index];
}

int menu_count() { return std::min(series_state.list.count, series_menu_count); }
const Series* menu_get(int index) { return index < menu_count() ? series_at(index) : nullptr; }
int menu_selected() { return series_state.selected; }
void menu_select(int index) { series_state.selected = series_at(index) ? index : -1; }
int menu_active() { return series_state.active; }
void menu_enter() { series_start_event(false); }
void menu_practice() { series_start_event(true); }
bool menu_table(int index, SeriesTable* out) {
  const Series* s = series_at(index);
  if (!s) return false;
  series_table_build(s, player_number(), out);
  return true;
}

}  // namespace

SeriesMenuHooks series_menu = {menu_count, menu_get, menu_selected, menu_select, menu_active,
                               menu_enter, menu_practice, series_reset_points, menu_table};

void series_load_all(int debug_level) {
  series_free_all();
  for (const char* const* p = data_file_list(); *p; ++p) {
    if (!ends_with(*p, ".series")) continue;
    Series s{};
    if (!series_read(*p, &s, installed_track, debug_level)) continue;
    series_read_standings(&s);
    series_compute_round_ranks(&s);
    array_push(&series_state.list, s);
  }
}

void series_free_all() {
  for (int i = 0; i < series_state.list.count; ++i) series_free(&series_state.list.items[i]);
  array_free(&series_state.list);
  series_state.selected = series_state.active = series_state.active_event = -1;
}

int series_find(const char* file) {
  if (!file) return -1;
  for (int i = 0; i < series_state.list.count; ++i)
    if (strcasecmp(series_state.list.items[i].file, file) == 0) return i;
  return -1;
}

void series_start_event(bool practice) {
  const int index = series_state.selected;
  Series* s = series_at(index);
  if (!s) return;
  const int k = s->events_done;
  if (k >= s->events.count) return;
  if (!practice && series_state.active == index) return;
  int lineup[max_riders], slots[max_riders];
  series_lineup(s, series_state.player_lineup_code, lineup, slots);
  start_event_race(s->events.items[k], s->skill, lineup);
  // A race that did not start would otherwise be recorded as a field of unplaced riders.
  if (practice || !race_running()) return;
  series_state.active = index;
  series_state.active_event = k;
  memcpy(series_state.slot_index, slots, sizeof slots);
}

void series_record_result() {
  Series* s = series_at(series_state.active);
  const int k = series_state.active_event;
  series_state.active = series_state.active_event = -1;
  if (!s || s->events_done != k || k >= s->events.count) return;
  const int n = s->rider_count;
  int places[max_riders];
  bool placed[max_riders] = {};
  for (int i = 0; i <= n; ++i) places[i] = n;
  const StandingEntry* entries = race.results_final ? race.results : race.standings;
  const int count = race.results_final ? race.results_count : race.standings_count;
  // Places go by the slot each rider got when the event started, never by number text, which
  // may repeat or name a rider the roster does not have.
  int next = 0;
  for (int e = 0; e < count; ++e) {
    const int slot = entries[e].slot;
    if (slot < 0 || slot >= max_riders) continue;
    const int i = series_state.slot_index[slot];
    if (i < 0 || i > n || placed[i]) continue;
    if (i == n && !race.results_final) {
      // Before the results are final a finish with a cutting penalty has no place yet.
      Rider* r = slot_rider(slot);
      if (r && has_finished(r) && cutting_penalty(slot) > 0) continue;
    }
    places[i] = next++;
    placed[i] = true;
  }
  series_add_result(s, places);
  save_standings(s);
}

void series_reset_points() {
  Series* s = series_at(series_state.selected);
  if (!s) return;
  s->events_done = 0;
  s->unsaved = false;
  series_compute_round_ranks(s);
}

void series_shutdown() {
  series_record_result();
  for (int i = 0; i < series_state.list.count; ++i)
    if (series_state.list.items[i].unsaved) save_standings(&series_state.list.items[i]);
  series_free_all();
}

void series_install_race_hooks() {
  race_hooks.series_refresh = series_record_result;
  race_hooks.series_update = series_record_result;
}

int series_unlisted_roster_number(const Series* s) {
  int lowest = 0;
  for (int r = 0; r < roster_size; ++r) {
    const RosterEntry* e = roster_entry(r);
    int number = e ? atoi(e->number) : 0;
    bool listed = false;
    for (int i = 0; i < s->rider_count && !listed; ++i) listed = s->rider_numbers[i] == number;
    if (number > 0 && !listed && (lowest == 0 || number < lowest)) lowest = number;
  }
  return lowest;
}
