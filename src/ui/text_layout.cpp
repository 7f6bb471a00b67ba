// The text walk (escapes, tabs, lines) shared by drawing and measuring, and the software glyph
// copy that draws rider numbers into images.
#include <cmath>
#include <cstring>

#include "ui/font.h"
#include "ui/text.h"

namespace {

// Bits 0 to 3 of the flags pick a row, and bit 3 is text_bold. So bold selects the bright half:
// bold red is 1 | 8 = 9, giving {1, 0, 0}.
constexpr float palette[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0},    {0, 0.75f, 0}, {0.75f, 0.75f, 0}, {0, 0, 0.75f}, {0.75f, 0, 0.75f},
    {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f}, {0, 0, 0}, {1, 0, 0},        {0, 1, 0},     {1, 1, 0},
    {0, 0, 1},       {1, 0, 1},        {0, 1, 1},     {1, 1, 1},
};

void flags_colour(int flags, const float rgba[4], float out[4]) {
  // In default-colour mode, bold brightens the caller's colour by 0.25, capped at 1. For example,
  // 0.9 becomes 1.0.
  if (flags & text_default_colour) {
    for (int k = 0; k < 3; ++k) out[k] = (flags & text_bold) ? std::fmin(rgba[k] + 0.25f, 1.0f) : rgba[k];
  } else {
    for (int k = 0; k < 3; ++k) out[k] = palette[flags & 15][k];
  }
  // Alpha always comes from the caller.
  out[3] = rgba[3];
}

bool is_final_byte(unsigned char c) { return c >= '@' && c <= '~'; }

// p points at the escape byte. Returns the first byte after the sequence; a sequence cut by the
// end of the text ends there with no effect.
const unsigned char* walk_escape(const unsigned char* p, int* flags) {
  ++p;
  bool bracket = false;
  int params[text_max_escape_parameters];
  int count = 0;
  if (*p == '[') {
    bracket = true;
    ++p;
    int value = 0;
    bool any = false;
    while (*p == ';' || (*p >= '0' && *p <= '9')) {
      any = true;
      if (*p == ';') {
        if (count < text_max_escape_parameters) params[count++] = value;
        value = 0;
      } else {
        value = value * 10 + (*p - '0');
        if (value > text_escape_parameter_limit) value = text_escape_parameter_limit;
      }
      ++p;
    }
    // A value is pushed only if a digit or ';' was seen, so "[m" has no parameters and is handled
    // as a reset below.
    if (any && count < text_max_escape_parameters) params[count++] = value;
  }
  while (*p && !is_final_byte(*p)) ++p;
  // Returning at the terminator ends the caller's loop.
  if (!*p) return p;
  const unsigned char final_byte = *p++;
  // Only bracketed sequences ending in 'm' change the flags. With text_no_escapes they are still
  // consumed.
  if (!bracket || final_byte != 'm' || (*flags & text_no_escapes)) return p;
  if (count == 0) *flags = text_default_colour;
  for (int i = 0; i < count; ++i) {
    const int v = params[i];
    // Codes apply in order. "1;31" sets bold and then colour 1 with bold kept, giving 9. A code 30
    // to 37 drops text_default_colour, so the palette takes over.
    if (v == 0) *flags = text_default_colour;
    else if (v == 1) *flags |= text_bold;
    else if (v == 22) *flags &= ~text_bold;
    else if (v >= 30 && v <= 37 && !(*flags & text_shadow_mode)) *flags = (v - 30) | (*flags & text_bold);
    else if (v >= 40 && v <= 47 && (*flags & text_shadow_mode)) *flags = (v - 40) | (*flags & text_bold);
  }
  return p;
}

}  // namespace

