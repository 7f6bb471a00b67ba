// Auto pilot planning: personalities, picking the next racing line and splicing it onto the
// robot's path, and the traffic rule.
#include "robots/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/constants.h"
#include "bike/bike.h"
#include "bike/control.h"
#include "bike/contact.h"
#include "bike/engine.h"
#include "bike/rider.h"
#include "base/log.h"
#include "base/random.h"
#include "base/workers.h"
#include "race/field_grid.h"
#include "race/race.h"
#include "track/timing_gates.h"
#include "track/track.h"

RobotState robot_state[max_riders];

namespace {

const Personality personalities[personality_count] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"zolt", 0, 0, 1.0f, 0.2f, 0.4f},
    {"quenby", 2, 1, 10.0f, 0.2f, 0.4f}, {"osmer", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

double hdist(const LineSample& p, double cx, double cz) { return std::hypot(p.x - cx, p.z - cz); }

// Index of the sample from `from` on that lies horizontally nearest to (x, z); from itself
// when none follows.
int nearest_sample(const Array<LineSample>& path, int from, float x, float z) {
  int nearest = from;
  double best = 1e30;
  for (int k = from; k < path.count; ++k) {
    const double d = hdist(path.items[k], x, z);
    if (d < best) best = d, nearest = k;
  }
  return nearest;
}

// Replaces the junction from j0 to the first new sample by a cubic Hermite curve.
void smooth_junction(Array<LineSample>* path, int j0, int first_new, const float forward[3]) {
  LineSample* s = path->items;
  int n = first_new - j0;
  if (n <= 1 || j0 < 0 || first_new >= path->count) return;
  if (s[j0].speed < 0 || s[first_new].speed < 0) return;
  float t0[3], t1[3] = {0, 0, 0};
  if (j0 == 0) {
    for (int c = 0; c < 3; ++c) t0[c] = forward[c] * 7.5f * static_cast<float>(n);
  } else {
    t0[0] = (s[j0].x - s[j0 - 1].x) * static_cast<float>(n);
    t0[1] = (s[j0].y - s[j0 - 1].y) * static_cast<float>(n);
    t0[2] = (s[j0].z - s[j0 - 1].z) * static_cast<float>(n);
  }
  if (first_new + 1 < path->count) {
    t1[0] = (s[first_new + 1].x - s[first_new].x) * static_cast<float>(n);
    t1[1] = (s[first_new + 1].y - s[first_new].y) * static_cast<float>(n);
    t1[2] = (s[first_new + 1].z - s[first_new].z) * static_cast<float>(n);
  }
  const LineSample a = s[j0], b = s[first_new];
  for (int j = j0 + 1; j < first_new; ++j) {
    float t = static_cast<float>(j - j0) / static_cast<float>(n), t2 = t * t, t3 = t2 * t;
    float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
    s[j].x = h00 * a.x + h10 * t0[0] + h01 * b.x + h11 * t1[0];
    s[j].y = h00 * a.y + h10 * t0[1] + h01 * b.y + h11 * t1[1];
    s[j].z = h00 * a.z + h10 * t0[2] + h01 * b.z + h11 * t1[2];
    float speed = a.speed + (b.speed - a.speed) * t;
    s[j].speed = std::min(speed, std::fabs(s[j].speed));
    s[j].lean = a.lean + (b.lean - a.lean) * t;
  }
}

float side_of(const float a[2], const float b[2], const float q[2]) {
  return (q[0] - a[0]) * (a[1] - b[1]) + (q[1] - a[1]) * (b[0] - a[0]);
}

bool different_sides(float s1, float s2) { return (s1 < 0 && s2 >= 0) || (s1 >= 0 && s2 < 0); }

}  // namespace

const Personality* personality(int index) { return &personalities[std::clamp(index, 0, personality_count - 1)]; }

int personality_find(const char* name) {
  if (!name) return -1;
  for (int i = 1; i < personality_count; ++i)
    if (strcmp(personalities[i].name, name) == 0) return i;
  return -1;
}

void set_personality(Rider* r, const char* name) {
  if (!r || r->slot < 0 || r->slot >= max_riders) return;
  int i = personality_find(name);
  if (i < 0) {
    velk_log("auto pilot personality '%s' not found\n", name ? name : "");
    i = 1;
  }
  robot_state_reset(r->slot);
  robot_state[r->slot].personality = i;
}

void robot_state_reset(int slot) {
  if (slot < 0 || slot >= max_riders) return;
  robot_state[slot] = RobotState{0, 0, 0, 0, 0.0f, -1000000, 0.0f, -1, false, -1000000, -1000000, false, {-1, -1}, {1e30f, 1e30f}, -1000000, -1, 1e30f, -1000000, -1, -1000000, 0.0f};
}

int auto_pilot_cost_mode(const Personality* p, bool leads, float lead_seconds) {
  return leads && lead_seconds > p->lead_threshold ? p->leading_mode : p->normal_mode;
}

int auto_pilot_pick(int slot, int mode, const float frame[3], const float forward[3]) {
  if (slot < 0 || slot >= max_riders) return -1;
  RobotState& st = robot_state[slot];
  RiderLines& rl = rider_lines[slot];
  int store_slot = slot_of(st.plan_segment);
  if (store_slot < 0 || lines_count(store_slot) == 0) return -1;
  RacingLine* row = line_store.slots[store_slot];
  mode = std::clamp(mode, 0, 3);
  const double dt = tick_seconds;
  int tick = race.race_tick;

  int64_t cost[lines_per_slot];
  int64_t lowest = -1;
  for (int i = 0; i < lines_per_slot; ++i) {
    if (row[i].sample_count == 0) continue;
    cost[i] = line_cost(&row[i], mode);
    if (lowest < 0 || cost[i] < lowest) lowest = cost[i];
  }
  // The end of the path predicts where the next line should start.
  bool fresh = rl.path.count < 3;
  double cx = 0, cz = 0, radius = 0;
  const LineSample* last = nullptr;
  if (!fresh) {
    const LineSample* s = rl.path.items + rl.path.count - 3;
    line_turn_centre(s[0], s[1], s[2], &cx, &cz);
    last = &s[2];
    radius = hdist(*last, cx, cz);
  }
  int pick = -1;
  double pick_score = 0, pick_match = 0;
  for (int i = 0; i < lines_per_slot; ++i) {
    const RacingLine& l = row[i];
    if (l.sample_count == 0) continue;
    double w = cost[i] == 0 ? 1.0 : static_cast<double>(lowest) / static_cast<double>(cost[i]);
    if (mode < 3 && l.line_id == line_store.chains[mode][store_slot])
      w += (1 - w) * clamp01((tick * dt - 40) * 0.05);
    if (store_slot == 0) w = 0.8 + 0.2 * w;
    double m = 0;
    if (fresh) {
      double dx = l.samples[0].x - frame[0], dy = l.samples[0].y - frame[1], dz = l.samples[0].z - frame[2];
      double f = clamp01((100 - std::sqrt(dx * dx + dy * dy + dz * dz)) / 96);
      m = 10 * f * f * f;
    } else if (l.sample_count >= 2) {
      double d0 = hdist(l.samples[0], cx, cz), d1 = hdist(l.samples[1], cx, cz);
      double fs = clamp01((15 - (std::fabs(last->speed) - std::fabs(l.samples[0].speed))) / 5);
      double fr = clamp01((5 - std::fabs(radius - d0)) / 3.5);
      double ft = clamp01((3 - std::fabs(d1 - d0)) / 2);
      m = fs * std::pow(fr * ft, 3);
    }
    double recency = clamp01((static_cast<double>(tick) - l.last_picked) * dt / 3);
    double score = w * recency + m;
    if (pick < 0 || score > pick_score) {
      pick = i;
      pick_score = score;
      pick_match = m;
    }
  }
  if (pick < 0) return -1;
  RacingLine& chosen = row[pick];
  if (debug_level > 0)
    velk_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", pick, pick_score, pick_match,
             chosen.last_picked * dt);
  const LineSample tail = chosen.samples[chosen.sample_count - 1];
  for (int i = 0; i < lines_per_slot; ++i) {
    RacingLine& l = row[i];
    if (l.sample_count == 0) continue;
    const LineSample& e = l.samples[l.sample_count - 1];
    float dx = e.x - tail.x, dy = e.y - tail.y, dz = e.z - tail.z;
    if (i == pick || dx * dx + dy * dy + dz * dz <= 9.0f) l.last_picked = tick;
  }
  bool first_pick = st.plan_segment == 0;
  rl.picked_line[st.plan_segment & 3] = chosen.line_id;
  st.plan_segment++;

  // Splice: keep 30 samples behind the robot, then the new line, with a smoothed junction.
  if (rl.path_index > 30) {
    int drop = rl.path_index - 30;
    memmove(rl.path.items, rl.path.items + drop, sizeof(LineSample) * static_cast<size_t>(rl.path.count - drop));
    rl.path.count -= drop;
    rl.path_index = 30;
  }
  if (rl.path.count == 0)
    for (int k = 0; k < 5; ++k) array_push(&rl.path, chosen.samples[0]);
  int first_new = rl.path.count;
  array_reserve(&rl.path, rl.path.count + chosen.sample_count);
  for (int k = 0; k < chosen.sample_count; ++k) array_push(&rl.path, chosen.samples[k]);
  smooth_junction(&rl.path, std::max(first_new - 5, std::max(rl.path_index, 0)), first_new, forward);

  const bool relocate = st.relocate && rl.path.count > 0;
  st.relocate = false;
  if (relocate) {
    // A robot put back mid-race joins its new line where it stands, not at the segment's
    // beginning up to a few hundred feet behind it; only the line's own samples count, as the
    // smoothed lead-in loops out ahead of the robot and back.
    rl.path_index = std::min(nearest_sample(rl.path, first_new, frame[0], frame[2]) + 1, rl.path.count - 1);
  }
  if (first_pick && !relocate) {
    const LineSample& o = rl.path.items[0];
    int k = 0;
    while (k < rl.path.count) {
      const LineSample& q = rl.path.items[k];
      float dx = q.x - o.x, dy = q.y - o.y, dz = q.z - o.z;
      if (dx * dx + dy * dy + dz * dz > 100.0f) break;
      ++k;
    }
    rl.path_index = std::min(k, rl.path.count - 1);
    // 30 s at the race start; a robot put back later gets the same grace from now.
    st.last_advance_tick = std::max(static_cast<int>(30 / dt), race.race_tick);
  }
  return pick;
}

