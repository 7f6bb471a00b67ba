// Shapes by supersampling and FreeType glyph masks for the generated pictures and fonts.
#include "gen_raster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Folders are tried in this order, and the first one where FreeType opens the file is used.
constexpr const char* font_folders[] = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/dejavu/"};

float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

}  // namespace

// Every texel starts as the fill colour, alpha included, with four floats per texel in row order.
Canvas::Canvas(int w, int h, Rgba fill) : width(w), height(h), px(static_cast<size_t>(w) * h * 4) {
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = fill.r;
    px[i + 1] = fill.g;
    px[i + 2] = fill.b;
    px[i + 3] = fill.a;
  }
}

void Canvas::blend(int x, int y, Rgba c, float cov) {
  // Writes outside the canvas are dropped, so shapes and masks may hang over any edge.
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  // Effective opacity is the colour's alpha times coverage, clamped; zero opacity leaves the texel
  // untouched.
  const float a = clamp01(c.a * cov);
  if (a <= 0) return;
  float* p = at(x, y);
  // Colour channels mix by a whatever the texel's alpha is. For example, red at a = 0.5 over a
  // texel holding (1, 1, 1, 0) gives (1, 0.5, 0.5) with alpha 0.5.
  p[0] = c.r * a + p[0] * (1 - a);
  p[1] = c.g * a + p[1] * (1 - a);
  p[2] = c.b * a + p[2] * (1 - a);
  p[3] = a + p[3] * (1 - a);
}

// Each texel yields its first `channels` floats, so with 3 the alpha is dropped. Values are
// clamped and rounded, so 0.5 becomes lround(127.5) = 128.
std::vector<uint8_t> Canvas::bytes(int channels) const {
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * channels);
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i)
    for (int k = 0; k < channels; ++k)
      out[i * channels + k] = static_cast<uint8_t>(std::lround(clamp01(px[i * 4 + k]) * 255.0f));
  return out;
}

// Points exactly on the rim count as inside.
bool Circle::inside(float x, float y) const { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; }
void Circle::bounds(float* x0, float* y0, float* x1, float* y1) const {
  *x0 = cx - r;
  *y0 = cy - r;
  *x1 = cx + r;
  *y1 = cy + r;
}

bool Ring::inside(float x, float y) const {
  const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
  // Both radii are inclusive, so the ring covers r0 <= distance <= r1.
  return d <= r1 * r1 && d >= r0 * r0;
}
void Ring::bounds(float* x0, float* y0, float* x1, float* y1) const {
  *x0 = cx - r1;
  *y0 = cy - r1;
  *x1 = cx + r1;
  *y1 = cy + r1;
}

bool Capsule::inside(float x, float y) const {
  const float dx = bx - ax, dy = by - ay;
  const float len2 = dx * dx + dy * dy;
  // t is the projection of the point onto the segment as a fraction of its length. A zero-length
  // segment uses t = 0, which makes the capsule a circle around a.
  float t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
  // Clamping t to [0, 1] measures distance to the nearest end beyond the segment, which gives the
  // round caps.
  t = clamp01(t);
  const float px = ax + dx * t - x, py = ay + dy * t - y;
  return px * px + py * py <= r * r;
}
void Capsule::bounds(float* x0, float* y0, float* x1, float* y1) const {
  *x0 = std::min(ax, bx) - r;
  *y0 = std::min(ay, by) - r;
  *x1 = std::max(ax, bx) + r;
  *y1 = std::max(ay, by) + r;
}

bool Polygon::inside(float x, float y) const {
  bool in = false;
  const size_t n = xy.size() / 2;
  // This is a crossing test. j trails i, so the closing edge from the last vertex back to the
  // first is included. Horizontal edges never pass the straddle check, so the division never sees
  // yj == yi.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}
void Polygon::bounds(float* x0, float* y0, float* x1, float* y1) const {
  *x0 = *y0 = 1e30f;
  *x1 = *y1 = -1e30f;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    *x0 = std::min(*x0, xy[i]);
    *x1 = std::max(*x1, xy[i]);
    *y0 = std::min(*y0, xy[i + 1]);
    *y1 = std::max(*y1, xy[i + 1]);
  }
}

bool RoundRect::inside(float x, float y) const {
  // The box test comes first. Then (cx, cy) is the nearest point of the rectangle shrunk by r, so
  // points off the corners fail unless they are within r of a corner centre.
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const float cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}
void RoundRect::bounds(float* bx0, float* by0, float* bx1, float* by1) const {
  *bx0 = x0;
  *by0 = y0;
  *bx1 = x1;
  *by1 = y1;
}

