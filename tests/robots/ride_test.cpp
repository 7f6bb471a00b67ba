// Robots riding the default track on their own: out of the gate and through the first
// checkpoints, the same way every time.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "bike/control.h"
#include "resources/shape.h"
#include "base/console.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/race_internal.h"
#include "resources/data.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "race_on_game_data.h"

namespace {

struct RidingRobots : ::testing::Test {
  DataRootsFixture roots;
  void SetUp() override {
    reset_race_on_game_data();
    lines_install_hooks();
    test_race_track = "ridgeback";
  }
  void TearDown() override {
    race_shutdown();
    race_hooks = race_hooks_none;
    physics_shutdown();
    shape_cache_clear();
  }

  // Ends this race so that the same one can start again from scratch.
  void rerun() {
    race_shutdown();
    physics_shutdown();
    shape_cache_clear();
    race_slots_clear();
    race = RaceState{};
    test_race_track = "ridgeback";
  }

  // Two robots from the grid for a few seconds past the drop; the crossing ticks of both.
  std::vector<int> ride(int checkpoints) {
    int lineup[max_riders] = {};
    lineup[0] = lineup_robot_number + 42;
    lineup[1] = lineup_robot_number + 80;
    start_test_race(lineup, false, false, 0, 1, 0);
    EXPECT_TRUE(race.started);
    EXPECT_GT(line_store.slot_count, 0);
    int limit = race.gate_drop_tick + 20 * 128;
    auto done = [&] {
      for (int s = 0; s < 2; ++s)
        if (!race_slots[s].rider || race_slots[s].rider->checkpoints_passed < checkpoints) return false;
      return true;
    };
    while (!done() && race.race_tick < limit) race_tick_step();
    std::vector<int> ticks;
    for (int s = 0; s < 2; ++s) {
      const Rider* r = race_slots[s].rider;
      EXPECT_NE(r, nullptr);
      if (!r) continue;
      EXPECT_GE(r->checkpoints_passed, checkpoints) << "slot " << s << " at tick " << race.race_tick;
      for (int i = 0; i < race_slots[s].crossings.count && i < checkpoints; ++i)
        ticks.push_back(race_slots[s].crossings.items[i]);
    }
    return ticks;
  }
};

TEST_F(RidingRobots, LeaveTheGridPassCheckpointsAndRepeatThemselves) {
  const int checkpoints = 4;
  std::vector<int> first = ride(checkpoints);
  ASSERT_EQ(first.size(), 2u * checkpoints);
  // Nobody crosses before the gate drops, and each crossing follows the one before.
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < checkpoints; ++i) {
      EXPECT_GT(first[s * checkpoints + i], race.gate_drop_tick) << s << " " << i;
      if (i > 0) {
        EXPECT_GT(first[s * checkpoints + i], first[s * checkpoints + i - 1]);
      }
    }
  rerun();
  std::vector<int> second = ride(checkpoints);
  EXPECT_EQ(first, second);
}

// A race of count robots on the default track, run to the drop plus seconds.
void start_robots(int count, int laps, double seconds_after_drop) {
  int lineup[max_riders] = {};
  for (int s = 0; s < count; ++s) lineup[s] = lineup_robot;
  start_test_race(lineup, false, false, 0, laps, 0);
  ASSERT_TRUE(race.started);
  const int until = race.gate_drop_tick + static_cast<int>(seconds_after_drop / tick_seconds);
  while (race.race_tick < until) race_tick_step();
}

float horizontal_distance(const float a[3], const float b[3]) { return std::hypot(a[0] - b[0], a[2] - b[2]); }

// Feet from the slot's rider to the nearest sample of its path; a very large number without one.
float distance_to_path(int slot) {
  float p[3];
  bike_body_position(race_slots[slot].rider, body_frame, p);
  float nearest = 1e9f;
  const Array<LineSample>& path = rider_lines[slot].path;
  for (int k = 0; k < path.count; ++k) nearest = std::min(nearest, std::hypot(path.items[k].x - p[0], path.items[k].z - p[2]));
  return nearest;
}

// Feet of one normal lap, gate to gate.
double lap_length() {
  double feet = 0;
  const int first = timing.first_lap_count, n = timing.normal_lap_count;
  for (int k = 0; k < n; ++k) {
    int e0 = timing_checkpoint_entry(first + k), e1 = timing_checkpoint_entry(first + (k + 1) % n);
    const TimingGate& g0 = timing.gates[e0 % not_switch_point];
    const TimingGate& g1 = timing.gates[e1 % not_switch_point];
    feet += std::hypot(g1.centre[0] - g0.centre[0], g1.centre[2] - g0.centre[2]);
  }
  return feet;
}

// Lays the robot's bike on its side at a standstill, the way a crash leaves it once the rider
// is back on.
void lay_on_its_side(Rider* r) {
  float before[3], m[9];
  bike_body_position(r, body_frame, before);
  bike_body_rotation(r, body_frame, m);
  dMatrix3 roll;
  dRFromAxisAndAngle(roll, -m[2], -m[5], -m[8], 1.5);
  for (int b = 0; b < bike_body_count; ++b) {
    dBodyID body = r->body[b];
    const dReal* p = dBodyGetPosition(body);
    dVector3 d = {p[0] - before[0], p[1] - before[1] + 1.5, p[2] - before[2]}, q;
    dMultiply0_331(q, roll, d);
    dMatrix3 turned;
    dMultiply0_333(turned, roll, dBodyGetRotation(body));
    dBodySetRotation(body, turned);
    dBodySetPosition(body, before[0] + q[0], before[1] - 1.5 + q[1], before[2] + q[2]);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
  }
}

// Stands the rider still on its wheels back ft before the gate and aside ft to its side,
// facing through it; it keeps the checkpoints it has passed.
void stand_before_gate(Rider* r, const TimingGate& gate, float back, float aside) {
  const float dx = gate.direction[0], dz = gate.direction[2];
  const float x = gate.centre[0] - back * dx - aside * dz, z = gate.centre[2] - back * dz + aside * dx;
  const int passed = r->checkpoints_passed;
  lift_onto_ground(r, x, terrain_height(&track_terrain, x, z), z, std::atan2(-dx, -dz));
  r->checkpoints_passed = passed;
}