namespace {

// A rider's ground frame from its velocity: Z backwards along the travel, X to its right, both
// horizontal parts only; a rider at rest faces -z.
struct TrafficBasis {
  float speed;   // ft/s
  float zx, zz;  // Z
  float xx, xz;  // X
};

TrafficBasis traffic_basis(const float v[3]) {
  TrafficBasis b{std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0, 1, 1, 0};
  if (b.speed > 0) {
    b.zx = -v[0] / b.speed;
    b.zz = -v[2] / b.speed;
    b.xx = -v[2] / b.speed;
    b.xz = v[0] / b.speed;
  }
  return b;
}

}  // namespace

Footprint traffic_footprint(const float p[3], const float v[3]) {
  const TrafficBasis b = traffic_basis(v);
  const float s = b.speed;
  const float lat[4] = {-2, -2, 2, 2}, lon[4] = {-4 - s, 4, 4, -4 - s};
  Footprint f;
  for (int i = 0; i < 4; ++i) {
    f.corner[i][0] = p[0] + b.xx * lat[i] + b.zx * lon[i];
    f.corner[i][1] = p[2] + b.xz * lat[i] + b.zz * lon[i];
  }
  f.centre[0] = p[0];
  f.centre[1] = p[2];
  f.forward[0] = b.zx;
  f.forward[1] = b.zz;
  return f;
}

namespace {

// Whether b is ahead of a as the two of them see it: both footprint tests ask it last.
bool traffic_ahead_of(const Footprint& a, const Footprint& b) {
  const float dx = b.centre[0] - a.centre[0], dz = b.centre[1] - a.centre[1];
  return dx * a.forward[0] + dz * a.forward[1] < -dx * b.forward[0] - dz * b.forward[1];
}

}  // namespace

bool traffic_blocks(const Footprint& a, const Footprint& b, float* distance2) {
  float dx = b.centre[0] - a.centre[0], dz = b.centre[1] - a.centre[1];
  *distance2 = dx * dx + dz * dz;
  for (int i = 0; i < 4; ++i) {
    const float* a0 = a.corner[i];
    const float* a1 = a.corner[(i + 1) & 3];
    const float* b0 = b.corner[i];
    const float* b1 = b.corner[(i + 1) & 3];
    if (different_sides(side_of(a0, a1, b0), side_of(a0, a1, b1)) &&
        different_sides(side_of(b0, b1, a0), side_of(b0, b1, a1))) {
      // Ahead of the robot, as the two of them see it.
      return dx * a.forward[0] + dz * a.forward[1] < -dx * b.forward[0] - dz * b.forward[1];
    }
  }
  return false;
}

// ft/s^2: how hard a robot brakes for a slower rider ahead.
constexpr float traffic_braking = 16;

float traffic_speed(const float p[3], const float v[3], float r0, float target, const float op[3], const float ov[3],
                    float seconds_since_drop, float airborne, bool* clear_picks) {
  *clear_picks = false;
  const TrafficBasis b = traffic_basis(v);
  const float zx = b.zx, zz = b.zz, xx = b.xx, xz = b.xz;
  float tau = std::min(100.0f, seconds_since_drop);
  float k = std::clamp((tau - 3) * 0.5f, 0.0f, 1.0f) * std::clamp((120 - tau) * 0.01f, 0.0f, 1.0f);
  float cx = p[0] + r0 * xx, cz = p[2] + r0 * xz;
  float dx = op[0] - cx, dz = op[2] - cz;
  float dd = dx * dx + dz * dz;
  float vx = ov[0], vz = ov[2];
  if (dd > 0) {
    float along = (vx * dx + vz * dz) / dd;
    vx -= dx * along;
    vz -= dz * along;
  }
  float w = vx * zx + vz * zz < 0 ? std::hypot(vx, vz) : 0.0f;
  float gx = op[0] - p[0], gy = op[1] - p[1], gz = op[2] - p[2];
  float d = std::sqrt(gx * gx + gy * gy + gz * gz);
  float a = 8 * k + 12;
  if (d >= a) {
    // No faster than braking at half a g still comes down to the other's speed a ft behind it.
    // Slowing to its speed at once, at the full grip of both brakes, the first of a line of
    // riders landing off a table stopped in a length its followers could not. No brake works in
    // the air: only the way on the ground counts.
    if (w < target) {
      const float v = std::sqrt(w * w + 2 * traffic_braking * std::max(0.0f, d - a - std::max(0.0f, airborne)));
      if (v < target) {
        target = v;
        *clear_picks = true;
      }
    }
    return target;
  }
  return std::min(target, std::max(0.0f, (1 - 0.25f * k) * w - (a - d)));
}

float jump_air(float line_air, float s, float rise) {
  if (!std::isfinite(line_air) || line_air < 0) line_air = 0;
  if (!std::isfinite(s)) return line_air;
  const float angle = std::atan(std::clamp(std::isfinite(rise) ? rise : 0.0f, 0.0f, 1.0f));
  return std::min(std::max(line_air, s * s * std::sin(2 * angle) / 32), s * s / 32);
}

float traffic_lane_half_width(int checkpoints_passed) { return checkpoints_passed == 0 ? 3.0f : 4.0f; }

bool traffic_in_lane(const Footprint& robot, const Footprint& other, float half_width, float* distance2) {
  const float dx = other.centre[0] - robot.centre[0], dz = other.centre[1] - robot.centre[1];
  *distance2 = dx * dx + dz * dz;
  // forward is Z, backwards along the travel, without its vertical part: measured in feet on
  // the ground it is made a unit vector first (a robot in flight has a short one).
  const float zl = std::hypot(robot.forward[0], robot.forward[1]);
  if (!(zl > 1e-3f)) return false;
  const float zx = robot.forward[0] / zl, zz = robot.forward[1] / zl;
  const float ahead = -(dx * zx + dz * zz);
  const float lateral = -dx * zz + dz * zx;
  // The robot's footprint reaches 4 + s ahead and the other's 4 ft back: together the length
  // of the robot's, 8 + s.
  const float fx = robot.corner[1][0] - robot.corner[0][0], fz = robot.corner[1][1] - robot.corner[0][1];
  const float reach = std::sqrt(fx * fx + fz * fz);
  // Ahead as the two of them see it, as for crossing footprints: two riders side by side never
  // both wait for the other.
  const bool before = dx * robot.forward[0] + dz * robot.forward[1] < -dx * other.forward[0] - dz * other.forward[1];
  return ahead > 0 && ahead < reach && std::fabs(lateral) < half_width && before;
}

bool traffic_far_in_lane(const Footprint& robot, const Footprint& other, float half_width, float look,
                         float* distance2) {
  const float dx = other.centre[0] - robot.centre[0], dz = other.centre[1] - robot.centre[1];
  *distance2 = dx * dx + dz * dz;
  const float zl = std::hypot(robot.forward[0], robot.forward[1]);
  const float ol = std::hypot(other.forward[0], other.forward[1]);
  if (!(zl > 1e-3f) || !(ol > 1e-3f) || !(look > 0)) return false;
  const float zx = robot.forward[0] / zl, zz = robot.forward[1] / zl;
  const float fx = robot.corner[1][0] - robot.corner[0][0], fz = robot.corner[1][1] - robot.corner[0][1];
  const float reach = std::sqrt(fx * fx + fz * fz);
  // A rider coming the other way, or across, is no queue to wait in; one at walking pace (its
  // footprint 8 ft and its speed long), fallen or waiting, is in the way whichever way it faces.
  const float ox = other.corner[1][0] - other.corner[0][0], oz = other.corner[1][1] - other.corner[0][1];
  const bool crawling = ox * ox + oz * oz < 13 * 13;
  if (!crawling && zx * other.forward[0] + zz * other.forward[1] < 0.7071f * ol) return false;
  const float ahead = -(dx * zx + dz * zz);
  const float lateral = -dx * zz + dz * zx;
  return ahead >= reach && ahead < reach + look && std::fabs(lateral) < half_width &&
         traffic_ahead_of(robot, other);
}

float traffic_look(float s) { return std::isfinite(s) ? std::min(s * s / 32, 80.0f) : 80.0f; }

namespace {

// Below this a rider has (nearly) stopped: a queue, or a fall. Robots look for such riders
// further than for the others, as far again as a jump carries a bike.
constexpr float traffic_stopped_speed = 10;  // ft/s
constexpr float stopped_look_beyond = 64;    // ft

// Whether other, at squared distance d2 from a robot at speed s, is a rider it paces itself by
// as its choice stands: nearer than the pace rider (best) found so far and in its way within
// look, or nearer than the stopped rider (best_stopped) and stopped in its way within the
// longer look. Both tests read the same footprints, whichever riders the candidates come from.
void traffic_consider(const Footprint& mine, const Footprint& theirs, float their_speed, float d2, float s,
                      float lane, float look, int o, TrafficChoice* choice, float* best, float* best_stopped) {
  const bool slow = their_speed < traffic_stopped_speed;
  const float reach = 17 + s + their_speed + look;
  const float stopped_look = look + stopped_look_beyond, stopped_reach = reach + stopped_look_beyond;
  const bool pace = d2 <= reach * reach && d2 < *best;
  const bool stop = slow && d2 <= stopped_reach * stopped_reach && d2 < *best_stopped;
  if ((!pace && !stop) || !traffic_ahead_of(mine, theirs)) return;
  float e2;
  const bool near = traffic_blocks(mine, theirs, &e2) || traffic_in_lane(mine, theirs, lane, &e2);
  if (pace && (near || traffic_far_in_lane(mine, theirs, lane, look, &e2))) {
    *best = e2;
    choice->pace = o;
  }
  if (stop && (near || traffic_far_in_lane(mine, theirs, lane, stopped_look, &e2))) {
    *best_stopped = e2;
    choice->stopped = o;
  }
}

}  // namespace

