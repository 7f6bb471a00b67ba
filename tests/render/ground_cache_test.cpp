// The ground texture cache without a GL context: software composition, the shading routines,
// the schedule of compositions, window scrolling, marking and the decal bins.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/digest.h"
#include "render/terrain_render.h"
#include "terrain_fixture.h"

namespace {

// An RGBA image with its halved copies, as the texture cache keeps tile and decal pixels.
std::vector<uint8_t> chain_of(int size, uint32_t seed, bool alpha) {
  // Levels are appended largest first, each half the side of the one before, down to 1×1; size 32
  // gives 1024 + 256 + 64 + 16 + 4 + 1 = 1365 texels of four bytes each.
  std::vector<uint8_t> out;
  for (int s = size; s >= 1; s /= 2) {
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) {
        // Mixing x, y, the seed and the level side gives every level its own pattern rather than a
        // true average of the level above; being deterministic, it keeps the composed images
        // stable against the digests below.
        uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ (seed * 83492791u) ^ static_cast<uint32_t>(s);
        out.push_back(static_cast<uint8_t>(h));
        out.push_back(static_cast<uint8_t>(h >> 8));
        out.push_back(static_cast<uint8_t>(h >> 16));
        // The alpha ramps from 0 in the left column to 255 in the right, e.g. side 16 with x = 15
        // gives 255. The divisor is clamped so the 1×1 level does not divide by zero; its one
        // texel gets 0.
        out.push_back(alpha ? static_cast<uint8_t>((x * 255) / (s > 1 ? s - 1 : 1)) : 255);
      }
  }
  return out;
}

// A terrain with two imaged tile types, one without an image, a patterned tile map and three
// decals whose bins are already built.
struct GroundFixture {
  TestTerrain tt;
  std::vector<uint8_t> images[3];
  // Value-initialised, so the third type keeps no image and composes as the white case tested
  // further down.
  TileType types[3] = {};
  GroundFixture() {
    Terrain* t = &tt.t;
    images[0] = chain_of(32, 1, false);
    images[1] = chain_of(64, 2, false);
    images[2] = chain_of(16, 3, true);
    for (int k = 0; k < 2; ++k) {
      types[k].image = images[k].data();
      // Each type's size matches its chain: type 0 is 32 and type 1 is 64.
      types[k].image_width = types[k].image_height = k == 0 ? 32 : 64;
    }
    t->tile_types = types;
    t->tile_type_count = 3;  // the third has no image
    int side = 1 << t->size_log2;
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) t->tile_map[r * side + c] = static_cast<uint8_t>((r * 3 + c * 5 + (r / 7)) % 3);
    add_decal(70.0f, 90.0f, 0.4f, 20.0f, 1.5f);
    add_decal(100.0f, 60.0f, -1.1f, 9.0f, 0.5f);
    add_decal(40.0f, 200.0f, 2.0f, 30.0f, 1.0f);
    // Bins are rebuilt once, after every decal is pushed, so the region queries in composition see
    // all three.
    decal_bins_rebuild(t);
  }
  // Detaches the array of this fixture's types before the members are destroyed, so the terrain is
  // never left pointing into them.
  ~GroundFixture() { tt.t.tile_types = nullptr; }
  void add_decal(float x, float z, float angle, float size, float aspect) {
    Decal d{};
    d.image = images[2].data();
    d.image_width = d.image_height = 16;
    d.x = x;
    d.z = z;
    d.angle = angle;
    d.size = size;
    d.aspect = aspect;
    // The sine and cosine are stored beside the angle and computed from it here, so the two can
    // never disagree.
    d.sin_angle = std::sin(angle);
    d.cos_angle = std::cos(angle);
    // Decals are indexed in push order; index 2 is the one at (40, 200) that the decal marking
    // test relies on.
    array_push(&tt.t.decals, d);
  }
};

std::string hex_of(const std::vector<uint8_t>& bytes) {
  Digest d = digest_of(bytes.data(), bytes.size());
  // The 40 hex digits of the digests below plus the terminator.
  char hex[41];
  digest_hex(&d, hex);
  return hex;
}