// Holds the rider's frame where it is, whatever its wheels do, until the joint is destroyed.
dJointID hold_fast(Rider* r) {
  dJointID hold = dJointCreateFixed(world, nullptr);
  dJointAttach(hold, r->body[body_frame], nullptr);
  dJointSetFixed(hold);
  return hold;
}

TEST_F(RidingRobots, FallenRobotIsStoodUpWhereItLiesAndRidesOn) {
  start_robots(1, 1, 4);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  const int passed = r->checkpoints_passed;
  float before[3];
  bike_body_position(r, body_frame, before);
  lay_on_its_side(r);
  const int fallen = race.race_tick;
  int lay_until = -1;
  while (lay_until < 0 && race.race_tick < fallen + 10 * 128) {  // a knock-down keeps it there 4 s more
    race_tick_step();
    if (std::fabs(r->lean_angle) < 0.3f) lay_until = race.race_tick;
  }
  ASSERT_GE(lay_until, 0) << "lean " << r->lean_angle;
  EXPECT_GE(lay_until - fallen, 2 * 128);  // it lay for 2 s first
  float after[3];
  bike_body_position(r, body_frame, after);
  EXPECT_LT(horizontal_distance(after, before), 10.0f);
  EXPECT_EQ(r->checkpoints_passed, passed);
  EXPECT_EQ(race.incidents.stand_ups, 1);
  EXPECT_EQ(race.incidents.put_backs, 0);
  // It rides on from there: the next checkpoint comes within 15 s.
  while (r->checkpoints_passed == passed && race.race_tick < lay_until + 15 * 128) race_tick_step();
  EXPECT_GT(r->checkpoints_passed, passed);
}

// A bike that slid far off its line was stood up where it lay. Facing along the line, its robot
// rode off parallel to it a hundred feet out; facing back to it, the robot met the line at an
// angle, rode through wide of the next gate and wandered uncounted until it was put back a gate
// behind. A bike that far off is stood up back on its line, facing along it.
TEST_F(RidingRobots, ARobotLyingFarOffItsLineIsStoodUpOnItAndRidesOn) {
  start_robots(1, 1, 7);  // down the start straight
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  float p[3], v[3];
  bike_body_position(r, body_frame, p);
  bike_body_velocity(r, body_frame, v);
  const float sv = std::hypot(v[0], v[2]);
  ASSERT_GT(sv, 10.0f);
  const int passed = r->checkpoints_passed;
  // 60 ft to the side of its line, lying still.
  const float left[2] = {v[2] / sv, -v[0] / sv};
  const float rise = terrain_height(&track_terrain, p[0] + 60 * left[0], p[2] + 60 * left[1]) -
                     terrain_height(&track_terrain, p[0], p[2]);
  bike_translate(r, 60 * left[0], rise, 60 * left[1]);
  lay_on_its_side(r);
  const int fallen = race.race_tick;
  while (race.incidents.stand_ups == 0 && race.race_tick < fallen + 10 * 128) race_tick_step();
  ASSERT_EQ(race.incidents.stand_ups, 1);
  // On its line (the straight it rode down), facing along it.
  float at[3];
  bike_body_position(r, body_frame, at);
  EXPECT_LT(std::fabs((at[0] - p[0]) * left[0] + (at[2] - p[2]) * left[1]), 6.0f);
  float m[9];
  bike_body_rotation(r, body_frame, m);
  const float forward[2] = {-m[2], -m[8]};
  const float fl = std::hypot(forward[0], forward[1]);
  EXPECT_GT((forward[0] * v[0] + forward[1] * v[2]) / (fl * sv), 0.7f) << "not facing along the line";
  // And it rides on through the next gate, not put back.
  const int stood = race.race_tick;
  while (r->checkpoints_passed == passed && race.race_tick < stood + 15 * 128) race_tick_step();
  EXPECT_GT(r->checkpoints_passed, passed);
  EXPECT_EQ(race.incidents.put_backs, 0);
}

// A rider knocked off stays down for seconds, longer with each fall when the race's settings say
// so, and the bike must then lie still for 2 s to be stood up. The stuck clock ran all that time,
// and riding on the bike's side kept it from lying still: robots that fell hard were put back at
// the last checkpoint instead of being stood up where they lay.
TEST_F(RidingRobots, ARobotLongDownIsStoodUpWhereItLiesNotPutBack) {
  start_robots(1, 1, 6);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  int extra[16];
  for (int& e : extra) e = 6 * 128;  // 4 s down and 6 s more, whatever the count
  control_set_crash_extra_ticks(extra);
  const int passed = r->checkpoints_passed;
  knock_down(r);
  const int fallen = race.race_tick;
  while (race.incidents.stand_ups == 0 && race.incidents.put_backs == 0 && race.race_tick < fallen + 30 * 128)
    race_tick_step();
  for (int& e : extra) e = 0;
  control_set_crash_extra_ticks(extra);
  EXPECT_EQ(race.incidents.put_backs, 0);
  EXPECT_EQ(race.incidents.stand_ups, 1);
  EXPECT_GE(race.race_tick - fallen, 12 * 128);  // 10 s down, 2 s lying
  // It rides on from where it lay: the next checkpoint within 20 s.
  const int stood = race.race_tick;
  while (r->checkpoints_passed == passed && race.race_tick < stood + 20 * 128) race_tick_step();
  EXPECT_GT(r->checkpoints_passed, passed);
  EXPECT_EQ(race.incidents.put_backs, 0);
}

TEST_F(RidingRobots, EveryKnockDownIsOneFallOfTheRace) {
  start_robots(1, 1, 2);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(race.incidents.falls, 0);
  knock_down(r);
  race_tick_step();
  EXPECT_EQ(race.incidents.falls, 1);
  // Lying there is no new fall; a second knock-down once back on the bike is.
  for (int t = 0; t < 128; ++t) race_tick_step();
  EXPECT_EQ(race.incidents.falls, 1);
  while (r->down_ticks > 0 && race.race_tick < 60 * 128) race_tick_step();
  knock_down(r);
  race_tick_step();
  EXPECT_EQ(race.incidents.falls, 2);
}

