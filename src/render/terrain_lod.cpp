// The terrain's restricted quadtree: the error metric rebuilt in budgeted steps, the node
// selection of a frame and the crack-free fans around node centres. No GL here.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "render/terrain_render.h"

namespace {

// Samples are stored row-major with dim entries per row, so (column, row) reads heights[row * dim
// + column].
inline float height_at(const Terrain* t, int column, int row) { return t->heights[row * t->dim + column]; }

// Sets bit index & 7 of byte index >> 3, the layout lod_node_active reads; lod_select_nodes clears
// the whole map before setting bits.
inline void node_set(Terrain* t, int index) { t->lod_nodes[index >> 3] |= static_cast<uint8_t>(1u << (index & 7)); }

// The two triangles of a node, each by its right-angle corner and the steps towards its legs.
struct NodeTriangle {
  int column, row;  // right-angle corner
  // Each is +1 or -1: the direction from the corner along the column leg and along the row leg.
  int step_c, step_r;
};

// The parent's fan splits a child's square along the diagonal through the parent's centre.
void node_triangles(int column, int row, int half, NodeTriangle out[2]) {
  // A node here covers 2 * half samples per side, e.g. half 4, column 3 gives columns 24 to 32.
  int c0 = 2 * column * half, c1 = c0 + 2 * half;
  int r0 = 2 * row * half, r1 = r0 + 2 * half;
  // Each child square has its parent's centre at a corner: with column ^ row even that corner is
  // (c0, r0) or (c1, r1), so the diagonal joins those two; odd parity takes the other diagonal.
  if (((column ^ row) & 1) == 0) {
    // Diagonal (c0, r0)-(c1, r1): right angles at (c1, r0) and (c0, r1).
    out[0] = {c1, r0, -1, 1};
    out[1] = {c0, r1, 1, -1};
  } else {
    // Diagonal (c1, r0)-(c0, r1): right angles at (c0, r0) and (c1, r1).
    out[0] = {c0, r0, 1, 1};
    out[1] = {c1, r1, -1, -1};
  }
}

// Largest gap over one row m of a triangle of leg length 2h.
float triangle_row_error(const Terrain* t, const NodeTriangle& tri, int legs, int m) {
  float corner = height_at(t, tri.column, tri.row);
  // Per-sample slopes of the legs, so the plane at (i, m) is corner + i * along_c + m * along_r.
  float along_c = (height_at(t, tri.column + tri.step_c * legs, tri.row) - corner) / static_cast<float>(legs);
  float along_r = (height_at(t, tri.column, tri.row + tri.step_r * legs) - corner) / static_cast<float>(legs);
  int row = tri.row + tri.step_r * m;
  float plane = corner + along_r * static_cast<float>(m);
  float worst = 0.0f;
  for (int i = 0; i <= legs - m; ++i) {
    float gap = std::fabs(height_at(t, tri.column + tri.step_c * i, row) - plane);
    if (gap > worst) worst = gap;
    plane += along_c;
  }
  return worst;
}

// Halves with each depth: depth 3 gives extent / 8.
float node_extent(const Terrain* t, int depth) { return t->extent * std::ldexp(1.0f, -depth); }

// Squared so it compares directly with the squared camera distances in lod_select_nodes.
float metric_own(const Terrain* t, int depth, float error) {
  float a = error / t->detail_threshold + node_extent(t, depth) * 0.7071067811865476f;
  return a * a;
}

// The metric of a finished node into the next array.
void node_finish(Terrain* t, int depth, int j, int k, float error) {
  const int n = t->size_log2;
  // Written into lod_metric[1]; selection keeps reading lod_metric[0] until the rebuild swaps
  // them.
  float* next = t->lod_metric[1];
  float metric = metric_own(t, depth, error);
  // Below depth n this reads depth + 1 entries, which the rebuild's finest-first order has already
  // written.
  if (depth < n) {
    // Offsets from child (2j, 2k) to the eight depth + 1 nodes bordering this node's children: two
    // above, right, below and left; off-terrain ones are skipped.
    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    int side = 1 << (depth + 1);
    float n8 = 0.0f;
    for (const auto& o : around) {
      int a = 2 * j + o[0], b = 2 * k + o[1];
      if (a < 0 || b < 0 || a >= side || b >= side) continue;
      float v = next[lod_node_index(depth + 1, a, b)];
      if (v > n8) n8 = v;
    }
    // The largest bordering child's radius (square root of its metric) grown by a fixed multiple
    // of this node's extent, squared back into p.
    float root = std::sqrt(n8) + node_extent(t, depth) * 3.1622777f * 0.50048828125f;
    float p = root * root;
    float c4 = 0.0f;
    // The metric is at least each child's, so a selected child always has a selected parent, which
    // the root-down traversal needs to reach it.
    for (int q = 0; q < 4; ++q) {
      float v = next[lod_node_index(depth + 1, 2 * j + (q & 1), 2 * k + (q >> 1))];
      if (v > c4) c4 = v;
    }
    if (p > metric) metric = p;
    if (c4 > metric) metric = c4;
  }
  next[lod_node_index(depth, j, k)] = metric;
}

// Floors a coordinate in samples to a cell (-0.5 gives -1); NaN becomes 0 and values beyond
// ±4194304 are clamped, keeping the int cast in range.
inline int clamp_cell(float grid) {
  // NaN and far-away cameras end up well outside the terrain but far from the "none" value.
  if (!(grid > -4194304.0f)) grid = grid != grid ? 0.0f : -4194304.0f;
  if (grid > 4194304.0f) grid = 4194304.0f;
  return static_cast<int>(std::floor(grid));
}

}  // namespace

