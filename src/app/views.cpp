// View modes and spectator cameras.
#include "app/views.h"

#include <cmath>
#include <cstring>

#include "app/options.h"
#include "app/settings.h"
#include "bike/bike.h"
#include "bike/contact.h"
#include "bike/rider.h"
#include "race/race.h"
#include "render/camera.h"
#include "render/world_pass.h"
#include "resources/texture.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"
#include "ui/hud.h"

// The one state every view function reads and writes; views_reset rebuilds it.
ViewState view_state;

namespace {

constexpr float view_pi = 3.14159265358979f;
// One tick is 1/128 s. Every per-second rate below is multiplied by dt, so orbit_height moves by
// shift/128 per tick.
constexpr float dt = 1.0f / 128;
// An offset in the followed bike's body frame, turned by its rotation in chase_place.
const float default_chase_centre[3] = {0, 2.52f, 0.52f};

// It corrects by one turn only, so inputs must lie within three half-turns of zero. For example, 4
// gives about -2.28.
float wrap(float a) {
  if (a > view_pi) a -= 2 * view_pi;
  else if (a < -view_pi) a += 2 * view_pi;
  return a;
}

float clampf_(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Moves by at most step and never overshoots: toward(0, 0.5, 0.2) is 0.2, and toward(0.4, 0.5,
// 0.2) is 0.5.
float toward(float value, float target, float step) {
  if (value < target) return value + step < target ? value + step : target;
  return value - step > target ? value - step : target;
}

ViewSettings current_settings() {
  ViewSettings s{};
  s.editor = options.editor;
  s.rigid_camera = settings.rigid_camera != 0;
  s.third_person_distance = static_cast<float>(settings.third_person_distance);
  s.third_person_height = static_cast<float>(settings.third_person_height);
  s.fov = static_cast<float>(settings.fov);
  s.spy = settings.spy;
  return s;
}

// Out-of-range slots, such as -1, give null, so callers need no checks of their own.
Rider* slot_rider(int slot) { return slot >= 0 && slot < max_riders ? race_slots[slot].rider : nullptr; }

bool slot_is_local(int slot) { return slot >= 0 && slot < max_riders && race_slots[slot].kind == slot_local; }

// The track's cameras as records; a new track (or a new generation of its data) starts them
// afresh, and an index the new list does not have becomes the free camera.
void refresh_track_cameras(ViewState* v) {
  // When the list pointer, the generation and the count are all unchanged, the records keep their
  // aim state.
  if (v->cameras_of == track_objects.cameras.items && v->cameras_generation == texture_generation &&
      v->track_cameras.count == track_objects.cameras.count)
    return;
  v->cameras_of = track_objects.cameras.items;
  v->cameras_generation = texture_generation;
  // Rebuilt records start with zero yaw, pitch and rates.
  array_clear(&v->track_cameras);
  for (int i = 0; i < track_objects.cameras.count; ++i) {
    const TvCamera& c = track_objects.cameras.items[i];
    CameraRecord r{};
    r.x = c.x;
    r.y = c.y;
    r.z = c.z;
    r.fov = c.fov;
    r.subject_size = c.autofovsize;
    array_push(&v->track_cameras, r);
  }
  // An index the new list still has is kept.
  if (v->camera_index >= v->track_cameras.count) v->camera_index = -1;
}

// Leaving the editor: every rider is lifted clear of the edited ground, a bounded number of steps.
void resettle_riders() {
  // The terrain is refreshed first so the collision tests see the edited ground.
  terrain_refresh_all(&track_terrain);
  for (int s = 0; s < max_riders; ++s) {
    Rider* r = race_slots[s].rider;
    if (!r) continue;
    // The rider is lifted 0.125, then raised in 0.25 steps while colliding, at most 256 steps,
    // then lowered 0.125. For example, one colliding step leaves it 0.25 higher.
    bike_translate(r, 0, 0.125f, 0);
    for (int k = 0; k < 256 && bike_collide_world(&track_terrain, r) > 0; ++k) bike_translate(r, 0, 0.25f, 0);
    bike_translate(r, 0, -0.125f, 0);
    bike_collide_world(&track_terrain, r);
  }
}

}  // namespace

void views_reset(const float* chase_centre) {
  // The array is freed before the struct is overwritten, because ViewState{} drops its pointer.
  array_free(&view_state.track_cameras);
  view_state = ViewState{};
  const float* c = chase_centre ? chase_centre : default_chase_centre;
  for (int k = 0; k < 3; ++k) view_state.chase_centre[k] = c[k];
  view_state.orbit_distance = 10;
  view_state.orbit_height = 5;
  view_state.chase_offset[2] = 1;
  view_state.camera_index = -1;
  // A generation of -1 makes the next refresh rebuild unless texture_generation is also -1.
  view_state.cameras_generation = -1;
}

bool views_parse_first(const char* value, ViewMode* mode) {
  if (!value) return false;
  if (strcmp(value, "rider") == 0) *mode = rider_view;
  else if (strcmp(value, "chase") == 0) *mode = chase_view;
  else if (strcmp(value, "trackside") == 0) *mode = track_camera_view;
  else return false;
  return true;
}

void views_set_first(ViewMode mode) {
  session.view_mode = mode;
  // Other modes leave the camera index and auto-switch as they are.
  if (mode == track_camera_view) {
    view_state.camera_index = 0;
    view_state.auto_switch = true;
  }
}

// Later rules win. A local slot in trackside becomes rider_view, a slot without a rider becomes
// trackside, and no track always gives title_view.
ViewMode views_adjust(ViewMode mode, bool track_loaded, int view_slot) {
  if (track_loaded && mode == title_view) mode = rider_view;
  if (slot_is_local(view_slot) && mode != editor_view && mode != rider_view && mode != chase_view) mode = rider_view;
  if (!slot_rider(view_slot)) mode = track_camera_view;
  if (!track_loaded) mode = title_view;
  return mode;
}

// Tab cycles rider, editor (when enabled) or chase, then chase, trackside and back to rider; other
// modes stay.
ViewMode views_next(ViewMode mode, bool editor_enabled) {
  switch (mode) {
    case rider_view:
      return editor_enabled ? editor_view : chase_view;
    case editor_view:
      if (track_name) resettle_riders();
      return chase_view;
    case chase_view:
      return track_camera_view;
    case track_camera_view:
      return rider_view;
    default:
      return mode;
  }
}

// Digit 0 gives -1, the free camera. Higher digits clamp to the last camera: with 3 cameras, 1
// gives 0 and 5 gives 2.
int views_digit_camera(int digit, int count) {
  if (digit <= 0 || count <= 0) return -1;
  return (digit < count ? digit : count) - 1;
}

int views_step_rider(int view_slot, int direction, const int* slots, int count) {
  if (count <= 0) return view_slot;
  // A slot missing from the standings leaves at equal to count, so either direction clamps to the
  // last entry.
  int at = count;
  for (int i = 0; i < count; ++i)
    if (slots[i] == view_slot) {
      at = i;
      break;
    }
  // Stepping clamps at both ends instead of wrapping.
  int to = at + direction;
  if (to < 0) to = 0;
  if (to > count - 1) to = count - 1;
  return slots[to];
}

float smoothed_height(const Terrain* t, float x, float z, float r) {
  if (!t || !t->heights || t->dim <= 0) return 0;
  const float sp = t->spacing;
  // The scanned window reaches one spacing past the radius on each side, since weights reach zero
  // only there.
  const int c0 = static_cast<int>(std::floor((x - r - sp) / sp)), c1 = static_cast<int>(std::ceil((x + r + sp) / sp));
  const int r0 = static_cast<int>(std::floor((z - r - sp) / sp)), r1 = static_cast<int>(std::ceil((z + r + sp) / sp));
  double sum = 0, weight = 0;
  for (int row = r0; row <= r1; ++row) {
    if (row < 0 || row >= t->dim) continue;
    for (int col = c0; col <= c1; ++col) {
      if (col < 0 || col >= t->dim) continue;
      const float dx = col * sp - x, dz = row * sp - z;
      const float d = std::sqrt(dx * dx + dz * dz);
      // Weight falls linearly from 1 at r to 0 at r+sp: with sp=2 and r=10, d=11 weighs 0.5.
      float w = d <= r ? 1.0f : (r + sp - d) / sp;
      // Written with "not" so NaN weights are skipped too.
      if (!(w > 0)) continue;
      sum += double(w) * t->heights[static_cast<size_t>(row) * t->dim + col];
      weight += w;
    }
  }
  if (weight > 0) return static_cast<float>(sum / weight);
  // When no grid point carries weight, as far outside the grid, the nearest sample is used.
  return terrain_sample(t, static_cast<int>(std::lround(x / sp)), static_cast<int>(std::lround(z / sp)));
}

void chase_place(const ViewState* v, const ViewSettings* s, const ChaseInput* in, const Terrain* t, float eye[3],
                 float target[3], float offset_out[3]) {
  const float* R = in->frame_rotation;
  // Target = position + R times chase_centre, with R read as rows of 3.
  for (int k = 0; k < 3; ++k)
    target[k] = in->frame_position[k] + R[3 * k] * v->chase_centre[0] + R[3 * k + 1] * v->chase_centre[1] +
                R[3 * k + 2] * v->chase_centre[2];
  float ox, oz, distance, height;
  if (in->local) {
    // The facing is the negated x and z of R's third column.
    const float fx = -R[2], fz = -R[8];
    float tx = fx, tz = fz;
    if (!s->rigid_camera) {
      const float vx = in->frame_velocity[0], vz = in->frame_velocity[2];
      const float vv = vx * vx + vz * vz;
      // At a horizontal speed of 30 or more the camera follows the velocity. Below that, k blends
      // from facing at speed 10 to velocity at 30; speed 20 gives k=0.5.
      if (vv >= 900) {
        tx = vx;
        tz = vz;
      } else {
        const float k = clampf_((std::sqrt(vv) - 10) * 0.05f, 0, 1);
        tx = fx + k * (vx - fx);
        tz = fz + k * (vz - fz);
      }
    }
    // The offset points opposite the direction of travel, which puts the eye behind.
    ox = -tx;
    oz = -tz;
    distance = s->third_person_distance;
    height = s->third_person_height;
  } else {
    ox = std::sin(v->orbit_angle);
    oz = std::cos(v->orbit_angle);
    distance = v->orbit_distance;
    height = v->orbit_height;
  }
  // Normalising makes distance the true horizontal gap.
  const float len = std::sqrt(ox * ox + oz * oz);
  if (len > 1e-6f && std::isfinite(len)) {
    ox /= len;
    oz /= len;
  } else {
    // Standing still facing straight up or down: the last usable direction.
    ox = v->chase_offset[0];
    oz = v->chase_offset[2];
  }
  offset_out[0] = ox;
  offset_out[1] = 0;
  offset_out[2] = oz;
  eye[0] = target[0] + ox * distance;
  eye[2] = target[2] + oz * distance;
  const float ground = smoothed_height(t, eye[0], eye[2], 10) + 5;
  // The eye stays at least 5 above the ground smoothed over radius 10 around it.
  eye[1] = std::fmax(target[1] + height, ground);
}

void orbit_steer(ViewState* v, const float ch[channel_count]) {
  // At full steer this is about 0.785 radians per second.
  v->orbit_angle += ch[channel_steer] * 0.006135923f;
  if (v->orbit_angle > view_pi) v->orbit_angle -= 2 * view_pi;
  else if (v->orbit_angle < -view_pi) v->orbit_angle += 2 * view_pi;
  // Throttle closes in 2 units per second down to 0.25; the brake backs out without a limit.
  if (ch[channel_throttle] > 0.5f) {
    v->orbit_distance -= 1.0f / 64;
    if (v->orbit_distance < 0.25f) v->orbit_distance = 0.25f;
  }
  if (ch[channel_front_brake] > 0.5f) v->orbit_distance += 1.0f / 64;
  v->orbit_height += ch[channel_shift] * dt;
}

CameraRecord* views_active_camera(ViewState* v) {
  if (v->camera_index >= 0 && v->camera_index < v->track_cameras.count) return &v->track_cameras.items[v->camera_index];
  return &v->free_camera;
}

void camera_aim(CameraRecord* c, bool tracking, bool just_switched, const float p[3], const float vel[3],
                const float ch[channel_count]) {
  // Rates may change by at most pi radians per second per second.
  const float max_change = view_pi * dt;
  float yaw_target, pitch_target;
  if (tracking) {
    const float d[3] = {p[0] - c->x, p[1] - c->y, p[2] - c->z};
    // d1 is the offset predicted one tick ahead from the rider's velocity.
    const float d1[3] = {d[0] + vel[0] * dt, d[1] + vel[1] * dt, d[2] + vel[2] * dt};
    const float yaw_now = std::atan2(d[0], d[2]);
    // The feed-forward is the yaw rate that would keep pace with the rider, clamped to two turns
    // per second.
    const float yaw_ff = clampf_(wrap(std::atan2(d1[0], d1[2]) - yaw_now) / dt, -2 * view_pi, 2 * view_pi);
    const float yaw_ref = just_switched ? yaw_now : c->yaw;
    const float yaw_err = clampf_(wrap(yaw_now - yaw_ref), -view_pi / 2, view_pi / 2);
    // The feed-forward is added only when it pushes the same way as the lag.
    yaw_target = (yaw_ff < 0) == (yaw_err < 0) ? yaw_err + yaw_ff : yaw_err;
    const float hd = std::sqrt(d[0] * d[0] + d[2] * d[2]), hd1 = std::sqrt(d1[0] * d1[0] + d1[2] * d1[2]);
    const float pitch_now = std::atan2(d[1], hd);
    const float pitch_ff = clampf_((std::atan2(d1[1], hd1) - pitch_now) / dt, -2 * view_pi, 2 * view_pi);
    const float pitch_ref = just_switched ? pitch_now : c->pitch;
    const float pitch_err = pitch_now - pitch_ref;
    pitch_target = pitch_err * view_pi / 4;
    if ((pitch_ff < 0) == (pitch_target < 0)) pitch_target += pitch_ff;
    // On a switch the rates jump straight to their targets instead of ramping.
    if (just_switched) {
      c->yaw_rate = yaw_target;
      c->pitch_rate = pitch_target;
    }
    if (c->subject_size > 0) {
      const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // 114.59156 is 360/pi, so want is twice the half-angle the subject spans, in degrees.
      const float want = std::atan2(c->subject_size, dist) * 114.59156f;
      if (just_switched) c->fov = want;
      else c->fov = toward(c->fov, want, dt * (2 * std::fabs(want - c->fov) + 1));
    }
  } else {
    // Without tracking, steer and shift set the rate targets directly.
    yaw_target = ch[channel_steer] * 1.1780972f;
    pitch_target = ch[channel_shift] * view_pi / 4;
  }
  c->yaw_rate = toward(c->yaw_rate, yaw_target, max_change);
  c->yaw = wrap(c->yaw + dt * c->yaw_rate);
  c->pitch_rate = toward(c->pitch_rate, pitch_target, max_change);
  // Pitch is held within straight up and straight down.
  c->pitch = clampf_(c->pitch + dt * c->pitch_rate, -view_pi / 2, view_pi / 2);
}

void trackside_steer(ViewState* v, const ViewSettings* s, const float ch[channel_count], const float* rider_position,
                     const float* rider_velocity, int checkpoints, const Terrain* t) {
  const float dab = ch[channel_dab];
  // Only the rising edge of dab toggles, so holding it toggles once.
  if (v->previous_dab < 0.5f && dab >= 0.5f) v->auto_switch = !v->auto_switch;
  v->previous_dab = dab;
  bool switched = false;
  if (rider_position) {
    if (v->auto_switch && timing.sequence) {
      // Checkpoints past the first lap fold into the repeating lap: with first_lap_count 5 and
      // normal 3, c=9 maps to 6.
      int c = checkpoints < 0 ? 0 : checkpoints;
      bool known = true;
      if (c >= timing.first_lap_count) {
        // Without a repeating lap there is nothing to reduce into.
        if (timing.normal_lap_count > 0) c = timing.first_lap_count + (c - timing.first_lap_count) % timing.normal_lap_count;
        else known = false;
      }
      if (known && c < timing.first_lap_count + timing.normal_lap_count) {
        int gate = timing.sequence[c];
        // A gate flagged with not_switch_point still maps to its camera once the flag is removed.
        if (gate >= not_switch_point) gate -= not_switch_point;
        const int cam = gate >= 0 && gate < gate_camera_count ? track_objects.gate_cameras[gate] : -1;
        // The free camera (-1) is never switched away from automatically.
        if (cam >= 0 && cam < v->track_cameras.count && v->camera_index != -1 && cam != v->camera_index) {
          v->camera_index = cam;
          switched = true;
        }
      }
    }
    // The active camera tracks the rider only with auto-switch; otherwise it is aimed by hand.
    camera_aim(views_active_camera(v), v->auto_switch, switched, rider_position, rider_velocity, ch);
  }
  CameraRecord& f = v->free_camera;
  // The speed gains 80 per second and decays 60 per second, so holding throttle nets 20 per second
  // up to 100.
  if (ch[channel_throttle] > 0.5f) v->free_speed = std::fmin(100.0f, v->free_speed + 80 * dt);
  if (ch[channel_front_brake] > 0.5f) v->free_speed = std::fmax(-100.0f, v->free_speed - 80 * dt);
  v->free_speed = toward(v->free_speed, 0, 60 * dt);
  if (std::fabs(v->free_speed) > 0.0001f) {
    const float step = v->free_speed * dt;
    // The motion follows yaw = atan2(dx, dz), matching camera_aim.
    f.x += step * std::sin(f.yaw) * std::cos(f.pitch);
    f.y += step * std::sin(f.pitch);
    f.z += step * std::cos(f.yaw) * std::cos(f.pitch);
    // The free camera stays at least 2 above the smoothed ground.
    const float ground = smoothed_height(t, f.x, f.z, 10) + 2;
    if (f.y < ground) f.y = ground;
  }
  f.fov = s->fov;
}

// ---- The game's calls ----

void views_frame_begin() {
  // The mode is fitted before the cameras are refreshed.
  session.view_mode = views_adjust(session.view_mode, track_name != nullptr, session.view_slot);
  if (track_name) refresh_track_cameras(&view_state);
}

bool views_handle_key(int code) {
  const KeyBinding* keys = session.command_bindings;
  // 9 is the tab key code.
  if (code == 9) {
    session.view_mode = views_next(session.view_mode, options.editor);
    return true;
  }
  // A key code of 0 means unbound and never matches.
  const bool prev = code == keys[command_prev_bike].key_code && keys[command_prev_bike].key_code;
  const bool next = code == keys[command_next_bike].key_code && keys[command_next_bike].key_code;
  if (prev || next) {
    const bool racing = slot_is_local(session.view_slot) && (!session.connected || race.client_slot >= 0);
    // A racing local player without spy cannot switch riders; the key is still consumed.
    if (racing && settings.spy == 0) return true;
    int slots[max_riders];
    for (int i = 0; i < race.standings_count; ++i) slots[i] = race.standings[i].slot;
    session.view_slot = views_step_rider(session.view_slot, prev ? -1 : 1, slots, race.standings_count);
    return true;
  }
  if (code >= '0' && code <= '9') {
    // The refresh comes first so the digit clamps against the current count.
    refresh_track_cameras(&view_state);
    view_state.camera_index = views_digit_camera(code - '0', view_state.track_cameras.count);
    return true;
  }
  return false;
}

void views_tick() {
  // Nothing steers without a track or while following the player's own slot.
  if (!track_name || slot_is_local(session.view_slot)) return;
  if (session.view_mode == chase_view) {
    orbit_steer(&view_state, session.channels);
  } else if (session.view_mode == track_camera_view) {
    refresh_track_cameras(&view_state);
    const ViewSettings s = current_settings();
    const Rider* r = slot_rider(session.view_slot);
    float p[3], v[3] = {0, 0, 0};
    if (r) {
      bike_body_position(r, body_frame, p);
      // While paused the velocity stays zero, so aiming gets no feed-forward.
      if (!session.paused) bike_body_velocity(r, body_frame, v);
    }
    trackside_steer(&view_state, &s, session.channels, r ? p : nullptr, r ? v : nullptr,
                    r ? r->checkpoints_passed : 0, &track_terrain);
  }
}

void views_race_started(int view_slot) {
  const Rider* r = slot_rider(view_slot);
  if (!r) return;
  float p[3];
  bike_body_position(r, body_frame, p);
  view_state.free_camera.x = p[0];
  // The free camera starts 5 above the followed rider.
  view_state.free_camera.y = p[1] + 5;
  view_state.free_camera.z = p[2];
}

bool views_draw(int width, int height) {
  (void)width;
  (void)height;
  if (session.view_mode == chase_view) {
    const Rider* r = slot_rider(session.view_slot);
    if (!r) return false;
    ChaseInput in{};
    bike_body_position(r, body_frame, in.frame_position);
    bike_body_rotation(r, body_frame, in.frame_rotation);
    bike_body_velocity(r, body_frame, in.frame_velocity);
    in.local = slot_is_local(session.view_slot);
    const ViewSettings s = current_settings();
    float eye[3], target[3], offset[3];
    chase_place(&view_state, &s, &in, &track_terrain, eye, target, offset);
    // The offset is kept as the fallback direction for the next frame.
    for (int k = 0; k < 3; ++k) view_state.chase_offset[k] = offset[k];
    // Static, so the rotation persists between frames; camera_from_look_at writes into it.
    static float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    camera_from_look_at(eye, target, rotation);
    world_pass(eye, rotation, s.fov, -1);
    return true;
  }
  if (session.view_mode == track_camera_view) {
    refresh_track_cameras(&view_state);
    const CameraRecord* c = views_active_camera(&view_state);
    ViewCamera cam{};
    cam.position[0] = c->x;
    cam.position[1] = c->y;
    cam.position[2] = c->z;
    cam.yaw = c->yaw;
    cam.pitch = c->pitch;
    // A camera without its own view angle uses the settings' fov.
    cam.fov = c->fov > 0 ? c->fov : static_cast<float>(settings.fov);
    trackside_view_render(&cam);
    return true;
  }
  return false;
}

void views_draw_overlays(const HudFrame* frame, const OverlaySink* sink, bool hidden_hud) {
  if (session.view_mode != track_camera_view) return;
  // The ticker shows only on a track camera, not the free one.
  if (view_state.camera_index >= 0) hud_standings_ticker(frame, sink);
  const int slot = session.view_slot;
  // The name shows only with the HUD visible, auto-switch on and a replayed rider followed.
  if (!hidden_hud && view_state.auto_switch && slot >= 0 && slot < max_riders && race_slots[slot].kind == slot_replayed)
    hud_draw_trackside_name(frame, sink, race_slots[slot].name);
}