TEST_F(RidingRobots, StuckRobotsArePutBackApartAndJoinTheirLinesWhereTheyStand) {
  start_robots(2, 1, 2);
  Rider* a = race_slots[0].rider;
  Rider* b = race_slots[1].rider;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Both watchdogs long past: the two go back to the same checkpoint in the same tick.
  for (int s = 0; s < 2; ++s) robot_state[s].last_advance_tick = race.race_tick - 11 * 128;
  const int reset_tick = race.race_tick;
  race_tick_step();
  float pa[3], pb[3];
  bike_body_position(a, body_frame, pa);
  bike_body_position(b, body_frame, pb);
  EXPECT_GE(horizontal_distance(pa, pb), 7.9f);
  EXPECT_EQ(race.incidents.put_backs, 2);
  for (int s = 0; s < 2; ++s) EXPECT_TRUE(robot_state[s].relocate || rider_lines[s].path.count > 0);
  // Each picks a line and follows it from where it stands: its path advances, and it is not
  // put back again.
  while (race.race_tick < reset_tick + 6 * 128) race_tick_step();
  for (int s = 0; s < 2; ++s) {
    EXPECT_GT(robot_state[s].last_advance_tick, reset_tick + 128) << s;
    EXPECT_FALSE(robot_state[s].relocate) << s;
    float p[3];
    bike_body_position(race_slots[s].rider, body_frame, p);
    const LineSample& next = rider_lines[s].path.items[rider_lines[s].path_index];
    const float q[3] = {next.x, next.y, next.z};
    EXPECT_LT(horizontal_distance(p, q), 90.0f) << s;
  }
}

// A queue that crosses no gate for a minute is put back all at once, to the same checkpoint:
// the put-back used to try seven places one behind the other and then stand every further bike
// on the last of them, where they threw each other into the air. Every bike now stands clear
// of the others, or waits for room.
TEST_F(RidingRobots, ACrowdPutBackAtOnceStandsClearOfEachOther) {
  // More robots than there are places near the checkpoint: the rest wait for room.
  const int count = 30, places = 24;
  start_robots(count, 1, 1);
  for (int s = 0; s < count; ++s) robot_state[s].last_advance_tick = race.race_tick - 11 * 128;
  race_tick_step();
  EXPECT_EQ(race.incidents.put_backs, places);
  float p[count][3];
  for (int s = 0; s < count; ++s) bike_body_position(race_slots[s].rider, body_frame, p[s]);
  // The put-back ones (the first in slot order) stand clear of every bike; the waiting ones
  // still stand side by side on the grid.
  for (int a = 0; a < places; ++a)
    for (int b = a + 1; b < count; ++b) EXPECT_GE(horizontal_distance(p[a], p[b]), 7.9f) << a << " " << b;
}

// Robots stop where their path ends, a few gates past the line; a lapped rider on its last lap
// rode into them, was put back behind them, rode into them again and never finished, and the
// race never ended. A finished rider no longer meets the others, and nobody waits for it.
TEST_F(RidingRobots, AFinishedRiderNoLongerMeetsTheOthers) {
  for (int finished = 0; finished < 2; ++finished) {
    if (finished) rerun();
    start_robots(2, 1, 1);
    Rider* a = race_slots[0].rider;
    Rider* b = race_slots[1].rider;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->finished = finished != 0;
    // b stood right into the back of a's bike, in its lane.
    float pa[3], m[9];
    bike_body_position(a, body_frame, pa);
    bike_body_rotation(a, body_frame, m);
    race_drop_rider(b, pa[0] + 2 * m[2], pa[2] + 2 * m[8], std::atan2(m[2], m[8]));
    const int before = b->last_collision_tick;
    race_tick_step();
    EXPECT_EQ(b->last_collision_tick != before, finished == 0) << finished;
    EXPECT_EQ(auto_pilot_traffic_scan(1).pace, finished ? -1 : 0) << finished;
  }
}

// A lost robot (no progress along its path for 3 s) used to keep the controls of its last tick:
// on its wheels, often full throttle, it rode away across the country until it was put back.
// It now joins a line where it stands and rides on from there.
TEST_F(RidingRobots, ALostRobotOnItsWheelsJoinsALineWhereItStands) {
  start_robots(1, 1, 6);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->down_ticks, 0);
  robot_state[0].last_advance_tick = race.race_tick - 4 * 128;
  r->control.throttle = 1;
  const int lost_tick = race.race_tick;
  race_tick_step();
  EXPECT_EQ(robot_state[0].rejoin_tick, lost_tick);
  EXPECT_TRUE(robot_state[0].relocate || rider_lines[0].path.count > 0);
  while (race.race_tick < lost_tick + 4 * 128) race_tick_step();
  EXPECT_EQ(race.incidents.put_backs, 0);
  EXPECT_GT(robot_state[0].last_advance_tick, lost_tick);
  float p[3], v[3];
  bike_body_position(r, body_frame, p);
  bike_body_velocity(r, body_frame, v);
  const LineSample& next = rider_lines[0].path.items[rider_lines[0].path_index];
  const float q[3] = {next.x, next.y, next.z};
  EXPECT_LT(horizontal_distance(p, q), 90.0f);
  EXPECT_LT(std::hypot(v[0], v[2]), 80.0f);
}

// A robot perched on a pile of bikes, its wheels off the ground, went nowhere: lost every 3 s, it
// joined a line where it stood and counted as advancing, and it held a queue for a minute. A
// robot that cannot move is put back at its stuck clock's ten seconds.
TEST_F(RidingRobots, ARobotThatRejoinsItsLineWithoutMovingIsPutBack) {
  start_robots(1, 1, 6);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  for (int b = 0; b < bike_body_count; ++b)
    if (r->body[b]) {
      dBodySetKinematic(r->body[b]);
      dBodySetLinearVel(r->body[b], 0, 0, 0);
      dBodySetAngularVel(r->body[b], 0, 0, 0);
    }
  const int from = race.race_tick;
  while (race.race_tick < from + 9 * 128) race_tick_step();
  EXPECT_GT(robot_state[0].rejoin_tick, from);  // lost, and it joined a line where it stood
  EXPECT_EQ(race.incidents.put_backs, 0);
  while (race.race_tick < from + 13 * 128 && race.incidents.put_backs == 0) race_tick_step();
  EXPECT_EQ(race.incidents.put_backs, 1);
}

