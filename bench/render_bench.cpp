// The terrain renderer's processor work on the default track: the level-of-detail metric (a
// budgeted step and a whole rebuild), node selection with the fans of a frame, and software
// composition of window cells and blocks at three texture sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bike/bike.h"
#include "render/billboard_sort.h"
#include "render/rider_pose.h"
#include "render/terrain_render.h"
#include "resources/data.h"
#include "track/track.h"

namespace {

// Loads the default track the first time it is called; later calls return the same global terrain,
// and a failed load ends the process.
Terrain* ridgeback() {
  static bool tried = false;
  if (!tried) {
    tried = true;
    // KV_HOME is set to build-rel/game only when it is unset, and this happens before the data
    // reset and the track load.
    if (!getenv("KV_HOME")) setenv("KV_HOME", "build-rel/game", 1);
    data_reset_for_tests();
    if (!track_load("ridgeback")) {
      fprintf(stderr, "render_bench: the default track did not load (set KV_HOME to the game folder)\n");
      exit(1);
    }
  }
  return &track_terrain;
}

void look_along_start(Terrain* t) {
  // The camera sits 45 up, looking mostly along +x and slightly down.
  const float eye[3] = {700.0f, 45.0f, 1620.0f}, view[3] = {0.99f, -0.1f, 0.0f};
  terrain_set_camera(t, eye, view);
  terrain_camera_cell(t, &t->last_camera_cell[0], &t->last_camera_cell[1]);
}

void BM_MetricStep(benchmark::State& state) {
  Terrain* t = ridgeback();
  for (auto _ : state) {
    // With a budget of 8000, lod_metric_rebuild returns true once a rebuild is complete; bumping
    // change_counter then starts another, so every iteration times one budgeted step.
    if (lod_metric_rebuild(t, 8000)) ++t->change_counter;  // keep a rebuild under way
  }
  state.counters["n"] = t->size_log2;
}
BENCHMARK(BM_MetricStep)->Unit(benchmark::kMicrosecond);

void BM_MetricFullRebuild(benchmark::State& state) {
  Terrain* t = ridgeback();
  int steps = 0;
  for (auto _ : state) {
    // Bumping change_counter before each unlimited call makes every call a whole rebuild.
    ++t->change_counter;
    lod_metric_rebuild(t, metric_budget_unlimited);
  }
  // One more rebuild is driven in steps of 8000 after the timing; the loop counts only the false
  // returns, so the completing step is added when the counter is set.
  ++t->change_counter;
  while (!lod_metric_rebuild(t, 8000)) ++steps;
  state.counters["steps_of_8000"] = steps + 1;
  // (4 << 2n) / 3 equals the sum of 4^k for k from 0 to n, with two floats each: n 6 gives 5461 x
  // 8 = 43688 bytes.
  state.counters["metric_bytes"] = static_cast<double>((static_cast<size_t>(4) << (2 * t->size_log2)) / 3 * 2 * sizeof(float));
}
BENCHMARK(BM_MetricFullRebuild)->Unit(benchmark::kMillisecond);

struct FanCount {
  int fans, vertices;
};
// Every block is given level 6.
int level_block(void*, Terrain*, int, int, int) { return 6; }
void count_fan(void* ctx, Terrain*, int, int, int, int, const FanVertex*, int count) {
  FanCount* c = static_cast<FanCount*>(ctx);
  ++c->fans;
  c->vertices += count;
}

void BM_SelectionAndFans(benchmark::State& state) {
  Terrain* t = ridgeback();
  // The metric is built in full before the loop, so selection always runs on a complete metric.
  lod_metric_rebuild(t, metric_budget_unlimited);
  look_along_start(t);
  FanCount count{};
  MeshSink sink{&count, level_block, count_fan};
  for (auto _ : state) {
    // The tally is cleared each iteration, so the counters after the loop describe a single frame.
    count = FanCount{};
    lod_select_nodes(t);
    lod_walk(t, &sink);
    benchmark::DoNotOptimize(count);
  }
  state.counters["fans"] = count.fans;
  state.counters["vertices"] = count.vertices;
}
BENCHMARK(BM_SelectionAndFans)->Unit(benchmark::kMicrosecond);

// One composition of a region of `tiles` tiles at S texels (state.range(0) tiles, range(1) S).
void BM_ComposeSoftware(benchmark::State& state) {
  Terrain* t = ridgeback();
  int tiles = static_cast<int>(state.range(0)), size = static_cast<int>(state.range(1));
  terrain_render(t);
  ground_cache_init(t, 1, size, 1, false, false);
  // The buffer holds S x S texels of 3 bytes each: S 256 is 196608 bytes.
  std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
  // Masking with ~(tiles - 1) rounds the corner down to a multiple of a power-of-two tile count:
  // with 32 tiles, 176 becomes 160 and 400 becomes 384; with 64 tiles they become 128 and 384.
  GroundRegion region{176 & ~(tiles - 1), 400 & ~(tiles - 1), tiles};  // by the start straight
  for (auto _ : state) {
    ground_compose_software(t, &region, rgb.data(), size);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["texture_bytes"] = static_cast<double>(rgb.size());
  terrain_render_free(t);
}
BENCHMARK(BM_ComposeSoftware)
    ->ArgNames({"tiles", "S"})
    ->ArgsProduct({{1, 4, 32, 64}, {64, 128, 256}})
    ->Unit(benchmark::kMillisecond);

// The first frame composes every block: 64 of them on this track.
void BM_FirstFrameBlocks(benchmark::State& state) {
  Terrain* t = ridgeback();
  int size = static_cast<int>(state.range(0));
  terrain_render(t);
  ground_cache_init(t, 1, size, 1, false, false);
  std::vector<uint8_t> rgb(static_cast<size_t>(size) * size * 3);
  int blocks = terrain_render(t)->ground.block_side * terrain_render(t)->ground.block_side;
  for (auto _ : state) {
    // Every block is composed into the same buffer, each one overwriting the last.
    for (int k = 0; k < blocks; ++k) {
      GroundRegion region = ground_block_region(t, k);
      ground_compose_software(t, &region, rgb.data(), size);
    }
    benchmark::DoNotOptimize(rgb.data());
  }
  state.counters["blocks"] = blocks;
  // This is the memory all the blocks would hold together: 64 blocks at S 128 is 3145728 bytes.
  state.counters["block_texture_bytes"] = static_cast<double>(blocks) * size * size * 3;
  terrain_render_free(t);
}
BENCHMARK(BM_FirstFrameBlocks)->ArgName("S")->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

// The world pass's billboard work per frame: 2000 particles and 400 sprites keyed, radix sorted
// and regrouped by texture (lookahead 8).
void BM_BillboardSortAndGroup(benchmark::State& state) {
  std::vector<Billboard> boards(2400);
  uint32_t seed = 12345;
  auto next = [&seed]() {
    // A linear congruential step; the top 24 bits divided by 2^24 give a value in [0, 1).
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 16777216.0f;
  };
  for (size_t i = 0; i < boards.size(); ++i) {
    Billboard& b = boards[i];
    b.x = 600 + 400 * next();
    b.y = 40 * next();
    b.z = 1400 + 400 * next();
    // The first 2000 are small square particles on texture 1; the last 400 are tall sprites on
    // textures 2 to 4.
    b.height = i < 2000 ? 0.5f : 20;
    b.aspect = i < 2000 ? 1 : 0.6f;
    b.texture = i < 2000 ? 1 : 2 + static_cast<TextureId>(next() * 3);
    b.a = 255;
  }
  // The vector back points opposite the view used by look_along_start, from the same eye.
  const float camera[3] = {700, 45, 1620}, back[3] = {-0.99f, 0.1f, 0.0f};
  float h[3];
  billboard_right(back, h);
  BillboardDrawList list{};
  for (auto _ : state) {
    billboard_list_build(&list, boards.data(), static_cast<int>(boards.size()), 2000, back, camera);
    // The sort works through scratch, so scratch is reserved to at least entries.count + 1 before
    // the sort runs.
    array_reserve(&list.scratch, list.entries.count + 1);
    billboard_radix_sort(list.entries.items, list.entries.count, list.scratch.items);
    billboard_group(list.entries.items, list.entries.count, boards.data(), 8, h, camera);
    benchmark::DoNotOptimize(list.entries.items);
  }
  state.counters["drawn"] = list.entries.count;
  billboard_list_free(&list);
}
BENCHMARK(BM_BillboardSortAndGroup)->Unit(benchmark::kMicrosecond);

// One rider's pose for drawing: the copy of the bodies, tilt, the nine bones and the head.
void BM_RiderPose(benchmark::State& state) {
  // The call makes sure the data reset and the track load have run before the bike is created.
  ridgeback();
  physics_init();
  Rider* r = bike_create("crf450(2013)", 0, "1");
  for (auto _ : state) {
    // Each stage reads what the earlier ones put in s, so snapshot, tilt, pose and head frame run
    // in that order.
    RiderSnapshot s;
    rider_snapshot(r, &s);
    torso_tilt(&s);
    RiderBones bones;
    rider_pose(&s, &bones);
    float neck[3], head[9];
    head_frame(&s, neck, head);
    benchmark::DoNotOptimize(bones.joints[0][0]);
    benchmark::DoNotOptimize(head[0]);
  }
  bike_free(r);
  physics_shutdown();
}
BENCHMARK(BM_RiderPose)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
