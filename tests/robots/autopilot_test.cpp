// Auto pilot planning tests: personalities and modes, picks by two robots, splicing, traffic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "bike/rider.h"
#include "race/race.h"
#include "robots/autopilot.h"
#include "robots/lines.h"
#include "track/timing_gates.h"
#include "base/memory.h"
#include "base/random.h"

namespace {

TEST(Personalities, NamesModesAndLeading) {
  EXPECT_EQ(personality_find("zolt"), 1);
  EXPECT_EQ(personality_find("quenby"), 2);
  EXPECT_EQ(personality_find("osmer"), 3);
  EXPECT_EQ(personality_find("tester"), 4);
  EXPECT_EQ(personality_find("empty"), -1);  // not a robot's name
  EXPECT_EQ(personality_find("nobody"), -1);
  Rider r = {};
  r.slot = 7;
  set_personality(&r, "nobody");
  EXPECT_EQ(robot_state[7].personality, 1);
  set_personality(&r, "tester");
  EXPECT_EQ(robot_state[7].personality, 4);
  const Personality* q = personality(2);
  EXPECT_EQ(auto_pilot_cost_mode(q, false, 50), 2);
  EXPECT_EQ(auto_pilot_cost_mode(q, true, 9.9f), 2);
  EXPECT_EQ(auto_pilot_cost_mode(q, true, 10.1f), 1);
  robot_state_reset(7);
}

struct PickTest : ::testing::Test {
  void SetUp() override {
    race = RaceState{};
    timing_gates_free();
    lines_create(2, 2);
    for (int s = 0; s < max_riders; ++s) {
      rider_lines_reset(s);
      robot_state_reset(s);
    }
  }
  void TearDown() override {
    for (int s = 0; s < max_riders; ++s) rider_lines_reset(s);
    lines_destroy();
  }
  static std::vector<LineSample> straight(float x0, float z, int n) {
    std::vector<LineSample> v;
    for (int k = 0; k < n; ++k) v.push_back(LineSample{x0 + 10.0f * k, 1, z, 40, 0});
    return v;
  }
};

TEST_F(PickTest, TwoRobotsInOneTickPickApart) {
  // Two lines ending 10 ft apart, equally untested; a third ends within 3 ft of the first.
  auto a = straight(0, 0, 6), b = straight(0, 10, 6), c = straight(0, 1, 6);
  c[0].z = 30;  // starts elsewhere, ends beside a
  lines_insert(0, a.data(), 6);
  lines_insert(0, b.data(), 6);
  lines_insert(0, c.data(), 6);
  lines_reset_pick_ticks();
  race.race_tick = 1000;
  float frame[3] = {0, 1, 5}, forward[3] = {1, 0, 0};
  int first = auto_pilot_pick(3, 3, frame, forward);
  ASSERT_GE(first, 0);
  EXPECT_EQ(line_store.slots[0][first].last_picked, 1000);
  EXPECT_EQ(rider_lines[3].picked_line[0], line_store.slots[0][first].line_id);
  EXPECT_EQ(robot_state[3].plan_segment, 1);
  int second = auto_pilot_pick(4, 3, frame, forward);
  ASSERT_GE(second, 0);
  EXPECT_NE(second, first);
  // Lines ending within 3 ft of a pick count as picked too.
  EXPECT_EQ(line_store.slots[0][0].last_picked, 1000);
  EXPECT_EQ(line_store.slots[0][2].last_picked, 1000);
  // The first pick starts more than 10 ft into the path and gives the watchdog 30 s.
  const RiderLines& rl = rider_lines[3];
  ASSERT_GT(rl.path.count, 5);
  float dx = rl.path.items[rl.path_index].x - rl.path.items[0].x;
  float dz = rl.path.items[rl.path_index].z - rl.path.items[0].z;
  EXPECT_GT(dx * dx + dz * dz, 100.0f);
  EXPECT_EQ(robot_state[3].last_advance_tick, 3840);
}

TEST_F(PickTest, EmptySlotPicksNothingAndSpliceIsContinuous) {
  float frame[3] = {0, 1, 0}, forward[3] = {1, 0, 0};
  EXPECT_EQ(auto_pilot_pick(2, 0, frame, forward), -1);  // no lines: the robot stays
  auto a = straight(0, 0, 8);
  auto b = straight(80, 1.5f, 8);  // continues a, 1.5 ft to the side
  lines_insert(0, a.data(), 8);
  lines_insert(1, b.data(), 8);
  ASSERT_GE(auto_pilot_pick(2, 3, frame, forward), 0);
  ASSERT_GE(auto_pilot_pick(2, 3, frame, forward), 0);
  const RiderLines& rl = rider_lines[2];
  ASSERT_EQ(rl.path.count, 5 + 8 + 8);
  // No step of the path is much longer than the lines' own, and no side jump: the junction
  // bends smoothly over to the new line.
  for (int k = 1; k < rl.path.count; ++k) {
    float dx = rl.path.items[k].x - rl.path.items[k - 1].x, dz = rl.path.items[k].z - rl.path.items[k - 1].z;
    EXPECT_LE(std::hypot(dx, dz), 10.5f) << k;
    EXPECT_LE(std::fabs(dz), 1.0f) << k;
    EXPECT_LE(std::fabs(rl.path.items[k].speed), 40.0f);
  }
  EXPECT_FLOAT_EQ(rl.path.items[rl.path.count - 1].z, 1.5f);
}

TEST(Traffic, FootprintsAndTheStandingRiderAhead) {
  // A rider standing 15 ft ahead of a robot riding along +x at 20 ft/s.
  float p[3] = {0, 0, 0}, v[3] = {20, 0, 0};
  float op[3] = {15, 0, 0}, ov[3] = {0, 0, 0};
  Footprint robot = traffic_footprint(p, v), other = traffic_footprint(op, ov);
  float d2 = 0;
  EXPECT_TRUE(traffic_blocks(robot, other, &d2));
  EXPECT_FLOAT_EQ(d2, 225.0f);
  bool clear = false;
  EXPECT_FLOAT_EQ(traffic_speed(p, v, 1e6f, 40.0f, op, ov, 10.0f, 0, &clear), 0.0f);
  // The same rider behind the robot does not block it.
  float behind[3] = {-15, 0, 0};
  EXPECT_FALSE(traffic_blocks(robot, traffic_footprint(behind, ov), &d2));
  // Riders heading exactly the same way or exactly the opposite way have parallel edges.
  for (float dir : {1.0f, -1.0f}) {
    float q[3] = {10, 0, 0.5f}, qv[3] = {18 * dir, 0, 0};
    EXPECT_FALSE(traffic_blocks(robot, traffic_footprint(q, qv), &d2)) << dir;
  }
  // Far behind a slower rider that braking cannot reach yet: no change.
  float far[3] = {400, 0, 0}, slow[3] = {10, 0, 0};
  EXPECT_FLOAT_EQ(traffic_speed(p, v, 1e6f, 40.0f, far, slow, 30.0f, 0, &clear), 40.0f);
  EXPECT_FALSE(clear);
}

TEST(Traffic, RiderStraightAheadInTheLane) {
  // A robot at 20 ft/s along +x; the footprints reach 24 ft ahead and 4 ft behind.
  float p[3] = {0, 0, 0}, v[3] = {20, 0, 0};
  const Footprint robot = traffic_footprint(p, v);
  struct Case {
    float x, z, vx, vz;
    bool in_lane;
  } cases[] = {
      {10, 0.5f, 18, 0, true},   // parallel, just ahead: the crossing-edge test misses it
      {27, -3, 15, 0, true},     // near the end of the reach and the lane's edge
      {29, 0, 15, 0, false},     // beyond the two footprints' 28 ft
      {10, 4.5f, 18, 0, false},  // in the next lane
      {-10, 0, 18, 0, false},    // behind
  };
  for (const Case& c : cases) {
    float op[3] = {c.x, 0, c.z}, ov[3] = {c.vx, 0, c.vz}, d2 = 0;
    EXPECT_EQ(traffic_in_lane(robot, traffic_footprint(op, ov), 4, &d2), c.in_lane) << c.x << " " << c.z;
    EXPECT_FLOAT_EQ(d2, c.x * c.x + c.z * c.z);
  }
  // Side by side and a little apart in heading: only one of the two waits for the other.
  float a[3] = {0, 0, 0}, av[3] = {20, 0, 1}, b[3] = {1, 0, 2}, bv[3] = {20, 0, -1}, d2 = 0;
  const Footprint fa = traffic_footprint(a, av), fb = traffic_footprint(b, bv);
  EXPECT_NE(traffic_in_lane(fa, fb, 4, &d2), traffic_in_lane(fb, fa, 4, &d2));
  // In flight the lane is still measured in feet on the ground: 40 ft ahead is out of reach of
  // a robot rising steeply at 36 ft/s, whose footprint reaches 22 ft ahead over the ground.
  float up[3] = {20, 30, 0}, far[3] = {40, 0, 0};
  EXPECT_FALSE(traffic_in_lane(traffic_footprint(p, up), traffic_footprint(far, v), 4, &d2));
}

TEST(Traffic, SlowerRiderBeyondTheFootprintInTheLane) {
  // A robot at 20 ft/s along +x: the footprints reach 28 ft, the look 12.5 ft further.
  float p[3] = {0, 0, 0}, v[3] = {20, 0, 0};
  const Footprint robot = traffic_footprint(p, v);
  EXPECT_FLOAT_EQ(traffic_look(20), 12.5f);
  struct Case {
    float x, z, vx, vz;
    bool far;
  } cases[] = {
      {35, 0, 3, 0, true},       // crawling in the lane beyond the footprints
      {35, 0, 0, 0, true},       // standing there
      {35, 3.5f, 3, 0.5f, true},  // near the lane's edge, turning a little
      {20, 0, 3, 0, false},      // within the footprints: the lane test's own
      {41, 0, 3, 0, false},      // beyond the look
      {35, 4.5f, 3, 0, false},   // in the next lane
      {35, 0, -15, 0, false},    // coming the other way
      {35, 0, 0, 15, false},     // crossing the lane
      {35, 0, 0, 1, true},       // lying across the lane after a fall
      {35, 0, -3, 0, false},     // facing the robot: ahead of neither, as the two see it
      {-35, 0, 3, 0, false},     // behind
  };
  for (const Case& c : cases) {
    float op[3] = {c.x, 0, c.z}, ov[3] = {c.vx, 0, c.vz}, d2 = 0;
    EXPECT_EQ(traffic_far_in_lane(robot, traffic_footprint(op, ov), 4, traffic_look(20), &d2), c.far)
        << c.x << " " << c.z << " " << c.vx << " " << c.vz;
    EXPECT_FLOAT_EQ(d2, c.x * c.x + c.z * c.z);
  }
  // The look is a stop from the robot's speed at half a g, up to 80 ft; a speed that is not a
  // number looks as far as the most.
  EXPECT_FLOAT_EQ(traffic_look(0), 0);
  EXPECT_FLOAT_EQ(traffic_look(48), 72);
  EXPECT_FLOAT_EQ(traffic_look(60), 80);
  EXPECT_FLOAT_EQ(traffic_look(std::nanf("")), 80);
}

TEST(Traffic, ARobotLandingBehindAStandingRiderStopsAtHalfAG) {
  // Landing at 50 ft/s, a robot sees a rider standing 130 ft ahead. Riding at the speed the
  // traffic rule allows, never braking harder than it, it comes to a stop behind the rider
  // without closing in, and no tick asks it to brake harder than half a g.
  float p[3] = {0, 0, 0}, v[3] = {50, 0, 0}, stopped[3] = {130, 0, 0}, still[3] = {0, 0, 0}, d2 = 0;
  ASSERT_TRUE(traffic_far_in_lane(traffic_footprint(p, v), traffic_footprint(stopped, still), 4, traffic_look(50),
                                  &d2));
  float hardest = 0;
  for (int tick = 0; tick < 128 * 20; ++tick) {
    bool clear = false;
    const float allowed = traffic_speed(p, v, 1e6f, 50.0f, stopped, still, 30.0f, 0, &clear);
    if (v[0] > allowed) {
      // The last creep onto the rider's tail is a step to a standstill, however slow.
      if (allowed > 1) hardest = std::max(hardest, (v[0] - allowed) * 128);
      v[0] = allowed;
    }
    p[0] += v[0] / 128;
  }
  EXPECT_LT(hardest, 18.0f);  // half a g, and a tick's rounding
  EXPECT_LT(v[0], 1.0f);
  EXPECT_GT(stopped[0] - p[0], 12.0f);
}

// Feet the robot will fly on its way to a rider standing ahead are no feet to brake in: it
// brakes as if the rider stood that much nearer, and stops at once when the flight alone
// takes it there.
TEST(Traffic, NoBrakingInTheAir) {
  float p[3] = {0, 0, 0}, v[3] = {50, 0, 0}, still[3] = {0, 0, 0};
  bool clear = false;
  for (const float airborne : {0.0f, 20.0f, 45.0f}) {
    float at[3] = {100, 0, 0}, nearer[3] = {100 - airborne, 0, 0};
    EXPECT_FLOAT_EQ(traffic_speed(p, v, 1e6f, 50.0f, at, still, 30.0f, airborne, &clear),
                    traffic_speed(p, v, 1e6f, 50.0f, nearer, still, 30.0f, 0, &clear))
        << airborne;
  }
  float at[3] = {40, 0, 0};
  EXPECT_FLOAT_EQ(traffic_speed(p, v, 1e6f, 50.0f, at, still, 30.0f, 30, &clear), 0.0f);
}

// How far a robot counts on flying: the line's flight, a longer throw when it is faster than
// the line, and never more than a throw at its speed can carry, however many samples of a run
// of humps the line marks as flown.
TEST(Traffic, AFlightIsNoLongerThanAThrowCarries) {
  struct Case {
    float line_air, speed, rise, expected;
  };
  const Case cases[] = {
      {45, 47, 0.36f, 45},                                     // the line's own flight
      {20, 45, 1.0f, 45 * 45 / 32.0f},                         // faster than the line, off a 45 degree ramp
      {119, 41, 0.34f, 41 * 41 / 32.0f},                       // a run of humps marked as one flight
      {0, 30, 0, 0},                                           // no rise, no flight of its own
      {-5, 30, std::numeric_limits<float>::quiet_NaN(), 0},    // nonsense in, nothing flown
  };
  for (const Case& c : cases)
    EXPECT_NEAR(jump_air(c.line_air, c.speed, c.rise), c.expected, 1e-3f) << c.line_air << " ft at " << c.speed;
}

// A robot that finds itself a bike length behind a rider going its own speed drops back to the
// gap it keeps, early in the race and late: late in a race robots rode a foot or two behind the
// rider ahead at its speed, and every touch of its brakes put them into its back wheel.
TEST(Traffic, ARobotTooCloseBehindDropsBackToItsGap) {
  for (float since_drop : {10.0f, 200.0f}) {
    // 8k + 12 ft: k is 1 from 5 s after the drop and fades to 0.2 by 100 s.
    const float gap = since_drop < 100 ? 20.0f : 13.6f;
    float p[3] = {0, 0, 0}, v[3] = {30, 0, 0}, op[3] = {2, 0, 0}, ov[3] = {30, 0, 0};
    float nearest = 1e9f;
    for (int tick = 0; tick < 128 * 10; ++tick) {
      bool clear = false;
      const float target = traffic_speed(p, v, 1e6f, 40.0f, op, ov, since_drop, 0, &clear);
      // Brakes at up to 1 g, the throttle at up to a third of one.
      v[0] = target < v[0] ? std::max(target, v[0] - 32.0f / 128) : std::min(target, v[0] + 10.0f / 128);
      p[0] += v[0] / 128;
      op[0] += ov[0] / 128;
      if (tick > 128 * 5) nearest = std::min(nearest, op[0] - p[0]);
    }
    EXPECT_GT(nearest, gap - 1.5f) << since_drop;
    EXPECT_LT(op[0] - p[0], gap + 3) << since_drop;
  }
}

TEST_F(PickTest, PathProgressAndWatchdog) {
  RiderLines& rl = rider_lines[5];
  for (const LineSample& p : straight(0, 0, 4)) array_push(&rl.path, p);
  rl.path_index = 1;  // heading for x = 10
  race.race_tick = 500;
  float ahead[3] = {1, 0, 0}, back[3] = {-1, 0, 0};
  float far[3] = {-80, 1, 0};
  auto_pilot_advance(5, far, ahead);
  EXPECT_EQ(rl.path_index, 1);  // beyond the capture radius
  float near[3] = {0, 1, 0};
  auto_pilot_advance(5, near, back);
  EXPECT_EQ(rl.path_index, 1);  // facing against the step, 10 ft away
  auto_pilot_advance(5, near, ahead);
  EXPECT_EQ(rl.path_index, 2);
  EXPECT_EQ(robot_state[5].last_advance_tick, 500);
  // Lost: the capture radius shrinks to 30 ft until three advances.
  robot_state[5].lost_count = 3;
  float mid[3] = {-15, 1, 0};  // 35 ft from x = 20
  auto_pilot_advance(5, mid, ahead);
  EXPECT_EQ(rl.path_index, 2);
  race.race_tick = 500 + 3 * 128;
  EXPECT_FALSE(auto_pilot_watchdog(5));
  race.race_tick++;
  robot_state[5].lost_count = 0;
  EXPECT_TRUE(auto_pilot_watchdog(5));
  EXPECT_EQ(robot_state[5].lost_count, 3);
  float on[3] = {20, 1, 0};
  auto_pilot_advance(5, on, ahead);
  auto_pilot_advance(5, on, ahead);
  EXPECT_EQ(robot_state[5].lost_count, 1);
  EXPECT_EQ(rl.path.count, 0);  // the end reached: the path is gone
  auto_pilot_advance(5, on, ahead);  // nothing to read on an empty path
  EXPECT_EQ(rl.path_index, 0);
}

TEST(SpeedControl, GroundAndAir) {
  struct Case {
    const char* what;
    float v, target;
    bool ground;
    int gear;
    float rpm, pitch, front_minus_rear;
    bool down;
    float pitch_rate;
    SpeedControl want;
    bool front = true;  // the front tyre touches
  };
  const float pi = 3.14159265f;
  const Case cases[] = {
      {"slow: full throttle, slipping in first", 10, 40, true, 0, 9500, 0, 0, false, 0, {1, 0, 0, 0.5f}},
      {"near target: part throttle", 39.5f, 40, true, 2, 9000, 0, 0, false, 0, {0.5f, 0, 0, 1}},
      {"too fast: brakes", 42.5f, 40, true, 2, 9000, 0, 0, false, 0, {0, 1, 1, 1}},
      {"on the ground a dive changes nothing", 42.5f, 40, true, 2, 9000, 0, 0, false, -2, {0, 1, 1, 1}},
      {"landing on the rear wheel: its brake alone", 42.5f, 40, true, 2, 9000, 0, 0, false, 0, {0, 0, 1, 1}, false},
      {"front up, slowing gently", 40.5f, 40, true, 2, 9000, 0, 0, false, 0, {0, 0, 0.5f, 1}, false},
      {"front up, below target: throttle as ever", 30, 40, true, 2, 9000, 0, 0, false, 0, {1, 0, 0, 1}, false},
      {"air, level", 40, 40, false, 2, 9000, 0, 0, false, 0, {0, 0, 0, 0.125f}},
      {"air, nose high: rear brake", 40, 40, false, 2, 9000, 0.2f, 1.5f, false, 0, {0, 0, 1, 0}},
      {"air, nose high, dropping slowly: rear brake", 40, 40, false, 2, 9000, 0.2f, 1.5f, false, -0.5f, {0, 0, 1, 0}},
      {"air, nose high but diving: no brake, the rear driven", 40, 40, false, 2, 9000, 0.4f, 2, false, -1.3f,
       {1, 0, 0, 0.525f}},
      {"air, level and diving", 40, 40, false, 2, 9000, 0, 0, false, -1, {1, 0, 0, 0.375f}},
      {"air, nose low: throttle", 40, 40, false, 2, 9000, -0.5f, -1.5f, false, 0, {1, 0, 0, 0.125f}},
      {"air, nose low and diving hard: the clutch all in", 40, 40, false, 2, 9000, -0.5f, -1.5f, false, -3,
       {1, 0, 0, 1}},
      {"air, nose low but rising: no more than a touch", 40, 40, false, 2, 9000, -0.5f, -1.5f, false, 2,
       {1, 0, 0, 0.125f}},
      {"air, steep dive", 40, 40, false, 2, 9000, -pi / 3, 0.5f, true, 0, {0, 0, 0, 0.125f}},
      {"air, knocked down and diving: no throttle", 40, 40, false, 2, 9000, -0.2f, -1, true, -1, {0, 0, 0, 0.375f}},
  };
  for (const Case& c : cases) {
    SpeedControl s = auto_pilot_speed_control(c.v, c.target, c.ground, c.front, c.gear, c.rpm, 10000, c.pitch,
                                              c.front_minus_rear, c.down, c.pitch_rate);
    EXPECT_FLOAT_EQ(s.throttle, c.want.throttle) << c.what;
    EXPECT_FLOAT_EQ(s.front_brake, c.want.front_brake) << c.what;
    EXPECT_FLOAT_EQ(s.rear_brake, c.want.rear_brake) << c.what;
    EXPECT_FLOAT_EQ(s.clutch, c.want.clutch) << c.what;
  }
}

TEST(StartProcedure, BlipsThenReactsWithinThePersonalityRange) {
  race = RaceState{};
  race.gate_drop_tick = 14 * 128 + 37;
  Rider* r = static_cast<Rider*>(xcalloc(1, sizeof(Rider)));
  r->slot = 9;
  r->info.gear_ratio[0] = 3;
  r->info.gear_ratio[1] = 2;
  robot_state_reset(9);
  robot_state[9].personality = 2;  // "quenby": 0.2 .. 0.4 s
  rng_seed(1234);
  std::vector<std::pair<double, double>> blips;
  double release = -1;
  bool was_on = false;
  for (int tick = 0; tick < race.gate_drop_tick + 6 * 128; ++tick) {
    race.race_tick = tick;
    double t = tick * tick_seconds;
    bool holding = auto_pilot_start(r, 9);
    if (!holding) {
      release = t;
      break;
    }
    EXPECT_FLOAT_EQ(r->control.front_brake, 1.0f);
    EXPECT_FLOAT_EQ(r->control.clutch, 0.0f);
    bool on = r->control.throttle > 0;
    if (on && !was_on) blips.push_back({t, t});
    if (on) blips.back().second = t;
    if (t >= 5) {
      EXPECT_FALSE(on) << t;
    }
    was_on = on;
  }
  EXPECT_EQ(r->control.gear, 1);
  ASSERT_GE(blips.size(), 2u);
  EXPECT_LT(blips[0].first, 2.0);
  for (size_t k = 0; k < blips.size(); ++k) {
    double length = blips[k].second - blips[k].first + tick_seconds;
    if (blips[k].second < 4.99) {
      EXPECT_GE(length, 0.25 - tick_seconds);
      EXPECT_LE(length, 0.75 + tick_seconds);
    }
    if (k > 0) {
      double gap = blips[k].first - blips[k - 1].second;
      EXPECT_GE(gap, 2.0 - tick_seconds);
      EXPECT_LE(gap, 2.5 + 2 * tick_seconds);
    }
  }
  double drop = race.gate_drop_tick * tick_seconds;
  EXPECT_GE(release, drop + 0.2 - tick_seconds);
  EXPECT_LE(release, drop + 0.4 + tick_seconds);
  // The same seed gives the same start.
  robot_state_reset(9);
  robot_state[9].personality = 2;
  rng_seed(1234);
  double again = -1;
  for (int tick = 0; tick < race.gate_drop_tick + 6 * 128 && again < 0; ++tick) {
    race.race_tick = tick;
    if (!auto_pilot_start(r, 9)) again = tick * tick_seconds;
  }
  EXPECT_EQ(again, release);
  robot_state_reset(9);
  free(r);
}

}  // namespace