// Swerving round a pile-up sent robots wide of their line at racing speed. Held at the line's
// speed, a robot circled at full lean on a turn far wider than the way back, away across the
// country, until it was put back. Knocked off its line at speed, facing away from it, a robot
// now brakes upright to a speed at which it can turn, and is back on its line within seconds.
TEST_F(RidingRobots, ARobotSentWideOfItsLineAtSpeedTurnsBackOntoIt) {
  start_robots(1, 1, 7);  // down the start straight
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  float p[3], v[3];
  bike_body_position(r, body_frame, p);
  bike_body_velocity(r, body_frame, v);
  ASSERT_GT(std::hypot(v[0], v[2]), 35.0f);
  // Turned 100 degrees to the left about the frame, and 15 ft across: heading away from the line.
  const float turn = 1.745f;
  const float c = std::cos(turn), sn = std::sin(turn);
  const float heading[2] = {v[0] / std::hypot(v[0], v[2]), v[2] / std::hypot(v[0], v[2])};
  const float left[2] = {heading[1], -heading[0]};
  dMatrix3 yaw;
  dRFromAxisAndAngle(yaw, 0, 1, 0, turn);
  const float rise = terrain_height(&track_terrain, p[0] + 15 * left[0], p[2] + 15 * left[1]) -
                     terrain_height(&track_terrain, p[0], p[2]);
  for (int b = 0; b < bike_body_count; ++b) {
    dBodyID body = r->body[b];
    const dReal* q = dBodyGetPosition(body);
    const dReal dx = q[0] - p[0], dz = q[2] - p[2];
    dBodySetPosition(body, p[0] + c * dx + sn * dz + 15 * left[0], q[1] + rise, p[2] - sn * dx + c * dz + 15 * left[1]);
    dMatrix3 turned;
    dMultiply0_333(turned, yaw, dBodyGetRotation(body));
    dBodySetRotation(body, turned);
    const dReal* lv = dBodyGetLinearVel(body);
    const dReal* av = dBodyGetAngularVel(body);
    const dReal nv[3] = {c * lv[0] + sn * lv[2], lv[1], -sn * lv[0] + c * lv[2]};
    const dReal na[3] = {c * av[0] + sn * av[2], av[1], -sn * av[0] + c * av[2]};
    dBodySetLinearVel(body, nv[0], nv[1], nv[2]);
    dBodySetAngularVel(body, na[0], na[1], na[2]);
  }
  // The rider's recent velocities turn with it: the change is no impact that throws it off.
  float rv[3];
  bike_body_velocity(r, body_rider, rv);
  for (auto& old : r->body_velocity_ring) memcpy(old, rv, sizeof rv);
  bike_body_velocity(r, body_frame, v);
  ASSERT_LT(v[0] * heading[0] + v[2] * heading[1], 0.0f) << "not turned away from the line";
  const int passed = r->checkpoints_passed, sent = race.race_tick;
  // How far it strays from its path while it turns back.
  float widest = 0;
  while (race.race_tick < sent + 8 * 128) {
    race_tick_step();
    if (rider_lines[0].path.count > 0) widest = std::max(widest, distance_to_path(0));
  }
  // Held at the line's speed it swung 100 ft out; slowed to turn, under 80.
  EXPECT_LT(widest, 90.0f);
  EXPECT_EQ(race.incidents.put_backs, 0);
  while (r->checkpoints_passed == passed && race.race_tick < sent + 20 * 128) race_tick_step();
  EXPECT_GT(r->checkpoints_passed, passed);
  EXPECT_EQ(race.incidents.put_backs, 0);
}

// A pick-up after a fall and a wait in traffic both reset the stuck clock; a robot that keeps
// falling off its line, or waits behind a rider who never moves, must still be put back once it
// has crossed no gate for a minute, or the race never ends.
TEST_F(RidingRobots, ARobotThatCrossesNoGateForAMinuteIsPutBackWhateverResetsItsClock) {
  start_robots(1, 1, 2);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  const int now = race.race_tick, drop = race.gate_drop_tick;
  race.gate_drop_tick = now - 300 * 128;
  const struct {
    int crossing_age_s, advance_age_s;
    bool put_back;
  } cases[] = {
      {59, 0, false},  // a fresh clock and a gate within the minute: riding
      {61, 0, true},   // a fresh clock, no gate for over a minute: stuck all the same
      {5, 11, true},   // the stuck clock itself, as before
      {5, 9, false},
  };
  int expected = 0;
  for (const auto& c : cases) {
    robot_state[0].put_back_tick = -1000000;
    robot_state[0].last_advance_tick = now - c.advance_age_s * 128;
    r->last_crossing_tick = now - c.crossing_age_s * 128;
    EXPECT_EQ(auto_pilot_stuck_reset(r, 0), c.put_back) << c.crossing_age_s << " " << c.advance_age_s;
    expected += c.put_back ? 1 : 0;
    EXPECT_EQ(race.incidents.put_backs, expected);
  }
  // Once put back, the minute counts from the put-back.
  robot_state[0].last_advance_tick = now;
  r->last_crossing_tick = now - 61 * 128;
  EXPECT_TRUE(auto_pilot_stuck_reset(r, 0));
  robot_state[0].last_advance_tick = now;
  EXPECT_FALSE(auto_pilot_stuck_reset(r, 0));
  race.gate_drop_tick = drop;
}

