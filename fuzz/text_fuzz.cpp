// Fuzz target for the text walk and the glyph cutter. The first byte picks the part:
//   even: the rest is a text walked with the second byte as flags, laid out and measured;
//   odd:  bytes 1 and 2 give a width and height of 1..16, then that many RGBA texels (zeros when
//         short) are cut by the marker rule with the rest as the character list, and the cut
//         font draws the same characters into a small image as the number plates do.
// Build from the repository root (scripts/fuzz.sh runs it for a fixed count):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
//     fuzz/text_fuzz.cpp src/ui/text_layout.cpp src/ui/font.cpp src/resources/image.cpp \
//     src/resources/texture.cpp $S -lz -lpng -lnettle -o text_fuzz
//   with S as in model_fuzz.cpp.
#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/font.h"
#include "ui/text.h"

namespace {

void count(void* ctx, const TextQuad* quads, int n) {
  auto* total = static_cast<float*>(ctx);
  for (int i = 0; i < n; ++i) *total += quads[i].x1 - quads[i].x0 + quads[i].rgba[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] % 2 == 0) {
    std::vector<char> text(data + 2, data + size);
    text.push_back(0);
    static Font font = [] {
      Font f{};
      font_clear(&f);
      for (int c = 0; c < 256; c += 3) {
        f.box[c][2] = 0.5f;
        f.advance[c] = 0.25f + float(c % 7) / 8;
      }
      return f;
    }();
    const float rgba[4] = {0.3f, 0.6f, 0.9f, 1};
    float total = 0;
    const float end = text_layout(&font, text.data(), data[1], rgba, count, &total);
    const float width = text_layout(&font, text.data(), data[1], rgba, nullptr, nullptr);
    if (end != width) __builtin_trap();  // drawing and measuring share one walk
    text_width(text.data());
    return 0;
  }
  if (size < 3) return 0;
  const int w = 1 + data[1] % 16, h = 1 + data[2] % 16;
  std::vector<uint8_t> px(size_t(w) * h * 4, 0);
  size_t used = 3;
  const size_t take = size - used < px.size() ? size - used : px.size();
  memcpy(px.data(), data + used, take);
  used += take;
  std::vector<char> chars(data + used, data + size);
  chars.push_back(0);
  Font f{};
  font_cut(&f, px.data(), w, h, chars.data());
  for (int c = 0; c < 256; ++c) {
    const int* b = f.pixel_box[c];
    if (b[0] < 0 || b[1] < 0 || b[2] > w || b[3] > h || b[0] > b[2] || b[1] > b[3]) __builtin_trap();
  }
  // The cut font as the plate digits: the copy clips on every side.
  f.pixels = px.data();
  f.width = w;
  f.height = h;
  numbers_font = f;
  uint8_t image[6 * 5 * 4] = {};
  text_to_image(image, 6, 5, 1, 1, 1, 0.5f, chars.data());
  numbers_font.pixels = nullptr;
  return 0;
}