void fill(Canvas* c, const Shape& s, Rgba colour) {
  float fx0, fy0, fx1, fy1;
  s.bounds(&fx0, &fy0, &fx1, &fy1);
  // Bounds are rounded outward and clipped to the canvas.
  const int x0 = std::max(0, static_cast<int>(std::floor(fx0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(fy0)));
  const int x1 = std::min(c->width - 1, static_cast<int>(std::ceil(fx1)));
  const int y1 = std::min(c->height - 1, static_cast<int>(std::ceil(fy1)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      int hits = 0;
      // Samples sit at offsets 0.125, 0.375, 0.625 and 0.875 in each axis. Coverage is hits / 16,
      // so 8 hits blend at 0.5.
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          if (s.inside(static_cast<float>(x) + (static_cast<float>(i) + 0.5f) * 0.25f,
                       static_cast<float>(y) + (static_cast<float>(j) + 0.5f) * 0.25f))
            hits++;
      if (hits) c->blend(x, y, colour, static_cast<float>(hits) / 16.0f);
    }
  }
}

// Each face opens its own FreeType library. Any failure ends the whole process with exit code 1.
FontFace::FontFace(const char* file_name, int pixel_size, float x_scale, float shear) {
  FT_Library lib = nullptr;
  FT_Face f = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    fprintf(stderr, "kelvane_datagen: FreeType does not start\n");
    exit(1);
  }
  for (const char* folder : font_folders) {
    const std::string path = std::string(folder) + file_name;
    if (FT_New_Face(lib, path.c_str(), 0, &f) == 0) break;
    f = nullptr;
  }
  if (!f) {
    fprintf(stderr, "kelvane_datagen: font %s not found (install fonts-dejavu-core)\n", file_name);
    exit(1);
  }
  FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(pixel_size));
  // The matrix is 16.16 fixed point: shear 0.22 becomes lround(14417.92) = 14418. xy adds shear
  // times y to x, so upright strokes lean.
  if (x_scale != 1.0f || shear != 0.0f) {
    FT_Matrix m;
    m.xx = static_cast<FT_Fixed>(std::lround(x_scale * 65536.0f));
    m.xy = static_cast<FT_Fixed>(std::lround(shear * 65536.0f));
    m.yx = 0;
    m.yy = 0x10000;
    FT_Set_Transform(f, &m, nullptr);
  }
  // Metrics are in 26.6 units. Adding 63 rounds the ascender up, and the plain shift floors the
  // negative descender.
  ascender = static_cast<int>((f->size->metrics.ascender + 63) >> 6);
  descender = static_cast<int>(f->size->metrics.descender >> 6);
  library = lib;
  face = f;
}

FontFace::~FontFace() {
  // The face is released before the library that owns it.
  FT_Done_Face(static_cast<FT_Face>(face));
  FT_Done_FreeType(static_cast<FT_Library>(library));
}

GlyphBitmap FontFace::glyph(unsigned code) const {
  FT_Face f = static_cast<FT_Face>(face);
  GlyphBitmap g{};
  // A glyph that fails to load comes back empty with zero advance, so line() skips it without
  // moving the pen.
  if (FT_Load_Char(f, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
  const FT_GlyphSlot s = f->glyph;
  // Adding 32 rounds the 26.6 advance to the nearest pixel.
  g.advance = static_cast<int>((s->advance.x + 32) >> 6);
  g.left = s->bitmap_left;
  g.top = s->bitmap_top;
  g.mask.width = static_cast<int>(s->bitmap.width);
  g.mask.height = static_cast<int>(s->bitmap.rows);
  g.mask.cov.resize(static_cast<size_t>(g.mask.width) * g.mask.height);
  for (int y = 0; y < g.mask.height; ++y)
    for (int x = 0; x < g.mask.width; ++x)
      g.mask.cov[static_cast<size_t>(y) * g.mask.width + x] = s->bitmap.buffer[y * s->bitmap.pitch + x];
  return g;
}

Mask FontFace::line(const std::string& text, int* baseline) const {
  std::vector<GlyphBitmap> glyphs;
  int width = 0;
  int pen = 0;
  std::vector<int> pens;
  // Each byte is rendered as its own char code, so multibyte UTF-8 becomes several glyphs.
  for (unsigned char ch : text) {
    GlyphBitmap g = glyph(ch);
    pens.push_back(pen);
    width = std::max(width, pen + g.left + g.mask.width);
    pen += g.advance;
    glyphs.push_back(std::move(g));
  }
  // The width covers both the furthest ink and the final pen position.
  width = std::max(width, pen);
  Mask m;
  // The mask has a one-pixel margin on every side, which is why the baseline is ascender + 1 and
  // pens start at 1.
  m.width = width + 2;
  m.height = ascender - descender + 2;
  m.cov.assign(static_cast<size_t>(m.width) * m.height, 0);
  *baseline = ascender + 1;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const GlyphBitmap& g = glyphs[i];
    for (int y = 0; y < g.mask.height; ++y) {
      for (int x = 0; x < g.mask.width; ++x) {
        const int tx = 1 + pens[i] + g.left + x, ty = *baseline - g.top + y;
        if (tx < 0 || ty < 0 || tx >= m.width || ty >= m.height) continue;
        uint8_t& d = m.cov[static_cast<size_t>(ty) * m.width + tx];
        // Taking the max rather than the sum keeps overlapping glyphs from brightening past 255.
        d = std::max(d, g.mask.get(x, y));
      }
    }
  }
  return m;
}

void fill_mask(Canvas* c, const Mask& m, int x, int y, Rgba colour) {
  for (int j = 0; j < m.height; ++j)
    for (int i = 0; i < m.width; ++i) {
      const uint8_t v = m.cov[static_cast<size_t>(j) * m.width + i];
      if (v) c->blend(x + i, y + j, colour, static_cast<float>(v) / 255.0f);
    }
}

// The output grows by radius on each side, so the source sits at offset (radius, radius). Each
// texel takes the maximum over a disc of offsets, at a cost of width × height × (2r+1)² reads.
Mask dilate(const Mask& m, int radius) {
  Mask out;
  out.width = m.width + 2 * radius;
  out.height = m.height + 2 * radius;
  out.cov.assign(static_cast<size_t>(out.width) * out.height, 0);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int best = 0;
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          if (dx * dx + dy * dy > radius * radius) continue;
          // get() returns 0 outside the source, so the border region reads as empty.
          best = std::max<int>(best, m.get(x - radius + dx, y - radius + dy));
        }
      out.cov[static_cast<size_t>(y) * out.width + x] = static_cast<uint8_t>(best);
    }
  return out;
}
