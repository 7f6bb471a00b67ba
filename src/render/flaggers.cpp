/*
 * Updates the flaggers' billboards each frame from race state. The start flagger slides between
 * two points, and its texture steps through five stages timed from the start procedure. The lap
 * flagger's board follows the leader's checkpoint count, and each marshal shows its alert texture
 * while a crashed rider is counted at one of its gates. Only billboard positions and textures in
 * track_objects change, through set_texture, which ignores indices out of range.
 */
#include "render/flaggers.h"

#include <cmath>

#include "bike/rider.h"
#include "race/race.h"
#include "resources/texture.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"

namespace {

void set_texture(int index, TextureId texture) {
  if (index < 0 || index >= track_objects.billboards.count) return;
  Billboard& b = track_objects.billboards.items[index];
  // Setting the same texture again is skipped, so an animation is not restarted every frame.
  if (b.texture == texture) return;
  b.texture = texture;
  // An animated board starts over when it is shown.
  if (texture) texture_anim_restart(texture, race.race_tick);
}

}  // namespace

// Laps done, r, is zero until c + 1 reaches first_lap_count, then one plus the whole normal laps
// beyond it. Example: first 10, normal 8, c 25 gives r = 16 / 8 + 1 = 3; with race_laps 4 the
// board is 2.
int lap_flagger_board(int c, int first_lap_count, int normal_lap_count, int race_laps, int halfway_lap) {
  int r = 0;
  // Without normal laps, finishing the first lap counts as one.
  if (c + 1 >= first_lap_count) r = normal_lap_count > 0 ? (c + 1 - first_lap_count) / normal_lap_count + 1 : 1;
  if (r >= race_laps) return 3;
  if (r + 1 == race_laps) return 2;
  if (r == halfway_lap) return 1;
  return 0;
}

void flaggers_update() {
  Flaggers& f = track_objects.flaggers;
  const double dt = 1.0 / 128;
  const double t = race.race_tick * dt;
  // The procedure start in whole seconds: 640 ticks at 128 per second is 5.
  const double s = std::floor(flagger_procedure_tick * dt);
  if (f.has_start) {
    const StartFlagger& st = f.start;
    const double walk = st.walk_seconds > 0 ? st.walk_seconds : 1.0;
    // The walk runs from 0 to 1 over walk seconds, starting one second after the procedure begins.
    double k = (t - (s + 1)) / walk;
    k = k < 0 ? 0 : k > 1 ? 1 : k;
    const int bi = st.billboard;
    if (bi >= 0 && bi < track_objects.billboards.count) {
      Billboard& b = track_objects.billboards.items[bi];
      b.x = static_cast<float>(st.p1[0] + k * (st.p2[0] - st.p1[0]));
      b.z = static_cast<float>(st.p1[2] + k * (st.p2[2] - st.p1[2]));
      b.y = terrain_height(&track_terrain, b.x, b.z) + static_cast<float>(st.p1[1] + k * (st.p2[1] - st.p1[1]));
    }
    // Stage by time: 0 before s + 0.1 s (including any time before s), 1 before 0.4 s, 2 before 1
    // s, 3 while walking, 4 once the walk is over.
    int which = t < s + 0.1 ? 0 : t < s + 0.4 ? 1 : t < s + 1 ? 2 : t >= s + 1 + walk ? 4 : 3;
    set_texture(bi, st.textures[which]);
  }
  if (f.has_lap) {
    const int leader = race.standings_count > 0 ? race.standings[0].checkpoints : 0;
    const int board = lap_flagger_board(leader, timing.first_lap_count, timing.normal_lap_count, race.race_laps,
                                        race.halfway_lap);
    set_texture(f.lap.billboard, f.lap.textures[board]);
  }
  if (f.marshals.count == 0) return;
  bool alerted[max_timing_gates] = {};
  for (int i = 0; i < race.standings_count; ++i) {
    const int slot = race.standings[i].slot;
    if (slot < 0 || slot >= max_riders) continue;
    const RaceSlot& rs = race_slots[slot];
    const Rider* r = rs.rider;
    if (!r) continue;
    // Online, a replayed rider other than the local client that has sent nothing for 128 ticks is
    // left out.
    if (race.online && rs.kind == slot_replayed && slot != race.client_slot &&
        race.race_tick - rs.last_receive_tick >= 128)
      continue;
    if (r->crash_state == 0 || r->finished) continue;
    const int total = timing.first_lap_count + timing.normal_lap_count;
    if (total <= 0) continue;
    // Past the first lap on a track without normal laps there is no gate to flag.
    if (r->checkpoints_passed >= timing.first_lap_count && timing.normal_lap_count <= 0) continue;
    int entry = timing_checkpoint_entry(r->checkpoints_passed);
    if (entry >= not_switch_point) entry -= not_switch_point;
    if (entry >= 0 && entry < max_timing_gates) alerted[entry] = true;
  }
  for (int m = 0; m < f.marshals.count; ++m) {
    const Marshal& ms = f.marshals.items[m];
    bool alert = false;
    // Any flagged gate alerts the marshal; gate numbers out of range are ignored.
    for (int g : ms.gates)
      if (g >= 0 && g < max_timing_gates && alerted[g]) alert = true;
    set_texture(ms.billboard, alert ? ms.alert_texture : ms.normal_texture);
  }
}
