// The renderer's state of the loaded terrain: the level-of-detail metric rebuild and node
// selection, the fans that cover the ground, and the ground texture cache. Everything in this
// header except terrain_draw and the GL half of the cache runs without a GL context.
#pragma once
#include <cstdint>

#include "resources/texture.h"
#include "track/terrain.h"

constexpr int ground_levels = 6;         // window levels 0..5; level 6 is the block textures
constexpr int ground_window_cells = 16;  // 4 x 4 per level, row (z) major
constexpr int metric_budget_unlimited = 2147483647;
constexpr int camera_cell_none = -1000000;

// One level's 4 x 4 window of textures; the handles scroll with the window.
struct GroundLevel {
  TextureId colour[ground_window_cells];
  TextureId normal[ground_window_cells];
  TextureId specular[ground_window_cells];
  uint8_t ready[ground_window_cells];
  int stamp[ground_window_cells];  // 0 clean, else the frame stamp of the first marking
};

struct GroundCache {
  int method;      // 1 software, 2 copy from the back buffer, 3 framebuffer object
  int size;        // S: texels per side
  int reduction;   // r: window levels below it are never used
  bool shaders;    // normal and specular textures too
  bool mipmaps;
  bool simd;       // the vector shading routine of the software composer
  GroundLevel levels[ground_levels];
  int origin[ground_levels][2];  // window origins of the stored camera cell
  int block_side;                // 2^(n-6)
  TextureId* block_colour;
  TextureId* block_normal;
  TextureId* block_specular;
  int* block_state;              // -1 never composed, 0 clean, else the first marking's stamp
  // Low-detail textures of the shading (methods 2 and 3).
  int low_count;                 // N: N x N textures
  TextureId* low;
  int* low_width;                // per column (the row sizes are the same)
  uint8_t* low_dirty;
  int low_cursor;
  uint8_t* scratch;              // 1024 x 1024 RGB and its mip chain
  int compositions;              // tiles and decals composed this frame
  bool decal_subdivide;          // large decals drawn in pieces (a driver's fault)
  int64_t texture_bytes;         // ground texture memory
};

// Rebuild cursor of the level-of-detail metric.
struct LodCursor {
  int version;      // finished version, or its negation while a rebuild is under way
  int depth, column, row;
  int triangle;     // 0 or 1
  int scan_row;
  float error;
  int budget;
};

struct TerrainLodState {
  LodCursor cursor;
  float camera[3];  // written by the world pass each frame
  float view[3];    // view direction (the negated back axis)
  int octant;       // bit 0 view x >= 0, bit 1 view y >= 0, bit 2 view z >= 0
  int frame_stamp;  // never 0 or negative once the first frame was drawn
  int rim_vertices; // statistic of the last draw
  TextureId bound_colour;  // bind cache
  int bound_level;
};

struct TerrainRender {
  TerrainLodState lod;
  GroundCache ground;
};

// The renderer's record of a terrain, made on first use and kept in t->ground.
TerrainRender* terrain_render(Terrain* t);
// Frees the record and its arrays (the GL textures must be gone already).
void terrain_render_free(Terrain* t);

// ---- Level of detail (no GL) ----

inline int lod_node_index(int depth, int a, int b) {
  return static_cast<int>(((int64_t{1} << (2 * depth)) - 1) / 3) + (b << depth) + a;
}
inline bool lod_node_active(const Terrain* t, int index) { return (t->lod_nodes[index >> 3] >> (index & 7)) & 1; }
// Window origin of level L for a camera cell, along one axis.
int lod_window_origin(int camera_cell, int level, int size_log2);
// The error of a node: the largest gap between its samples and the two triangles its parent's
// fan draws over it.
float lod_node_error(const Terrain* t, int depth, int column, int row);
// Advances the metric rebuild by budget units; 1 when the metric is complete for the current
// change counter.
int lod_metric_rebuild(Terrain* t, int budget);
// The camera copy and its cell; non-finite or huge coordinates are clamped first.
void terrain_set_camera(Terrain* t, const float position[3], const float view[3]);
// Camera cell (column, row) of the stored camera copy.
void terrain_camera_cell(const Terrain* t, int* column, int* row);
// Node selection of one frame from the stored camera cell.
void lod_select_nodes(Terrain* t);

// One vertex of a fan: sample position, ground texture coordinate and sample indices.
struct FanVertex {
  float x, y, z;
  float s, t;
  int column, row;
};
constexpr int fan_max_vertices = 10;