TEST(GroundCompose, SoftwareImagesMatchTheirDigests) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 64, 1, false, false);
  struct Case {
    GroundRegion region;
    int size;
    const char* digest;
  } cases[] = {
      {{0, 0, 64}, 64, "02b403d803bde20605e5350ff9d81e1af59e7e9d"},   // a block: the tiles' smallest copies
      {{16, 20, 4}, 64, "2a0fdd27c1ff2b9dc59d80a82ca6f7df102c40b1"},  // a level-2 window cell with two decals
      {{8, 8, 1}, 128, "21502336c74cc4196b552fcc71147dcd01b0f74e"},   // one tile enlarged, a decal over it
  };
  for (const Case& c : cases) {
    // Three bytes per texel, RGB with no alpha: side 64 needs 12288 bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(c.size) * c.size * 3);
    ground_compose_software(t, &c.region, rgb.data(), c.size);
    EXPECT_EQ(hex_of(rgb), c.digest) << c.region.tile_x << "," << c.region.tile_z << " x" << c.region.tiles;
  }
}

TEST(GroundCompose, PlainAndVectorShadingAreIdentical) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  // Each shading byte is the top 8 bits of k times 2654435761, wrapped in 32 bits, giving varied
  // values across the whole dim × dim × 3 array.
  for (int k = 0; k < t->dim * t->dim * 3; ++k) t->shading[k] = static_cast<uint8_t>((k * 2654435761u) >> 24);
  // The regions include a whole block, a block away from the origin, a two-tile strip and the
  // single far-corner tile.
  for (GroundRegion region : {GroundRegion{0, 0, 64}, GroundRegion{64, 64, 64}, GroundRegion{100, 7, 2}, GroundRegion{127, 127, 1}}) {
    for (int size : {32, 64, 256}) {
      std::vector<uint8_t> a(static_cast<size_t>(size) * size * 3), b;
      // Both buffers start from the same non-uniform bytes, so any difference in how the two paths
      // multiply or round shows up.
      for (size_t k = 0; k < a.size(); ++k) a[k] = static_cast<uint8_t>(k * 31 + 7);
      b = a;
      ground_shade(t, &region, a.data(), size, false);
      // The last argument chooses the vector path; the first call used the plain one.
      ground_shade(t, &region, b.data(), size, true);
      EXPECT_EQ(a, b) << region.tile_x << " " << size;
    }
  }
}

TEST(GroundCompose, ShadingDoublesHalfIntensityAndTilesWithoutImageAreWhite) {
  TestTerrain tt(7, 2.0f, false);
  Terrain* t = &tt.t;
  // Half intensity everywhere: 255 * 2 * 128 / 256 = 255, so shading is neutral and the untextured
  // tiles stay white.
  memset(t->shading, 128, static_cast<size_t>(t->dim) * t->dim * 3);
  TileType plain[1] = {};
  t->tile_types = plain;
  t->tile_type_count = 1;
  ground_cache_init(t, 1, 32, 0, false, false);
  std::vector<uint8_t> rgb(32 * 32 * 3);
  GroundRegion region{5, 5, 2};
  ground_compose_software(t, &region, rgb.data(), 32);
  for (uint8_t v : rgb) ASSERT_EQ(v, 255);
  memset(t->shading, 64, static_cast<size_t>(t->dim) * t->dim * 3);
  ground_compose_software(t, &region, rgb.data(), 32);
  for (uint8_t v : rgb) ASSERT_EQ(v, 127);  // 255 * 2 * 64 / 256, truncated
  // The local type array goes out of scope at the end of the test.
  t->tile_types = nullptr;
}

TEST(GroundCompose, ABlockWithThreeDecalsCountsTilesAndDecals) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 64, 1, false, false);
  // The counter is reset after init so only this composition is counted.
  terrain_render(t)->ground.compositions = 0;
  std::vector<uint8_t> rgb(64 * 64 * 3);
  GroundRegion block{0, 0, 64};
  ground_compose_software(t, &block, rgb.data(), 64);
  // One count per tile of the 64 × 64 block, 4096, plus one per decal; all three fixture decals
  // lie in block 0.
  EXPECT_EQ(terrain_render(t)->ground.compositions, 4096 + 3);
}