constexpr float min_advance = 5;  // ft

void auto_pilot_advance(int slot, const float frame[3], const float forward[3]) {
  if (slot < 0 || slot >= max_riders) return;
  RobotState& st = robot_state[slot];
  RiderLines& rl = rider_lines[slot];
  if (rl.path_index < 0) rl.path_index = 0;
  if (rl.path_index >= rl.path.count) return;
  const LineSample& s = rl.path.items[rl.path_index];
  float capture = st.lost_count == 3 ? 30.0f : 60.0f;
  float dx = s.x - frame[0], dz = s.z - frame[2];
  float d2 = dx * dx + dz * dz;
  if (d2 > capture * capture) return;
  if (d2 > 16.0f && rl.path_index > 0) {
    const LineSample& p = rl.path.items[rl.path_index - 1];
    float sx = s.x - p.x, sy = s.y - p.y, sz = s.z - p.z;
    if (sx * sx + sy * sy + sz * sz > 1.0f && sx * forward[0] + sy * forward[1] + sz * forward[2] < 0) return;
  }
  rl.path_index++;
  // Only a frame that has moved counts as advancing. A robot perched on a pile of bikes, its
  // wheels off the ground, was lost every 3 s and joined a line where it stood, whose first
  // sample lay within reach: it advanced without moving, its stuck clock never ran out, and a
  // queue waited behind it for the minute without a gate.
  if (std::hypot(frame[0] - st.advanced_at[0], frame[2] - st.advanced_at[1]) >= min_advance) {
    st.last_advance_tick = race.race_tick;
    st.advanced_at[0] = frame[0];
    st.advanced_at[1] = frame[2];
  }
  if (st.lost_count > 0) st.lost_count--;
  if (rl.path_index >= rl.path.count) {
    array_clear(&rl.path);
    rl.path_index = 0;
  }
}

bool auto_pilot_watchdog(int slot) {
  if (slot < 0 || slot >= max_riders) return false;
  RobotState& st = robot_state[slot];
  if (static_cast<double>(race.race_tick - std::max(st.last_advance_tick, st.rejoin_tick)) * tick_seconds <= 3.0)
    return false;
  st.lost_count = 3;
  return true;
}

constexpr float air_dive_rate = 0.5f;  // rad/s nose down

SpeedControl auto_pilot_speed_control(float v, float target, bool rear_on_ground, bool front_on_ground, int gear,
                                      float rpm, float rpm_limit, float pitch, float front_minus_rear,
                                      bool knocked_down, float pitch_rate) {
  SpeedControl c = {0, 0, 0, 0};
  if (rear_on_ground) {
    if (v < target - 1) {
      c.throttle = 1;
    } else {
      float e = v - (target - 1);
      if (e >= 1) {
        c.rear_brake = std::clamp(e - 1, 0.0f, 1.0f);
        // A front wheel braked in the air stops turning and lands locked, and no steering holds
        // the bike up on it. Landing on its rear wheel off the rhythm section's last hump, an
        // expert braking at full for the turn beyond fell to the outside as its front touched.
        c.front_brake = front_on_ground ? c.rear_brake : 0.0f;
      } else {
        c.throttle = 1 - e;
      }
    }
    // Slipping the clutch in first gear pulls away without stalling.
    c.clutch = gear > 0 ? 1.0f : std::clamp((rpm - (rpm_limit - 1000)) / 1000, 0.0f, 1.0f);
    return c;
  }
  // Off a lip the bike already pitches forward, up to a radian and a half a second over the
  // rhythm section's humps, and braking the rear wheel on top of that landed robots front first
  // at 30 to 60 degrees, hump after hump, until one went over the bars. A bike diving that fast
  // gets the rear wheel driven instead, the clutch let in the further the faster it dives: the
  // wheel spinning up lifts the nose.
  const bool nose_low = !(front_minus_rear >= 0 || pitch >= 0) || pitch < -pi_f / 4;
  const bool diving = pitch_rate < -air_dive_rate;
  if (!nose_low && !diving) {
    if (front_minus_rear > 1 && pitch >= -pi_f / 8) {
      c.clutch = 0;
      c.rear_brake = 1;  // the brake tips the nose down
    } else {
      c.clutch = 0.125f;
    }
  } else {
    c.throttle = knocked_down ? 0.0f : 1.0f;
    c.clutch = std::clamp(0.125f + (-air_dive_rate - pitch_rate) * 0.5f, 0.125f, 1.0f);
  }
  return c;
}

bool auto_pilot_start(Rider* r, int slot) {
  if (!r || slot < 0 || slot >= max_riders) return false;
  RobotState& st = robot_state[slot];
  double t = race.race_tick * tick_seconds, drop = race.gate_drop_tick * tick_seconds;
  if (t >= drop + 5) return false;
  bool down = r->down_ticks > 0;
  auto hold = [&](float throttle) {
    ControlState& c = r->control;
    c.dab = down ? c.dab : 1.0f;
    c.clutch = 0;
    c.front_brake = c.rear_brake = 1;
    c.steer = 0;
    c.throttle = throttle;
  };
  if (t < 5) {
    r->assists.auto_shift = false;
    r->control.gear = r->info.gear_ratio[1] > 0 ? 1 : 0;
    if (st.start_time == 0) st.start_time = static_cast<float>(2 * rng_uniform());
    if (st.start_time > 0 && t >= st.start_time) st.start_time = -static_cast<float>(t + 0.25 + 0.5 * rng_uniform());
    if (st.start_time < 0 && t >= -st.start_time)
      st.start_time = static_cast<float>(std::min(5.0, t + 2 + 0.5 * rng_uniform()));
    hold(st.start_time < 0 && !down ? 1.0f : 0.0f);
    return true;
  }
  if (st.start_time < 5) st.start_time = static_cast<float>(5.125 + 0.375 * rng_uniform());
  if (t >= st.start_time && st.start_time < drop) {
    const Personality* p = personality(st.personality);
    st.start_time = static_cast<float>(drop + p->reaction_min + (p->reaction_max - p->reaction_min) * rng_uniform());
  }
  if (t < st.start_time) {
    hold(0);
    return true;
  }
  return false;
}

namespace {

// Whether the slot leads the race, and by how many seconds over the second rider at the second
// rider's last passed checkpoint.
bool leading(int slot, float* seconds) {
  *seconds = 0;
  if (race.standings_count < 2 || race.standings[0].slot != slot) return false;
  const StandingEntry& second = race.standings[1];
  int idx = second.checkpoints - 1;
  if (idx < 0) return true;
  int mine = crossing_tick(slot, idx), theirs = crossing_tick(second.slot, idx);
  if (mine >= 0 && theirs >= 0) *seconds = static_cast<float>((theirs - mine) * tick_seconds);
  return true;
}

// A bike lying on its side after a fall; lying with the rear wheel still driving pushes a fallen
// bike round at walking pace.
bool lies_on_its_side(const Rider* r) {
  float v[3];
  bike_body_velocity(r, body_frame, v);
  return std::fabs(r->lean_angle) > 1.0f && std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) < 10;
}

// Drops the path so that the next pick joins a line where the robot stands. The stuck clock
// goes on: a robot that still makes no progress is put back in time.
void rejoin(const Rider* r, int slot) {
  RobotState& st = robot_state[slot];
  st.plan_segment = std::max(0, segment_of(r->checkpoints_passed));
  RiderLines& rl = rider_lines[slot];
  array_clear(&rl.path);
  rl.path_index = 0;
  for (int& id : rl.picked_line) id = 0;
  st.rejoin_tick = race.race_tick;
  st.relocate = true;
}

}  // namespace

bool auto_pilot_plan_step(Rider* r, int slot) {
  if (!r || slot < 0 || slot >= max_riders || robot_state[slot].personality == 0 || !r->body[body_frame]) return false;
  RobotState& st = robot_state[slot];
  RiderLines& rl = rider_lines[slot];
  r->assists.wheelie_guard = true;
  r->assists.front_antilock = r->assists.rear_antilock = true;
  r->assists.auto_shift = true;

  float frame[3], m[9];
  bike_body_position(r, body_frame, frame);
  bike_body_rotation(r, body_frame, m);
  float forward[3] = {-m[2], -m[5], -m[8]};
  auto_pilot_advance(slot, frame, forward);

  if (rl.path_index >= rl.path.count - 10 && line_store.slot_count > 0 && !r->finished) {
    float lead = 0;
    bool leads = leading(slot, &lead);
    auto_pilot_pick(slot, auto_pilot_cost_mode(personality(st.personality), leads, lead), frame, forward);
  }
  if (rl.path_index >= rl.path.count) {
    ControlState& c = r->control;
    c.throttle = 0;
    c.clutch = 0;
    c.front_brake = c.rear_brake = 1;
    c.steer = 0;
    c.dab = 1;
    return false;
  }
  if (auto_pilot_start(r, slot)) {
    // A robot held at the gate cannot advance: the watchdog counts from its release.
    st.last_advance_tick = std::max(st.last_advance_tick, race.race_tick);
    return false;
  }
  // Knocked off, or its bike on its side: nothing to ride. It waits with the throttle closed to
  // be stood up, and its path clock waits with it; riding on its side kept the bike from lying
  // still long enough to be stood up, and the clock ran out into a put-back.
  // No foot goes down either: a dab left from the last slow tick levers a bike on its side
  // slowly half up, out of the lie the pick-up waits for, and the robot rides off at a lean.
  if (r->down_ticks > 0 || lies_on_its_side(r)) {
    st.last_advance_tick = std::max(st.last_advance_tick, race.race_tick);
    r->control.throttle = 0;
    r->control.dab = 0;
    st.prev_throttle = 0;
    return false;
  }
  if (auto_pilot_watchdog(slot)) {
    // Lost. Left alone, the controls of its last tick would carry it on, full throttle and all,
    // away across the country until it is put back: a robot on its wheels joins a line where it
    // stands; one still sliding on its side closes the throttle.
    if (r->down_ticks == 0 && std::fabs(r->lean_angle) < 1) {
      rejoin(r, slot);
    } else {
      r->control.throttle = 0;
      st.prev_throttle = 0;
    }
    return false;
  }
  return true;
}

