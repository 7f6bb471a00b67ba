// Drawing for the generated pictures and fonts: an RGBA canvas, anti-aliased shapes by
// supersampling, and FreeType glyphs of the DejaVu fonts as coverage masks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Rgba {
  float r, g, b, a;  // 0..1
};

struct Canvas {
  int width = 0, height = 0;
  std::vector<float> px;  // r, g, b, a per texel, rows from the top
  Canvas(int w, int h, Rgba fill);
  float* at(int x, int y) { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
  // Source-over blending of colour c with extra coverage cov (0..1).
  void blend(int x, int y, Rgba c, float cov);
  std::vector<uint8_t> bytes(int channels) const;  // 3 or 4 channels, rounded
};

// Coverage of a shape at a point; shapes are filled with 4 x 4 samples per texel.
struct Shape {
  virtual ~Shape() = default;
  virtual bool inside(float x, float y) const = 0;
  virtual void bounds(float* x0, float* y0, float* x1, float* y1) const = 0;
};

struct Circle : Shape {
  float cx, cy, r;
  Circle(float x, float y, float radius) : cx(x), cy(y), r(radius) {}
  bool inside(float x, float y) const override;
  void bounds(float* x0, float* y0, float* x1, float* y1) const override;
};

struct Ring : Shape {
  float cx, cy, r0, r1;  // inner and outer radius
  Ring(float x, float y, float inner, float outer) : cx(x), cy(y), r0(inner), r1(outer) {}
  bool inside(float x, float y) const override;
  void bounds(float* x0, float* y0, float* x1, float* y1) const override;
};

// A segment with round ends.
struct Capsule : Shape {
  float ax, ay, bx, by, r;
  Capsule(float x0, float y0, float x1, float y1, float radius) : ax(x0), ay(y0), bx(x1), by(y1), r(radius) {}
  bool inside(float x, float y) const override;
  void bounds(float* x0, float* y0, float* x1, float* y1) const override;
};

// Even-odd filled polygon.
struct Polygon : Shape {
  std::vector<float> xy;
  explicit Polygon(std::vector<float> points) : xy(std::move(points)) {}
  bool inside(float x, float y) const override;
  void bounds(float* x0, float* y0, float* x1, float* y1) const override;
};

struct RoundRect : Shape {
  float x0, y0, x1, y1, r;
  RoundRect(float left, float top, float right, float bottom, float radius)
      : x0(left), y0(top), x1(right), y1(bottom), r(radius) {}
  bool inside(float x, float y) const override;
  void bounds(float* bx0, float* by0, float* bx1, float* by1) const override;
};

void fill(Canvas* c, const Shape& s, Rgba colour);

// A coverage mask (0..255), as FreeType renders it.
struct Mask {
  int width = 0, height = 0;
  std::vector<uint8_t> cov;
  uint8_t get(int x, int y) const {
    return x < 0 || y < 0 || x >= width || y >= height ? 0 : cov[static_cast<size_t>(y) * width + x];
  }
};

struct GlyphBitmap {
  int advance;  // px, after hinting and any transform
  int left;     // px from the pen to the bitmap's left column
  int top;      // px from the baseline up to the bitmap's top row
  Mask mask;
};

// One DejaVu face at a pixel size; exits the generator when the font cannot be opened.
struct FontFace {
  void* library = nullptr;
  void* face = nullptr;
  int ascender = 0, descender = 0;  // px, descender <= 0
  FontFace(const char* file_name, int pixel_size, float x_scale = 1.0f, float shear = 0.0f);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;
  GlyphBitmap glyph(unsigned code) const;
  // The whole line as one mask with its baseline at `ascender` px from the top.
  Mask line(const std::string& text, int* baseline) const;
};

// Paints colour through a mask placed with its top-left corner at (x, y).
void fill_mask(Canvas* c, const Mask& m, int x, int y, Rgba colour);
// The mask grown by radius px (a round pen), for outlines and glows.
Mask dilate(const Mask& m, int radius);