// Stopped in a queue round the hairpin, a robot stood on its line just past the apex facing out
// of the turn. It pulled away at the line's speed before it had turned, ran sixty feet wide of
// the next gate, missed it, and rode on uncounted until the minute without a gate put it back.
TEST_F(RidingRobots, ARobotPullingAwayFacingOutOfAHairpinTurnsBeforeItGathersSpeed) {
  start_robots(1, 1, 0);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  const int apex_gate = 8;  // the hairpin of the default track: in along -z, out along +z
  while (r->checkpoints_passed <= apex_gate && race.race_tick < race.gate_drop_tick + 90 * 128) race_tick_step();
  ASSERT_EQ(r->checkpoints_passed, apex_gate + 1);
  const TimingGate* apex = timing_checkpoint_gate(apex_gate);
  ASSERT_NE(apex, nullptr);
  // Standing 5 ft past the apex gate, turned 40 degrees out of the turn, to the right of it.
  const float x = apex->centre[0] + 5 * apex->direction[0], z = apex->centre[2] + 5 * apex->direction[2];
  const float c = std::cos(0.7f), sn = std::sin(0.7f);
  const float dx = apex->direction[0] * c + apex->direction[2] * sn, dz = -apex->direction[0] * sn + apex->direction[2] * c;
  const int passed = r->checkpoints_passed, crossing = r->last_crossing_tick;
  lift_onto_ground(r, x, terrain_height(&track_terrain, x, z), z, std::atan2(-dx, -dz));
  r->checkpoints_passed = passed;
  r->last_crossing_tick = crossing;
  float widest = 0;
  const int from = race.race_tick;
  while (r->checkpoints_passed == passed && race.race_tick < from + 15 * 128) {
    race_tick_step();
    if (rider_lines[0].path.count > 0) widest = std::max(widest, distance_to_path(0));
  }
  EXPECT_GT(r->checkpoints_passed, passed) << "the next gate missed";
  EXPECT_LT(widest, 30.0f);  // 16 ft now; 49 ft when it pulled away at the line's speed
  EXPECT_EQ(race.incidents.put_backs, 0);
}

// Rides on until robot 0's path holds a take-off well ahead of it, from a run faster than
// 25 ft/s; the take-off's sample, -1 when none came.
int ride_to_a_take_off() {
  while (race.race_tick < race.gate_drop_tick + 90 * 128) {
    race_tick_step();
    const Array<LineSample>& path = rider_lines[0].path;
    for (int k = rider_lines[0].path_index + 12; k + 1 < path.count; ++k)
      if (path.items[k].speed < 0 && path.items[k + 1].speed < 0 && path.items[k - 4].speed > 25) return k;
  }
  return -1;
}

// Puts the rider on sample k of robot 0's path, riding along it at speed.
void place_on_path(Rider* who, int k, float speed) {
  const Array<LineSample>& path = rider_lines[0].path;
  const LineSample& a = path.items[k];
  const LineSample& b = path.items[k + 1];
  const float dx = b.x - a.x, dz = b.z - a.z, d = std::hypot(dx, dz);
  const int passed = who->checkpoints_passed, crossing = who->last_crossing_tick;
  lift_onto_ground(who, a.x, terrain_height(&track_terrain, a.x, a.z), a.z, std::atan2(-dx, -dz));
  who->checkpoints_passed = passed;
  who->last_crossing_tick = crossing;
  for (int body = 0; body < bike_body_count; ++body)
    dBodySetLinearVel(who->body[body], speed * dx / d, 0, speed * dz / d);
  // The rider's recent velocities move with it: the change is no impact that throws it off.
  float rv[3];
  bike_body_velocity(who, body_rider, rv);
  for (auto& old : who->body_velocity_ring) memcpy(old, rv, sizeof rv);
}

// Near a take-off a robot holds its speed, since braking there pitches it off the lip nose
// first. That hold lifted the target past what traffic allowed: in the air over a hump, a robot
// kept 42 ft/s towards a fallen bike 38 ft away that traffic had slowed it to 28 for. A rider
// standing beyond the take-off still makes the robot brake below its line's take-off speed;
// with the line clear it slows no further than its line.
TEST_F(RidingRobots, ARobotNearATakeOffStillBrakesForARiderStandingBeyondIt) {
  for (const bool standing_ahead : {false, true}) {
    SCOPED_TRACE(standing_ahead ? "a rider standing beyond the take-off" : "the line clear");
    rerun();
    start_robots(2, 1, 1);
    Rider* r = race_slots[0].rider;
    Rider* other = race_slots[1].rider;
    ASSERT_TRUE(r && other);
    const int jump = ride_to_a_take_off();
    ASSERT_GE(jump, 0);
    // Robot 0 a second short of the take-off, at its line's speed; robot 1 standing just past it.
    const float speed = std::fabs(rider_lines[0].path.items[jump - 6].speed);
    place_on_path(r, jump - 6, speed);
    rider_lines[0].path_index = jump - 5;
    if (standing_ahead) {
      place_on_path(other, jump + 1, 0);
    } else {
      bike_translate(other, 500, 0, 500);
    }
    const float take_off_speed = std::fabs(rider_lines[0].path.items[jump - 1].speed);
    for (int tick = 0; tick < 96; ++tick) race_tick_step();
    float v[3];
    bike_body_velocity(r, body_frame, v);
    // The line itself eases off for the lip; only a rider in the way takes the robot below it.
    const float now = std::hypot(v[0], v[2]);
    if (standing_ahead)
      EXPECT_LT(now, take_off_speed - 4) << "from " << speed << " ft/s";
    else
      EXPECT_GE(now, take_off_speed) << "from " << speed << " ft/s";
  }
}

// The lines send a robot at a lip no faster than it flies about their 45 ft limit. They once
// launched a bike off the flat at the very top of a rounded face, where a bike really leaves
// with the climb of the face: a lone expert flew 58 ft off the first tabletop and 68 ft off the
// second, past both tables to the foot of their landings (32 and 38 ft now). The rhythm
// section's humps still throw it about 55 ft, onto the back of the next hump.
TEST_F(RidingRobots, ALoneExpertOverjumpsNoLanding) {
  int lineup[max_riders] = {};
  lineup[0] = lineup_robot;
  start_test_race(lineup, false, false, 0, 2, 2);
  ASSERT_TRUE(race.started);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  const int two_laps = timing.first_lap_count + timing.normal_lap_count;
  float from[3] = {}, longest = 0, longest_at[3] = {};
  bool flying = false;
  while (r->checkpoints_passed < two_laps && race.race_tick < race.gate_drop_tick + 240 * 128) {
    race_tick_step();
    const bool air = r->wheel[0].depth <= 0 && r->wheel[1].depth <= 0;
    float p[3];
    bike_body_position(r, body_frame, p);
    if (air && !flying) memcpy(from, p, sizeof p);
    if (!air && flying && horizontal_distance(from, p) > longest) {
      longest = horizontal_distance(from, p);
      memcpy(longest_at, from, sizeof from);
    }
    flying = air;
  }
  EXPECT_GE(r->checkpoints_passed, two_laps) << "the race unfinished";
  EXPECT_LT(longest, 62.0f) << "from (" << longest_at[0] << ", " << longest_at[2] << ")";
  EXPECT_EQ(race.incidents.falls, 0);
}

