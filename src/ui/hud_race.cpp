// Race reads of the HUD: slots, gaps, best laps, penalties and the rider's lean.
#include "ui/hud_race.h"

#include "bike/bike.h"
#include "bike/rider.h"
#include "track/timing_gates.h"

const Rider* hud_rider(int slot) {
  // An out-of-range slot gives null instead of indexing race_slots.
  if (slot < 0 || slot >= max_riders) return nullptr;
  return race_slots[slot].rider;
}

bool hud_slot_local(int slot) {
  return slot >= 0 && slot < max_riders && race_slots[slot].kind == slot_local;
}

const char* hud_slot_name(int slot) {
  if (slot < 0 || slot >= max_riders) return nullptr;
  return race_slots[slot].name;
}

bool hud_slot_network(int slot) { return slot >= 0 && slot < max_riders && race_slots[slot].network; }

// With first_lap_count 5 and normal_lap_count 4, checkpoints 4 give 0, 5 to 8 give 1, and 9 gives
// 2; with no timing or no normal lap length the result is 0.
int hud_laps_of_checkpoints(int checkpoints) {
  if (!timing_present() || timing.normal_lap_count <= 0 || checkpoints < timing.first_lap_count) return 0;
  return (checkpoints - timing.first_lap_count) / timing.normal_lap_count + 1;
}

bool hud_gap_ticks(const StandingEntry& ahead, const StandingEntry& behind, int* ticks) {
  // With equal checkpoint counts, the gap compares the latest crossing ticks, and both must be
  // positive. Otherwise both riders have crossed the gate of the smaller count: 12 against 10
  // compares gate 9. When the function returns false, *ticks is left unchanged.
  if (ahead.checkpoints == behind.checkpoints) {
    if (ahead.last_tick <= 0 || behind.last_tick <= 0) return false;
    *ticks = behind.last_tick - ahead.last_tick;
    return true;
  }
  const int idx = (ahead.checkpoints < behind.checkpoints ? ahead.checkpoints : behind.checkpoints) - 1;
  if (idx < 0) return false;
  const int a = crossing_tick(ahead.slot, idx), b = crossing_tick(behind.slot, idx);
  if (a < 0 || b < 0) return false;
  *ticks = b - a;
  return true;
}

int hud_best_lap_number(const Rider* r) {
  const int best = best_lap(r);
  if (best <= 0) return 0;
  const int laps = laps_completed(r);
  // The search starts at lap 2, so the first lap never gets a number; the result is 0 when no lap
  // matches.
  for (int n = 2; n <= laps; ++n)
    if (lap_ticks(r, n) == best) return n;
  return 0;
}

bool hud_penalty(int slot, int* laps, int* added_ticks) {
  const Rider* r = hud_rider(slot);
  if (!r) return false;
  long long p = cutting_penalty(slot);
  if (p <= 0) return false;
  const long long t = best_lap(r);
  int checkpoints = r->checkpoints_passed;
  int deducted = 0;
  // Each full best-lap time in the penalty turns into one deducted lap, provided the rider still
  // has checkpoints past the first lap. A best lap of 100 ticks and a penalty of 250 give 2 laps
  // plus 50 ticks; the rider itself is not changed.
  if (t > 0 && p > t) {
    while (p > t && checkpoints > timing.first_lap_count) {
      p -= t;
      checkpoints -= timing.normal_lap_count;
      deducted++;
    }
  }
  *laps = deducted;
  *added_ticks = static_cast<int>(p);
  return true;
}

bool hud_rider_lean(const Rider* r, float* offset, float* target) {
  if (!r || !r->body[body_frame] || !r->body[body_rider] || !r->mount_attached) return false;
  float frame[3], rider[3], rot[9];
  bike_body_position(r, body_frame, frame);
  bike_body_position(r, body_rider, rider);
  bike_body_rotation(r, body_frame, rot);
  float seat[3];
  for (int k = 0; k < 3; ++k) seat[k] = r->info.rider_seat[k] - r->info.frame_centre[k];
  float d[3];
  // d runs from the rider body to the seat point, which is the frame position plus the rotated
  // seat offset. It is then dotted with the rotation's second and third columns.
  for (int i = 0; i < 3; ++i) d[i] = frame[i] + rot[i * 3] * seat[0] + rot[i * 3 + 1] * seat[1] + rot[i * 3 + 2] * seat[2] - rider[i];
  float dy = 0, dz = 0;
  for (int i = 0; i < 3; ++i) {
    dy += d[i] * rot[i * 3 + 1];
    dz += d[i] * rot[i * 3 + 2];
  }
  *offset = dz;
  *target = rider_z_target(dy, r->control.dab, r->control.lean);
  return true;
}

// True for a local slot in an online race that has no grid position.
bool hud_left_out(int slot) { return race.online && !race.has_grid_position && hud_slot_local(slot); }
