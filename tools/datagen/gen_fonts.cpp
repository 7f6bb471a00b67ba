// The bitmap fonts: the text font and the two digit fonts of the number plates, rendered from
// DejaVu with FreeType into RGBA images whose glyphs are cut out by marker pixels.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datagen.h"
#include "gen_raster.h"
#include "gen_track_assets.h"

namespace {

// No glyph texel has this colour: text texels are white, digit texels grey, both never magenta.
constexpr uint8_t marker[4] = {255, 0, 255, 255};

enum CellStyle {
  white_coverage,  // white, coverage in alpha, transparent between strokes
  dark_on_light,   // opaque light cells with dark strokes
};

struct Atlas {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

int next_pow2(int n) {
  int p = 1;
  while (p < n) p *= 2;
  return p;
}

void put(Atlas* a, int x, int y, const uint8_t c[4]) {
  uint8_t* p = &a->rgba[(static_cast<size_t>(y) * a->width + x) * 4];
  for (int k = 0; k < 4; ++k) p[k] = c[k];
}

// Rows of glyph cells, each row one marker line high plus cell_height. The row's first line holds
// a marker in column 0, one at every glyph boundary and one after its last glyph, and nothing
// else; a marker in column 0 below the last row ends it. Each cell is as wide as the advance.
Atlas build_atlas(const FontFace& face, const std::string& chars, int cell_height, int baseline, CellStyle style) {
  std::vector<GlyphBitmap> glyphs;
  for (unsigned char c : chars) glyphs.push_back(face.glyph(c));
  const int row_height = cell_height + 1;
  Atlas a;
  for (int w = 128; w <= 4096; w *= 2) {
    int rows = 1, x = 0;
    for (const GlyphBitmap& g : glyphs) {
      // The marker after the glyph must still fit in the row.
      if (x + g.advance > w - 1) {
        rows++;
        x = 0;
      }
      x += g.advance;
    }
    const int h = next_pow2(rows * row_height + 1);
    if (h <= w) {
      a.width = w;
      a.height = h;
      break;
    }
  }
  if (!a.width) {
    fprintf(stderr, "kelvane_datagen: font atlas does not fit\n");
    exit(1);
  }
  a.rgba.assign(static_cast<size_t>(a.width) * a.height * 4, 0);
  for (size_t i = 0; i < a.rgba.size(); i += 4) a.rgba[i] = a.rgba[i + 1] = a.rgba[i + 2] = 255;

  int x = 0, y0 = 0;
  put(&a, 0, 0, marker);
  for (const GlyphBitmap& g : glyphs) {
    if (x + g.advance > a.width - 1) {
      x = 0;
      y0 += row_height;
      put(&a, 0, y0, marker);
    }
    for (int cy = 0; cy < cell_height; ++cy) {
      for (int cx = 0; cx < g.advance; ++cx) {
        const uint8_t cov = g.mask.get(cx - g.left, cy - (baseline - g.top));
        uint8_t texel[4];
        if (style == white_coverage) {
          texel[0] = texel[1] = texel[2] = 255;
          texel[3] = cov;
        } else {
          texel[0] = texel[1] = texel[2] = static_cast<uint8_t>(255 - cov);
          texel[3] = 255;
        }
        put(&a, x + cx, y0 + 1 + cy, texel);
      }
    }
    x += g.advance;
    put(&a, x, y0, marker);
  }
  if (y0 + row_height < a.height) put(&a, 0, y0 + row_height, marker);
  return a;
}

void add_png(GenContext* ctx, const std::string& name, const Atlas& a) {
  ctx->archive.push_back({name, gen_png(a.width, a.height, 4, a.rgba)});
}

std::string printable_ascii() {
  std::string s;
  for (int c = '!'; c <= '~'; ++c) s += static_cast<char>(c);
  return s;
}

// Digits for a 128-pixel plate: the cell spans the digits' ink with a small margin.
Atlas digit_atlas(const FontFace& face) {
  int top = 0, bottom = 0;
  for (char c = '0'; c <= '9'; ++c) {
    const GlyphBitmap g = face.glyph(static_cast<unsigned char>(c));
    top = std::max(top, g.top);
    bottom = std::max(bottom, g.mask.height - g.top);
  }
  const int margin = 5;
  return build_atlas(face, "0123456789", top + bottom + 2 * margin, margin + top, dark_on_light);
}

}  // namespace

void gen_fonts(GenContext* ctx) {
  {
    const FontFace sans("DejaVuSans.ttf", 40);
    const int cell = sans.ascender - sans.descender;
    add_png(ctx, "font.png", build_atlas(sans, printable_ascii(), cell, sans.ascender, white_coverage));
  }
  {
    // Three digits side by side stay within a 128-pixel plate.
    const FontFace bold("DejaVuSans-Bold.ttf", 58);
    for (char c = '0'; c <= '9'; ++c) {
      if (3 * bold.glyph(static_cast<unsigned char>(c)).advance > 128) {
        fprintf(stderr, "kelvane_datagen: plate digits too wide\n");
        exit(1);
      }
    }
    add_png(ctx, "numbers.png", digit_atlas(bold));
  }
  {
    const FontFace narrow("DejaVuSans-Bold.ttf", 58, 0.68f);
    add_png(ctx, "numbers-condensed.png", digit_atlas(narrow));
  }
}
