// What a field of robots costs on the default track, against the physics floor measured in the
// same run. The floor: N rigs standing apart on flat ground, touching nothing but the ground,
// stepped with the world step alone timed. The field: N robots racing from the gate drop, the
// first 10 s (the crowded part), with 1 and 2 threads, three times each (the median run counts);
// the whole tick and the world step inside it are timed. Printed per N: microseconds per rider-tick, the real-time factor, the world
// step's share, the part outside the world step per rider, and the whole tick against the floor
// and against the one-thread world step of the same N. Needs KV_HOME at the installed game data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/workers.h"
#include "bike/bike.h"
#include "bike/bike_internal.h"
#include "bike/contact.h"
#include "demo/race_wiring.h"
#include "flat_ground.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "resources/shape.h"
#include "robots/lines.h"
#include "race_on_game_data.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int field_ticks = 1280;  // the first 10 s of racing
constexpr int floor_ticks = 512;
constexpr int field_runs = 3;  // per field size and thread count; the median counts

double world_step_seconds = 0;
std::map<int, double> floor_us;     // by N: world step per rider-tick of the standing rigs
std::map<int, double> one_step_us;  // by N: world step per rider-tick of the field on one thread

void timed_world_step() {
  const auto t0 = Clock::now();
  physics_step();
  world_step_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

// A pure roll torque keeps a standing rig upright, as a foot on the ground would.
void hold_upright(Rider* r) {
  dBodyID f = r->body[body_frame];
  const Vec3 x = body_axis(f, 0), fwd = -body_axis(f, 2);
  const dReal* w = dBodyGetAngularVel(f);
  const float roll = std::asin(clampf(x.y, -1, 1));
  const float rate = static_cast<float>(w[0] * fwd.x + w[1] * fwd.y + w[2] * fwd.z);
  const float torque = 4000 * roll + 400 * rate;
  dBodyAddTorque(f, fwd.x * torque, fwd.y * torque, fwd.z * torque);
}

void BM_Floor(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (!getenv("KV_HOME")) {
    state.SkipWithError("KV_HOME must name the installed game data (build-rel/game)");
    return;
  }
  physics_init();
  FlatGround ground{8};
  std::vector<Rider*> rigs;
  for (int i = 0; i < count; ++i) {
    Rider* r = bike_create("crf250(2008)", i, "1");
    float p[3];
    bike_body_position(r, body_frame, p);
    // 16 abreast 12 ft apart, rows 16 ft apart: nowhere near each other.
    bike_translate(r, 40 + 12.0f * static_cast<float>(i % 16) - p[0], 0.05f,
                   800 - 16.0f * static_cast<float>(i / 16) - p[2]);
    rigs.push_back(r);
  }
  double step = 0;
  int tick = 0;
  for (auto _ : state) {
    for (int k = 0; k < floor_ticks; ++k, ++tick) {
      for (Rider* r : rigs) {
        bike_collide_world(&ground.t, r);
        hold_upright(r);
      }
      const auto t0 = Clock::now();
      physics_step();
      step += std::chrono::duration<double>(Clock::now() - t0).count();
      for (Rider* r : rigs) {
        bike_check_finite(r);
        bike_tick(r, tick, 0);
      }
    }
  }
  const double us = step * 1e6 / (static_cast<double>(state.iterations()) * floor_ticks * count);
  floor_us[count] = us;
  state.counters["floor_us_per_rider_tick"] = us;
  for (Rider* r : rigs) bike_free(r);
  physics_shutdown();
  shape_cache_clear();
}

// A fresh race of count robots on the default track, run up to the gate drop.
bool start_field(int count) {
  static std::string home;
  if (home.empty()) {
    char pattern[] = "/tmp/kelvane-field-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return false;
    home = made;
    setenv("XDG_DATA_HOME", home.c_str(), 1);  // learned lines stay out of the player's home
  }
  reset_race_on(getenv("KV_HOME"));
  race_wire_plugins();
  test_race_track = "ridgeback";
  int lineup[max_riders] = {};
  for (int s = 0; s < count && s < max_riders; ++s) lineup[s] = lineup_robot;
  start_test_race(lineup, false, false, 0, 3, 0);
  test_race_track = nullptr;
  if (!race.started) return false;
  race_hooks.world_step = timed_world_step;
  while (race.race_tick < race.gate_drop_tick) race_tick_step();
  return true;
}

void stop_field() {
  race_shutdown();
  race_hooks = race_hooks_none;
  physics_shutdown();
  shape_cache_clear();
}

void BM_Field(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  if (!getenv("KV_HOME")) {
    state.SkipWithError("KV_HOME must name the installed game data (build-rel/game)");
    return;
  }
  workers_set_threads(threads);
  // Every iteration races the same field to the same bytes; the median run stands for them, so
  // that one run disturbed by the machine does not move the ratios.
  std::vector<std::pair<double, double>> runs;  // whole race and world step, seconds
  for (auto _ : state) {
    state.PauseTiming();
    if (!start_field(count)) {
      state.ResumeTiming();
      state.SkipWithError("the default track did not start");
      workers_shutdown();
      return;
    }
    world_step_seconds = 0;
    state.ResumeTiming();
    const auto t0 = Clock::now();
    for (int t = 0; t < field_ticks; ++t) race_tick_step();
    runs.emplace_back(std::chrono::duration<double>(Clock::now() - t0).count(), world_step_seconds);
    state.PauseTiming();
    stop_field();
    state.ResumeTiming();
  }
  workers_shutdown();
  if (runs.empty()) return;
  std::sort(runs.begin(), runs.end());
  const double race_seconds = runs[runs.size() / 2].first, step_seconds = runs[runs.size() / 2].second;
  const int measured = field_ticks;
  const double per_tick = race_seconds / measured;
  const double whole_us = per_tick * 1e6 / count, step_us = step_seconds / measured * 1e6 / count;
  if (threads == 1) one_step_us[count] = step_us;
  state.counters["us_per_rider_tick"] = whole_us;
  state.counters["realtime_x"] = tick_seconds / per_tick;
  state.counters["world_step_share"] = step_seconds / race_seconds;
  state.counters["outside_step_us_per_rider"] = whole_us - step_us;
  if (floor_us.count(count) && floor_us[count] > 0) state.counters["x_floor"] = whole_us / floor_us[count];
  if (one_step_us.count(count) && one_step_us[count] > 0)
    state.counters["x_1thread_step"] = whole_us / one_step_us[count];
}

void field_sizes(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 2})
    for (int n : {1, 20, 40, 80, 160}) b->Args({n, threads});
}

}  // namespace

BENCHMARK(BM_Floor)->Arg(1)->Arg(20)->Arg(40)->Arg(80)->Arg(160)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Field)->Apply(field_sizes)->ArgNames({"robots", "threads"})->Iterations(field_runs)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
