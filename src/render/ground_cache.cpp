// The ground texture cache on the processor side: levels and blocks, their scrolling windows,
// the schedule of one composition per frame, marking, the decal bins and the software composer.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"
#include "render/terrain_render.h"

namespace {

constexpr int low_step = 384;    // samples between low-detail textures
constexpr int low_margin = 64;   // samples shown beyond each side
constexpr int block_samples = 128;

GroundCache* cache(Terrain* t) { return &terrain_render(t)->ground; }
const GroundCache* cache(const Terrain* t) { return &static_cast<const TerrainRender*>(t->ground)->ground; }

// Zero in a block state or cell stamp means "not marked" (mark writes only into zero, and
// ground_update picks only positive stamps), so a frame stamp of 0 or below is raised to 1 to keep
// a mark from looking like no mark.
int stamp_now(Terrain* t) {
  int s = terrain_render(t)->lod.frame_stamp;
  return s > 0 ? s : 1;
}

// Only an unmarked entry takes the stamp, so a texture marked over several frames keeps its first,
// oldest stamp and moves ahead in ground_update's oldest-first pick. A block at -1 is nonzero and
// stays -1, so it is still composed by the first pass of ground_update.
inline void mark(int* state, int stamp) {
  if (*state == 0) *state = stamp;
}

inline int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Marks the blocks and window cells of levels r..5 over an inclusive rectangle of samples.
void mark_direct(Terrain* t, int c0, int r0, int c1, int r1) {
  // A block covers block_samples = 128 samples on a side (64 tiles of 2 samples), e.g. sample 300
  // lies in block 2; samples outside the grid are clamped to the edge blocks.
  GroundCache* g = cache(t);
  int stamp = stamp_now(t);
  int last = g->block_side - 1;
  auto block_of = [last](int s) {
    int b = s / block_samples;
    return s < 0 ? 0 : b > last ? last : b;
  };
  for (int bz = block_of(r0); bz <= block_of(r1); ++bz)
    for (int bx = block_of(c0); bx <= block_of(c1); ++bx) mark(&g->block_state[bz * g->block_side + bx], stamp);
  // A window cell at a level covers 1 << level tiles, which is 1 << (level + 1) samples. The
  // cell's column is cell & 3 and its row is cell >> 2. Only ready cells are marked, since an
  // unready cell is composed afresh anyway.
  for (int level = g->reduction; level < ground_levels; ++level) {
    GroundLevel* lv = &g->levels[level];
    int span = 1 << (level + 1);
    for (int cell = 0; cell < ground_window_cells; ++cell) {
      if (!lv->ready[cell]) continue;
      int s0 = (g->origin[level][0] + (cell & 3)) * span, z0 = (g->origin[level][1] + (cell >> 2)) * span;
      // The far edges are tested inclusively (s0 + span against c0), so a rectangle that only
      // touches the sample shared by two neighbouring cells marks both of them.
      if (s0 > c1 || s0 + span < c0 || z0 > r1 || z0 + span < r0) continue;
      mark(&lv->stamp[cell], stamp);
    }
  }
}

// Splits [0, extent] into 8 bins, e.g. extent 1024 and c = 300 gives floor(2.34) = 2. Negative
// values and NaN fall into bin 0, and values beyond the extent into bin 7.
int decal_bin_of(float c, float extent) {
  float b = std::floor(c / extent * 8.0f);
  if (!(b >= 0.0f)) return 0;
  if (b > 7.0f) return 7;
  return static_cast<int>(b);
}

// Half sizes of the axis-aligned box around the decal rectangle, whose sides are size and aspect *
// size, turned by its angle. At angle 0 (sin 0, cos 1) this gives hx = aspect * size / 2 and hz =
// size / 2.
void decal_half_extents(const Decal& d, float* hx, float* hz) {
  float as = std::fabs(d.sin_angle), ac = std::fabs(d.cos_angle);
  *hx = as * d.size * 0.5f + ac * d.aspect * d.size * 0.5f;
  *hz = ac * d.size * 0.5f + as * d.aspect * d.size * 0.5f;
}

// World coordinate to sample index, rounded down, e.g. 10.5 over spacing 2 gives 5. The clamp to
// ±1e8 keeps the int cast in range, and NaN goes to the lower bound.
int sample_floor(float v, float spacing) {
  float s = std::floor(v / spacing);
  if (!(s >= -1e8f)) return -100000000;
  if (s > 1e8f) return 100000000;
  return static_cast<int>(s);
}

// The same as sample_floor but rounded up, so a decal's sample rectangle always encloses its box.
int sample_ceil(float v, float spacing) {
  float s = std::ceil(v / spacing);
  if (!(s >= -1e8f)) return -100000000;
  if (s > 1e8f) return 100000000;
  return static_cast<int>(s);
}

}  // namespace