namespace {

constexpr float min_path_speed = 10;  // ft/s
constexpr float off_line = 10;        // ft from the path: lost, and turning back to it
constexpr float far_off_line = 20;    // ft: a bike lying further off is stood up back on its path
constexpr float max_lean = 1.0f;        // rad
constexpr double stuck_seconds = 10;
// The stuck clock is reset by a pick-up after a fall and by waiting in traffic, so a robot that
// keeps falling off its line, or waits behind a rider who never moves, could hold the race open
// for ever. Gates lie seconds apart: this long without crossing one is stuck whatever the clock.
constexpr double no_checkpoint_seconds = 60;

Vec3 sample_pos(const LineSample& s) { return {s.x, s.y, s.z}; }

// Path reads clamped to the path, which the caller guarantees is not empty.
const LineSample& path_sample(const Array<LineSample>& path, int i) {
  return path.items[std::clamp(i, 0, path.count - 1)];
}

Vec3 path_at(const Array<LineSample>& path, float u) {
  int i = static_cast<int>(std::floor(u));
  float f = u - static_cast<float>(i);
  Vec3 a = sample_pos(path_sample(path, i)), b = sample_pos(path_sample(path, i + 1));
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f};
}

// The first friction coefficient of the surface at (x, z); 1 without a surface table.
float surface_mu(const Terrain* t, float x, float z) {
  if (!t || !t->tile_types || !t->tile_map || t->tile_type_count <= 0) return 1;
  int type = terrain_tile_at(t, x, z);
  if (type < 0 || type >= t->tile_type_count) return 1;
  float mu = t->tile_types[type].friction[0].coefficient;
  return std::isfinite(mu) && mu > 0 ? mu : 1;
}

// The engine speed the robot pulls away at: where the automatic shift changes up, near the
// top of the torque curve (at the rev limit itself the engine gives next to nothing).
float top_engine_rpm(const Rider* r) {
  float up = r->info.shift_up_rpm;
  return std::isfinite(up) && up > 1000 ? up : r->info.rev_limit_rpm;
}

// The velocity the steering frame and the footprints are built from. Below walking pace the
// direction of the velocity is noise (a bike rocking on its stand, a rider falling sideways), and
// a standing rider would otherwise face the world's z axis whichever way it points: there the
// bike's heading stands in, with the speed kept.
void heading_velocity(const Rider* r, float out[3]) {
  constexpr float slow = 2;  // ft/s
  float v[3], m[9];
  bike_body_velocity(r, body_frame, v);
  const float s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int c = 0; c < 3; ++c) out[c] = v[c];
  if (s >= slow) return;
  bike_body_rotation(r, body_frame, m);
  const float f[3] = {-m[2], -m[5], -m[8]};
  const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (!(fl > 0.5f)) return;
  const float speed = std::max(s, 1e-3f);
  for (int c = 0; c < 3; ++c) out[c] = f[c] / fl * speed;
}

float signed_floor(float v, float minimum) {
  if (std::fabs(v) >= minimum) return v;
  return v < 0 ? -minimum : minimum;
}

}  // namespace