// Zeroed on first use and kept in t->ground; bound_level -1 matches no level, so nothing counts as
// bound yet.
TerrainRender* terrain_render(Terrain* t) {
  if (!t->ground) {
    TerrainRender* r = static_cast<TerrainRender*>(xcalloc(1, sizeof(TerrainRender)));
    r->lod.bound_level = -1;
    t->ground = r;
  }
  return static_cast<TerrainRender*>(t->ground);
}

// Clearing t->ground lets a later terrain_render build a fresh record; a terrain without one is
// left alone.
void terrain_render_free(Terrain* t) {
  TerrainRender* r = static_cast<TerrainRender*>(t->ground);
  if (!r) return;
  GroundCache* g = &r->ground;
  free(g->block_colour);
  free(g->block_normal);
  free(g->block_specular);
  free(g->block_state);
  free(g->low);
  free(g->low_width);
  free(g->low_dirty);
  free(g->scratch);
  free(r);
  t->ground = nullptr;
}

// Nodes of this level are 2^(level+1) cells wide; subtracting half a node before the shift finds
// the node centred at or before the camera, and -1 starts the 4-node window one earlier. E.g.
// level 0, cell 10: (9 >> 1) - 1 = 3, nodes 3 to 6. hi keeps all four inside the level.
int lod_window_origin(int camera_cell, int level, int size_log2) {
  int v = ((camera_cell - (1 << level)) >> (level + 1)) - 1;
  int hi = (1 << (size_log2 - level)) - 4;
  // Near the top levels the range is empty; the lower bound wins.
  if (v > hi) v = hi;
  if (v < 0) v = 0;
  return v;
}

// Scans every row of both triangles, the one-sample tip included; lod_metric_rebuild spreads this
// same scan over calls.
float lod_node_error(const Terrain* t, int depth, int column, int row) {
  int half = 1 << (t->size_log2 - depth);
  NodeTriangle tris[2];
  node_triangles(column, row, half, tris);
  float worst = 0.0f;
  for (const NodeTriangle& tri : tris) {
    for (int m = 0; m <= 2 * half; ++m) {
      float e = triangle_row_error(t, tri, 2 * half, m);
      if (e > worst) worst = e;
    }
  }
  return worst;
}