TEST(GroundCompose, HalvingAveragesTwoByTwo) {
  const uint8_t src[2 * 2 * 3] = {0, 10, 255, 1, 10, 255, 2, 10, 255, 4, 11, 254};
  uint8_t dst[3];
  // The result is the new side, 2 / 2 = 1; each channel is the truncated mean of the four pixels.
  EXPECT_EQ(ground_halve(src, 2, dst), 1);
  EXPECT_EQ(dst[0], 1);    // 7 / 4
  EXPECT_EQ(dst[1], 10);   // 41 / 4
  EXPECT_EQ(dst[2], 254);  // 1019 / 4
}

// ---- The schedule ----

struct Composed {
  int level, cell;
  GroundRegion region;
};

struct Recorder {
  std::vector<Composed> calls;
};

// Matches the composer's callback; the context is the Recorder, and each call is only logged, so
// the test sees the schedule without any texture work.
void record(void* ctx, Terrain*, int level, int cell, const GroundRegion* region) {
  static_cast<Recorder*>(ctx)->calls.push_back({level, cell, *region});
}

void look_from(Terrain* t, float x, float z) {
  // Ten units up looking straight down; only the horizontal position moves the windows in these
  // tests.
  float eye[3] = {x, 10, z}, view[3] = {0, -1, 0};
  terrain_set_camera(t, eye, view);
}

void give_handles(Terrain* t) {
  GroundCache* g = &terrain_render(t)->ground;
  // Distinct fake handles, e.g. level 2 cell 5 is 3005, so the test can follow where each handle
  // moves.
  for (int level = 0; level < ground_levels; ++level)
    for (int cell = 0; cell < ground_window_cells; ++cell) g->levels[level].colour[cell] = 1000 * (level + 1) + cell;
}

TEST(GroundSchedule, BlocksFirstThenOneWindowCellPerFrameCoarseFirst) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 32, 2, false, false);
  look_from(t, 300, 200);
  Recorder rec;
  GroundComposer composer{&rec, record};
  ground_update(t, &composer);
  // Four blocks cover this terrain; every block is composed in the first update, before any
  // window.
  ASSERT_EQ(rec.calls.size(), 4u + 1u);  // every block, then one window texture
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rec.calls[k].level, ground_levels);
  EXPECT_EQ(rec.calls[4].level, 5);
  EXPECT_EQ(rec.calls[4].cell, 0);
  // 63 more updates, one window cell each: 16 cells on each of levels 5, 4, 3 and 2 make 64.
  for (int frame = 1; frame < 16 * 4; ++frame) ground_update(t, &composer);
  ASSERT_EQ(rec.calls.size(), 4u + 64u);
  for (size_t k = 4; k < rec.calls.size(); ++k) {
    // Calls 4 to 19 are level 5, 20 to 35 level 4, down to level 2.
    EXPECT_EQ(rec.calls[k].level, 5 - static_cast<int>(k - 4) / 16);  // levels 5..2, never below r
    EXPECT_EQ(rec.calls[k].cell, static_cast<int>(k - 4) % 16);
  }
  ground_update(t, &composer);
  EXPECT_EQ(rec.calls.size(), 68u);  // nothing left to do
  // Stale textures: the oldest mark first, windows before blocks on a tie, one per frame. The
  // level-5 window covers this whole terrain.
  TerrainRender* r = terrain_render(t);
  // The mark at (250, 250) gets the later stamp 7 and the mark near the origin the earlier stamp
  // 5, so age decides the order rather than call order.
  r->lod.frame_stamp = 7;
  terrain_mark_dirty(t, 250, 250, 250, 250);
  r->lod.frame_stamp = 5;
  terrain_mark_dirty(t, 10, 10, 12, 12);
  rec.calls.clear();
  // Five updates but only four stale textures: the fifth finds nothing to compose.
  for (int frame = 0; frame < 5; ++frame) ground_update(t, &composer);
  ASSERT_EQ(rec.calls.size(), 4u);
  // Stamp 5 first: level-5 cell 0, then block 0 on the tie; then stamp 7: level-5 cell 15 and
  // block 3.
  const int order[4][2] = {{5, 0}, {ground_levels, 0}, {5, 15}, {ground_levels, 3}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(rec.calls[k].level, order[k][0]) << k;
    EXPECT_EQ(rec.calls[k].cell, order[k][1]) << k;
  }
}

