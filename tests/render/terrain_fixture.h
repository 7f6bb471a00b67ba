// An in-memory terrain for the renderer's processor-side tests: hilly heights, a tile map and
// shading, with the level-of-detail arrays and the renderer record made as the loader does.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/terrain_render.h"
#include "track/terrain.h"

// Builds a square height grid of dim = 2^(n+1) + 1 samples per side, filled with smooth hills, a
// raised ridge at column 100 and small hashed bumps when hilly is set, otherwise left at zero. It
// then allocates zeroed level-of-detail bitmaps and metrics, a patterned shading buffer and an
// all-zero tile map, and calls terrain_render on the finished record. The destructor calls
// terrain_render_free before freeing the arrays the record was built from. Copying is deleted
// because the struct frees every buffer through raw pointers.
struct TestTerrain {
  Terrain t{};
  explicit TestTerrain(int n = 7, float spacing = 2.0f, bool hilly = true) {
    t.size_log2 = n;
    // With the default n = 7 this gives 257 samples, 256 cells per side and, at spacing 2, an
    // extent of 512.
    t.dim = (1 << (n + 1)) + 1;
    t.spacing = spacing;
    t.tile_size = 2.0f * spacing;
    t.extent = spacing * static_cast<float>(t.dim - 1);
    t.detail_threshold = 0.02f;
    t.change_counter = 1;
    t.last_camera_cell[0] = t.last_camera_cell[1] = camera_cell_none;
    size_t count = static_cast<size_t>(t.dim) * t.dim;
    t.heights = static_cast<float*>(calloc(count, sizeof(float)));
    t.min_height = 0.0f;
    t.max_height = 0.0f;
    if (hilly) {
      for (int r = 0; r < t.dim; ++r) {
        for (int c = 0; c < t.dim; ++c) {
          float x = static_cast<float>(c), z = static_cast<float>(r);
          // Smooth hills with a sharp ridge and a few integer-hashed bumps.
          float h = 6.0f * std::sin(x * 0.05f) * std::cos(z * 0.041f) + 3.0f * std::sin(x * 0.013f + z * 0.02f);
          if (c == 100) h += 4.0f;
          uint32_t k = static_cast<uint32_t>(r * 7919 + c * 104729);
          k = (k ^ (k >> 13)) * 1274126177u;
          h += static_cast<float>(k & 255) / 512.0f;
          t.heights[static_cast<size_t>(r) * t.dim + c] = h;
          // The bounds start at 0, so the range always contains zero, even on a flat grid.
          if (h < t.min_height) t.min_height = h;
          if (h > t.max_height) t.max_height = h;
        }
      }
    }
    // Node count of a full quadtree of depth n, (4^(n+1) - 1) / 3 by integer division; for n = 7,
    // 65536 / 3 = 21845.
    size_t nodes = (static_cast<size_t>(4) << (2 * n)) / 3;
    // One bit per node, rounded up to whole bytes.
    t.lod_nodes = static_cast<uint8_t*>(calloc((nodes + 7) / 8, 1));
    t.lod_metric[0] = static_cast<float*>(calloc(nodes, sizeof(float)));
    t.lod_metric[1] = static_cast<float*>(calloc(nodes, sizeof(float)));
    t.shading = static_cast<uint8_t*>(malloc(count * 3));
    for (size_t k = 0; k < count * 3; ++k) t.shading[k] = static_cast<uint8_t>(96 + (k * 37 % 64));
    // Tiles are two cells wide, so 2^n per side; for n = 7, 16384 tiles.
    size_t tiles = static_cast<size_t>(1) << (2 * n);
    t.tile_map = static_cast<uint8_t*>(calloc(tiles, 1));
    terrain_render(&t);
  }
  ~TestTerrain() {
    terrain_render_free(&t);
    free(t.heights);
    free(t.lod_nodes);
    free(t.lod_metric[0]);
    free(t.lod_metric[1]);
    free(t.shading);
    free(t.tile_map);
    array_free(&t.decals);
    for (Array<int>& bin : t.decal_bins) array_free(&bin);
  }
  TestTerrain(const TestTerrain&) = delete;
  TestTerrain& operator=(const TestTerrain&) = delete;
};