// What walking the mesh produces: a level per drawn node, then its fan pieces.
struct MeshSink {
  void* context;
  int (*level_for)(void* context, Terrain* t, int depth, int a, int b);
  void (*fan)(void* context, Terrain* t, int depth, int a, int b, int level, const FanVertex* v, int count);
};
// Visits the selected nodes front to back with culling and emits their fans; counts rim
// vertices into the state. Needs lod_select_nodes first.
void lod_walk(Terrain* t, const MeshSink* sink);

// ---- Ground texture cache (no GL) ----

struct GroundRegion {
  int tile_x, tile_z;  // first tile
  int tiles;           // m per side
};

// Sets up the records for a terrain: method, size, reduction and the flags; no textures.
void ground_cache_init(Terrain* t, int method, int size, int reduction, bool shaders, bool mipmaps);
// The level a drawn node binds: the finest ready window level, or 6 for its block.
int ground_level_for(Terrain* t, int depth, int a, int b);
// The texture of that level for a node (colour; normal and specular may be 0).
void ground_textures_for(Terrain* t, int depth, int a, int b, int level, TextureId* colour, TextureId* normal,
                         TextureId* specular);

// What the per-frame update composes. The GL half fills compose; tests capture the calls.
struct GroundComposer {
  void* context;
  // level 0..5 with the window cell, or 6 with the block index.
  void (*compose)(void* context, Terrain* t, int level, int cell, const GroundRegion* region);
};
// The update of one frame: blocks never composed, window scrolling, one new or stale texture.
void ground_update(Terrain* t, const GroundComposer* composer);
// Region of a window cell or a block.
GroundRegion ground_cell_region(const Terrain* t, int level, int cell);
GroundRegion ground_block_region(const Terrain* t, int block);

// Marking over an inclusive rectangle of samples.
void terrain_mark_dirty(Terrain* t, int column0, int row0, int column1, int row1);
void decal_mark_dirty(Terrain* t, int decal);
void decal_bins_insert(Terrain* t, int decal);
void decal_bins_remove(Terrain* t, int decal);
void decal_bins_shift(Terrain* t, int first, int delta);
// The decals over a region of ground, in list order without repeats (every bin under it).
void ground_region_decals(const Terrain* t, const GroundRegion* region, Array<int>* out);
// Marks the blocks and window cells composed from low-detail texture (i, j) (its refresh).
void ground_mark_low_detail(Terrain* t, int i, int j);
// Low-detail texture and its texture coordinates for a region: u0, u1, v0, v1.
void ground_low_detail_range(const Terrain* t, const GroundRegion* region, int* texture, float range[4]);
// The next dirty low-detail texture by the round-robin cursor, its bit cleared; -1 when the
// steps ran out first. Each cursor step uses one of *steps.
int ground_low_detail_next(Terrain* t, int* steps);
// Width of the low-detail textures of a column (rows alike) and the range of samples they show.
int ground_low_detail_width(int dim, int index);

// ---- Software composition (method 1, no GL) ----

// Composes a region into an S x S RGB image (rows from the region's low z). Adds the tiles and
// decals to the composition count.
void ground_compose_software(Terrain* t, const GroundRegion* region, uint8_t* rgb, int size);
// The shading step on its own, plain or with the vector routine; the same bytes either way.
void ground_shade(const Terrain* t, const GroundRegion* region, uint8_t* rgb, int size, bool simd);
// Next mip level of an RGB image by 2 x 2 averages (truncated); returns the new size.
int ground_halve(const uint8_t* src, int size, uint8_t* dst);

// ---- GL (render/terrain_gl.cpp) ----

// Creates the window, block and low-detail textures with their placeholders.
void ground_textures_create(Terrain* t);
void ground_textures_free(Terrain* t);
// Once per frame after the camera copy is stored and before the frame is cleared.
void terrain_textures_update(Terrain* t);
void terrain_draw(Terrain* t);
// Redraws up to count dirty low-detail textures (methods 2 and 3).
void low_detail_refresh(Terrain* t, int count);
// The composition and rim-vertex counts of the last frame (render statistics).
int ground_composition_count(const Terrain* t);
int terrain_rim_vertex_count(const Terrain* t);

// Settings of the renderer's terrain work, set by the front end.
struct TerrainRenderSettings {
  bool vertex_arrays;   // false with "--novertexarrays"
  int reduction;        // ground texture reduction r
  bool mipmaps;         // "Enable Ground Mipmaps"
  bool simd;            // the processor's vector unit, unless "--nommx"
  int window_width, window_height;  // the drawable (method 2 draws into it)
  int debug_level;
};
extern TerrainRenderSettings terrain_render_settings;
// Fills track_graphics with the renderer's hooks (call once the GL context exists).
void terrain_render_install();