TEST(GroundSchedule, AOneUnitMoveLeavesFourCellsNotReadyAndKeepsTwelve) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 32, 0, false, false);
  Recorder rec;
  GroundComposer composer{&rec, record};
  // Camera cell 120: level-2 origin ((120 - 4) >> 3) - 1 = 13; 8 cells on only level 2 and the
  // finer levels move.
  look_from(t, 240.5f, 240.5f);
  // Enough updates to compose everything: 4 blocks plus 16 cells on each of 6 levels is exactly
  // 100.
  for (int frame = 0; frame < 100; ++frame) ground_update(t, &composer);
  give_handles(t);
  GroundCache* g = &terrain_render(t)->ground;
  // Gives cell 5 a recognisable stamp to trace through the shift.
  g->levels[2].stamp[5] = 9;
  // A copy taken before the move, to compare handles, readiness and stamps after it.
  GroundLevel before = g->levels[2];
  int origin = g->origin[2][0];
  // One level-2 unit (8 cells, 16 ft) along x; levels 3 to 5 keep their origins.
  look_from(t, 240.5f + 16.0f, 240.5f);
  rec.calls.clear();
  GroundComposer quiet{&rec, record};
  ground_update(t, &quiet);
  EXPECT_EQ(g->origin[2][0], origin + 1);
  for (int level = 3; level < ground_levels; ++level)
    for (int cell = 0; cell < ground_window_cells; ++cell) EXPECT_TRUE(g->levels[level].ready[cell]);
  int kept = 0, fresh = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      int cell = j * 4 + i;
      // Column i takes the contents of column i + 1, and column 3 reuses the handle of column 0,
      // which left the window.
      int from = j * 4 + ((i + 1) & 3);
      EXPECT_EQ(g->levels[2].colour[cell], before.colour[from]);  // handles only rotate
      // The first three columns keep their texture, readiness and stamp; only the new right column
      // has to be composed.
      if (i < 3) {
        EXPECT_TRUE(g->levels[2].ready[cell]);
        EXPECT_EQ(g->levels[2].stamp[cell], before.stamp[from]);
        ++kept;
      } else {
        ++fresh;
      }
    }
  EXPECT_EQ(kept, 12);
  EXPECT_EQ(fresh, 4);
  // Cell 5 is row 1, column 1; after the shift it is row 1, column 0, cell 4.
  EXPECT_EQ(g->levels[2].stamp[4], 9);  // the marked cell moved one column left
  // The update composed the first of the four new cells; three are still waiting.
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].level, 2);
  // The new column's first cell is row 0, column 3.
  EXPECT_EQ(rec.calls[0].cell, 3);
  int waiting = 0;
  for (int cell = 0; cell < ground_window_cells; ++cell) waiting += !g->levels[2].ready[cell];
  EXPECT_EQ(waiting, 3);
}

TEST(GroundSchedule, FarOutsideTheWindowsClampAndRSixUsesOnlyBlocks) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 32, 6, false, false);
  look_from(t, -9000, 1e7f);
  Recorder rec;
  GroundComposer composer{&rec, record};
  for (int frame = 0; frame < 10; ++frame) ground_update(t, &composer);
  // Only the four blocks are composed over ten updates; no window cell is scheduled.
  EXPECT_EQ(rec.calls.size(), 4u);
  GroundCache* g = &terrain_render(t)->ground;
  for (int level = 0; level < ground_levels; ++level) {
    EXPECT_EQ(g->origin[level][0], 0);
    // Origins clamp into the terrain: x goes to 0, and z goes to the largest origin, 2 to the
    // power 7 - level, minus 4, e.g. 124 on level 0, and to 0 from level 5 up.
    EXPECT_EQ(g->origin[level][1], level >= 6 ? 0 : (1 << (7 - level)) - 4 > 0 ? (1 << (7 - level)) - 4 : 0);
  }
  // Every depth falls back to level 6, whatever cell is asked for.
  for (int d = 0; d <= 7; ++d) EXPECT_EQ(ground_level_for(t, d, 0, 0), 6);
}

