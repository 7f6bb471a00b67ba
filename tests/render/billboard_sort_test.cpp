// Billboard keys, the radix sort against a stable sort, texture grouping, and the world pass's
// small decisions: ghost fading, statue culling and facing, the sky box and the lens flares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <random>
#include "render/billboard_sort.h"
#include "render/world_math.h"

namespace {

Billboard board(float x, float z, TextureId tex, float height = 2, float aspect = 1) {
  Billboard b{};
  b.x = x;
  b.z = z;
  b.height = height;
  b.aspect = aspect;
  b.texture = tex;
  b.a = 255;
  return b;
}

TEST(BillboardSort, KeysOnTheCameraPlaneAndFarOut) {
  const float back[3] = {0, 0, 1}, camera[3] = {1000, 5, 2000};
  struct Case {
    float z, w;
    bool drawn;
  } cases[] = {
      {2000, 0, false},                     // on the camera plane
      {2000 - 1.0f / 1024, 0, true},        // 1/1024 ft in front
      {2000 - 30000, 0, true},              // 30000 ft out
      {2000 - 1, 2, false},                 // a particle of size 2, 1 ft in front
      {2000 + 5, 0, false},                 // behind
  };
  for (const Case& c : cases) {
    const float p[3] = {1000, 5, c.z};
    EXPECT_EQ(billboard_depth(back, camera, p, c.w) < 0, c.drawn) << c.z;
  }
  const float near_p[3] = {1000, 5, 1999}, far_p[3] = {1000, 5, -28000};
  EXPECT_LT(billboard_key(billboard_depth(back, camera, far_p, 0)), billboard_key(billboard_depth(back, camera, near_p, 0)));
}

TEST(BillboardSort, RadixSortEqualsAStableSort) {
  std::mt19937 rng(7);
  for (int count : {0, 1, 2, 300, 2300}) {
    std::vector<BillboardEntry> e(count), scratch(count + 1);
    for (int i = 0; i < count; ++i) e[i] = {static_cast<uint32_t>(rng() % 97u * 0x01010101u + (rng() & 3u)), i};
    std::vector<BillboardEntry> want = e;
    std::stable_sort(want.begin(), want.end(), [](const BillboardEntry& a, const BillboardEntry& b) { return a.key < b.key; });
    billboard_radix_sort(e.data(), count, scratch.data());
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(e[i].key, want[i].key) << i;
      ASSERT_EQ(e[i].index, want[i].index) << i;
    }
  }
}

TEST(BillboardSort, GroupingJumpsOnlyWhereSpritesDoNotOverlap) {
  const float camera[3] = {0, 0, 0}, h[3] = {1, 0, 0};  // looking along -z, right is +x
  struct Case {
    float bx;      // B's x (A at x = 0, 30 ft out; A' nearer at x = 10)
    int lookahead;
    bool jumps;
  } cases[] = {{-10, 8, true}, {20, 8, false}, {-10, 2, false}, {-10, 1, false}};
  for (const Case& c : cases) {
    Billboard boards[3] = {board(0, -30, 1), board(c.bx, -20, 2), board(10, -10, 1)};
    BillboardEntry e[3] = {{1, 0}, {2, 1}, {3, 2}};
    billboard_group(e, 3, boards, c.lookahead, h, camera);
    EXPECT_EQ(e[1].index == 2, c.jumps) << c.bx << " " << c.lookahead;
  }
  // Adjacent textures stay where they are.
  Billboard boards[3] = {board(0, -30, 1), board(0, -20, 1), board(0, -10, 2)};
  BillboardEntry e[3] = {{1, 0}, {2, 1}, {3, 2}};
  billboard_group(e, 3, boards, 8, h, camera);
  EXPECT_EQ(e[1].index, 1);
  EXPECT_EQ(e[2].index, 2);
}

TEST(BillboardSort, StraightDownGivesZeroWidth) {
  float h[3];
  const float down[3] = {0, 1, 0};
  billboard_right(down, h);
  EXPECT_EQ(h[0], 0);
  EXPECT_EQ(h[2], 0);
  const float level[3] = {0, 0, 1};
  billboard_right(level, h);
  EXPECT_FLOAT_EQ(h[0], 1);
}