// The cursor holds the next node, triangle and row, so work spreads over frames. A finished
// version equal to change_counter returns 1 at once; a stale one restarts with the negated
// counter. A rebuild under way keeps its target even if the counter moves, so the next call after
// it finishes starts again.
int lod_metric_rebuild(Terrain* t, int budget) {
  LodCursor* c = &terrain_render(t)->lod.cursor;
  const int n = t->size_log2;
  if (c->version >= 0) {
    if (c->version == t->change_counter) return 1;
    *c = LodCursor{-t->change_counter, n, 0, 0, 0, 0, 0.0f, 0};
  }
  c->budget = budget;
  for (;;) {
    int half = 1 << (n - c->depth);
    int legs = 2 * half;
    NodeTriangle tris[2];
    node_triangles(c->column, c->row, half, tris);
    // A triangle costs 10 units at its first row, plus each row's sample count less two. The
    // budget is checked only after a row, so every call advances at least one row.
    if (c->scan_row == 0) c->budget -= 10;
    float e = triangle_row_error(t, tris[c->triangle], legs, c->scan_row);
    if (e > c->error) c->error = e;
    c->budget -= (legs - c->scan_row + 1) - 2;
    if (++c->scan_row > legs) {
      c->scan_row = 0;
      if (++c->triangle == 2) {
        c->triangle = 0;
        node_finish(t, c->depth, c->column, c->row, c->error);
        c->error = 0.0f;
        int side = 1 << c->depth;
        if (++c->column == side) {
          c->column = 0;
          if (++c->row == side) {
            c->row = 0;
            // After the root the new metric becomes lod_metric[0], the version turns positive and
            // depth returns to n.
            if (c->depth == 0) {
              float* swap = t->lod_metric[0];
              t->lod_metric[0] = t->lod_metric[1];
              t->lod_metric[1] = swap;
              c->version = -c->version;
              c->depth = n;
              return 1;
            }
            --c->depth;
          }
        }
      }
    }
    if (c->budget < 0) return 0;
  }
}

// Position components are clamped to ±1e9 with NaN as 0; a NaN view component becomes 0. A view
// component of 0 sets its octant bit.
void terrain_set_camera(Terrain* t, const float position[3], const float view[3]) {
  TerrainLodState* s = &terrain_render(t)->lod;
  for (int k = 0; k < 3; ++k) {
    float p = position[k];
    if (!(p >= -1e9f)) p = p != p ? 0.0f : -1e9f;
    if (p > 1e9f) p = 1e9f;
    s->camera[k] = p;
    float v = view[k];
    s->view[k] = v == v ? v : 0.0f;
  }
  s->octant = (s->view[0] >= 0.0f ? 1 : 0) | (s->view[1] >= 0.0f ? 2 : 0) | (s->view[2] >= 0.0f ? 4 : 0);
}

void terrain_camera_cell(const Terrain* t, int* column, int* row) {
  // Reads t->ground directly, so the record must exist already; x and z are divided by spacing
  // into sample cells.
  const TerrainLodState* s = &static_cast<const TerrainRender*>(t->ground)->lod;
  *column = clamp_cell(s->camera[0] / t->spacing);
  *row = clamp_cell(s->camera[2] / t->spacing);
}

