// Font images: the marker rule that cuts glyphs out of them, loading and the three fonts.
#include "ui/font.h"

#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/memory.h"
#include "resources/image.h"

namespace {

// Before loading (and in headless runs) every character has the default advance.
Font cleared_font() {
  Font f{};
  font_clear(&f);
  return f;
}

}  // namespace

Font text_font = cleared_font();
Font numbers_font = cleared_font();
Font numbers_condensed_font = cleared_font();

namespace {

bool is_marker(const uint8_t* rgba, int width, int x, int y, const uint8_t marker[4]) {
  return memcmp(rgba + (static_cast<size_t>(y) * width + x) * 4, marker, 4) == 0;
}

// The first x >= from on line y holding a marker, or the width.
int next_marker_x(const uint8_t* rgba, int width, int y, int from, const uint8_t marker[4]) {
  for (int x = from; x < width; ++x)
    if (is_marker(rgba, width, x, y, marker)) return x;
  return width;
}

// The first y >= from in column 0 holding a marker, or the height.
int next_marker_y(const uint8_t* rgba, int width, int height, int from, const uint8_t marker[4]) {
  for (int y = from; y < height; ++y)
    if (is_marker(rgba, width, 0, y, marker)) return y;
  return height;
}

}  // namespace

void font_clear(Font* f) {
  memset(f->box, 0, sizeof f->box);
  memset(f->pixel_box, 0, sizeof f->pixel_box);
  for (float& a : f->advance) a = 2.0f / 3.0f;
}

void font_cut(Font* f, uint8_t* rgba, int width, int height, const char* characters) {
  font_clear(f);
  if (!rgba || width < 1 || height < 1) return;
  uint8_t marker[4];
  memcpy(marker, rgba, 4);
  int y0 = 0;
  int y1 = next_marker_y(rgba, width, height, 1, marker);
  int x0 = 0;
  int x1 = next_marker_x(rgba, width, 0, 1, marker);
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(characters); c && *c; ++c) {
    // The stretch after a row's last marker is never a glyph: the next character starts a row.
    if (x1 == width) {
      y0 = y1 == height ? 0 : y1;
      x0 = 0;
      x1 = next_marker_x(rgba, width, y0, 1, marker);
      y1 = next_marker_y(rgba, width, height, y0 + 1, marker);
    }
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    f->box[*c][0] = static_cast<float>(x0) / w;
    f->box[*c][1] = static_cast<float>(y0) / h;
    f->box[*c][2] = static_cast<float>(x1) / w;
    f->box[*c][3] = static_cast<float>(y1) / h;
    f->pixel_box[*c][0] = x0;
    f->pixel_box[*c][1] = y0;
    f->pixel_box[*c][2] = x1;
    f->pixel_box[*c][3] = y1;
    f->advance[*c] = static_cast<float>(x1 - x0) / static_cast<float>(y1 - y0);
    x0 = x1;
    x1 = next_marker_x(rgba, width, y0, x0 + 1, marker);
  }
  f->advance[' '] = f->advance['-'];
  // The top-left texel goes last: it is what every other texel is compared with.
  static const uint8_t clear[4] = {255, 255, 255, 0};
  for (size_t i = static_cast<size_t>(width) * height; i-- > 0;)
    if (memcmp(rgba + i * 4, marker, 4) == 0) memcpy(rgba + i * 4, clear, 4);
}

bool font_load(Font* f, const char* name, const char* characters) {
  font_clear(f);
  f->texture = 0;
  f->pixels = nullptr;
  f->width = f->height = 0;
  Image img{};
  if (!image_read_rgba(name, &img) || img.channels != 4 || img.width < 1 || img.height < 1) {
    if (img.pixels) image_free(&img);
    console_printf("Can't open font '%.512s'", name);
    return false;
  }
  // A PNG gives level 0 only; the chain is rebuilt once the markers are gone either way.
  const int w = img.width, h = img.height;
  uint8_t* chain = static_cast<uint8_t*>(xmalloc(mip_chain_bytes(w, h, 4)));
  memcpy(chain, img.pixels, static_cast<size_t>(w) * h * 4);
  image_free(&img);
  font_cut(f, chain, w, h, characters);
  mip_chain_build(chain, w, h, 4, false);
  f->pixels = chain;
  f->width = w;
  f->height = h;
  return true;
}

void font_free(Font* f) {
  free(f->pixels);
  f->pixels = nullptr;
  if (f->texture) texture_delete(f->texture);
  f->texture = 0;
  font_clear(f);
}

void fonts_load() {
  static char printable[95];
  for (int c = '!'; c <= '~'; ++c) printable[c - '!'] = static_cast<char>(c);
  if (font_load(&text_font, "@font.png", printable)) {
    text_font.texture = texture_upload(text_font.pixels, text_font.width, text_font.height, 4, 0);
    free(text_font.pixels);
    text_font.pixels = nullptr;
  }
  font_load(&numbers_font, "@numbers.png", "0123456789");
  font_load(&numbers_condensed_font, "@numbers-condensed.png", "0123456789");
}

void fonts_free() {
  font_free(&text_font);
  font_free(&numbers_font);
  font_free(&numbers_condensed_font);
}
