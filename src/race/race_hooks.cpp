// The race's own defaults for its plug-ins and its observer.
#include "race/race_hooks.h"

#include "bike/bike.h"

namespace {

// Writes the fallback into entry only when entry is null, so an entry that is already set is kept.
template <typename Fn>
void fill(Fn& entry, Fn fallback) {
  if (!entry) entry = fallback;
}

}  // namespace

// Each entry does nothing except world_step, which still runs physics_step so a race with no
// modules installed keeps its world moving. The loading and filling entries (demo, ghost, net
// rider, history span) return false, which tells the race there is nothing to load or fill.
const RaceHooks race_hooks_none = {
    .lines_save_and_clear = [] {},
    .lines_load = [](int) {},
    .lines_prune = [] {},
    .lines_reset_pick_ticks = [] {},
    .lines_crossing = [](Rider*, int) {},
    .lines_before_crossing = [](Rider*) {},
    .auto_pilot_prepare = [] {},
    .auto_pilot_step = [](Rider*, int) {},
    .auto_pilot_ride = [](Rider*, int) {},
    .set_personality = [](Rider*, const char*) {},
    .demo_load = [](const char**, int*) { return false; },
    .demo_next_rider = [](RaceRiderDesc*) { return false; },
    .demo_stop = [] {},
    .demo_start_recording = [](const char*) {},
    .history_clear = [] {},
    .history_apply = [](Rider*, int, int) {},
    .history_span = [](int, int, int*, int*) { return false; },
    .demo_tick = [](int) {},
    .hot_lap_ghost_load = [](const char*) { return false; },
    .net_clear = [] {},
    .net_rider = [](int, RaceRiderDesc*) { return false; },
    .net_start = [](int*, int*) {},
    .results_write = [] {},
    .series_refresh = [] {},
    .series_update = [] {},
    .terrain_wear = [](Rider*) {},
    .world_step = [] { physics_step(); },
};

// Starts as a copy of the no-op table, so every entry can be called before any module sets its
// own.
RaceHooks race_hooks = race_hooks_none;

bool race_hooks_complete(const RaceHooks* h) {
  // A single null entry among the 27 makes the result false.
  return h->lines_save_and_clear && h->lines_load && h->lines_prune && h->lines_reset_pick_ticks &&
         h->lines_crossing && h->lines_before_crossing && h->auto_pilot_prepare && h->auto_pilot_step && h->auto_pilot_ride && h->set_personality &&
         h->demo_load && h->demo_next_rider && h->demo_stop && h->demo_start_recording &&
         h->history_clear && h->history_apply && h->history_span && h->demo_tick &&
         h->hot_lap_ghost_load && h->net_clear && h->net_rider && h->net_start && h->results_write && h->series_refresh &&
         h->series_update && h->terrain_wear && h->world_step;
}

const RaceObserver race_observer_none = {
    .loading_text = [](const char*) {},
    .rider_created = [](int, const Rider*) {},
    .rider_released = [](int) {},
    .race_started = [](int) {},
};

RaceObserver race_observer = race_observer_none;

void race_observer_install(const RaceObserver* observer) {
  // The observer is copied whole first, and its null entries are then filled one by one. For
  // example, an observer that sets only race_started keeps that entry and gets no-op versions of
  // the other three.
  race_observer = observer ? *observer : race_observer_none;
  fill(race_observer.loading_text, race_observer_none.loading_text);
  fill(race_observer.rider_created, race_observer_none.rider_created);
  fill(race_observer.rider_released, race_observer_none.rider_released);
  fill(race_observer.race_started, race_observer_none.race_started);
}

bool race_observer_complete(const RaceObserver* o) {
  // Unlike race_observer_install, this fills nothing in: it is true only when all four entries are
  // set.
  return o->loading_text && o->rider_created && o->rider_released && o->race_started;
}