void lod_select_nodes(Terrain* t) {
  const int n = t->size_log2;
  // All depths 0..n hold (4^(n+1) - 1) / 3 nodes; (4 << 2n) / 3 floors to that, e.g. n 2: 64 / 3 =
  // 21 = 1 + 4 + 16.
  size_t nodes = (static_cast<size_t>(4) << (2 * n)) / 3;
  memset(t->lod_nodes, 0, (nodes + 7) / 8);
  // Indexes below lod_node_index(n - 5, 0, 0) are exactly the nodes of depths 0 to n - 6; the loop
  // also sets that index itself.
  int coarse_last = lod_node_index(n - 5, 0, 0);
  for (int i = 0; i <= coarse_last; ++i) node_set(t, i);

  int cc = t->last_camera_cell[0], cr = t->last_camera_cell[1];
  int prev[2][2] = {{-1, -1}, {-1, -1}};  // previous (finer) window: [axis][0 start, 1 end]
  for (int d = n; d >= 1; --d) {
    int level = n - d;
    int lo[2], hi[2];
    int cell[2] = {cc, cr};
    for (int axis = 0; axis < 2; ++axis) {
      int origin = lod_window_origin(cell[axis], level, n);
      int start = origin;
      // If the finer window starts on this window's first node boundary, nothing of this level
      // lies beyond it on that side, so one node is added; likewise at the end.
      if (2 * start == prev[axis][0]) start -= 1;
      if (start < 0) start = 0;
      int end = origin + 4;
      if (2 * end == prev[axis][1]) end += 1;
      if (end > (1 << d)) end = 1 << d;
      lo[axis] = start;
      hi[axis] = end;
    }
    for (int b = lo[1]; b < hi[1]; ++b)
      for (int a = lo[0]; a < hi[0]; ++a) node_set(t, lod_node_index(d, a, b));
    for (int axis = 0; axis < 2; ++axis) {
      prev[axis][0] = lo[axis];
      prev[axis][1] = hi[axis];
    }
  }

  // Subdivide where the metric asks for it, from the root down.
  const TerrainLodState* s = &terrain_render(t)->lod;
  struct Item {
    int d, a, b;
  };
  // Each selected node pushes four children, so the stack holds at most 3 * n + 1 items.
  Item stack[4 * 16 + 8];
  int top = 0;
  stack[top++] = {0, 0, 0};
  const float* metric = t->lod_metric[0];
  while (top > 0) {
    Item it = stack[--top];
    int half = 1 << (n - it.d);
    float dx = static_cast<float>((2 * it.a + 1) * half) * t->spacing - s->camera[0];
    float dz = static_cast<float>((2 * it.b + 1) * half) * t->spacing - s->camera[2];
    int index = lod_node_index(it.d, it.a, it.b);
    // Kept when the metric exceeds the squared x-z distance to the node's centre sample; the
    // negated test drops NaN, and children of a rejected node are never visited.
    if (!(metric[index] > dx * dx + dz * dz)) continue;
    node_set(t, index);
    if (it.d < n) {
      // Pushed in reverse so that they are taken in the stated order.
      stack[top++] = {it.d + 1, 2 * it.a + 1, 2 * it.b + 1};
      stack[top++] = {it.d + 1, 2 * it.a, 2 * it.b + 1};
      stack[top++] = {it.d + 1, 2 * it.a + 1, 2 * it.b};
      stack[top++] = {it.d + 1, 2 * it.a, 2 * it.b};
    }
  }
}

