// The terrain mesh without a GL context: the metric rebuild, node errors, window origins, the
// selection and the fans that must cover the ground exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "render/terrain_render.h"
#include "terrain_fixture.h"

namespace {

struct Tri {
  int c[3], r[3];
};

struct Capture {
  std::vector<Tri> tris;
  std::vector<std::tuple<int, int, int>> nodes;  // depth, a, b of drawn pieces
  bool heights_ok = true;
};

int capture_level(void*, Terrain*, int, int, int) { return 6; }

void capture_fan(void* ctx, Terrain* t, int depth, int a, int b, int, const FanVertex* v, int count) {
  Capture* cap = static_cast<Capture*>(ctx);
  cap->nodes.emplace_back(depth, a, b);
  for (int k = 0; k < count; ++k) {
    if (v[k].y != t->heights[v[k].row * t->dim + v[k].column] || v[k].x != v[k].column * t->spacing ||
        v[k].z != v[k].row * t->spacing)
      cap->heights_ok = false;
  }
  for (int k = 1; k + 1 < count; ++k)
    cap->tris.push_back({{v[0].column, v[k].column, v[k + 1].column}, {v[0].row, v[k].row, v[k + 1].row}});
}

Capture draw_from(TestTerrain* tt, const float eye[3], const float view[3]) {
  Terrain* t = &tt->t;
  lod_metric_rebuild(t, metric_budget_unlimited);
  terrain_set_camera(t, eye, view);
  terrain_camera_cell(t, &t->last_camera_cell[0], &t->last_camera_cell[1]);
  lod_select_nodes(t);
  Capture cap;
  MeshSink sink{&cap, capture_level, capture_fan};
  lod_walk(t, &sink);
  return cap;
}

int64_t twice_area(const Tri& tr) {
  // Seen from above (x right, z down the screen) a front face winds counter-clockwise, which
  // in the (column, row) plane is the negative turn.
  int64_t ax = tr.c[1] - tr.c[0], az = tr.r[1] - tr.r[0], bx = tr.c[2] - tr.c[0], bz = tr.r[2] - tr.r[0];
  return az * bx - ax * bz;
}

// Every triangle has positive area; areas sum to the square; every interior edge is shared by
// exactly two triangles with opposite directions, so no crack and no T-junction exists.
void expect_covers_once(const Terrain* t, const Capture& cap) {
  int64_t side = t->dim - 1, sum = 0;
  std::map<std::tuple<int, int, int, int>, int> edges;
  for (const Tri& tr : cap.tris) {
    int64_t a = twice_area(tr);
    ASSERT_GT(a, 0) << "triangle with wrong winding or no area";
    sum += a;
    for (int k = 0; k < 3; ++k) edges[{tr.c[k], tr.r[k], tr.c[(k + 1) % 3], tr.r[(k + 1) % 3]}]++;
  }
  EXPECT_EQ(sum, 2 * side * side);
  int unmatched = 0;
  for (const auto& [e, n] : edges) {
    auto [c0, r0, c1, r1] = e;
    EXPECT_EQ(n, 1);
    bool border = (c0 == c1 && (c0 == 0 || c0 == side)) || (r0 == r1 && (r0 == 0 || r0 == side));
    if (border) continue;
    if (edges.find({c1, r1, c0, r0}) == edges.end()) ++unmatched;
  }
  EXPECT_EQ(unmatched, 0);
}

// The selected nodes: neighbouring ground never differs by more than one depth.
void expect_restricted(const Terrain* t) {
  const int n = t->size_log2;
  auto deepest = [&](int x, int z) {
    int best = -1;
    for (int d = 0; d <= n && lod_node_active(t, lod_node_index(d, x >> (n - d), z >> (n - d))); ++d) best = d;
    return best;
  };
  int side = 1 << n, bad = 0;
  for (int z = 0; z < side; ++z)
    for (int x = 0; x + 1 < side; ++x) {
      if (std::abs(deepest(x, z) - deepest(x + 1, z)) > 1) ++bad;
      if (std::abs(deepest(z, x) - deepest(z, x + 1)) > 1) ++bad;
    }
  EXPECT_EQ(bad, 0);
}

TEST(TerrainMesh, BudgetedRebuildEqualsTheUnlimitedOneBitForBit) {
  TestTerrain a, b;
  EXPECT_EQ(lod_metric_rebuild(&a.t, metric_budget_unlimited), 1);
  int calls = 1;
  while (lod_metric_rebuild(&b.t, 8000) == 0) ++calls;
  EXPECT_GT(calls, 10);
  size_t nodes = (static_cast<size_t>(4) << (2 * a.t.size_log2)) / 3;
  EXPECT_EQ(0, memcmp(a.t.lod_metric[0], b.t.lod_metric[0], nodes * sizeof(float)));
  // Complete and current: further calls do nothing.
  EXPECT_EQ(lod_metric_rebuild(&b.t, 0), 1);
  // A height change starts a new rebuild; the old metric stays in use until it ends.
  b.t.change_counter = 2;
  std::vector<float> before(b.t.lod_metric[0], b.t.lod_metric[0] + nodes);
  EXPECT_EQ(lod_metric_rebuild(&b.t, 8000), 0);
  EXPECT_EQ(0, memcmp(before.data(), b.t.lod_metric[0], nodes * sizeof(float)));
}

// The gap at a sample against the plane of the triangle of the parent's fan that holds it.
float brute_error(const Terrain* t, int d, int j, int k) {
  int h = 1 << (t->size_log2 - d);
  int c0 = 2 * j * h, r0 = 2 * k * h, s = 2 * h;
  auto H = [&](int c, int r) { return t->heights[r * t->dim + c]; };
  float worst = 0;
  for (int r = r0; r <= r0 + s; ++r)
    for (int c = c0; c <= c0 + s; ++c) {
      float u = static_cast<float>(c - c0) / s, v = static_cast<float>(r - r0) / s;
      float plane;
      if (((j ^ k) & 1) == 0) {  // diagonal (c0, r0)-(c1, r1)
        if (u >= v) plane = H(c0, r0) + u * (H(c0 + s, r0) - H(c0, r0)) + v * (H(c0 + s, r0 + s) - H(c0 + s, r0));
        else plane = H(c0, r0) + v * (H(c0, r0 + s) - H(c0, r0)) + u * (H(c0 + s, r0 + s) - H(c0, r0 + s));
      } else {  // diagonal (c1, r0)-(c0, r1)
        if (u + v <= 1) plane = H(c0, r0) + u * (H(c0 + s, r0) - H(c0, r0)) + v * (H(c0, r0 + s) - H(c0, r0));
        else plane = H(c0 + s, r0 + s) + (1 - u) * (H(c0, r0 + s) - H(c0 + s, r0 + s)) + (1 - v) * (H(c0 + s, r0) - H(c0 + s, r0 + s));
      }
      worst = std::max(worst, std::fabs(H(c, r) - plane));
    }
  return worst;
}

TEST(TerrainMesh, NodeErrorIsTheLargestGapToTheParentsFan) {
  TestTerrain tt;
  // A ridge along the drawn diagonal of a node must not vanish.
  const Terrain* t = &tt.t;
  for (auto [d, j, k] : {std::tuple{7, 10, 20}, {7, 11, 20}, {6, 3, 4}, {5, 7, 2}, {4, 5, 5}, {3, 1, 6}, {2, 2, 1}, {1, 0, 1}, {0, 0, 0}})
    EXPECT_NEAR(lod_node_error(t, d, j, k), brute_error(t, d, j, k), 1e-4f) << d << " " << j << " " << k;
  // A spike on the diagonal the fan draws: a parent that ignored it would lose it.
  TestTerrain spike(7, 2.0f, false);
  spike.t.heights[2 * spike.t.dim + 2] = 5.0f;  // node (0, 0) at depth 6 spans 0..4
  EXPECT_FLOAT_EQ(lod_node_error(&spike.t, 6, 0, 0), brute_error(&spike.t, 6, 0, 0));
  EXPECT_FLOAT_EQ(lod_node_error(&spike.t, 6, 0, 0), 5.0f);
}

TEST(TerrainMesh, WindowOriginsClampToTheTerrain) {
  struct Case {
    int cell, level, n, origin;
  } cases[] = {
      {128, 0, 7, 62},  // ((128 - 1) >> 1) - 1
      {0, 0, 7, 0},     {-1000000, 0, 7, 0}, {100000, 0, 7, 124},  // 2^7 - 4
      {128, 2, 7, 14},  // ((128 - 4) >> 3) - 1
      {300, 5, 9, 3},   {128, 6, 7, 0},      {128, 7, 7, 0},  // empty range: the lower bound
      {257, 3, 7, 12},
  };
  for (const Case& c : cases) EXPECT_EQ(lod_window_origin(c.cell, c.level, c.n), c.origin) << c.cell << " L" << c.level;
}

TEST(TerrainMesh, FansCoverTheSquareOnceFromEveryCamera) {
  TestTerrain tt;
  Terrain* t = &tt.t;
  struct View {
    float eye[3], view[3];
  } views[] = {
      {{256, 20, 256}, {0.6f, -0.2f, 0.77f}},          // inside, looking along
      {{256, 20, 256}, {0, -1, 0}},                      // looking down
      {{3, 15, 500}, {0, -1, 0}},                        // at an edge
      {{0, 8, 0}, {0, -1, 0}},                           // at a corner
      {{-5000, 300, 9000}, {0, -1, 0}},                  // far outside
      {{111.3f, 12, 377.7f}, {0, -1, 0}},
      {{NAN, 10, INFINITY}, {0, -1, 0}},                 // not a position at all
  };
  for (const View& v : views) {
    Capture cap = draw_from(&tt, v.eye, v.view);
    SCOPED_TRACE(testing::Message() << v.eye[0] << "," << v.eye[2]);
    EXPECT_TRUE(cap.heights_ok);
    if (v.view[1] == -1) expect_covers_once(t, cap);
    expect_restricted(t);
  }
}

TEST(TerrainMesh, FullDetailIsTheCheckerboardTriangulation) {
  TestTerrain tt;
  Terrain* t = &tt.t;
  t->detail_threshold = 1e-9f;  // every node subdivides
  float eye[3] = {256, 10, 256}, down[3] = {0, -1, 0};
  Capture cap = draw_from(&tt, eye, down);
  std::set<std::vector<int>> want, got;
  auto key = [](int c0, int r0, int c1, int r1, int c2, int r2) {
    std::vector<std::pair<int, int>> p = {{c0, r0}, {c1, r1}, {c2, r2}};
    std::sort(p.begin(), p.end());
    return std::vector<int>{p[0].first, p[0].second, p[1].first, p[1].second, p[2].first, p[2].second};
  };
  for (int j = 0; j < t->dim - 1; ++j)
    for (int i = 0; i < t->dim - 1; ++i) {
      if ((i + j) & 1) {
        want.insert(key(i, j, i + 1, j, i, j + 1));
        want.insert(key(i + 1, j + 1, i, j + 1, i + 1, j));
      } else {
        want.insert(key(i + 1, j, i, j, i + 1, j + 1));
        want.insert(key(i, j + 1, i + 1, j + 1, i, j));
      }
    }
  for (const Tri& tr : cap.tris) got.insert(key(tr.c[0], tr.r[0], tr.c[1], tr.r[1], tr.c[2], tr.r[2]));
  EXPECT_EQ(cap.tris.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(TerrainMesh, CullingDropsWhatLiesBehindTheCamera) {
  TestTerrain tt;
  float eye[3] = {256, 20, 256}, view[3] = {1, 0, 0};
  Capture cap = draw_from(&tt, eye, view);
  for (const Tri& tr : cap.tris) {
    // Whole nodes are kept or dropped: a kept piece reaches at most one 64-sample block back.
    int most = std::max({tr.c[0], tr.c[1], tr.c[2]});
    EXPECT_GE(most, 64);
  }
  EXPECT_GT(terrain_render(&tt.t)->lod.rim_vertices, 0);
}

}  // namespace