// No brake works in the air: a robot coming to a table-top with riders standing beyond its
// landing stops short of them only by braking before the take-off. Off the table before the
// hairpin, robots flew 45 ft and landed 35 ft short of the queue there, too close to stop; the
// rider a robot followed over the table braked for the queue only once it had landed.
TEST_F(RidingRobots, ARobotComingToAJumpStopsShortOfARiderStandingBeyondTheLanding) {
  for (const bool followed : {false, true}) {
    SCOPED_TRACE(followed ? "behind a rider at its own speed" : "alone");
    rerun();
    start_robots(3, 1, 1);
    Rider* r = race_slots[0].rider;
    Rider* standing = race_slots[1].rider;
    Rider* ahead = race_slots[2].rider;
    ASSERT_TRUE(r && standing && ahead);
    const int jump = ride_to_a_take_off();
    ASSERT_GE(jump, 0);
    const Array<LineSample>& path = rider_lines[0].path;
    int landing = jump;
    while (landing + 1 < path.count && path.items[landing].speed < 0) ++landing;
    // 25 ft past the landing.
    int beyond = landing;
    float run = 0;
    while (beyond + 2 < path.count && run < 25) {
      run += std::hypot(path.items[beyond + 1].x - path.items[beyond].x, path.items[beyond + 1].z - path.items[beyond].z);
      ++beyond;
    }
    ASSERT_GE(run, 25) << "the path ends past the landing";
    const float speed = std::fabs(path.items[jump - 6].speed);
    place_on_path(standing, beyond, 0);
    hold_fast(standing);
    if (followed) {
      place_on_path(ahead, jump - 3, speed);
    } else {
      bike_translate(ahead, 500, 0, 500);
    }
    place_on_path(r, jump - 6, speed);
    rider_lines[0].path_index = jump - 5;
    const int placed = race.race_tick, crashes = r->crash_count;
    for (int tick = 0; tick < 5 * 128; ++tick) race_tick_step();
    EXPECT_LT(r->last_collision_tick, placed) << "at " << speed << " ft/s";
    EXPECT_EQ(r->crash_count, crashes);
  }
}

// Two robots standing one behind the other in a knot: the one behind waits for the one ahead,
// whatever their laps. The one behind that was a lap up counted as further round the race and
// edged into the other's back, at the hairpin where lapping riders met the queue of those they
// lapped.
TEST_F(RidingRobots, ALappingRobotStandingBehindTheOneItLapsWaitsForIt) {
  for (const int laps_up : {0, 1}) {
    SCOPED_TRACE(laps_up ? "a lap up" : "on the same lap");
    rerun();
    start_robots(2, 3, 6);
    Rider* ahead = race_slots[0].rider;
    Rider* behind = race_slots[1].rider;
    ASSERT_TRUE(ahead && behind);
    // In line before the next gate, facing it.
    const int passed = ahead->checkpoints_passed;
    const TimingGate* gate = timing_checkpoint_gate(passed);
    ASSERT_NE(gate, nullptr);
    stand_before_gate(ahead, *gate, 20, 0);
    stand_before_gate(behind, *gate, 28, 0);
    behind->checkpoints_passed = passed + laps_up * timing.normal_lap_count;
    const int tick = race.race_tick;
    race_tick_step();
    ASSERT_EQ(robot_state[1].traffic.pace, 0);
    EXPECT_EQ(robot_state[1].waited_tick, tick);
    EXPECT_NE(robot_state[0].waited_tick, tick);
  }
}

// Two bikes locked together in a knot, neither in the other's lane, stood at full throttle
// without moving until both were put back. A robot held fast for 2 s backs up, its front
// swinging away from the rider beside it, and then rides on; nobody is put back.
TEST_F(RidingRobots, ARobotHeldFastBacksAwayFromTheRiderBesideItAndRidesOn) {
  start_robots(2, 1, 12);
  Rider* r = race_slots[0].rider;
  Rider* other = race_slots[1].rider;
  ASSERT_TRUE(r && other);
  const int passed = r->checkpoints_passed;
  const TimingGate* gate = timing_checkpoint_gate(passed);
  ASSERT_NE(gate, nullptr);
  // The other rider stands 5 ft to the side, just ahead: out of the robot's lane.
  stand_before_gate(r, *gate, 40, 0);
  stand_before_gate(other, *gate, 38, 5);
  for (int k = 0; k < 32; ++k) race_tick_step();  // settled on their wheels
  const dJointID hold[2] = {hold_fast(r), hold_fast(other)};
  const int from = race.race_tick;
  while (r->control.back_up == 0 && race.race_tick < from + 5 * 128) race_tick_step();
  ASSERT_GT(r->control.back_up, 0.0f) << "never backed up";
  EXPECT_GE(race.race_tick - from, 2 * 128);
  EXPECT_LE(race.race_tick - from, 3 * 128);
  // Both let go as it starts backing: its nose turns away from the other rider.
  for (dJointID j : hold) dJointDestroy(j);
  auto facing_other = [&] {
    float p[3], q[3], m[9];
    bike_body_position(r, body_frame, p);
    bike_body_position(other, body_frame, q);
    bike_body_rotation(r, body_frame, m);
    const float ox = q[0] - p[0], oz = q[2] - p[2];
    return (-m[2] * ox - m[8] * oz) / std::hypot(ox, oz) / std::hypot(m[2], m[8]);
  };
  const float before = facing_other();
  // It backs up for a second and a half, then rides forwards again.
  const int backing = race.race_tick;
  while (race.race_tick < backing + 3 * 64) race_tick_step();
  EXPECT_LT(facing_other(), before - 0.1f);
  while (race.race_tick < backing + 4 * 64) race_tick_step();
  EXPECT_EQ(r->control.back_up, 0.0f);
  // Then it rides on through the gate.
  while (r->checkpoints_passed == passed && race.race_tick < backing + 15 * 128) race_tick_step();
  EXPECT_GT(r->checkpoints_passed, passed);
  EXPECT_EQ(race.incidents.put_backs, 0);
}