namespace {

// What one tick of riding works with: the robot's frame, where it is along its path, and the
// wanted values that the steps below refine in turn.
struct RideTick {
  Rider* r;
  int slot;
  const Array<LineSample>* path;
  float pf[3], vf[3];     // frame position and heading velocity, world
  Vec3 p, v, body_x, body_y, forward;
  Vec3 X, Z;              // the ground frame of the travel: right, and backwards
  float s;                // speed, ft/s
  float lean, rho;        // lean angle and roll rate
  float u;                // position along the path in samples
  int k;                  // the nearest sample
  float target;           // wanted speed, ft/s
  int jump;               // sample of the next take-off, -1 when none is near
  float t;                // seconds to it
  float g;                // the ground's push in ft/s^2
  float max_rate;         // roll rate limit, rad/s
  float r0;               // radius the bike turns at now, ft
  float gain;
  Vec3 aim;
  float radius;           // of the circle to the aim point, ft
  float target_lean;
  bool front_touches;
  float slide;            // ft/s of the front tyre along the ground
  float factor;           // throttle share the slide leaves
  float w;                // wanted roll rate
  float fw[3];            // front wheel position
  float lean_limit;       // rad, the most lean wanted
  float stopped_ahead;    // ft/s, the most a stopped or fallen rider ahead allows
  float to_take_off;      // ft over the ground to the next take-off
  float air;              // ft the bike flies from it at its speed; 0 without a take-off near
};

const LineSample& sample_at(const RideTick& t, int i) { return path_sample(*t.path, i); }

// The frame the other steps look from; a foot down while pulling away or creeping in traffic:
// at walking pace no steering keeps the bike up.
void ride_frame(RideTick& t) {
  float m[9];
  bike_body_position(t.r, body_frame, t.pf);
  heading_velocity(t.r, t.vf);
  bike_body_rotation(t.r, body_frame, m);
  t.p = vec3_of(t.pf);
  t.v = vec3_of(t.vf);
  t.body_x = {m[0], m[3], m[6]};
  t.body_y = {m[1], m[4], m[7]};
  t.forward = {-m[2], -m[5], -m[8]};
  t.s = length(t.v);
  control_set_dab(t.r, std::clamp((7.5f - t.s) / 5, 0.0f, 1.0f));
  t.lean = t.r->lean_angle;
  t.rho = roll_rate(t.r);
  t.Z = {0, 0, 1};
  t.X = {1, 0, 0};
  if (t.s > 0) {
    t.Z = {-t.v.x / t.s, -t.v.y / t.s, -t.v.z / t.s};
    t.X = {-t.v.z / t.s, 0, t.v.x / t.s};
  }
}

// a. Where the robot is along the path: the crossing of its forward plane; the path's speed
// there.
void ride_path_position(RideTick& t) {
  const Array<LineSample>& path = *t.path;
  const int count = path.count;
  int start = std::clamp(rider_lines[t.slot].path_index - 1, 0, count - 1);
  float u = static_cast<float>(start + 1);
  for (int i = start; i >= 0; --i) {
    float di = dot((sample_pos(path.items[i]) - t.p), t.forward);
    u = static_cast<float>(i + 1);
    if (di < 0) {
      if (i + 1 < count) {
        float dn = dot((sample_pos(path.items[i + 1]) - t.p), t.forward);
        if (dn > 0) u = static_cast<float>(i + 1) + std::clamp(di / (di - dn), 0.0f, 1.0f);
      }
      break;
    }
  }
  t.u = u;
  t.k = std::clamp(static_cast<int>(std::lround(u)), 0, count - 1);
  const LineSample& sk = sample_at(t, t.k);
  const LineSample& sk1 = sample_at(t, t.k + 1);
  t.target = std::fabs(sk.speed) + (std::fabs(sk1.speed) - std::fabs(sk.speed)) * (u - static_cast<float>(t.k));
  // Lines begin at the standstill of the grid: a target below walking pace would keep the
  // robot there for good.
  t.target = std::max(t.target, min_path_speed);
}

// b. Time to the next jump.
void ride_time_to_jump(RideTick& t) {
  const Array<LineSample>& path = *t.path;
  t.jump = -1;
  for (int j = t.k; j <= t.k + 19 && j + 1 < path.count; ++j)
    if (path.items[j].speed < 0 && path.items[j + 1].speed < 0) {
      t.jump = j;
      break;
    }
  t.t = 1000000;
  t.to_take_off = 0;
  t.air = 0;
  if (t.jump >= 0) {
    float gap = length((sample_pos(sample_at(t, t.k)) - t.p));
    t.t = (t.s > 1e-3f ? gap / t.s : 1000000.0f) + static_cast<float>(t.jump - t.k) * 0.25f;
    // How far the bike flies: the line's own flight, or faster than the line over a table, a
    // throw off the ramp's steepest rise onto ground as high as the lip. Lines roll over a table
    // that a robot at 45 ft/s flies 45 ft across; their flight marks two samples.
    const LineSample& lip = sample_at(t, t.jump);
    t.to_take_off = std::hypot(lip.x - t.p.x, lip.z - t.p.z);
    float rise = 0, line_air = 0;
    for (int i = std::max(t.jump - 2, 1); i <= t.jump && i < path.count; ++i) {
      const LineSample& a = path.items[i - 1];
      const LineSample& b = path.items[i];
      const float run = std::hypot(b.x - a.x, b.z - a.z);
      if (run > 1e-3f) rise = std::max(rise, (b.y - a.y) / run);
    }
    for (int i = t.jump; i + 1 < path.count && path.items[i].speed < 0; ++i)
      line_air += std::hypot(path.items[i + 1].x - path.items[i].x, path.items[i + 1].z - path.items[i].z);
    t.air = jump_air(line_air, t.s, rise);
  }
}

// c. Ground load, roll rate limit and the radius the bike turns at now.
void ride_turning(RideTick& t) {
  const Rider* r = t.r;
  const float load = static_cast<float>(r->wheel[0].feedback.f1[1] + r->wheel[1].feedback.f1[1]) /
                     (32 * std::max(r->total_mass, 1e-3f));
  t.g = 32 * std::max(1.0f, load - 1);
  t.max_rate = pi_f / std::max(1.0f, load - 1);
  t.r0 = -t.s * t.s / (t.g * signed_floor(std::tan(t.lean), 1e-6f));
}

// The riders ahead a robot paces itself by, among the riders of candidates (ascending slots).
TrafficChoice traffic_pick(int slot, const float pf[3], const float vf[3], float s, const int* candidates, int count) {
  const Footprint mine = traffic_footprint(pf, vf);
  const float lane = traffic_lane_half_width(race_slots[slot].rider->checkpoints_passed);
  const float look = traffic_look(s);
  TrafficChoice choice{-1, -1};
  float best = 1000000, best_stopped = 1000000;
  for (int k = 0; k < count; ++k) {
    const int o = candidates[k];
    const Rider* other = race_slots[o].rider;
    if (!other || o == slot || !other->body[body_frame] || other->finished) continue;
    float op[3], ov[3];
    bike_body_position(other, body_frame, op);
    bike_body_velocity(other, body_frame, ov);
    // Footprints reach 4 + speed ahead and 4 behind, 2 to each side: riders further apart than
    // both reaches and the lane's length cannot meet.
    const float dx = op[0] - pf[0], dz = op[2] - pf[2];
    const float their_speed = std::sqrt(ov[0] * ov[0] + ov[1] * ov[1] + ov[2] * ov[2]);
    const float reach = 17 + s + their_speed + look + stopped_look_beyond;
    const float d2 = dx * dx + dz * dz;
    if (d2 > reach * reach) continue;
    heading_velocity(other, ov);
    traffic_consider(mine, traffic_footprint(op, ov), their_speed, d2, s, lane, look, o, &choice, &best,
                     &best_stopped);
  }
  return choice;
}

// Traffic found for every robot right after the world step, side by side on the workers: the
// riders near each robot come from a grid of the field instead of every slot, and every rider's
// footprint is made once for all robots. It stays good for the tick until a bike is moved
// outside the world step (a robot put back, say); a robot then looks again itself.
struct TrafficRider {
  bool present;
  float position[3];
  float heading_velocity[3];
  float speed;  // of the frame's velocity
  float lane_half_width;
  Footprint footprint;
};
struct TrafficAhead {
  int tick = -1;
  unsigned long placements = 0;
  FieldGrid grid;
  float fastest;               // ft/s, the fastest frame of the field
  TrafficRider riders[max_riders];
  TrafficChoice chosen[max_riders];  // by robot slot
  bool ready[max_riders];
  int robots[max_riders];      // the robot slots to look for, in slot order
  int robot_count;
  int index_of[max_riders];    // by slot: its index in robots, -1 for none
};
TrafficAhead traffic_ahead;

void robot_frame(const Rider* r, float pf[3], float vf[3], float* s) {
  bike_body_position(r, body_frame, pf);
  heading_velocity(r, vf);
  *s = length(vec3_of(vf));
}

// Runs on the workers while the slot loop goes on: it reads the look's own records only, never a
// body, which the loop may move.
void traffic_ahead_for(void*, int index) {
  TrafficAhead& a = traffic_ahead;
  const int slot = a.robots[index];
  const TrafficRider& me = a.riders[slot];
  const float* pf = me.position;
  const float* vf = me.heading_velocity;
  const float s = length(vec3_of(vf));
  const float lane = me.lane_half_width;
  int near[max_riders];
  const float look = traffic_look(s);
  const float radius = 17 + s + look + std::max(a.fastest, traffic_stopped_speed + stopped_look_beyond) + 2;
  const int n = field_grid_near(&a.grid, pf[0], pf[2], radius, near, max_riders);
  // The same riders in slot order, as traffic_pick takes them: the first of equally near
  // riders wins.
  uint64_t marks[(max_riders + 63) / 64] = {};
  for (int k = 0; k < n; ++k) marks[near[k] >> 6] |= uint64_t{1} << (near[k] & 63);
  const Footprint mine = traffic_footprint(pf, vf);
  TrafficChoice choice{-1, -1};
  float best = 1000000, best_stopped = 1000000;
  for (int word = 0; word < (max_riders + 63) / 64; ++word) {
    for (uint64_t m = marks[word]; m; m &= m - 1) {
      const int o = word * 64 + __builtin_ctzll(m);
      const TrafficRider& other = a.riders[o];
      if (o == slot || !other.present) continue;
      const float dx = other.position[0] - pf[0], dz = other.position[2] - pf[2];
      traffic_consider(mine, other.footprint, other.speed, dx * dx + dz * dz, s, lane, look, o, &choice, &best,
                       &best_stopped);
    }
  }
  a.chosen[slot] = choice;
  a.ready[slot] = true;
}

// How far round the race a rider at p is: the checkpoints it passed, then how near it is to the
// next one.
struct RaceProgress {
  int passed;
  float to_next;  // ft
};

RaceProgress race_progress(const Rider* r, const float p[3]) {
  RaceProgress g{r->checkpoints_passed, 0};
  if (const TimingGate* next = timing_checkpoint_gate(g.passed))
    g.to_next = std::hypot(p[0] - next->centre[0], p[2] - next->centre[2]);
  return g;
}

// Where on the lap a rider that has passed the given checkpoints is: the checkpoints of one
// normal lap count round from the first lap's, whatever lap the rider is on.
int lap_checkpoint(int passed) {
  const int first = timing.first_lap_count, normal = timing.normal_lap_count;
  if (normal <= 0 || passed < first) return passed;
  return first - normal + (passed - first) % normal;
}

// Whether rider a (slot sa) is further round the lap than rider b (slot sb), whatever laps they
// are on; riders exactly as far are ordered by slot, so that of two riders one always is. Laps
// do not count: a knot of riders at the hairpin held lapping riders that stood behind the ones
// they lapped, and edged into their backs while those waited for the riders ahead of them.
bool further_on(const RaceProgress& a, int sa, const RaceProgress& b, int sb) {
  const int normal = timing.normal_lap_count;
  int d = lap_checkpoint(a.passed) - lap_checkpoint(b.passed);
  // Round the lap's end, the nearer way; half a lap apart, the race's order.
  if (normal > 0) {
    d %= normal;
    if (d < 0) d += normal;
    if (2 * d > normal)
      d -= normal;
    else if (2 * d == normal)
      d = a.passed > b.passed ? 1 : -1;
  }
  if (d != 0) return d > 0;
  if (a.to_next != b.to_next) return a.to_next < b.to_next;
  return sa < sb;
}

// Feet of the way to the rider at op that the robot flies: the part beyond the coming take-off,
// up to the flight's length.
float airborne_before(const RideTick& t, const float op[3]) {
  if (t.jump < 0) return 0;
  const Vec3 d = vec3_of(op) - t.p;
  const float ahead = -(d.x * t.Z.x + d.z * t.Z.z);
  return std::clamp(ahead - t.to_take_off, 0.0f, t.air);
}

float seconds_since_drop() { return static_cast<float>((race.race_tick - race.gate_drop_tick) * tick_seconds); }

// d. Traffic: the nearest rider ahead whose footprint crosses the robot's sets the pace; a
// robot coming to a take-off also slows in time for the nearest rider stopped beyond it.
void ride_traffic(RideTick& t, RobotState& st, TrafficChoice choice) {
  if (choice.stopped >= 0 && choice.stopped < max_riders && choice.stopped != choice.pace &&
      race_slots[choice.stopped].rider && t.s > traffic_stopped_speed) {
    const Rider* stopped = race_slots[choice.stopped].rider;
    float op[3], ov[3];
    bike_body_position(stopped, body_frame, op);
    heading_velocity(stopped, ov);
    bool clear = false;
    const float airborne = airborne_before(t, op);
    const float allowed = traffic_speed(t.pf, t.vf, t.r0, t.target, op, ov, seconds_since_drop(), airborne, &clear);
    // Only where the robot will fly part of the way, and only the slowing before it: on the
    // ground, and close in, the rules for the rider it follows hold.
    const bool close = length(vec3_of(op) - t.p) < 20;
    if (airborne > 0 && !close && allowed < t.target) {
      t.target = allowed;
      t.stopped_ahead = allowed;
      if (clear)
        for (int& id : rider_lines[t.slot].picked_line) id = 0;
    }
  }
  const int chosen_slot = choice.pace;
  if (chosen_slot < 0 || chosen_slot >= max_riders || !race_slots[chosen_slot].rider) return;
  const Rider* chosen = race_slots[chosen_slot].rider;
  float op[3], ov[3];
  bike_body_position(chosen, body_frame, op);
  heading_velocity(chosen, ov);
  // Standing riders only wait for standing riders further round the race. Round a hairpin
  // riders face every way: each saw the next ahead of it, the last saw the first, and a queue of
  // thirty stood still for fifty seconds, every one of them waiting for another. The one that
  // is further on edges forward at walking pace instead; it may nudge a bike aside.
  constexpr float standing = 3, edging = 5;  // ft/s
  const float their_speed = length(vec3_of(ov));
  if (t.s < standing && their_speed < standing &&
      !further_on(race_progress(chosen, op), chosen_slot, race_progress(t.r, t.pf), t.slot)) {
    t.target = std::min(t.target, edging);
    t.stopped_ahead = std::min(t.stopped_ahead, t.target);
    return;
  }
  bool clear = false;
  t.target = traffic_speed(t.pf, t.vf, t.r0, t.target, op, ov, seconds_since_drop(), airborne_before(t, op), &clear);
  if (clear)
    for (int& id : rider_lines[t.slot].picked_line) id = 0;
  if (their_speed < traffic_stopped_speed) t.stopped_ahead = std::min(t.stopped_ahead, t.target);
  // Waiting behind a rider who has stopped (or fallen) is no lost path: the watchdog would
  // freeze the controls at the stop, and the robot would wait there until it is put back.
  if (t.target < 3) st.last_advance_tick = st.waited_tick = race.race_tick;
}

// e. The aim point and the gains: looser on a straight run of samples, towards the take-off
// before a jump.
void ride_aim(RideTick& t) {
  const Array<LineSample>& path = *t.path;
  t.gain = 4;
  if (t.r->checkpoints_passed == 0) {
    t.aim = path_at(path, t.u + 4);
    return;
  }
  int n = 0;
  for (int i = t.k + 1; i <= t.k + 6 && i < path.count; ++i) {
    Vec3 d = (sample_pos(path.items[i]) - t.p);
    float lx = dot(d, t.X), lf = -dot(d, t.Z);
    if (!(lf > 0 && std::fabs(lx) <= lf / 8)) break;
    ++n;
  }
  float c = std::min(1.0f, static_cast<float>(20 - n) / 17);
  t.gain = 4 * c;
  t.max_rate *= c;
  if (t.t >= 2) {
    t.aim = path_at(path, n > 4 && std::fabs(t.lean) < 0.3926991f ? t.u + 3 : t.u + 2);
  } else {
    float b = std::clamp((2 - t.t) * 2, 0.0f, 1.0f);
    Vec3 a3 = sample_pos(sample_at(t, t.k + 3));
    Vec3 j0 = sample_pos(sample_at(t, t.jump)), j3 = sample_pos(sample_at(t, t.jump + 3));
    const Vec3 p = t.p;
    t.aim = {a3.x + (j3.x - j0.x + p.x - a3.x) * b, a3.y + (j3.y - j0.y + p.y - a3.y) * b,
             a3.z + (j3.z - j0.z + p.z - a3.z) * b};
  }
}

// f. Radius of the circle to the aim point, pushed away from the current turning circle.
void ride_radius(RideTick& t) {
  Vec3 da = t.aim - t.p;
  float ax = dot(da, t.X), af = -dot(da, t.Z);
  if (af <= 0) {
    t.radius = ax >= 0 ? 10.0f : -10.0f;
    return;
  }
  const float r0 = t.r0;
  float cx = ax - r0, cf = af, cl = std::sqrt(cx * cx + cf * cf);
  float qx = 0, qf = 0;
  if (cl > 0) {
    qx = r0 + cx / cl * std::fabs(r0);
    qf = cf / cl * std::fabs(r0);
  }
  float x2 = signed_floor(ax - 2 * (qx - ax), 1e-6f), f2 = af - 2 * (qf - af);
  t.radius = (x2 * x2 + f2 * f2) / (2 * x2);
}

// An aim point far off the travel, as after swerving round a pile-up or a landing off the line:
// no faster than the tightest lean can turn onto it. At racing speed the circle to it is wider
// than the way back, and a robot held at the line's speed circled round it at full lean until
// it was put back.
void ride_turn_back(RideTick& t) {
  const Vec3 da = t.aim - t.p;
  const float ax = dot(da, t.X), af = -dot(da, t.Z);
  // At walking pace the travel says nothing of the heading, and a robot must roll to turn at all.
  if (t.s < min_path_speed || af > std::fabs(ax)) return;  // within 45 degrees of the travel
  // Pulling away slowly, on its line but facing out of a turn (stopped in a queue round a
  // hairpin), a robot held the line's speed, opened the throttle before it had turned, and ran
  // sixty feet wide of the next gate. On its line or off it, it gathers no speed until it faces
  // its aim; it does not brake either.
  constexpr float pulling_away = 20;  // ft/s
  if (t.s < pulling_away && t.r->wheel[0].depth > 0 && t.r->wheel[1].depth > 0)
    t.target = std::min(t.target, std::max(t.s, min_path_speed));
  // On the line the aim swings wide for a moment after a landing, and braking then throws the
  // bike down; off the line it is lost.
  const LineSample& near = sample_at(t, t.k);
  if (std::hypot(near.x - t.p.x, near.z - t.p.z) < off_line) return;
  const float turnable = std::max(min_path_speed, std::sqrt(t.g * std::fabs(t.radius) * std::tan(max_lean)));
  t.target = std::min(t.target, turnable);
  // Braking at a lean washes the front out: well above that speed it brakes nearly upright first.
  if (t.s > turnable + 5) t.lean_limit = 0.35f;
}

// g., h. The lean for that radius within the grip of the ground ahead.
void ride_lean_within_grip(RideTick& t, RobotState& st) {
  const float wanted = std::atan2(-t.s * t.s / t.radius, t.g);
  t.target_lean = wanted;
  const Terrain* terrain = t.r->terrain ? t.r->terrain : &track_terrain;
  auto limit_at = [&](float x, float z) {
    if (!terrain->heights) return;
    Vec3 nw = terrain_face_normal(terrain, x, z);
    Vec3 n = {nw.x, nw.y, nw.z};
    float nl = length(n);
    if (!(nl > 0)) return;
    float mu = surface_mu(terrain, x, z);
    float lim = std::min(std::atan(mu), 1.1780972f);
    float beta = t.lean - std::atan2(dot(n, t.body_x) / nl, dot(n, t.body_y) / nl);
    t.target_lean = std::clamp(t.target_lean, beta - lim, beta + lim);
  };
  for (int i = t.k + 4; i >= t.k; --i) {
    const LineSample& q = sample_at(t, i);
    limit_at(q.x, q.z);
  }
  float fwv[3];
  bike_body_position(t.r, body_front_wheel, t.fw);
  bike_body_velocity(t.r, body_front_wheel, fwv);
  limit_at(t.fw[0] + 0.25f * fwv[0], t.fw[2] + 0.25f * fwv[2]);
  // The speed at which the lean the ground allows still holds the radius: g already carries
  // gravity, and taking it twice over let robots run into turns five and a half times too fast.
  if (t.target_lean != wanted) {
    t.target = std::min(t.target, std::sqrt(t.g * std::fabs(t.radius) * std::tan(std::fabs(t.target_lean))));
    st.last_limit_tick = race.race_tick;
  }
}

// i. A sliding front tyre takes throttle away.
void ride_front_slide(RideTick& t) {
  const Rider* r = t.r;
  t.front_touches = r->wheel[0].depth > 0;
  t.slide = 0;
  t.factor = 1;
  if (!t.front_touches) return;
  // Only the part along the ground slides: the wheel bobbing on its fork over bumps is not a
  // slide, and counting it hands the steering to the slide follower on every whoop.
  const Vec3 pv = vec3_of(r->wheel[0].point_velocity), n = vec3_of(r->wheel[0].normal);
  const float along = dot(pv, n);
  t.slide = length(Vec3{pv.x - n.x * along, pv.y - n.y * along, pv.z - n.z * along});
  t.factor = std::clamp((16 - t.slide) / 16, 0.0f, 1.0f);
}

// Whether the flight from the coming take-off rises well clear of the ground: a jump, where
// speed beyond the line's carries the bike too far, rather than a whoop skimmed at any speed.
bool jump_is_high(const RideTick& t) {
  const Terrain* terrain = t.r->terrain ? t.r->terrain : &track_terrain;
  if (!terrain->heights) return false;
  const Array<LineSample>& path = *t.path;
  for (int j = t.jump; j < t.jump + 12 && j < path.count && path.items[j].speed < 0; ++j) {
    const LineSample& q = path.items[j];
    if (q.y - terrain_height(terrain, q.x, q.z) > 3.5f) return true;  // the frame rides 2 ft up
  }
  return false;
}

// j. Slow riding stays upright; k. a coming jump wants full throttle, at least the take-off
// speed and little lean.
void ride_slow_and_jumps(RideTick& t) {
  const float s = t.s;
  if (s < 7.5f) {
    t.target_lean = 0;
    t.factor = 1;
  } else if (s < 10) {
    float e = std::clamp((s - 7.5f) * 0.4f, 0.0f, 1.0f);
    t.target_lean *= e;
    t.factor = 1 - (1 - t.factor) * e;
  }
  if (t.t < 3) {
    float e = std::clamp((3 - t.t) / 2, 0.0f, 1.0f);
    t.factor += (1 - t.factor) * e;
    // The speed carried into a jump is the robot's own, but not beyond the line's take-off
    // speed when the flight rises high and the take-off is still a second away: a robot that
    // came onto the west straight fast held that speed into the rhythm section, flew a hump
    // too far, landed nose first and went over the bars. Closer in it never brakes, which
    // would pitch it nose down off the lip.
    float carried = std::max(s, std::fabs(sample_at(t, t.k).speed) + 2);
    if (t.t > 1 && jump_is_high(t)) carried = std::min(carried, std::fabs(sample_at(t, t.jump).speed) + 3);
    t.target += (carried - t.target) * e;
    // Nor past what a rider stopped or lying ahead allows: in the air over a hump, a robot held
    // 42 ft/s towards a fallen bike 38 ft away that traffic had slowed it to 28 for, and landed
    // on it.
    t.target = std::min(t.target, t.stopped_ahead);
    float lim = pi_f / 2 - 1.3744469f * e;
    t.target_lean = std::clamp(t.target_lean, -lim, lim);
    t.max_rate += (pi_f / 8 - t.max_rate) * std::clamp((3 - t.t) / 3, 0.0f, 1.0f);
  }
  // No lean past what the tyres can hold: an aim point swinging sideways after a landing
  // otherwise asks for more than a right angle.
  t.target_lean = std::clamp(t.target_lean, -t.lean_limit, t.lean_limit);
}

// l. Wanted roll rate, faster back towards upright.
void ride_roll_rate(RideTick& t) {
  float w = (t.target_lean - t.lean) * t.gain;
  bool upright = (t.lean >= 0 && w < 0) || (t.lean < 0 && w >= 0);
  float rate_limit = upright ? 2 * t.max_rate : t.max_rate;
  t.w = std::clamp(w, -rate_limit, rate_limit);
}

// m. Steering lock; n. steering: the roll-rate servo while the front grips, following the
// slide when it slides.
void ride_steering(RideTick& t) {
  Rider* r = t.r;
  const float w = t.w;
  r->assists.full_lock_speed = 1;
  r->assists.restricted_lock_speed = 50;
  r->assists.restricted_lock =
      std::clamp((4 * std::clamp(std::fabs(w) / pi_f, 0.0f, 1.0f) + 1) * pi_f / 180, 0.0f, pi_f / 4);

  float e = std::clamp(w - t.rho, -0.125f, 0.125f);
  float servo = 4 * (t.rho - (w - e));
  float follow = arcade_steering_effort(r, front_slip_angle(r));
  // Only with both tyres on the ground does steering do what the servo means. With the front
  // in the air any effort just twists the frame about the steering axis and rolls the bike
  // before it lands; landing front first, or with the rear skipping over whoops, the servo (or
  // the slide follower, chasing a hopping wheel) throws the bars to full lock against a lean
  // the bike cannot correct on one tyre. Until both are down the bars are left to the bike's
  // own centring.
  const bool rear_touches = r->wheel[1].depth > 0;
  float steer = 0;
  if (t.front_touches && rear_touches)
    steer = follow + (servo - follow) * std::clamp((4 - t.slide) / 4, 0.0f, 1.0f);
  // A front tyre that only skims the ground after a bump steers no better than one in the air.
  const float front_load = static_cast<float>(r->wheel[0].feedback.f1[1]) / (32 * std::max(r->total_mass, 1e-3f));
  steer *= std::clamp(front_load / 0.25f, 0.0f, 1.0f);
  control_set_steer(r, std::clamp(steer, -1.0f, 1.0f));
}

// o. Speed control, the slide factor and the throttle slew.
void ride_speed(RideTick& t, RobotState& st) {
  Rider* r = t.r;
  float rw[3];
  bike_body_position(r, body_rear_wheel, rw);
  const float pitch = std::asin(std::clamp(t.forward.y, -1.0f, 1.0f));
  const bool down = r->down_ticks > 0;
  float w[3];
  bike_body_angular_velocity(r, body_frame, w);
  const float pitch_rate = w[0] * t.body_x.x + w[1] * t.body_x.y + w[2] * t.body_x.z;  // nose up positive
  SpeedControl sc = auto_pilot_speed_control(t.s, t.target, r->wheel[1].depth > 0, t.front_touches, r->gear,
                                             r->engine_speed * rad_per_s_to_rpm, top_engine_rpm(r), pitch,
                                             t.fw[1] - rw[1], down, pitch_rate);
  float throttle = sc.throttle * t.factor;
  if (static_cast<double>(race.race_tick - st.last_limit_tick) * tick_seconds < 0.125)
    throttle = std::min(throttle, st.prev_throttle + 0.03125f);
  else
    throttle = std::max(throttle, st.prev_throttle - 0.03125f);
  // Knocked down, or on its side after a slow fall: no throttle until it is stood up.
  if (down || (std::fabs(t.lean) > 1.0f && t.s < 10)) throttle = 0;
  throttle = std::clamp(throttle, 0.0f, 1.0f);
  st.prev_throttle = throttle;
  control_set_throttle(r, throttle);
  control_set_front_brake(r, sc.front_brake);
  control_set_rear_brake(r, sc.rear_brake);
  control_set_clutch(r, sc.clutch);
}

// o. Backing away from what blocks it. Two bikes locked together in a knot, neither of them in
// the other's lane, stood still at full throttle, the clutch slipping, until the stuck clock
// put them back ten seconds later. A robot that has opened the throttle for 2 s without
// moving backs up for a second and a half, its front swinging away from the nearest rider,
// and tries again.
constexpr float blocked_speed = 1;  // ft/s
constexpr double blocked_seconds = 2, backing_seconds = 1.5;
constexpr float room_behind = 9;  // ft clear behind the frame, and to either side of it there

void ride_back_up(RideTick& t, RobotState& st) {
  Rider* r = t.r;
  const int now = race.race_tick;
  if (now < st.backing_until && r->down_ticks == 0) {
    control_set_throttle(r, 0);
    st.prev_throttle = 0;
    control_set_front_brake(r, 0);
    control_set_rear_brake(r, 0);
    control_set_back_up(r, 1);
    control_set_steer(r, st.backing_steer);
    return;
  }
  const bool trying = t.target > t.s + 3 && r->control.throttle > 0.5f;
  const bool standing = t.s < blocked_speed && r->down_ticks == 0 && std::fabs(t.lean) < 0.5f &&
                        r->wheel[0].depth > 0 && r->wheel[1].depth > 0;
  if (!trying || !standing) {
    st.blocked_since = -1;
    return;
  }
  if (st.blocked_since < 0) st.blocked_since = now;
  if (static_cast<double>(now - st.blocked_since) * tick_seconds < blocked_seconds) return;
  // Backing up turns the bike at the steering's rate the other way: the front swings away from
  // the nearest rider within reach; straight back with nobody there. In a queue, with a rider
  // close behind, it stays where it is: backing into the queue and turning across it locked
  // the whole queue solid.
  const float fl = std::hypot(t.forward.x, t.forward.z);
  if (!(fl > 1e-3f)) return;
  const float fx = t.forward.x / fl, fz = t.forward.z / fl;
  float nearest = 8 * 8, side = 0;
  for (int o = 0; o < max_riders; ++o) {
    const Rider* other = race_slots[o].rider;
    if (o == t.slot || !other || !other->body[body_frame] || other->finished) continue;
    float q[3];
    bike_body_position(other, body_frame, q);
    const float dx = q[0] - t.pf[0], dz = q[2] - t.pf[2], d2 = dx * dx + dz * dz;
    const float ahead = dx * fx + dz * fz, across = fx * dz - fz * dx;
    if (ahead < 0 && ahead > -room_behind && std::fabs(across) < room_behind) return;
    if (d2 < nearest) {
      nearest = d2;
      side = across;
    }
  }
  st.blocked_since = -1;
  st.backing_until = now + static_cast<int>(backing_seconds / tick_seconds);
  st.backing_steer = side > 0 ? -1.0f : side < 0 ? 1.0f : 0.0f;
}

}  // namespace