TEST(GroundSchedule, LevelChoiceTakesTheFinestReadyCell) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 32, 1, false, false);
  look_from(t, 260.5f, 260.5f);  // cell 130
  Recorder rec;
  GroundComposer composer{&rec, record};
  // Far more updates than needed, so every window cell is ready before the level choices.
  for (int frame = 0; frame < 200; ++frame) ground_update(t, &composer);
  GroundCache* g = &terrain_render(t)->ground;
  struct Case {
    int depth, a, b, level;
  } cases[] = {
      {7, 64, 64, 1},   // a leaf under the camera: level r, not 0
      {6, 32, 32, 1},   // two tiles: level 1
      {5, 16, 16, 2},
      {2, 2, 2, 5},     // 32 tiles: level 5
      {1, 1, 1, 6},     // 64 tiles: the block
      {7, 0, 0, 5},     // far corner: the level-5 window spans this small terrain
  };
  for (const Case& c : cases) EXPECT_EQ(ground_level_for(t, c.depth, c.a, c.b), c.level) << c.depth;
  // A cell that is not ready falls through to the next coarser level.
  int cell = (((64 >> 1) - g->origin[1][1]) & 3) * 4 + (((64 >> 1) - g->origin[1][0]) & 3);
  g->levels[1].ready[cell] = 0;
  // With that cell not ready, the lookup moves to the coarser level 2.
  EXPECT_EQ(ground_level_for(t, 7, 64, 64), 2);
}

// ---- Marking ----

TEST(GroundMarking, SoftwareMarksBlocksAndCellsOnceWithTheFirstStamp) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 1, 32, 3, false, false);
  look_from(t, 260.5f, 260.5f);
  Recorder rec;
  GroundComposer composer{&rec, record};
  for (int frame = 0; frame < 100; ++frame) ground_update(t, &composer);
  GroundCache* g = &terrain_render(t)->ground;
  terrain_render(t)->lod.frame_stamp = 11;
  // Samples 127 and 128 lie on either side of the seam, so both blocks are marked while block 2
  // stays clear.
  terrain_mark_dirty(t, 127, 0, 128, 0);  // the seam of blocks 0 and 1
  EXPECT_EQ(g->block_state[0], 11);
  EXPECT_EQ(g->block_state[1], 11);
  EXPECT_EQ(g->block_state[2], 0);
  terrain_render(t)->lod.frame_stamp = 12;
  terrain_mark_dirty(t, 0, 0, 300, 300);
  EXPECT_EQ(g->block_state[0], 11);  // the first marking's stamp stays
  // Block 3 was clean before this marking, so it takes stamp 12.
  EXPECT_EQ(g->block_state[3], 12);
  int marked = 0;
  for (int level = 3; level < ground_levels; ++level)
    for (int cell = 0; cell < ground_window_cells; ++cell) marked += g->levels[level].stamp[cell] == 12;
  EXPECT_GT(marked, 0);
}

TEST(GroundMarking, CopyMethodsMarkEveryLowDetailTextureShowingTheSamples) {
  TestTerrain tt(9, 2.0f, false);  // 1025 samples: 3 x 3 low-detail textures
  Terrain* t = &tt.t;
  ground_cache_init(t, 2, 64, 1, false, false);
  GroundCache* g = &terrain_render(t)->ground;
  // Three textures of 512 per side, with the margins described below.
  ASSERT_EQ(g->low_count, 3);
  EXPECT_EQ(g->low_width[0], 512);
  EXPECT_EQ(g->low_width[2], 512);
  terrain_mark_dirty(t, 330, 10, 330, 10);  // inside texture 0, in the left margin of texture 1
  EXPECT_EQ(g->low_dirty[0], 1);
  EXPECT_EQ(g->low_dirty[1], 1);
  EXPECT_EQ(g->low_dirty[2], 0);
  EXPECT_EQ(g->low_dirty[3], 0);
  // Refreshing takes them in cursor order and marks what was composed from them.
  int steps = 9;
  // Dirty textures come back in cursor order; -1 means none is left, and the budget of 9 is used
  // up by then.
  EXPECT_EQ(ground_low_detail_next(t, &steps), 0);
  EXPECT_EQ(ground_low_detail_next(t, &steps), 1);
  EXPECT_EQ(ground_low_detail_next(t, &steps), -1);
  EXPECT_EQ(steps, 0);
  // Block states are cleared so only the next marking shows.
  for (int k = 0; k < 64; ++k) g->block_state[k] = 0;
  terrain_render(t)->lod.frame_stamp = 4;
  ground_mark_low_detail(t, 1, 0);
  // Texture 1 is the source of blocks 3 to 5 among the first eight; they take stamp 4.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(g->block_state[k], k >= 3 && k <= 5 ? 4 : 0) << k;
  int texture;
  float range[4];
  GroundRegion region{200, 10, 32};  // samples 400..464, 20..84
  ground_low_detail_range(t, &region, &texture, range);
  EXPECT_EQ(texture, 1);
  // Each bound is the sample offset into texture 1 plus half a texel, over its 512-texel width: x
  // from 400 gives 80.5 / 512, x to 464 gives 144.5 / 512, and z from 20 gives 84.5 / 512.
  EXPECT_FLOAT_EQ(range[0], (16 + 64 + 0.5f) / 512.0f);
  EXPECT_FLOAT_EQ(range[1], (64 + 16 + 64 + 0.5f) / 512.0f);
  EXPECT_FLOAT_EQ(range[2], (20 + 64 + 0.5f) / 512.0f);
}

