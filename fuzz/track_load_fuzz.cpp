// Fuzz target for loading a whole track folder: every file of it is optional and may come
// plain, compressed or scrambled, so the loader's order, its required-file failures and each
// reader it calls (height field, heights image, shading, shadows, surfaces, tile map, decals,
// gates, flaggers, billboards, statues with shapes and models, map, cameras) run together; a
// track that loads is queried over and beyond its extent and freed.
// Input: one byte of flags (bit 0: with graphics, so textures and models load; bits 1-2: the
// ground texture method; bit 3: shader terrain; bit 4: shader programs), then a bundle (see
// fuzz_support.h) of the files named in `files` below, in the track folder "t".
// Seeds (rule "track_load" in seeds.cpp): the default track brought down to the smallest
// terrain size (heights inline or as an image, baked shading at either intensity, shadows,
// surfaces as tileinfo or texturelist, its objects, a flaggers file made from its gates) with
// its shapes, models and small textures, and the generated test tracks.
// Test command runs: 1000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/model.h"
#include "resources/texture.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_assets.h"

namespace {

const char* const files[] = {
    "t/lighting",        "t/terrain.hf",       "t/terrain.png",      "t/shadingx2.ppm",  "t/shading.ppm",
    "t/shadows.pgm",     "t/tileinfo",         "t/texturelist",      "t/tilemap",        "t/decals",
    "t/timing_gates",    "t/flaggers",         "t/billboards",       "t/statues",        "t/map.png",
    "t/cameras",         "t/desc",             "t/terrain.hf.gz",    "t/shadingx2.ppm.gz", "t/shading.ppm.gz",
    "t/shadows.pgm.gz",  "t/tilemap.gz",       "t/statues.scram",    "t/tileinfo.gz.scram", "t/marker.shp",
    "t/startgate.shp",   "t/tree.shp",         "t/banner.shp",       "t/marker.vm",      "t/startgate.vm",
    "t/marker.png",      "t/gate.png",         "t/flag.png",         "t/roost.png",      "t/tree.png",
    "t/decal.png",
};
constexpr int file_count = sizeof files / sizeof files[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& root = fuzz_data_roots();
  fuzz_unbundle_files(data + 1, size - 1, files, file_count, root);
  const int flags = data[0];
  track_settings = TrackSettings{};
  track_settings.graphics = flags & 1;
  track_settings.ground_method = 1 + (flags >> 1 & 3) % 3;
  track_settings.ground_texture_level = 1;
  track_settings.shader_terrain = flags & 8;
  track_settings.shaders_active = flags & 16;
  track_settings.detail_threshold = 0.02f;
  if (track_load("t")) {
    const Terrain* t = &track_terrain;
    const float e = t->extent;
    for (float x = -e / 4; x <= e * 1.25f; x += e / 7 + 0.37f)
      for (float z = -e / 4; z <= e * 1.25f; z += e / 5 + 0.61f) {
        terrain_height(t, x, z);
        terrain_face_normal(t, x, z);
        terrain_tile_at(t, x, z);
      }
    terrain_vertex_normal(t, 0, 0);
    terrain_vertex_normal(t, t->dim - 1, t->dim - 1);
    for (int k = 0; k < 600; k += 13) timing_checkpoint_entry(k);
  }
  track_free();
  texture_reset_for_tests();
  model_reset_for_tests();
  return 0;
}