void auto_pilot_ride(Rider* r, int slot, TrafficChoice traffic) {
  if (!r || slot < 0 || slot >= max_riders || !r->body[body_frame]) return;
  RobotState& st = robot_state[slot];
  const Array<LineSample>& path = rider_lines[slot].path;
  if (path.count == 0) return;
  RideTick t{};
  t.r = r;
  t.slot = slot;
  t.path = &path;
  t.lean_limit = max_lean;
  t.stopped_ahead = std::numeric_limits<float>::infinity();
  ride_frame(t);
  ride_path_position(t);
  ride_time_to_jump(t);
  ride_turning(t);
  ride_traffic(t, st, traffic);
  ride_aim(t);
  ride_radius(t);
  ride_turn_back(t);
  ride_lean_within_grip(t, st);
  ride_front_slide(t);
  ride_slow_and_jumps(t);
  ride_roll_rate(t);
  ride_steering(t);
  ride_speed(t, st);
  ride_back_up(t, st);
}

namespace {

// Whether another rider's frame is within 8 ft of (x, z).
bool place_taken(int slot, float x, float z) {
  for (int o = 0; o < max_riders; ++o) {
    const Rider* other = race_slots[o].rider;
    if (!other || o == slot || !other->body[body_frame]) continue;
    float op[3];
    bike_body_position(other, body_frame, op);
    if ((op[0] - x) * (op[0] - x) + (op[2] - z) * (op[2] - z) < 64) return true;
  }
  return false;
}

// A place for a bike at (x, z) facing the horizontal direction (dx, dz), a unit vector, or
// further back along it, or a lane to either side: the first one no other rider occupies. None
// free: false, and the robot waits for room. Stacking a bike onto another one throws both into
// the air, and a put-back of a crowd (a whole queue crossing no gate for a minute) once stood
// some forty bikes in one spot.
bool free_place(int slot, float dx, float dz, float* x, float* z) {
  static const float lateral[] = {0, 9, -9};  // clear of a bike at the first place
  for (int back = 0; back < 8; ++back)
    for (float l : lateral) {
      const float cx = *x - 10 * static_cast<float>(back) * dx - l * dz, cz = *z - 10 * static_cast<float>(back) * dz + l * dx;
      if (!place_taken(slot, cx, cz)) {
        *x = cx;
        *z = cz;
        return true;
      }
    }
  return false;
}

// Stands the robot's bike up at (x, z) facing the horizontal direction (dx, dz), a unit vector,
// its wheels just clear of the ground, at the first free place there or behind (free_place);
// false when there is none. The race's fields of the rider survive the reset of its bike; the
// path is dropped and picked again from the new place.
bool put_back(Rider* r, int slot, float x, float z, float dx, float dz) {
  if (!free_place(slot, dx, dz, &x, &z)) return false;
  const float heading = std::atan2(-dx, -dz);  // heading 0 faces -z
  const float y = track_terrain.heights ? terrain_height(&track_terrain, x, z) : 0;
  const int keep_passed = r->checkpoints_passed, keep_crossing = r->last_crossing_tick;
  const int keep_crashes = r->crash_count, keep_number = r->rider_number;
  const RiderAssists keep_assists = r->assists;
  lift_onto_ground(r, x, y, z, heading);
  r->checkpoints_passed = keep_passed;
  r->last_crossing_tick = keep_crossing;
  r->crash_count = keep_crashes;
  r->rider_number = keep_number;
  r->assists = keep_assists;
  // The jump is no line to learn from, and the line is picked again from here.
  r->crash_state = 1;
  RobotState& st = robot_state[slot];
  RiderLines& rl = rider_lines[slot];
  array_clear(&rl.path);
  rl.path_index = 0;
  for (int& id : rl.picked_line) id = 0;
  st.plan_segment = std::max(0, segment_of(r->checkpoints_passed));
  st.last_advance_tick = race.race_tick;
  st.lost_count = 0;
  st.prev_throttle = 0;
  st.lying_since = race.race_tick;
  st.relocate = true;
  st.blocked_since = -1;
  st.backing_until = race.race_tick;
  control_set_back_up(r, 0);
  return true;
}

}  // namespace