// ---- Decal bins ----

TEST(GroundDecals, RegionQueryTakesEveryBinUnderIt) {
  TestTerrain tt(9, 2.0f, false);  // 2048 ft: bins of 256 ft
  Terrain* t = &tt.t;
  ground_cache_init(t, 1, 32, 1, false, false);
  // Small unrotated decals; only their positions matter for the bins.
  auto add = [&](float x, float z) {
    Decal d{};
    d.x = x;
    d.z = z;
    d.size = 4;
    d.aspect = 1;
    d.cos_angle = 1;
    array_push(&t->decals, d);
  };
  add(600, 600);   // bin (2, 2)
  add(300, 300);   // bin (1, 1): under the middle of the region below, at none of its corners
  add(1500, 100);  // elsewhere
  decal_bins_rebuild(t);
  GroundRegion region{32, 32, 128};  // 128..640 ft: bins 0..2 both ways
  Array<int> list{};
  ground_region_decals(t, &region, &list);
  // Both decals under the region come back, in ascending index order; the one at (1500, 100) is
  // left out.
  ASSERT_EQ(list.count, 2);
  EXPECT_EQ(list.items[0], 0);
  EXPECT_EQ(list.items[1], 1);
  GroundRegion all{0, 0, 512};
  ground_region_decals(t, &all, &list);
  ASSERT_EQ(list.count, 3);
  EXPECT_EQ(list.items[0], 0);
  EXPECT_EQ(list.items[2], 2);

  // The editor's operations keep every bin in ascending order.
  add(610, 610);
  decal_bins_insert(t, 3);
  // Bins are stored row by row, eight per side: bin (2, 2) is 2 * 8 + 2.
  const Array<int>& bin = t->decal_bins[2 * 8 + 2];
  ASSERT_EQ(bin.count, 2);
  EXPECT_EQ(bin.items[1], 3);
  // Indices from 1 up shift by 5: 3 becomes 8 and 1 becomes 6, while 0 stays.
  decal_bins_shift(t, 1, 5);
  EXPECT_EQ(bin.items[0], 0);
  EXPECT_EQ(bin.items[1], 8);
  EXPECT_EQ(t->decal_bins[1 * 8 + 1].items[0], 6);
  decal_bins_remove(t, 0);
  // Removing decal 0 leaves index 8 in bin (2, 2).
  ASSERT_EQ(bin.count, 1);
  EXPECT_EQ(bin.items[0], 8);
  array_free(&list);
}

TEST(GroundDecals, MarkingADecalDirtiesTheTexturesUnderIt) {
  GroundFixture f;
  Terrain* t = &f.tt.t;
  ground_cache_init(t, 3, 64, 1, false, false);
  GroundCache* g = &terrain_render(t)->ground;
  // Blocks are cleared so only this decal's marking shows.
  for (int k = 0; k < 4; ++k) g->block_state[k] = 0;
  terrain_render(t)->lod.frame_stamp = 3;
  decal_mark_dirty(t, 2);  // at (40, 200) ft: samples 20, 100, block 0
  EXPECT_EQ(g->block_state[0], 3);
  EXPECT_EQ(g->block_state[1], 0);
  EXPECT_EQ(g->block_state[2], 0);
}

}  // namespace