// With a rider close behind, a robot held fast does not back up: backing into a queue and
// turning across it locked the whole queue solid.
TEST_F(RidingRobots, ARobotHeldFastWithARiderCloseBehindStaysWhereItIs) {
  start_robots(3, 1, 12);
  Rider* riders[3] = {race_slots[0].rider, race_slots[1].rider, race_slots[2].rider};
  for (Rider* who : riders) ASSERT_NE(who, nullptr);
  const TimingGate* gate = timing_checkpoint_gate(riders[0]->checkpoints_passed);
  ASSERT_NE(gate, nullptr);
  // Beside it, 5 ft to the side and just ahead; behind it, 7 ft back.
  stand_before_gate(riders[0], *gate, 40, 0);
  stand_before_gate(riders[1], *gate, 38, 5);
  stand_before_gate(riders[2], *gate, 47, 0);
  for (int k = 0; k < 32; ++k) race_tick_step();  // settled on their wheels
  const dJointID hold[3] = {hold_fast(riders[0]), hold_fast(riders[1]), hold_fast(riders[2])};
  const int from = race.race_tick;
  float backed = 0;
  while (race.race_tick < from + 5 * 128) {
    race_tick_step();
    backed = std::max(backed, riders[0]->control.back_up);
  }
  EXPECT_EQ(backed, 0.0f);
  for (dJointID j : hold) dJointDestroy(j);
}

// A hundred and sixty robots queue into the hairpin for longer than the minute without a gate,
// and putting them back a gate behind only sends them to the back of the queue. A robot that
// waits in traffic and still comes 5 ft nearer the next gate keeps its clock; one that comes
// nearer without waiting, or waits and comes no nearer, is put back after the minute.
TEST_F(RidingRobots, ARobotQueueingTowardsTheNextGateIsNotPutBackAfterTheMinute) {
  start_robots(1, 1, 2);
  Rider* r = race_slots[0].rider;
  ASSERT_NE(r, nullptr);
  RobotState& st = robot_state[0];
  const int now = race.race_tick, drop = race.gate_drop_tick;
  race.gate_drop_tick = now - 300 * 128;
  const struct {
    const char* what;
    float nearer;  // ft
    int waited_age_s;
    bool put_back;
  } cases[] = {
      {"queueing and 6 ft nearer", 6, 1, false},
      {"queueing, 3 ft nearer", 3, 1, true},
      {"6 ft nearer, not waiting for 10 s", 6, 10, true},
  };
  for (const auto& c : cases) {
    const int passed = r->checkpoints_passed;
    const TimingGate* at = timing_checkpoint_gate(std::max(passed - 1, 0));
    const TimingGate* next = timing_checkpoint_gate(std::max(passed, 1));
    ASSERT_TRUE(at && next);
    float dx = next->centre[0] - at->centre[0], dz = next->centre[2] - at->centre[2];
    const float d = std::hypot(dx, dz);
    dx /= d;
    dz /= d;
    auto place = [&](float short_of_gate) {
      const float x = next->centre[0] - dx * short_of_gate, z = next->centre[2] - dz * short_of_gate;
      lift_onto_ground(r, x, terrain_height(&track_terrain, x, z), z, std::atan2(-dx, -dz));
    };
    st.put_back_tick = st.closer_tick = -1000000;
    st.closest_checkpoint = -1;
    st.last_advance_tick = now;
    // Half a minute without a gate: its distance to the next one is taken.
    place(60);
    r->last_crossing_tick = now - 30 * 128;
    ASSERT_FALSE(auto_pilot_stuck_reset(r, 0)) << c.what;
    // Over a minute, and nearer.
    place(60 - c.nearer);
    st.waited_tick = now - c.waited_age_s * 128;
    r->last_crossing_tick = now - 61 * 128;
    EXPECT_EQ(auto_pilot_stuck_reset(r, 0), c.put_back) << c.what;
  }
  // Its last step nearer counts as a crossing would: a minute after it, the robot is put back.
  st.put_back_tick = -1000000;
  st.closer_tick = now - 61 * 128;
  st.last_advance_tick = now;
  r->last_crossing_tick = now - 120 * 128;
  EXPECT_TRUE(auto_pilot_stuck_reset(r, 0));
  race.gate_drop_tick = drop;
}

// Round a hairpin a queue stands facing every way: each robot saw the next ahead of it in its
// lane and the last saw the first, and thirty robots stood still for fifty seconds, every one
// waiting for another, until the minute without a gate put them all back. Three robots standing
// in a ring, each facing the next, now get going within seconds.
TEST_F(RidingRobots, ARingOfStandingRobotsEachWaitingForTheNextGetsGoing) {
  start_robots(3, 1, 10);
  float base[3];
  bike_body_position(race_slots[0].rider, body_frame, base);
  const float radius = 4.5f;  // the ring's sides are 7.8 ft
  float where[3][2];
  for (int s = 0; s < 3; ++s) {
    const float a = 2 * pi_f * static_cast<float>(s) / 3;
    where[s][0] = base[0] + radius * std::cos(a);
    where[s][1] = base[2] + radius * std::sin(a);
  }
  for (int s = 0; s < 3; ++s) {
    const float* next = where[(s + 1) % 3];
    const float dx = next[0] - where[s][0], dz = next[1] - where[s][1];
    lift_onto_ground(race_slots[s].rider, where[s][0], terrain_height(&track_terrain, where[s][0], where[s][1]),
                     where[s][1], std::atan2(-dx, -dz));
  }
  race_tick_step();
  for (int s = 0; s < 3; ++s) ASSERT_EQ(auto_pilot_traffic_scan(s).pace, (s + 1) % 3) << "slot " << s;
  const int from = race.race_tick;
  while (race.race_tick < from + 16 * 128) race_tick_step();
  for (int s = 0; s < 3; ++s) {
    float p[3];
    bike_body_position(race_slots[s].rider, body_frame, p);
    EXPECT_GT(std::hypot(p[0] - where[s][0], p[2] - where[s][1]), 20.0f) << "slot " << s;
  }
  // Bikes that stand nose to nose may still need one of them put back, at the stuck clock's
  // ten seconds rather than the minute without a gate.
  EXPECT_LE(race.incidents.put_backs, 1);
}

