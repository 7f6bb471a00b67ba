// The time trial's attempt reset on the default track: held back-up keeps the player on the
// first lap's second-last gate, and an aborted attempt never becomes the fast lap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bike/bike.h"
#include "race_on_game_data.h"
#include "resources/shape.h"
#include "test_support.h"

namespace {

// Counters and flags shared by the fake hooks below; SetUp zeroes them before each test so counts
// start fresh.
int recordings = 0;     // recordings started
int stops = 0;          // recordings closed
bool recording = false;
int ghost_loads = 0;
bool ghost_rider_left = false;
std::string recorded_path;

// Writes "lap N" into the recorded file, with N the running recording count, so a later read of
// the fast-lap file tells which recording was kept; a null path becomes an empty string.
void fake_record(const char* path) {
  recordings++;
  recording = true;
  recorded_path = path ? path : "";
  make_folders_for(recorded_path.c_str());
  write_file(recorded_path, "lap " + std::to_string(recordings));
}
// Only a stop that closes an open recording is counted, so repeated stops with nothing recording
// leave the count unchanged.
void fake_stop() {
  if (recording) stops++;
  recording = false;
}
// Arms exactly one ghost rider; fake_ghost_rider hands it out once, as bike "rm125" number "1",
// then returns false until the next load.
bool fake_ghost_load(const char*) {
  ghost_loads++;
  ghost_rider_left = true;
  return true;
}
bool fake_ghost_rider(RaceRiderDesc* d) {
  if (!ghost_rider_left) return false;
  ghost_rider_left = false;
  d->bike = "rm125";
  d->number = "1";
  return true;
}

// Compares every position and rotation component exactly, with no tolerance, so repeated resets
// must reproduce a bit-identical pose.
struct Pose {
  float p[3], q[9];
  bool operator==(const Pose& o) const {
    for (int i = 0; i < 3; ++i)
      if (p[i] != o.p[i]) return false;
    for (int i = 0; i < 9; ++i)
      if (q[i] != o.q[i]) return false;
    return true;
  }
};

Pose pose_of(const Rider* r) {
  Pose out;
  bike_body_position(r, body_frame, out.p);
  bike_body_rotation(r, body_frame, out.q);
  return out;
}

// SetUp installs the fake hooks and points `fast` at the fast-lap file under the test home root;
// TearDown puts back race_hooks_none after shutting the race down.
struct TimeTrial : ::testing::Test {
  DataRootsFixture roots;
  std::string fast;
  void SetUp() override {
    reset_race_on_game_data();
    test_race_track = "ridgeback";
    recordings = stops = ghost_loads = 0;
    recording = ghost_rider_left = false;
    race_hooks.demo_start_recording = fake_record;
    race_hooks.demo_stop = fake_stop;
    race_hooks.hot_lap_ghost_load = fake_ghost_load;
    race_hooks.demo_next_rider = fake_ghost_rider;
    fast = roots.home + "ridgeback/fastlap.kvdemo";
  }
  void TearDown() override {
    race_shutdown();
    race_hooks = race_hooks_none;
    physics_shutdown();
    shape_cache_clear();
  }
  Rider* start() {
    start_test_race(nullptr, false, false, 0, 1000, 0);
    EXPECT_TRUE(race.started && race.hot_lap_mode);
    return race_slots[0].rider;
  }
  // Carries the player gate by gate to the next lap line, where a new recording starts.
  void ride_to_lap_line(Rider* player) {
    // The guard caps the walk at 1000 gates, so a lap line that is never reached fails the
    // assertion instead of looping forever.
    int started = recordings, guard = 0;
    while (recordings == started && guard++ < 1000) {
      carry_to_next_gate(player, 1);
      race_tick_step();
    }
    ASSERT_EQ(recordings, started + 1);
  }
};

TEST_F(TimeTrial, HeldBackUpKeepsThePlayerOnTheSecondLastGateAndTheAttemptIsNoFastLap) {
  Rider* player = start();
  ASSERT_TRUE(player);
  ASSERT_TRUE(race_slots[1].rider) << "the fast-lap ghost";
  ASSERT_EQ(recordings, 1);
  ASSERT_FALSE(file_exists(fast));
  for (int i = 0; i < 5; ++i) {
    carry_to_next_gate(player, 1);
    race_tick_step();
  }
  // The reset is expected to leave checkpoints_passed at first_lap_count - 2; for example, a first
  // lap of 6 checkpoints gives k = 4.
  const int k = timing.first_lap_count - 2;
  ASSERT_GE(k, 0);
  int entry = timing_checkpoint_entry(k);
  // An entry at or above not_switch_point is offset by it, so it is subtracted before indexing the
  // gates.
  const TimingGate& g = timing.gates[entry >= not_switch_point ? entry - not_switch_point : entry];

  // The main loop resets before every tick while back-up is held.
  Pose first{};
  // Each of the 100 resets is followed by a tick, and every one must give the same checkpoint
  // count and pose as the first.
  for (int t = 0; t < 100; ++t) {
    time_trial_reset();
    ASSERT_EQ(player->checkpoints_passed, k) << t;
    Pose now = pose_of(player);
    if (t == 0) first = now;
    ASSERT_TRUE(now == first) << t;
    race_tick_step();
  }
  // Only x and z are checked against the gate centre; height is not compared.
  EXPECT_NEAR(first.p[0], g.centre[0], 1e-3);
  EXPECT_NEAR(first.p[2], g.centre[2], 1e-3);
  EXPECT_EQ(race_slots[1].rider, nullptr);
  // Only the first reset closed anything; nothing was recorded or loaded since.
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(recordings, 1);
  EXPECT_EQ(ghost_loads, 1);
  EXPECT_EQ(race.last_lap_ticks, 0);

  // Riding on through the lap line starts a new timed lap; the aborted one is not kept.
  ride_to_lap_line(player);
  EXPECT_EQ(recordings, 2);
  EXPECT_FALSE(file_exists(fast));
  ride_to_lap_line(player);
  // The second lap line ends the lap recorded as number 2, the first one started after the abort.
  EXPECT_EQ(read_file(fast), "lap 2");  // the first clean lap after the abort
}

TEST_F(TimeTrial, OneCheckpointFirstLapUsesCheckpointZero) {
  Rider* player = start();
  ASSERT_TRUE(player);
  for (int i = 0; i < 3; ++i) {
    carry_to_next_gate(player, 1);
    race_tick_step();
  }
  const int saved = timing.first_lap_count;
  // A one-checkpoint first lap makes first_lap_count - 2 negative, and the test expects checkpoint
  // 0 to be used instead.
  timing.first_lap_count = 1;
  time_trial_reset();
  int entry = timing_checkpoint_entry(0);
  const TimingGate& g = timing.gates[entry >= not_switch_point ? entry - not_switch_point : entry];
  Pose p = pose_of(player);
  timing.first_lap_count = saved;
  EXPECT_EQ(player->checkpoints_passed, 0);
  EXPECT_NEAR(p.p[0], g.centre[0], 1e-3);
  EXPECT_NEAR(p.p[2], g.centre[2], 1e-3);
}

TEST_F(TimeTrial, WithoutTimingNothingMoves) {
  Rider* player = start();
  ASSERT_TRUE(player);
  for (int i = 0; i < 3; ++i) {
    carry_to_next_gate(player, 1);
    race_tick_step();
  }
  // Each case empties one of the three counts; the reset must then leave the checkpoint count and
  // pose unchanged, and the saved counts are restored afterwards.
  const TimingGates saved = timing;
  const struct {
    const char* what;
    int first, normal, gates;
  } cases[] = {{"empty first lap", 0, saved.normal_lap_count, saved.gate_count},
               {"empty normal lap", saved.first_lap_count, 0, saved.gate_count},
               {"no gates", saved.first_lap_count, saved.normal_lap_count, 0}};
  for (const auto& c : cases) {
    timing.first_lap_count = c.first;
    timing.normal_lap_count = c.normal;
    timing.gate_count = c.gates;
    int passed = player->checkpoints_passed;
    Pose before = pose_of(player);
    time_trial_reset();
    EXPECT_EQ(player->checkpoints_passed, passed) << c.what;
    EXPECT_TRUE(pose_of(player) == before) << c.what;
  }
  timing.first_lap_count = saved.first_lap_count;
  timing.normal_lap_count = saved.normal_lap_count;
  timing.gate_count = saved.gate_count;
}

}  // namespace
