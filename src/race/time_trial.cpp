// The time trial's attempt reset: backing up puts the player just before the end of the first
// lap, so that riding on starts a new timed lap.
#include <algorithm>
#include <cmath>

#include "bike/rider.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_internal.h"
#include "track/timing_gates.h"

namespace {

// The player's rider, kept here so that it follows the race's own slot records.
Rider* player_rider() { return race_slots[0].rider; }

}  // namespace

void time_trial_reset() {
  // Repeated every tick while back-up is held: once the recording is closed and the ghosts
  // are gone, these steps touch nothing.
  race_hooks.demo_stop();
  // The aborted attempt was recorded in part only: it must never become the fast lap.
  race.hot_lap_recording = false;
  race_release_riders(1);
  Rider* r = player_rider();
  if (!r || !timing_present() || timing.first_lap_count <= 0 || timing.normal_lap_count <= 0) return;
  const int k = std::max(timing.first_lap_count - 2, 0);
  const TimingGate* gate = timing_checkpoint_gate(k);
  if (!gate) return;
  const TimingGate& g = *gate;
  race_drop_rider(r, g.centre[0], g.centre[2], std::atan2(-g.direction[0], -g.direction[2]));
  r->checkpoints_passed = k;
  r->finished = false;
  // Crossings of the aborted lap are forgotten; the checkpoints before k keep theirs.
  Array<int>& c = race_slots[0].crossings;
  if (c.count > k) c.count = k;
  r->last_crossing_tick = 0;
  for (int i = std::min(k, c.count) - 1; i >= 0 && r->last_crossing_tick == 0; --i)
    if (c.items[i] >= 0) r->last_crossing_tick = c.items[i];
  race.last_lap_ticks = 0;
  update_standings();
}
