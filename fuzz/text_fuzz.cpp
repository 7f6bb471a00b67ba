// Fuzz target for the text walk, the glyph cutter and font loading. The first byte (modulo 3)
// picks the part:
//   0: the rest is a text walked with the second byte as flags, laid out and measured;
//   1: bytes 1 and 2 give a width and height of 1..16, then that many RGBA texels (zeros when
//      short) are cut by the marker rule with the rest as the character list, and the cut font
//      draws the same characters into a small image as the number plates do;
//   2: byte 1 is the length of a character list that follows; the rest is a font image (PNG or
//      predicted) loaded and cut with it, which then lays out and draws the list.
// Seeds (rule "text" in seeds.cpp): lines the built game wrote to its log and the data set's
// texts, with colour sequences and tabs put in; corners of the generated fonts as texels; the
// three font images with their character lists.
// Test command runs: 60000
#include <cstdint>
#include <string>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "ui/font.h"
#include "ui/text.h"

namespace {

void count(void* ctx, const TextQuad* quads, int n) {
  auto* total = static_cast<float*>(ctx);
  for (int i = 0; i < n; ++i) *total += quads[i].x1 - quads[i].x0 + quads[i].rgba[0];
}

// The cut font as the plate digits: the copy clips on every side.
void draw_as_plate(const Font& f, const char* text) {
  numbers_font = f;
  uint8_t image[6 * 5 * 4] = {};
  text_to_image(image, 6, 5, 1, 1, 1, 0.5f, text);
  numbers_font.pixels = nullptr;
}

int load_font(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "font.png";
  const size_t n = data[0] < size - 1 ? data[0] : size - 1;
  std::string chars(reinterpret_cast<const char*>(data + 1), n);
  chars = chars.c_str();  // the list ends at a zero byte
  if (!fuzz_write_file(path, data + 1 + n, size - 1 - n)) return 0;
  Font f{};
  if (font_load(&f, path.c_str(), chars.c_str())) {
    const float rgba[4] = {1, 1, 1, 1};
    float total = 0;
    text_layout(&f, chars.c_str(), 16, rgba, count, &total);
    draw_as_plate(f, chars.c_str());
  }
  font_free(&f);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int part = data[0] % 3;
  if (part == 2) return load_font(data + 1, size - 1);
  if (part == 0) {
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
  f.pixels = px.data();
  f.width = w;
  f.height = h;
  draw_as_plate(f, chars.data());
  return 0;
}
