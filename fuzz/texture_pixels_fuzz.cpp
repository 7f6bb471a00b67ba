// Fuzz target for the pixel loader: the first-word dispatch to the predicted, PPM and PNG
// readers, the reduction of the top levels, the rescaling to powers of two and the conversion
// to four channels; every level of the returned chain is read to its last texel.
// Input: one byte of flags (bit 0: the "!" prefix, bits 1-4: the model texture reduction), then
// the image file.
// Seeds (rule "texture_pixels" in seeds.cpp): small PNGs of the default data set and the digits
// font, with several flags; binary and text PPMs and predicted images made from a data image.
// Test command runs: 20000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/texture.h"

// Visible outside, so the reads of every level stay in the program.
unsigned pixel_checksum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    fuzz_data_roots();
    return fuzz_scratch() + "in.pixels";
  }();
  if (size < 1) return 0;
  if (!fuzz_write_file(path, data + 1, size - 1)) return 0;
  model_texture_reduction = (data[0] >> 1) % 11;
  const std::string name = (data[0] & 1 ? "!" : "") + path;
  const uint8_t* pixels = nullptr;
  int w = 0, h = 0;
  if (texture_pixels_load(name.c_str(), &pixels, &w, &h)) {
    if (!pixels || w < 1 || h < 1 || (w & (w - 1)) || (h & (h - 1))) __builtin_trap();
    unsigned sum = 0;
    size_t at = 0;
    for (int lw = w, lh = h;; lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1) {
      at += static_cast<size_t>(lw) * lh * 4;
      sum += pixels[at - 1];
      if (lw == 1 && lh == 1) break;
    }
    pixel_checksum += sum;
  }
  texture_reset_for_tests();
  model_texture_reduction = 0;
  return 0;
}