// Low texture index starts at sample low_step * index - low_margin. Its width is the samples left
// from there to dim - 1 plus both margins, rounded up to a power of two and capped at 512 (one
// step plus both margins). For example, dim 1025 and index 2 gives need 384 and width 512, while
// dim 129 gives 256. A need of 0 or less gives 1.
int ground_low_detail_width(int dim, int index) {
  int need = (dim - 1) - low_step * index + 2 * low_margin;
  int w = 1;
  while (w < need && w < 512) w *= 2;
  return w;
}

void ground_cache_init(Terrain* t, int method, int size, int reduction, bool shaders, bool mipmaps) {
  GroundCache* g = cache(t);
  g->method = method;
  g->size = size;
  // A negative reduction is read as 0, so at least level 0 takes part in the window passes.
  g->reduction = reduction < 0 ? 0 : reduction;
  g->shaders = shaders;
  g->mipmaps = mipmaps;
  for (int level = 0; level < ground_levels; ++level) {
    // An origin of camera_cell_none makes ground_level_for skip the level until ground_update
    // places the window.
    g->origin[level][0] = g->origin[level][1] = camera_cell_none;
    memset(g->levels[level].ready, 0, sizeof g->levels[level].ready);
    memset(g->levels[level].stamp, 0, sizeof g->levels[level].stamp);
  }
  // One block per 64 tiles on a side, e.g. size_log2 10 gives 16 × 16 = 256 blocks.
  g->block_side = 1 << (t->size_log2 - 6);
  int blocks = g->block_side * g->block_side;
  g->block_colour = static_cast<TextureId*>(xcalloc(blocks, sizeof(TextureId)));
  g->block_normal = static_cast<TextureId*>(xcalloc(blocks, sizeof(TextureId)));
  g->block_specular = static_cast<TextureId*>(xcalloc(blocks, sizeof(TextureId)));
  g->block_state = static_cast<int*>(xmalloc(blocks * sizeof(int)));
  // -1 means never composed. ground_update composes every such block on its next call, whatever
  // the schedule.
  for (int k = 0; k < blocks; ++k) g->block_state[k] = -1;
  if (method != 1) {
    // About one texture per 384 samples on a side, rounded up. For example, dim 1025 gives (8 + 2)
    // / 3 = 3, so 3 × 3 textures whose steps reach sample 1152.
    g->low_count = ((t->dim - 1) / 128 + 2) / 3;
    if (g->low_count < 1) g->low_count = 1;
    int n2 = g->low_count * g->low_count;
    g->low = static_cast<TextureId*>(xcalloc(n2, sizeof(TextureId)));
    g->low_dirty = static_cast<uint8_t*>(xcalloc(n2, 1));
    g->low_width = static_cast<int*>(xmalloc(g->low_count * sizeof(int)));
    for (int i = 0; i < g->low_count; ++i) g->low_width[i] = ground_low_detail_width(t->dim, i);
  }
  g->low_cursor = 0;
  // A 1024 x 1024 RGB image with its chain fits in 4 MiB.
  if (method == 1) g->scratch = static_cast<uint8_t*>(xmalloc(4u << 20));
}

// Node (depth, a, b) starts at tile a << (n - depth). The search begins at the level whose cells
// are as large as the node (or at the reduction), goes toward coarser levels, and returns the
// first level whose window holds that tile in a ready cell. ground_levels means the block
// textures.
int ground_level_for(Terrain* t, int depth, int a, int b) {
  const GroundCache* g = cache(t);
  const int n = t->size_log2;
  int tx = a << (n - depth), tz = b << (n - depth);
  int first = n - depth > g->reduction ? n - depth : g->reduction;
  for (int level = first; level < ground_levels; ++level) {
    int x0 = g->origin[level][0], z0 = g->origin[level][1];
    if (x0 <= camera_cell_none) continue;
    if (tx < (x0 << level) || tx >= ((x0 + 4) << level) || tz < (z0 << level) || tz >= ((z0 + 4) << level)) continue;
    // Row offset in the upper two bits and column in the lower two. For example, level 3, x0 = 5
    // and tx = 50 give 50 >> 3 = 6, so column 1.
    int cell = ((((tz >> level) - z0) & 3) << 2) | (((tx >> level) - x0) & 3);
    if (g->levels[level].ready[cell]) return level;
  }
  return ground_levels;
}