namespace {

// Rim directions round a centre; even entries are edge midpoints, odd entries corners, and sector
// s runs from direction s to s + 1.
const int fan_dirs[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

struct Walk {
  Terrain* t;
  const MeshSink* sink;
  TerrainLodState* s;
  int cc, cr;
};

// Border midpoints are always kept; inside, a midpoint is kept only when the same-depth neighbour
// across that edge is selected, matching the coarser triangle there otherwise.
bool neighbour_shows_midpoint(const Terrain* t, int depth, int a, int b) {
  int side = 1 << depth;
  if (a < 0 || b < 0 || a >= side || b >= side) return true;
  return lod_node_active(t, lod_node_index(depth, a, b));
}

// Texture coordinates count samples from (ox, oz) in units of 2^(level + 1), e.g. level 0, column
// 5, ox 4 gives s 0.5.
FanVertex fan_vertex(const Terrain* t, int column, int row, int ox, int oz, int level) {
  float unit = std::ldexp(1.0f, level + 1);
  return {static_cast<float>(column) * t->spacing, height_at(t, column, row), static_cast<float>(row) * t->spacing,
          static_cast<float>(column - ox) / unit, static_cast<float>(row - oz) / unit, column, row};
}

// Centre plus rim directions first to first + sectors inclusive, less hidden midpoints: at most 10
// vertices.
void emit_fan(Walk* w, int d, int a, int b, int level, int first, int sectors) {
  if (sectors <= 0) return;
  const Terrain* t = w->t;
  int half = 1 << (t->size_log2 - d);
  int centre_c = (2 * a + 1) * half, centre_r = (2 * b + 1) * half;
  int unit = 1 << (level + 1);
  int ox = centre_c & ~(unit - 1), oz = centre_r & ~(unit - 1);
  FanVertex v[fan_max_vertices];
  int count = 0;
  v[count++] = fan_vertex(t, centre_c, centre_r, ox, oz, level);
  for (int k = 0; k <= sectors; ++k) {
    int dir = (first + k) & 7;
    int dx = fan_dirs[dir][0], dz = fan_dirs[dir][1];
    if ((dx == 0 || dz == 0) && !neighbour_shows_midpoint(t, d, a + dx, b + dz)) continue;
    v[count++] = fan_vertex(t, centre_c + dx * half, centre_r + dz * half, ox, oz, level);
    ++w->s->rim_vertices;
  }
  w->sink->fan(w->sink->context, w->t, d, a, b, level, v, count);
}

void walk_node(Walk* w, int d, int a, int b) {
  Terrain* t = w->t;
  const int n = t->size_log2;
  int half = 1 << (n - d);
  const TerrainLodState* s = w->s;
  // The box corner furthest along the view direction, y from the height bounds; if even it lies
  // behind the camera plane, the node and its children are skipped.
  float x = static_cast<float>((s->view[0] >= 0.0f ? 2 * a + 2 : 2 * a) * half) * t->spacing;
  float y = s->view[1] >= 0.0f ? t->max_height : t->min_height;
  float z = static_cast<float>((s->view[2] >= 0.0f ? 2 * b + 2 : 2 * b) * half) * t->spacing;
  float ahead = (x - s->camera[0]) * s->view[0] + (y - s->camera[1]) * s->view[1] + (z - s->camera[2]) * s->view[2];
  if (ahead < 0.0f) return;

  bool active[4] = {false, false, false, false};  // by child (dx + 2 dz)
  int any = 0;
  if (d < n) {
    for (int q = 0; q < 4; ++q) {
      active[q] = lod_node_active(t, lod_node_index(d + 1, 2 * a + (q & 1), 2 * b + (q >> 1)));
      any += active[q];
    }
  }
  if (any == 0) {
    // A whole fan starts and ends on a corner: begun at an edge whose midpoint is left out it
    // would never close.
    int level = w->sink->level_for(w->sink->context, t, d, a, b);
    emit_fan(w, d, a, b, level, 1, 8);
    return;
  }
  int centre_c = (2 * a + 1) * half, centre_r = (2 * b + 1) * half;
  // Bit 0 when the camera column is at or past the centre, bit 1 likewise for rows; order[q] lists
  // the child nearest the camera first.
  int q = (centre_c <= w->cc ? 1 : 0) | (centre_r <= w->cr ? 2 : 0);
  static const int order[4][4][2] = {{{0, 0}, {1, 0}, {0, 1}, {1, 1}},
                                     {{1, 0}, {1, 1}, {0, 0}, {0, 1}},
                                     {{0, 1}, {0, 0}, {1, 1}, {1, 0}},
                                     {{1, 1}, {0, 1}, {1, 0}, {0, 0}}};
  if (any == 4) {
    for (const auto& o : order[q]) walk_node(w, d + 1, 2 * a + o[0], 2 * b + o[1]);
    return;
  }
  // Quadrants round the fan: (0,0) sectors 0-1, (0,1) 2-3, (1,1) 4-5, (1,0) 6-7.
  static const int round_child[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  auto round_of = [](int dx, int dz) { return dx == 0 ? (dz == 0 ? 0 : 1) : (dz == 1 ? 2 : 3); };
  bool drawn[4] = {false, false, false, false};
  int level = -1;
  for (const auto& o : order[q]) {
    if (active[o[0] + 2 * o[1]]) {
      walk_node(w, d + 1, 2 * a + o[0], 2 * b + o[1]);
      continue;
    }
    int k = round_of(o[0], o[1]);
    if (drawn[k]) continue;
    // The run of inactive quadrants round the fan that holds this one, drawn as one piece.
    auto inactive = [&](int r) { return !active[round_child[r & 3][0] + 2 * round_child[r & 3][1]]; };
    // Walks back to the run's first inactive quadrant, then counts forward; a child is active, so
    // both loops stop. E.g. only (1,1) active: start 3, length 3, sectors 6 to 11.
    int start = k, length = 1;
    while (inactive(start + 3)) start = (start + 3) & 3;
    while (inactive(start + length)) ++length;
    for (int i = 0; i < length; ++i) drawn[(start + i) & 3] = true;
    if (level < 0) level = w->sink->level_for(w->sink->context, t, d, a, b);
    emit_fan(w, d, a, b, level, 2 * start, 2 * length);
  }
}

}  // namespace

// Needs this frame's selection and camera copy; rim_vertices is only added to here.
void lod_walk(Terrain* t, const MeshSink* sink) {
  TerrainRender* r = terrain_render(t);
  Walk w{t, sink, &r->lod, t->last_camera_cell[0], t->last_camera_cell[1]};
  walk_node(&w, 0, 0, 0);
}