// Crafted traffic: 48 robots in a block 6 abreast, 5 ft apart side to side and 9 ft apart in
// depth, heading and speed varying from robot to robot (some standing, some crossing, some
// riding straight at each other, some equally far from their neighbours), and two fast riders
// well away. What every robot finds through the grid is what a look at every slot finds.
TEST_F(RidingRobots, TrafficThroughTheGridIsTrafficAmongEverySlot) {
  start_robots(50, 1, 0);
  float base[3];
  bike_body_position(race_slots[0].rider, body_frame, base);
  for (int s = 0; s < 50; ++s) {
    Rider* r = race_slots[s].rider;
    ASSERT_NE(r, nullptr);
    float p[3];
    bike_body_position(r, body_frame, p);
    float x = base[0] + 9.0f * static_cast<float>(s / 6), z = base[2] + 5.0f * static_cast<float>(s % 6);
    // Away from the block, a robot at 40 ft/s closes on a rider standing 45 ft ahead in its lane.
    if (s >= 48) {
      x += 200 + 45.0f * static_cast<float>(s - 48);
      z = base[2];
    }
    bike_translate(r, x - p[0], 0, z - p[2]);
    const float speed = s == 48 ? 40.0f : s == 49 ? 0.0f : static_cast<float>((s * 5) % 7) * 5;
    const float heading = s >= 48 ? 0 : static_cast<float>((s * 3) % 8) * pi_f / 4;
    for (int b = 0; b < bike_body_count; ++b)
      dBodySetLinearVel(r->body[b], speed * std::cos(heading), 0, speed * std::sin(heading));
  }
  auto_pilot_prepare();
  int blocked = 0, stopped = 0;
  for (int s = 0; s < 50; ++s) {
    const TrafficChoice scan = auto_pilot_traffic_scan(s);
    EXPECT_EQ(auto_pilot_traffic_choice(s), scan) << "slot " << s;
    blocked += scan.pace >= 0;
    stopped += scan.stopped >= 0;
  }
  EXPECT_GE(blocked, 10);  // there is traffic to find
  EXPECT_GE(stopped, 5);   // stopped riders among it, looked for further on
  EXPECT_EQ(auto_pilot_traffic_scan(48).pace, 49);
  // A rider moved after the look: every robot looks again from the bodies as they are now.
  bike_translate(race_slots[13].rider, -9, 0, 0);
  for (int s = 0; s < 50; ++s) EXPECT_EQ(auto_pilot_traffic_choice(s), auto_pilot_traffic_scan(s)) << "slot " << s;
}

// Where the ground cannot hold the lean a turn needs, a robot rides the turn at the speed the
// lean it can have holds. That speed was worked out with gravity twice over, five and a half
// times too fast to ever bind: robots pulling away from a queue at a hairpin's exit ran wide
// and fell. On ground of a third of the grip the lines were learned on, two robots over three
// laps fell 25 to 31 times that way, and some were put back. Riding so far off their lines'
// grip, sound robots still slide down now and then (a landing off the line, a hump taken
// leaned): 3 to 10 times, as the grip moves by a hundredth. So the test counts falls over the
// laps rather than asking one lap to be clean, which comes down to the last bit of a landing.
TEST_F(RidingRobots, OnGroundOfAThirdOfTheGripRobotsSlowForTheirTurnsAndStayUp) {
  constexpr int robots = 2, laps = 3;
  start_robots(robots, laps, 0);
  ASSERT_GT(track_terrain.tile_type_count, 0);
  std::vector<TileType> kept(track_terrain.tile_types, track_terrain.tile_types + track_terrain.tile_type_count);
  for (int i = 0; i < track_terrain.tile_type_count; ++i)
    for (FrictionPoint& f : track_terrain.tile_types[i].friction) f.coefficient *= 0.35f;
  const int limit = race.race_tick + 600 * 128;
  while (!race_results_are_final() && race.race_tick < limit) race_tick_step();
  std::copy(kept.begin(), kept.end(), track_terrain.tile_types);
  EXPECT_TRUE(race_results_are_final());
  EXPECT_LE(race.incidents.falls, 15);
  EXPECT_EQ(race.incidents.put_backs, 0);
}

TEST_F(RidingRobots, SmallFieldRacesToTheFlagTheSameWayTwice) {
  auto race_once = [] {
    start_robots(4, 1, 0);
    const int limit = race.race_tick + 200 * 128;
    while (!race_results_are_final() && race.race_tick < limit) race_tick_step();
    EXPECT_TRUE(race_results_are_final()) << "tick " << race.race_tick;
    std::vector<int> outcome;
    for (int i = 0; i < race.results_count; ++i) {
      const Rider* r = race_slots[race.results[i].slot].rider;
      EXPECT_TRUE(r && r->finished) << "result " << i;
      outcome.push_back(race.results[i].slot);
      outcome.push_back(race.results[i].last_tick);
    }
    return outcome;
  };
  std::vector<int> first = race_once();
  ASSERT_EQ(first.size(), 8u);
  // Lap times of a real lap: somewhere between 25 and 50 mph on average.
  const double lap_feet = lap_length();
  for (size_t i = 0; i < first.size(); i += 2) {
    const double seconds = (first[i + 1] - race.gate_drop_tick) * tick_seconds;
    const double mph = lap_feet / seconds * 3600 / 5280;
    EXPECT_GT(mph, 20) << "result " << i / 2;
    EXPECT_LT(mph, 55) << "result " << i / 2;
  }
  rerun();
  EXPECT_EQ(race_once(), first);
}

}  // namespace