// level must come from ground_level_for for the same node, since the cell index is not
// range-checked here.
void ground_textures_for(Terrain* t, int depth, int a, int b, int level, TextureId* colour, TextureId* normal,
                         TextureId* specular) {
  const GroundCache* g = cache(t);
  const int n = t->size_log2;
  int tx = a << (n - depth), tz = b << (n - depth);
  if (level < ground_levels) {
    int x0 = g->origin[level][0], z0 = g->origin[level][1];
    int cell = ((((tz >> level) - z0) & 3) << 2) | (((tx >> level) - x0) & 3);
    *colour = g->levels[level].colour[cell];
    *normal = g->levels[level].normal[cell];
    *specular = g->levels[level].specular[cell];
    return;
  }
  // 64 tiles per block, e.g. tx 130 and tz 70 with block_side 16 give block 1 * 16 + 2 = 18.
  int block = (tz >> 6) * g->block_side + (tx >> 6);
  *colour = g->block_colour[block];
  *normal = g->block_normal[block];
  *specular = g->block_specular[block];
}

GroundRegion ground_cell_region(const Terrain* t, int level, int cell) {
  const GroundCache* g = cache(t);
  // Region in tiles, e.g. level 2, origin (3, 1) and cell 6 (column 2, row 1) give tile (20, 8)
  // and 4 tiles.
  return {(g->origin[level][0] + (cell & 3)) << level, (g->origin[level][1] + (cell >> 2)) << level, 1 << level};
}

GroundRegion ground_block_region(const Terrain* t, int block) {
  const GroundCache* g = cache(t);
  // Block 18 with block_side 16 starts at tile (128, 64) and spans 64 tiles.
  return {(block % g->block_side) * 64, (block / g->block_side) * 64, 64};
}

// The steps run in a fixed order. First every never-composed block is composed, with no limit.
// Then the windows follow the camera. Then one unready window cell is composed and the call
// returns. Failing that, the single oldest marked texture is recomposed. The composer gets level
// ground_levels for a block.
void ground_update(Terrain* t, const GroundComposer* composer) {
  GroundCache* g = cache(t);
  const int n = t->size_log2;
  // The count is reset here and raised by the composer functions, e.g. compose_tiles and
  // ground_compose_software.
  g->compositions = 0;

  int blocks = g->block_side * g->block_side;
  for (int k = 0; k < blocks; ++k) {
    if (g->block_state[k] != -1) continue;
    GroundRegion region = ground_block_region(t, k);
    composer->compose(composer->context, t, ground_levels, k, &region);
    g->block_state[k] = 0;
  }

  // The windows as they stand; a camera cell reset to "none" empties them all.
  int old_origin[ground_levels][2];
  // When the camera cell was reset, the old origins are taken as camera_cell_none, as after
  // ground_cache_init, instead of the stored ones.
  bool reset = t->last_camera_cell[0] < -999999;
  for (int level = 0; level < ground_levels; ++level) {
    for (int axis = 0; axis < 2; ++axis) old_origin[level][axis] = reset ? camera_cell_none : g->origin[level][axis];
  }
  terrain_camera_cell(t, &t->last_camera_cell[0], &t->last_camera_cell[1]);

  for (int level = ground_levels - 1; level >= 0; --level) {
    GroundLevel* lv = &g->levels[level];
    int nx = lod_window_origin(t->last_camera_cell[0], level, n);
    int nz = lod_window_origin(t->last_camera_cell[1], level, n);
    int sx = nx - old_origin[level][0], sz = nz - old_origin[level][1];
    g->origin[level][0] = nx;
    g->origin[level][1] = nz;
    if (sx == 0 && sz == 0) continue;
    // A copy is taken because the loop below permutes the arrays in place and would otherwise read
    // entries it has already overwritten.
    GroundLevel old = *lv;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        int to = j * 4 + i;
        // New cell (i, j) takes old cell (i + sx, j + sz) wrapped by & 3, so every texture object
        // is kept and reused. With sx = 1, new column 0 takes old column 1 and new column 3 takes
        // old column 0. Only sources inside the old window keep their ready flag and stamp; the
        // wrapped ones are recomposed.
        int from = (((j + sz) & 3) << 2) | ((i + sx) & 3);
        lv->colour[to] = old.colour[from];
        lv->normal[to] = old.normal[from];
        lv->specular[to] = old.specular[from];
        bool inside = i + sx >= 0 && i + sx <= 3 && j + sz >= 0 && j + sz <= 3;
        lv->ready[to] = inside ? old.ready[from] : 0;
        lv->stamp[to] = inside ? old.stamp[from] : 0;
      }
    }
  }

  // Coarsest level first, down to the reduction. Composing one cell and returning limits this pass
  // to one window composition per call, so after a camera move the coarse levels fill in before
  // the fine ones over the following frames.
  for (int level = ground_levels - 1; level >= g->reduction; --level) {
    GroundLevel* lv = &g->levels[level];
    for (int cell = 0; cell < ground_window_cells; ++cell) {
      if (lv->ready[cell]) continue;
      lv->ready[cell] = 1;
      // A fresh composition supersedes any mark the old contents had.
      lv->stamp[cell] = 0;
      GroundRegion region = ground_cell_region(t, level, cell);
      composer->compose(composer->context, t, level, cell, &region);
      return;
    }
  }

  // One stale texture: the oldest mark first, windows before blocks on a tie.
  int best_level = -1, best_cell = -1, best = 0;
  for (int level = g->reduction; level < ground_levels; ++level) {
    for (int cell = 0; cell < ground_window_cells; ++cell) {
      int s = g->levels[level].stamp[cell];
      if (s > 0 && (best == 0 || s < best)) {
        best = s;
        best_level = level;
        best_cell = cell;
      }
    }
  }
  for (int k = 0; k < blocks; ++k) {
    int s = g->block_state[k];
    if (s > 0 && (best == 0 || s < best)) {
      best = s;
      best_level = ground_levels;
      best_cell = k;
    }
  }
  // Nothing is marked, so nothing is composed this call.
  if (best_level < 0) return;
  GroundRegion region;
  if (best_level == ground_levels) {
    // Cleared before composing, so a mark that arrives after this point queues the texture again.
    g->block_state[best_cell] = 0;
    region = ground_block_region(t, best_cell);
  } else {
    g->levels[best_level].stamp[best_cell] = 0;
    region = ground_cell_region(t, best_level, best_cell);
  }
  composer->compose(composer->context, t, best_level, best_cell, &region);
}