bool auto_pilot_pick_up(Rider* r, int slot) {
  if (!r || slot < 0 || slot >= max_riders || !r->body[body_frame] || r->finished) return false;
  RobotState& st = robot_state[slot];
  if (st.lying_since < 0 || r->down_ticks > 0 || !lies_on_its_side(r)) {
    st.lying_since = race.race_tick;
    return false;
  }
  if (static_cast<double>(race.race_tick - st.lying_since) * tick_seconds < 2) return false;
  float p[3];
  bike_body_position(r, body_frame, p);
  // Facing along the path a few samples past the nearest one, else along the track. A bike
  // that slid far off its line is carried back onto it: stood up where it lay, the robot rode
  // back at an angle, crossed the line wide of the next gate and wandered, uncounted, until it
  // was put back a gate behind.
  float x = p[0], z = p[2], dx = 0, dz = 0;
  const Array<LineSample>& path = rider_lines[slot].path;
  if (path.count >= 2) {
    const int nearest = nearest_sample(path, 0, p[0], p[2]);
    const LineSample& a = path.items[std::min(nearest, path.count - 2)];
    const LineSample& b = path.items[std::min(nearest + 3, path.count - 1)];
    if (std::hypot(a.x - p[0], a.z - p[2]) > far_off_line) {
      x = a.x;
      z = a.z;
    }
    dx = b.x - a.x;
    dz = b.z - a.z;
  }
  float d = std::sqrt(dx * dx + dz * dz);
  if (!(d > 1e-3f)) {
    float m[9];
    bike_body_rotation(r, body_frame, m);
    dx = -m[2];
    dz = -m[8];
    d = std::sqrt(dx * dx + dz * dz);
    if (!(d > 1e-3f)) dx = 0, dz = -1, d = 1;
  }
  if (!put_back(r, slot, x, z, dx / d, dz / d)) return false;
  race.incidents.stand_ups++;
  velk_log("auto pilot: slot %d picked up after a fall at (%.0f, %.0f), checkpoint %d\n", slot, p[0], p[2],
           r->checkpoints_passed);
  return true;
}