TEST(WorldMath, GhostFadeStatuesAndSky) {
  EXPECT_FLOAT_EQ(ghost_visibility(7.5f, 10), 0.5f);
  EXPECT_FLOAT_EQ(ghost_visibility(4, 10), 0);
  EXPECT_FLOAT_EQ(ghost_visibility(12, 10), 1);
  EXPECT_FLOAT_EQ(ghost_visibility(0, 0), 1);  // no fade distance: drawn fully
  EXPECT_TRUE(statue_culled(10, 2001.0 * 2001.0));
  EXPECT_FALSE(statue_culled(10, 1999.0 * 1999.0));
  EXPECT_TRUE(statue_culled(5, 501.0 * 501.0));
  EXPECT_FALSE(statue_culled(11, 1e12));
  float o[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float statue[3] = {0, 0, 0}, camera[3] = {30, 2, 40};
  EXPECT_TRUE(statue_facing(16, statue, camera, 0, 1, o));
  EXPECT_NEAR(o[6], 0.6f, 1e-6f);  // z axis toward the camera
  EXPECT_NEAR(o[8], 0.8f, 1e-6f);
  EXPECT_NEAR(o[0], 0.8f, 1e-6f);  // x axis (dz, 0, -dx)
  const float close[3] = {3, 0, 4};
  float kept[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_FALSE(statue_facing(16, statue, close, 0, 1, kept));  // too near: stays as it was
  EXPECT_EQ(kept[0], 1);
  EXPECT_FALSE(statue_facing(0, statue, camera, 0, 1, kept));
  EXPECT_FLOAT_EQ(sky_half_size(5000), 2886);
  EXPECT_FLOAT_EQ(sky_half_size(6000), 2886);
  EXPECT_FLOAT_EQ(sky_half_size(2500), 1443);
}

TEST(WorldMath, FlaresEdgeFadeDepthAndAnchorBehind) {
  const float tx = 1.4281f, ty = 1.0711f;
  const float m = ty / 32;
  EXPECT_NEAR(flare_edge_fade(tx - m / 2, 0, tx, ty), 0.5f, 1e-4f);
  EXPECT_FLOAT_EQ(flare_edge_fade(0, 0, tx, ty), 1);
  EXPECT_FLOAT_EQ(flare_edge_fade(tx, 0, tx, ty), 0);
  float sx, sy;
  int col, row;
  const float behind[3] = {0, 0, 1}, ahead[3] = {0, 0, -1};
  EXPECT_FALSE(flare_screen(behind, tx, ty, 640, 480, &sx, &sy, &col, &row));
  ASSERT_TRUE(flare_screen(ahead, tx, ty, 640, 480, &sx, &sy, &col, &row));
  EXPECT_EQ(col, 320);
  EXPECT_EQ(row, 240);
  // Depth 1 is the far plane, 0 the near one.
  EXPECT_NEAR(flare_linear_depth(1.0, 0.25, 5000), 1.0, 1e-9);
  EXPECT_NEAR(flare_linear_depth(0.0, 0.25, 5000), 0.0, 1e-9);
  // A statue 20 ft away in front of a point flare 100 ft away hides it; the sky does not.
  const double n = 0.25, f = 5000;
  auto depth_at = [&](double z) { return (f / (f - n)) * (1 - n / z); };  // window depth of eye distance z
  EXPECT_FALSE(flare_unblocked(flare_linear_depth(depth_at(20), n, f), false, -100, n, f));
  EXPECT_TRUE(flare_unblocked(flare_linear_depth(1.0, n, f), false, -100, n, f));
  EXPECT_TRUE(flare_unblocked(flare_linear_depth(1.0, n, f), true, -1, n, f));
  EXPECT_FALSE(flare_unblocked(flare_linear_depth(depth_at(20), n, f), true, -1, n, f));
  // A vector flare turned into eye space by the camera rotation.
  const float rot[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};  // yaw 0: looking along +z
  const float sun[3] = {0, 0, 1}, cam[3] = {5, 5, 5};
  float e[3];
  flare_eye(sun, true, cam, rot, e);
  EXPECT_FLOAT_EQ(e[2], -1);
}

}  // namespace