// Method 1 marks blocks and window cells. The other methods mark low-detail textures instead.
void terrain_mark_dirty(Terrain* t, int column0, int row0, int column1, int row1) {
  GroundCache* g = cache(t);
  if (g->method == 1) {
    mark_direct(t, column0, row0, column1, row1);
    return;
  }
  // Every low-detail texture that shows a sample of the rectangle, its margins included.
  for (int j = 0; j < g->low_count; ++j) {
    // Texture j spans rows low_step * j - 64 through z0 + width - 1. With width 512, rows 370..380
    // hit both j = 0 (-64..447) and j = 1 (320..831).
    int z0 = low_step * j - low_margin, z1 = z0 + g->low_width[j] - 1;
    if (z0 > row1 || z1 < row0) continue;
    for (int i = 0; i < g->low_count; ++i) {
      int x0 = low_step * i - low_margin, x1 = x0 + g->low_width[i] - 1;
      if (x0 > column1 || x1 < column0) continue;
      g->low_dirty[j * g->low_count + i] = 1;
    }
  }
}

void decal_mark_dirty(Terrain* t, int decal) {
  // An index outside the decal list marks nothing.
  if (decal < 0 || decal >= t->decals.count) return;
  const Decal& d = t->decals.items[decal];
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  mark_direct(t, sample_floor(d.x - hx, t->spacing), sample_floor(d.z - hz, t->spacing),
              sample_ceil(d.x + hx, t->spacing), sample_ceil(d.z + hz, t->spacing));
}

void decal_bins_insert(Terrain* t, int decal) {
  // Also returns when extent is zero, negative or NaN, since the bins then have no size.
  if (decal < 0 || decal >= t->decals.count || !(t->extent > 0.0f)) return;
  const Decal& d = t->decals.items[decal];
  float hx, hz;
  decal_half_extents(d, &hx, &hz);
  int x0 = decal_bin_of(d.x - hx, t->extent), x1 = decal_bin_of(d.x + hx, t->extent);
  int z0 = decal_bin_of(d.z - hz, t->extent), z1 = decal_bin_of(d.z + hz, t->extent);
  for (int bz = z0; bz <= z1; ++bz) {
    for (int bx = x0; bx <= x1; ++bx) {
      // Each bin is kept sorted ascending without repeats, which ground_region_decals relies on
      // for its merge.
      Array<int>* bin = &t->decal_bins[bz * 8 + bx];
      int at = 0;
      while (at < bin->count && bin->items[at] < decal) ++at;
      if (at < bin->count && bin->items[at] == decal) continue;
      // array_push adds the slot first, so count - 1 - at entries move up. For example, with {2,
      // 5, 9} and decal 6, at is 2 and one entry moves, giving {2, 5, 6, 9}.
      array_push(bin, 0);
      memmove(bin->items + at + 1, bin->items + at, sizeof(int) * static_cast<size_t>(bin->count - 1 - at));
      bin->items[at] = decal;
    }
  }
  decal_mark_dirty(t, decal);
}

