// Bitmap fonts cut out of RGBA images by marker pixels: the text font (a texture) and the two
// digit fonts of the number plates (kept as pixels).
#pragma once
#include <cstdint>

#include "resources/texture.h"

struct Font {
  TextureId texture;      // 0 when none
  uint8_t* pixels;        // RGBA mip chain, level 0 first; null when none
  int width, height;      // of level 0
  float box[256][4];      // per character code: left, top, right, bottom as fractions of the image
  int pixel_box[256][4];  // the same in whole pixels (right and bottom exclusive)
  float advance[256];     // glyph width / height, so that a line is 1 unit high
};

extern Font text_font;               // "!" to "~" from "@font.png"
extern Font numbers_font;            // "0123456789" from "@numbers.png"
extern Font numbers_condensed_font;  // "0123456789" from "@numbers-condensed.png"

// No glyphs: every box zero and every advance 2/3; pixels and texture are not released.
void font_clear(Font* font);
// The marker rule on an RGBA level 0 of width x height (both >= 1): the top-left texel's colour
// is the marker. Rows start at markers in column 0; within a row the markers on its first line
// bound the glyphs, and a row ends at its last marker. Characters are assigned in reading order
// (wrapping to the first row when there are more characters than glyphs); the space takes the
// advance of "-". Afterwards every marker texel is transparent white.
void font_cut(Font* font, uint8_t* rgba, int width, int height, const char* characters);
// Reads the image (PNG or predicted RGBA) and cuts it; the font keeps the mip chain in pixels.
// On failure prints "Can't open font '%.512s'" and leaves the font without glyphs.
bool font_load(Font* font, const char* name, const char* characters);
void font_free(Font* font);  // frees the pixels and deletes the texture

// Loads the three fonts: the text font becomes a texture (mipmapped, clamped) and drops its
// pixels; the digit fonts keep theirs. Once, after the GL context exists.
void fonts_load();
void fonts_free();
