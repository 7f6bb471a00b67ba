// Fuzz target for the track file readers one at a time: surface types (tileinfo and
// texturelist), timing gates, statues with billboards, lighting, cameras, flaggers, collision
// shapes, decals, and a terrain from its height field header with the shading and tile map it
// asks for.
// Input: one byte picking the reader (modulo 10, in the order above), then the file.
// Seeds (rule "track" in seeds.cpp): every file of the default track and of the generated test
// tracks with the reader that reads it, the shapes, a flaggers file and a texturelist made from
// the default track's gates and surfaces, and its height field at the smallest size.
// Test command runs: 8000
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resources/image.h"
#include "resources/shape.h"
#include "resources/stream.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"

namespace {

std::string folder;

void put(const std::string& name, const uint8_t* data, size_t size) { fuzz_write_file(folder + name, data, size); }

// A height field header of a small terrain gets a flat shading and a tile map of its size (and
// a one-sample heights image, for a header without heights), so that its load goes on past
// them.
void put_companions(const uint8_t* data, size_t size) {
  static const bool heights = [] {
    const uint16_t sample = 20000;
    return png_write_grey16((folder + "terrain.png").c_str(), &sample, 1, 1);
  }();
  (void)heights;
  remove((folder + "shadingx2.ppm").c_str());
  remove((folder + "tilemap").c_str());
  std::string text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
  int n = -1;
  if (sscanf(text.c_str(), "%d", &n) != 1 || n < 0 || n > 8) return;
  const int dim = (2 << n) + 1;
  std::string shading = "P6\n" + std::to_string(dim) + " " + std::to_string(dim) + "\n255\n";
  shading.append(static_cast<size_t>(dim) * dim * 3, '\x40');
  put("shadingx2.ppm", reinterpret_cast<const uint8_t*>(shading.data()), shading.size());
  std::vector<uint8_t> tiles(static_cast<size_t>(1) << (2 * n), 0);
  put("tilemap", tiles.data(), tiles.size());
}

// A small terrain for the object readers to stand on.
void ensure_terrain() {
  if (track_terrain.heights) return;
  Terrain& t = track_terrain;
  t.size_log2 = 7;
  t.dim = 257;
  t.spacing = 2.0f;
  t.tile_size = 4.0f;
  t.extent = 512.0f;
  t.heights = static_cast<float*>(calloc(257 * 257, sizeof(float)));
  t.tile_map = static_cast<uint8_t*>(calloc(128 * 128, 1));
  t.tile_types = static_cast<TileType*>(calloc(max_tile_types, sizeof(TileType)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (folder.empty()) folder = fuzz_scratch() + "track/";
  if (size < 1) return 0;
  int kind = data[0] % 10;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  std::string path = folder + "f";
  put("f", body, n);
  switch (kind) {
    case 0:
    case 1: {
      Terrain t{};
      t.render_method = 2;
      t.tile_types = static_cast<TileType*>(calloc(max_tile_types, sizeof(TileType)));
      Stream* s = stream_open(path.c_str(), "rb");
      if (s) {
        if (kind == 0) tile_types_read_tileinfo(&t, s);
        else tile_types_read_texturelist(&t, s);
        stream_close(s);
      }
      for (int k = 0; k < t.tile_type_count; ++k) {
        friction_at(&t.tile_types[k], 30.0f);
        float a, b;
        roll_resist_at(&t.tile_types[k], 5.0f, &a, &b);
      }
      free(t.tile_types);
      break;
    }
    case 2:
      ensure_terrain();
      track_objects_init();
      timing_gates_load(path.c_str());
      for (int i = 0; i < 600; i += 7) timing_checkpoint_entry(i);
      timing_gates_free();
      track_objects_free();
      break;
    case 3:
      ensure_terrain();
      track_objects_init();
      statues_read(path.c_str());
      billboards_read(path.c_str());
      statue_bins_rebuild();
      track_objects_free();
      break;
    case 4:
      lighting_read(path.c_str());
      break;
    case 5:
      ensure_terrain();
      track_objects_init();
      cameras_read(path.c_str());
      track_objects_free();
      break;
    case 6:
      ensure_terrain();
      track_objects_init();
      flaggers_read(path.c_str());
      track_objects_free();
      break;
    case 7: {
      std::string text(reinterpret_cast<const char*>(body), n);
      shape_free(shape_parse(text.c_str(), "fuzz"));
      break;
    }
    case 8: {
      ensure_terrain();
      decals_read(&track_terrain, path.c_str());
      array_free(&track_terrain.decals);
      for (Array<int>& bin : track_terrain.decal_bins) array_free(&bin);
      break;
    }
    case 9: {
      // A whole terrain from a fuzzed terrain.hf, with the smallest companions it needs.
      put("terrain.hf", body, n);
      put_companions(body, n);
      static const char tileinfo[] = "addtile\n";
      put("tileinfo", reinterpret_cast<const uint8_t*>(tileinfo), sizeof tileinfo - 1);
      Terrain t{};
      terrain_load(&t, folder.substr(0, folder.size() - 1).c_str(), 1);
      terrain_free(&t);
      break;
    }
  }
  return 0;
}