void decal_bins_remove(Terrain* t, int decal) {
  // Compaction keeps the order of what remains in each bin.
  for (Array<int>& bin : t->decal_bins) {
    int out = 0;
    for (int k = 0; k < bin.count; ++k)
      if (bin.items[k] != decal) bin.items[out++] = bin.items[k];
    bin.count = out;
  }
  // The mark reads t->decals.items[decal], so it covers whatever decal sits at that index when
  // this is called.
  decal_mark_dirty(t, decal);
}

// Adds delta to every index from first up, e.g. first 5 and delta -1 turn 5 into 4.
void decal_bins_shift(Terrain* t, int first, int delta) {
  for (Array<int>& bin : t->decal_bins)
    for (int k = 0; k < bin.count; ++k)
      if (bin.items[k] >= first) bin.items[k] += delta;
}

void ground_region_decals(const Terrain* t, const GroundRegion* region, Array<int>* out) {
  array_clear(out);
  if (!(t->extent > 0.0f)) return;
  // Tiles are 2 samples and a sample is spacing feet, so the region's bounds in world units are
  // tile × 2 × spacing.
  float x0 = 2.0f * static_cast<float>(region->tile_x) * t->spacing;
  float z0 = 2.0f * static_cast<float>(region->tile_z) * t->spacing;
  float x1 = 2.0f * static_cast<float>(region->tile_x + region->tiles) * t->spacing;
  float z1 = 2.0f * static_cast<float>(region->tile_z + region->tiles) * t->spacing;
  int bx0 = decal_bin_of(x0, t->extent), bx1 = decal_bin_of(x1, t->extent);
  int bz0 = decal_bin_of(z0, t->extent), bz1 = decal_bin_of(z1, t->extent);
  // Inside one bin the list is already sorted and unique, so it is copied as is.
  if (bx0 == bx1 && bz0 == bz1) {
    const Array<int>& bin = t->decal_bins[bz0 * 8 + bx0];
    for (int k = 0; k < bin.count; ++k) array_push(out, bin.items[k]);
    return;
  }
  // Merge the sorted lists of every bin under the region, dropping repeats.
  int last = -1;
  // Each round scans every bin for its first index above last and keeps the smallest. That yields
  // ascending indices, each once. The loop ends when no bin holds an index above last.
  for (;;) {
    int next = 2147483647;
    for (int bz = bz0; bz <= bz1; ++bz) {
      for (int bx = bx0; bx <= bx1; ++bx) {
        const Array<int>& bin = t->decal_bins[bz * 8 + bx];
        for (int k = 0; k < bin.count; ++k) {
          if (bin.items[k] > last) {
            if (bin.items[k] < next) next = bin.items[k];
            break;
          }
        }
      }
    }
    if (next == 2147483647) return;
    array_push(out, next);
    last = next;
  }
}

void ground_mark_low_detail(Terrain* t, int i, int j) {
  // Marks only the texture's 384-sample step, not its margins.
  mark_direct(t, low_step * i, low_step * j, low_step * i + low_step - 1, low_step * j + low_step - 1);
}

void ground_low_detail_range(const Terrain* t, const GroundRegion* region, int* texture, float range[4]) {
  const GroundCache* g = cache(t);
  int sx = 2 * region->tile_x, sz = 2 * region->tile_z, c = 2 * region->tiles;
  // The texture holding the region's first sample, clamped to the last texture for regions past
  // the final step.
  int i = sx / low_step, j = sz / low_step;
  if (i >= g->low_count) i = g->low_count - 1;
  if (j >= g->low_count) j = g->low_count - 1;
  *texture = j * g->low_count + i;
  float wi = static_cast<float>(g->low_width[i]), wj = static_cast<float>(g->low_width[j]);
  // Texel offset is sample - (384 i - 64) plus 0.5 for the texel centre, over the width. For
  // example, tile_x 200 and tiles 8 give sx 400, i 1 and offset 80, so 80.5 / 512 to 96.5 / 512.
  range[0] = (static_cast<float>(sx - low_step * i + low_margin) + 0.5f) / wi;
  range[1] = (static_cast<float>(c + sx - low_step * i + low_margin) + 0.5f) / wi;
  range[2] = (static_cast<float>(sz - low_step * j + low_margin) + 0.5f) / wj;
  range[3] = (static_cast<float>(c + sz - low_step * j + low_margin) + 0.5f) / wj;
}

// Round robin from low_cursor, where each inspected texture costs one step. The first dirty one is
// cleared and returned. The result is -1 when the steps run out or there are no textures. For
// example, 3 steps from cursor 4 with texture 6 dirty inspect 4, 5 and 6, return 6 and leave the
// cursor at 7.
int ground_low_detail_next(Terrain* t, int* steps) {
  GroundCache* g = cache(t);
  int total = g->low_count * g->low_count;
  while (*steps > 0 && total > 0) {
    --*steps;
    int k = g->low_cursor;
    g->low_cursor = (g->low_cursor + 1) % total;
    if (g->low_dirty[k]) {
      g->low_dirty[k] = 0;
      return k;
    }
  }
  return -1;
}

