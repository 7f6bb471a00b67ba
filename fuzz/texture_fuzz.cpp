// Fuzz target for loading a texture by name: the first-word dispatch to the predicted, PPM and
// PNG readers, animations with their frame table and images, links, the reduction to a power of
// two and the cache's animation updates.
// Input: the texture file.
// Seeds (rule "texture" in seeds.cpp): data PNGs and PPMs, predicted images, an animation and a
// link made from them.
// Test command runs: 12000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    fuzz_data_roots();  // links and animations name data files: none of the machine's
    return fuzz_scratch() + "in.texture";
  }();
  if (!fuzz_write_file(path, data, size)) return 0;
  const TextureId id = texture_load(path.c_str());
  texture_anim_restart(id, 0);
  for (int tick = 0; tick < 64; tick += 7) texture_anim_update(tick);
  texture_anim_pause(id);
  texture_anim_update(100);
  texture_anim_restart(id, 90);
  texture_anim_update(95);
  texture_reset_for_tests();
  return 0;
}