bool auto_pilot_stuck_reset(Rider* r, int slot) {
  if (!r || slot < 0 || slot >= max_riders || !r->body[body_frame] || r->finished) return false;
  RobotState& st = robot_state[slot];
  if (!timing.gates || timing.gate_count <= 0) return false;
  const int total = timing.first_lap_count + timing.normal_lap_count;
  if (total <= 1) return false;
  int passed = r->checkpoints_passed;
  const TimingGate* at = timing_checkpoint_gate(std::max(passed - 1, 0));
  const TimingGate* next = timing_checkpoint_gate(std::max(passed, 1));
  if (!at || !next) return false;
  float dx = next->centre[0] - at->centre[0], dz = next->centre[2] - at->centre[2];
  float d = std::sqrt(dx * dx + dz * dz);
  if (!(d > 1e-3f)) return false;
  // For tracks whose gates lie far apart: half a robot's slowest racing pace to the next gate.
  const double checkpoint_limit = std::max(no_checkpoint_seconds, static_cast<double>(d) / 20.0);
  // A robot queueing into a turn behind a hundred others may take more than the minute to the
  // next gate, and putting it back a gate behind only sends it to the back of the queue. Each
  // 5 ft it has come nearer the gate while waiting in traffic counts as a crossing; a robot
  // behind a rider who never moves comes no nearer, and a gate only so many 5 ft away bounds it.
  float pf[3];
  bike_body_position(r, body_frame, pf);
  const float to_gate = std::hypot(pf[0] - next->centre[0], pf[2] - next->centre[2]);
  if (st.closest_checkpoint != passed) {
    st.closest_checkpoint = passed;
    st.closest_to_gate = to_gate;
  } else if (to_gate < st.closest_to_gate - 5) {
    st.closest_to_gate = to_gate;
    if (static_cast<double>(race.race_tick - st.waited_tick) * tick_seconds < 5) st.closer_tick = race.race_tick;
  }
  const int since = std::max({r->last_crossing_tick, race.gate_drop_tick, st.put_back_tick, st.closer_tick});
  if (static_cast<double>(race.race_tick - st.last_advance_tick) * tick_seconds <= stuck_seconds &&
      static_cast<double>(race.race_tick - since) * tick_seconds <= checkpoint_limit)
    return false;
  dx /= d;
  dz /= d;
  float x = at->centre[0], z = at->centre[2];
  if (passed == 0) {
    // Not even the first checkpoint passed: a little before it, so that it still counts.
    x -= 15 * dx;
    z -= 15 * dz;
  }
  float was[3];
  bike_body_position(r, body_frame, was);
  if (!put_back(r, slot, x, z, dx, dz)) return false;
  st.put_back_tick = race.race_tick;
  race.incidents.put_backs++;
  velk_log("auto pilot: slot %d stuck at (%.0f, %.0f), put back at checkpoint %d\n", slot, was[0], was[2], passed);
  return true;
}

void auto_pilot_prepare() {
  TrafficAhead& a = traffic_ahead;
  // The last tick's look may still run on a worker; its records are rewritten below.
  workers_join();
  int ids[max_riders];
  float x[max_riders], z[max_riders];
  int n = 0;
  a.fastest = 0;
  a.robot_count = 0;
  for (int s = 0; s < max_riders; ++s) {
    TrafficRider& t = a.riders[s];
    const Rider* r = race_slots[s].rider;
    a.ready[s] = false;
    a.index_of[s] = -1;
    // Finished riders no longer meet the others (the race's contacts): nobody waits for them.
    t.present = r && r->body[body_frame] && !r->finished;
    if (!t.present) continue;
    if (race_slots[s].kind == slot_robot) {
      a.index_of[s] = a.robot_count;
      a.robots[a.robot_count++] = s;
    }
    float v[3];
    bike_body_position(r, body_frame, t.position);
    bike_body_velocity(r, body_frame, v);
    t.speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    heading_velocity(r, t.heading_velocity);
    t.footprint = traffic_footprint(t.position, t.heading_velocity);
    t.lane_half_width = traffic_lane_half_width(r->checkpoints_passed);
    a.fastest = std::isfinite(t.speed) ? std::max(a.fastest, t.speed) : 1e30f;
    ids[n] = s;
    x[n] = t.position[0];
    z[n] = t.position[2];
    ++n;
  }
  a.tick = -1;
  if (a.robot_count == 0) return;
  // A speed that is not a number makes the grid look everywhere.
  field_grid_build(&a.grid, ids, x, z, n, 64);
  // Only the robots are looked for. The look goes on beside the slot loop, which waits for a
  // robot's share when it needs it (or works it out itself first).
  a.tick = race.race_tick;
  a.placements = bike_placements;
  workers_start(a.robot_count, traffic_ahead_for, nullptr);
}

TrafficChoice auto_pilot_traffic_choice(int slot) {
  const TrafficAhead& a = traffic_ahead;
  if (slot < 0 || slot >= max_riders) return {-1, -1};
  if (a.tick == race.race_tick && a.placements == bike_placements && a.index_of[slot] >= 0) {
    workers_wait(a.index_of[slot]);
    if (a.ready[slot]) return a.chosen[slot];
  }
  return auto_pilot_traffic_scan(slot);
}

TrafficChoice auto_pilot_traffic_scan(int slot) {
  if (slot < 0 || slot >= max_riders) return {-1, -1};
  const Rider* r = race_slots[slot].rider;
  // A finished robot meets nobody and has nobody to wait for.
  if (!r || !r->body[body_frame] || r->finished) return {-1, -1};
  float pf[3], vf[3], s;
  robot_frame(r, pf, vf, &s);
  int all[max_riders];
  for (int o = 0; o < max_riders; ++o) all[o] = o;
  return traffic_pick(slot, pf, vf, s, all, max_riders);
}

void auto_pilot_step(Rider* r, int slot) {
  if (slot < 0 || slot >= max_riders) return;
  RobotState& st = robot_state[slot];
  st.ride_due = false;
  // Backing up lasts only while the robot rides: a robot that finished, or lies on its side,
  // while it backed up would otherwise creep backwards for good.
  if (r) control_set_back_up(r, 0);
  if (st.personality != 0 && (auto_pilot_stuck_reset(r, slot) || auto_pilot_pick_up(r, slot))) return;
  if (!auto_pilot_plan_step(r, slot)) return;
  st.ride_due = true;
  st.traffic = auto_pilot_traffic_choice(slot);
}

void auto_pilot_ride_step(Rider* r, int slot) {
  if (slot < 0 || slot >= max_riders || !robot_state[slot].ride_due) return;
  robot_state[slot].ride_due = false;
  auto_pilot_ride(r, slot, robot_state[slot].traffic);
}