// ---- Software composition ----

namespace {

// First and last pixel whose centre lies inside [lo, hi] of an edge pair given as a / den.
void pixel_span(int64_t lo_num, int64_t hi_num, int64_t den, int size, int* first, int* last) {
  // floor(edge - 0.5) = floor((2 num - den) / (2 den))
  auto fl = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  // For example, size 256, m 3 and tile 1 give pixels 85..170, because centre 85.5 is above 256 /
  // 3 and 170.5 is below 512 / 3. A centre exactly on a shared edge goes to the lower tile only,
  // so no pixel is drawn twice or missed.
  int64_t f = fl(2 * lo_num - den, 2 * den) + 1;
  int64_t l = fl(2 * hi_num - den, 2 * den);
  if (f < 0) f = 0;
  if (l > size - 1) l = size - 1;
  *first = static_cast<int>(f);
  *last = static_cast<int>(l);
}

void compose_tiles(Terrain* t, const GroundRegion* region, uint8_t* rgb, int size) {
  const int m = region->tiles;
  const int side = 1 << t->size_log2;
  for (int i = 0; i < m; ++i) {
    int y0, y1;
    pixel_span(static_cast<int64_t>(i) * size, static_cast<int64_t>(i + 1) * size, m, size, &y0, &y1);
    for (int j = 0; j < m; ++j) {
      int x0, x1;
      pixel_span(static_cast<int64_t>(j) * size, static_cast<int64_t>(j + 1) * size, m, size, &x0, &x1);
      if (x0 > x1 || y0 > y1) continue;
      int tz = region->tile_z + i, tx = region->tile_x + j;
      const TileType* type = nullptr;
      // Tiles outside the map, or whose type index is past tile_type_count, get no type and are
      // drawn white.
      if (tx >= 0 && tz >= 0 && tx < side && tz < side && t->tile_types && t->tile_type_count > 0) {
        int index = t->tile_map[tz * side + tx];
        if (index < t->tile_type_count) type = &t->tile_types[index];
      }
      if (!type || !type->image || type->image_width < 1 || type->image_height < 1) {
        // A surface without image is white, as the drawn methods show it untextured.
        for (int y = y0; y <= y1; ++y) memset(rgb + (static_cast<size_t>(y) * size + x0) * 3, 255, (x1 - x0 + 1) * 3);
        continue;
      }
      const uint8_t* src = type->image;
      int w = type->image_width, h = type->image_height;
      // Each texel step over the used 7/8 of the image: 7 w m / (8 S) texels per pixel.
      while (w > 1 && h > 1 && int64_t{7} * w * m > int64_t{8} * size && int64_t{7} * h * m > int64_t{8} * size) {
        // Smaller RGBA images follow the base image, each half the size. The chain is walked while
        // both sides give more than one texel per pixel. For example, w 256, m 8 and size 256 stop
        // at w 32, where 7 × 32 × 8 = 1792 ≤ 2048.
        src += static_cast<size_t>(w) * h * 4;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
      // Texels per pixel in 16.16, e.g. 1792 / 2048 gives 0.875.
      int64_t step_u = (int64_t{7} * w * m << 16) / (int64_t{8} * size);
      int64_t step_v = (int64_t{7} * h * m << 16) / (int64_t{8} * size);
      // Start at (first + 0.5 - edge) * step + size / 16, edge = j S / m.
      int64_t u0 = ((2 * int64_t{x0} * m + m - 2 * int64_t{j} * size) * step_u) / (2 * m) + (int64_t{w} << 12);
      int64_t v = ((2 * int64_t{y0} * m + m - 2 * int64_t{i} * size) * step_v) / (2 * m) + (int64_t{h} << 12);
      for (int y = y0; y <= y1; ++y, v += step_v) {
        int64_t row = v >> 16;
        if (row > h - 1) row = h - 1;
        if (row < 0) row = 0;
        const uint8_t* line = src + static_cast<size_t>(row) * w * 4;
        uint8_t* out = rgb + (static_cast<size_t>(y) * size + x0) * 3;
        int64_t u = u0;
        for (int x = x0; x <= x1; ++x, u += step_u, out += 3) {
          int64_t col = u >> 16;
          if (col > w - 1) col = w - 1;
          if (col < 0) col = 0;
          const uint8_t* p = line + col * 4;
          out[0] = p[0];
          out[1] = p[1];
          out[2] = p[2];
        }
      }
    }
  }
  // Each tile counts as one composition.
  if (t->ground) terrain_render(t)->ground.compositions += m * m;
}

void compose_decal(const Terrain* t, const GroundRegion* region, const Decal& d, uint8_t* rgb, int size) {
  if (!d.image || d.image_width < 1 || d.image_height < 1) return;
  double feet = 2.0 * region->tiles * t->spacing;
  // Pixels per foot, from region width in feet = 2 × tiles × spacing.
  double scale = size / feet;  // pixels per foot
  double cx = (d.x - 2.0 * region->tile_x * t->spacing) * scale;
  double cz = (d.z - 2.0 * region->tile_z * t->spacing) * scale;
  double c = d.cos_angle, s = d.sin_angle;
  double slen = static_cast<double>(d.aspect) * d.size * scale;  // along (c, -s)
  double tlen = static_cast<double>(d.size) * scale;             // along (s, c)
  if (!(slen > 0.0) || !(tlen > 0.0)) return;
  // Bounding box of the rotated rectangle.
  double ex = std::fabs(c) * slen * 0.5 + std::fabs(s) * tlen * 0.5;
  double ez = std::fabs(s) * slen * 0.5 + std::fabs(c) * tlen * 0.5;
  // Pixels whose centres lie inside the box, clamped to the image.
  double bx0 = std::floor(cx - ex - 0.5) + 1, bx1 = std::floor(cx + ex - 0.5);
  double bz0 = std::floor(cz - ez - 0.5) + 1, bz1 = std::floor(cz + ez - 0.5);
  if (bx0 < 0) bx0 = 0;
  if (bz0 < 0) bz0 = 0;
  if (bx1 > size - 1) bx1 = size - 1;
  if (bz1 > size - 1) bz1 = size - 1;
  if (!(bx0 <= bx1) || !(bz0 <= bz1)) return;
  const uint8_t* src = d.image;
  int w = d.image_width, h = d.image_height;
  // Texels per pixel along x and along y of the target.
  double dux = c / slen, dvx = s / tlen, duy = -s / slen, dvy = c / tlen;
  for (;;) {
    // Squared texel steps per target pixel along x and y. Halving stops once both are under 4,
    // meaning under two texels per pixel, or once the image is 1 × 1.
    double ax = (dux * w) * (dux * w) + (dvx * h) * (dvx * h);
    double ay = (duy * w) * (duy * w) + (dvy * h) * (dvy * h);
    if ((w <= 1 && h <= 1) || (ax < 4.0 && ay < 4.0)) break;
    src += static_cast<size_t>(w) * h * 4;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  auto fixed = [](double v) { return static_cast<int64_t>(std::floor(v * 65536.0)); };
  int64_t du_x = fixed(dux * w), dv_x = fixed(dvx * h);
  int64_t limit_u = int64_t{w} << 16, limit_v = int64_t{h} << 16;
  for (int y = static_cast<int>(bz0); y <= static_cast<int>(bz1); ++y) {
    double py = y + 0.5 - cz, px = bx0 + 0.5 - cx;
    // u and v are 16.16 texel coordinates measured across the rectangle from its corner. They are
    // recomputed at each row start and then advanced by their x derivatives.
    int64_t u = fixed((0.5 + (px * c - py * s) / slen) * w);
    int64_t v = fixed((0.5 + (px * s + py * c) / tlen) * h);
    uint8_t* out = rgb + (static_cast<size_t>(y) * size + static_cast<size_t>(bx0)) * 3;
    for (int x = static_cast<int>(bx0); x <= static_cast<int>(bx1); ++x, u += du_x, v += dv_x, out += 3) {
      if (u < 0 || v < 0 || u >= limit_u || v >= limit_v) continue;
      const uint8_t* p = src + (static_cast<size_t>(v >> 16) * w + static_cast<size_t>(u >> 16)) * 4;
      int a = p[3];
      // Alpha blend with rounding, e.g. a 128, source 255 and destination 0 give (32640 + 127) /
      // 255 = 128.
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>((p[k] * a + out[k] * (255 - a) + 127) / 255);
    }
  }
}

struct ShadeAxis {
  int base, step;  // 8.8 fixed point samples
  int limit;
};

// GCC vector of four 32-bit lanes: three colour channels and one zero lane.
typedef uint32_t u32x4 __attribute__((vector_size(16)));

}  // namespace

// Multiplies each composed pixel by the shading grid, a dim × dim RGB array, bilinearly sampled at
// 8.8 fixed-point sample positions.
void ground_shade(const Terrain* t, const GroundRegion* region, uint8_t* rgb, int size, bool simd) {
  const int dim = t->dim;
  // Capping at (dim - 1) × 256 - 1 keeps cx + 1 and rz + 1 inside the grid.
  const int limit = (dim - 1) * 256 - 1;
  const int64_t span = int64_t{512} * region->tiles;  // 2 m samples in 8.8 over S pixels
  const uint8_t* sh = t->shading;
  for (int y = 0; y < size; ++y) {
    // For example, tile_z 10, tiles 4, size 256 and y 128 give 5120 + 1024 = 6144, so row 24 with
    // fraction 0.
    int pz = 2 * region->tile_z * 256 + static_cast<int>(span * y / size);
    if (pz > limit) pz = limit;
    if (pz < 0) pz = 0;
    int rz = pz >> 8, fz = pz & 255;
    const uint8_t* row0 = sh + static_cast<size_t>(rz) * dim * 3;
    const uint8_t* row1 = row0 + static_cast<size_t>(dim) * 3;
    uint8_t* out = rgb + static_cast<size_t>(y) * size * 3;
    for (int x = 0; x < size; ++x, out += 3) {
      int px = 2 * region->tile_x * 256 + static_cast<int>(span * x / size);
      if (px > limit) px = limit;
      if (px < 0) px = 0;
      int cx = px >> 8, fx = px & 255;
      // The four weights sum to 65536.
      uint32_t w00 = static_cast<uint32_t>((256 - fx) * (256 - fz)), w10 = static_cast<uint32_t>(fx * (256 - fz));
      uint32_t w01 = static_cast<uint32_t>((256 - fx) * fz), w11 = static_cast<uint32_t>(fx * fz);
      const uint8_t* a = row0 + cx * 3;
      const uint8_t* b = row1 + cx * 3;
      if (simd) {
        u32x4 s00 = {a[0], a[1], a[2], 0}, s10 = {a[3], a[4], a[5], 0};
        u32x4 s01 = {b[0], b[1], b[2], 0}, s11 = {b[3], b[4], b[5], 0};
        u32x4 sum = s00 * w00 + s10 * w10 + s01 * w01 + s11 * w11;
        u32x4 pix = {out[0], out[1], out[2], 0};
        // >> 23 divides by 65536 × 128, so shading 128 leaves the pixel unchanged and 255 nearly
        // doubles it before the clamp. 255 × 255 × 65536 still fits in 32 bits.
        u32x4 r = (pix * sum) >> 23;
        for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(r[k] > 255 ? 255 : r[k]);
      } else {
        // Gives the same result as the vector branch, one channel at a time.
        for (int k = 0; k < 3; ++k) {
          uint32_t sum = w00 * a[k] + w10 * a[3 + k] + w01 * b[k] + w11 * b[3 + k];
          uint32_t r = (static_cast<uint32_t>(out[k]) * sum) >> 23;
          out[k] = static_cast<uint8_t>(r > 255 ? 255 : r);
        }
      }
    }
  }
}

void ground_compose_software(Terrain* t, const GroundRegion* region, uint8_t* rgb, int size) {
  // Order: clear, tiles, decals in ascending index (later ones blend over earlier ones), then
  // shading over both.
  memset(rgb, 0, static_cast<size_t>(size) * size * 3);
  compose_tiles(t, region, rgb, size);
  Array<int> list{};
  ground_region_decals(t, region, &list);
  for (int k = 0; k < list.count; ++k) compose_decal(t, region, t->decals.items[list.items[k]], rgb, size);
  // Each decal drawn counts as one composition, added to the tiles already counted.
  if (t->ground) terrain_render(t)->ground.compositions += list.count;
  array_free(&list);
  bool simd = t->ground ? terrain_render(t)->ground.simd : false;
  if (t->shading) ground_shade(t, region, rgb, size, simd);
}

int ground_halve(const uint8_t* src, int size, uint8_t* dst) {
  // A 2 × 2 box average that truncates the result, e.g. 10, 11, 12 and 13 give 11. An odd size
  // drops its last row and column, and size 1 copies one pixel. Returns the new size.
  int half = size > 1 ? size / 2 : 1;
  if (size <= 1) {
    memcpy(dst, src, 3);
    return 1;
  }
  for (int y = 0; y < half; ++y) {
    const uint8_t* r0 = src + static_cast<size_t>(2 * y) * size * 3;
    const uint8_t* r1 = r0 + static_cast<size_t>(size) * 3;
    uint8_t* out = dst + static_cast<size_t>(y) * half * 3;
    for (int x = 0; x < half; ++x)
      for (int k = 0; k < 3; ++k)
        out[3 * x + k] = static_cast<uint8_t>((r0[6 * x + k] + r0[6 * x + 3 + k] + r1[6 * x + k] + r1[6 * x + 3 + k]) >> 2);
  }
  return half;
}