// Pen positions are in line heights, and advance and box are indexed by byte value. A null rgba
// counts as opaque white.
float text_layout(const Font* font, const char* text, int flags, const float rgba[4], TextBatch batch, void* ctx) {
  if (!text) return 0;
  TextQuad quads[text_batch_quads];
  int n = 0;
  float colour[4];
  const float caller[4] = {rgba ? rgba[0] : 1, rgba ? rgba[1] : 1, rgba ? rgba[2] : 1, rgba ? rgba[3] : 1};
  flags_colour(flags, caller, colour);
  const float space = font->advance[' '];
  float x = 0, line = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    const unsigned char c = *p;
    switch (c) {
      case 27: {
        const int before = flags;
        p = walk_escape(p, &flags);
        // The colour is recomputed only when an escape actually changed the flags.
        if (flags != before) flags_colour(flags, caller, colour);
        // continue skips the ++p below, because walk_escape already returned the byte after the
        // sequence.
        continue;
      }
      case ' ':
        x += space;
        break;
      case '\r':
        x = 0;
        break;
      case '\n':
        x = 0;
        line -= 1;
        break;
      case '\t': {
        const float step = 8 * space;
        // Moves to the next multiple of eight spaces, even from a stop. With a space of 0.25 the
        // step is 2: x = 2.5 goes to 4, and x = 4 goes to 6. A zero-width space makes tabs do
        // nothing.
        if (step > 0) x = (std::floor(x / step) + 1) * step;
        break;
      }
      default: {
        const float adv = font->advance[c];
        const float* box = font->box[c];
        // Glyphs with an empty box, or any glyph when only measuring, make no quad but still
        // advance the pen.
        if (batch && box[2] > box[0]) {
          TextQuad& q = quads[n++];
          q.x0 = x;
          q.x1 = x + adv;
          q.y0 = line;
          q.y1 = line + 1;
          q.s0 = box[0];
          q.s1 = box[2];
          // Swapped so that t1, the top of the glyph in TextQuad, comes from box[1].
          q.t0 = box[3];
          q.t1 = box[1];
          memcpy(q.rgba, colour, sizeof colour);
          // Flushing when full keeps n inside the quads array.
          if (n == text_batch_quads) {
            batch(ctx, quads, n);
            n = 0;
          }
        }
        x += adv;
        break;
      }
    }
    ++p;
  }
  if (batch && n) batch(ctx, quads, n);
  // Only the last line's x is returned; the number of lines is not.
  return x;
}

float text_width(const char* text) { return text_layout(&text_font, text, text_default_colour, nullptr, nullptr, nullptr); }

bool text_is_blank(const char* text) {
  if (!text) return true;
  for (const char* p = text; *p; ++p)
    if (!strchr(" \t\r\n\v\f", *p)) return false;
  return true;
}

void text_strip_controls(const char* text, char* out, size_t size) {
  // Output is cut at size - 1 bytes and then terminated. A null text gives an empty string.
  if (!out || size == 0) return;
  size_t n = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p && n + 1 < size; ++p)
    if (*p >= 32 && *p != 127) out[n++] = static_cast<char>(*p);
  out[n] = 0;
}

namespace {

// Width is the sum of the glyph box widths and height the tallest box. Escapes are not interpreted
// here.
void measure_pixels(const Font* f, const unsigned char* text, int* width, int* height) {
  *width = *height = 0;
  for (const unsigned char* p = text; *p; ++p) {
    const int* b = f->pixel_box[*p];
    *width += b[2] - b[0];
    if (b[3] - b[1] > *height) *height = b[3] - b[1];
  }
}

uint8_t to_byte(float v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : static_cast<int>(v)); }

}  // namespace

void text_to_image(uint8_t* image, int w, int h, float red, float green, float blue, float alpha, const char* text) {
  if (!image || !text || w < 1 || h < 1) return;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const Font* f = &numbers_font;
  int width, height;
  measure_pixels(f, t, &width, &height);
  // With w = 128 the regular font is kept up to 144 pixels wide. The condensed font is used only
  // if it is loaded.
  if (width > w * 9 / 8 && numbers_condensed_font.pixels) {
    f = &numbers_condensed_font;
    measure_pixels(f, t, &width, &height);
  }
  // Without font pixels the image is left untouched.
  if (!f->pixels) return;
  const float colour[3] = {red, green, blue};
  // Integer halves: with w = 128 and width 150, x = 64 - 75 = -11, which the clipping below
  // handles.
  int x = w / 2 - width / 2;
  const int y = h / 2 - height / 2;
  for (const unsigned char* p = t; *p; ++p) {
    const int* b = f->pixel_box[*p];
    const int gw = b[2] - b[0], gh = b[3] - b[1];
    // A number wider than the image starts left of 0: clip on every side.
    for (int j = 0; j < gh; ++j) {
      const int dy = y + j;
      if (dy < 0 || dy >= h) continue;
      for (int i = 0; i < gw; ++i) {
        const int dx = x + i;
        if (dx < 0 || dx >= w) continue;
        // Texels in the font atlas are 4 bytes each, in rows of f->width, offset by the glyph box
        // corner.
        const uint8_t* s = f->pixels + (static_cast<size_t>(b[1] + j) * f->width + b[0] + i) * 4;
        uint8_t* d = image + (static_cast<size_t>(dy) * w + dx) * 4;
        // (c / 255 * colour * a + d / 255 * (1 - a)) * 255, kept in byte units so that whole
        // values do not lose one to rounding before the truncation.
        const float a = static_cast<float>(s[3]) / 255.0f * alpha;
        for (int k = 0; k < 3; ++k)
          d[k] = to_byte(static_cast<float>(s[k]) * colour[k] * a + static_cast<float>(d[k]) * (1 - a));
        d[3] = to_byte(a * a * 255.0f + static_cast<float>(d[3]) * (1 - a));
      }
    }
    // Glyphs are placed edge to edge with no extra spacing.
    x += gw;
  }
}
