// Small assets of the generated tracks: PNG textures, ".vm" box models and ".shp" shapes.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gen_track_assets.h"

namespace {

// libpng write callback: appends each encoded chunk to the vector that gen_png registers as the io
// pointer, so the whole PNG is built in memory.
void png_append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Nothing to flush, because the output is an in-memory vector.
void png_flush_nothing(png_structp) {}

}  // namespace

// Mixes both coordinates and the seed with multiplies and xor-shifts, so the same (x, z, seed)
// always gives the same value and regenerated data matches byte for byte. Negative coordinates are
// converted to unsigned first, where the wrap-around is defined.
uint32_t gen_hash(int x, int z, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(z) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float gen_random(int x, int z, uint32_t seed) {
  // Keeps the low 24 bits and divides by 2^24, which a float holds exactly, so the result lies in
  // [0, 1). For example, 0xFFFFFF gives 16777215/16777216, just under 1.
  return static_cast<float>(gen_hash(x, z, seed) & 0xFFFFFF) / 16777216.0f;
}

// Inside [0, 1], 3t^2 - 2t^3 has zero slope at both ends, so blended noise shows no kinks at cell
// borders. For example, t = 0.5 gives 0.5 and t = 0.25 gives 0.15625.
float gen_smoothstep(float t) {
  if (t <= 0.0f) return 0.0f;
  if (t >= 1.0f) return 1.0f;
  return t * t * (3.0f - 2.0f * t);
}

// Blends the random values at the four lattice corners around (x, z) with smoothstep weights.
// floor, rather than truncation, keeps negative positions in their own cell: x = -1 with cell 16
// gives ix = -1, not 0.
float gen_value_noise(float x, float z, float cell, uint32_t seed) {
  float gx = x / cell, gz = z / cell;
  int ix = static_cast<int>(std::floor(gx)), iz = static_cast<int>(std::floor(gz));
  float fx = gen_smoothstep(gx - static_cast<float>(ix)), fz = gen_smoothstep(gz - static_cast<float>(iz));
  float a = gen_random(ix, iz, seed), b = gen_random(ix + 1, iz, seed);
  float c = gen_random(ix, iz + 1, seed), d = gen_random(ix + 1, iz + 1, seed);
  return (a + (b - a) * fx) * (1.0f - fz) + (c + (d - c) * fx) * fz;
}

// Expects width * height * channels bytes of 8-bit samples, rows packed with no padding. A
// channels value of 4 gives RGBA, 3 gives RGB, and anything else is written as grey.
std::vector<uint8_t> gen_png(int width, int height, int channels, const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng longjmps here on any later error, and the program then stops instead of returning a
  // truncated image.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    fprintf(stderr, "kelvane_datagen: PNG encoding failed\n");
    exit(1);
  }
  png_set_write_fn(png, &out, png_append, png_flush_nothing);
  int type = channels == 4 ? PNG_COLOR_TYPE_RGBA : channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows go top to bottom, and row r starts at byte r * width * channels.
  for (int r = 0; r < height; ++r)
    png_write_row(png, const_cast<png_bytep>(pixels.data() + static_cast<size_t>(r) * width * channels));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Both octaves (cells of 16 and 4 texels) close exactly at the edge only when size is a multiple
// of 16. The speck seed, seed + 7, differs from the octave seeds seed and seed + 1, so the three
// inputs are unrelated.
void gen_texture(GenContext* ctx, const std::string& name, int size, uint32_t seed, const TexturePaint& paint) {
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Noise that wraps at the texture edge, so ground tiles repeat without seams.
      float n1 = 0, n2 = 0;
      for (int k = 0; k < 2; ++k) {
        int cell = k == 0 ? 16 : 4;
        int cells = size / cell;
        float gx = static_cast<float>(x) / cell, gy = static_cast<float>(y) / cell;
        int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        float fx = gen_smoothstep(gx - ix), fy = gen_smoothstep(gy - iy);
        // Reducing corner indices modulo cells makes lattice column cells reuse column 0. For
        // example, with size 64 and cell 16, cells is 4, and texel x = 63 blends columns 3 and 0.
        auto at = [&](int i, int j) { return gen_random(i % cells, j % cells, seed + static_cast<uint32_t>(k)); };
        float v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) + (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
        (k == 0 ? n1 : n2) = v;
      }
      float speck = gen_random(x, y, seed + 7);
      uint8_t rgba[4];
      paint(x, y, n1, n2, speck, rgba);
      // Row-major, four bytes per texel.
      for (int c = 0; c < 4; ++c) px[(static_cast<size_t>(y) * size + x) * 4 + c] = rgba[c];
    }
  }
  std::vector<uint8_t> png = gen_png(size, size, 4, px);
  gen_write_file(ctx, name, png.data(), png.size());
}

// Texel (x, y) takes its pattern from (u, v) = ((x - margin) mod period, (y - margin) mod period).
// For example, with size 64, period is 56 and margin is 4: x = 4 and x = 60 both map to u = 0, so
// each margin copies the far side.
void gen_tile_texture(GenContext* ctx, const std::string& name, int size, uint32_t seed, const TexturePaint& paint) {
  const int period = size * 7 / 8, margin = size / 16;
  std::vector<uint8_t> px(static_cast<size_t>(size) * size * 4);
  // Adds period back so that negative inputs near the left and top edges stay in range. For
  // example, wrap(-4) with period 56 is 52.
  auto wrap = [period](int v) { return ((v % period) + period) % period; };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int u = wrap(x - margin), v = wrap(y - margin);
      float n1 = 0, n2 = 0;
      for (int k = 0; k < 2; ++k) {
        // Noise cells that divide the period, so the pattern closes on itself.
        int cell = k == 0 ? period / 7 : period / 28;
        int cells = period / cell;
        float gx = static_cast<float>(u) / cell, gy = static_cast<float>(v) / cell;
        int ix = static_cast<int>(gx), iy = static_cast<int>(gy);
        float fx = gen_smoothstep(gx - ix), fy = gen_smoothstep(gy - iy);
        auto at = [&](int i, int j) { return gen_random(i % cells, j % cells, seed + static_cast<uint32_t>(k)); };
        float val = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) + (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
        (k == 0 ? n1 : n2) = val;
      }
      uint8_t rgba[4];
      // paint and the speck both receive the wrapped u, v, so margin texels are exact copies of
      // texels inside the period.
      paint(u, v, n1, n2, gen_random(u, v, seed + 7), rgba);
      for (int c = 0; c < 4; ++c) px[(static_cast<size_t>(y) * size + x) * 4 + c] = rgba[c];
    }
  }
  std::vector<uint8_t> png = gen_png(size, size, 4, px);
  gen_write_file(ctx, name, png.data(), png.size());
}

// The shade is 0.82 plus up to 0.22 from the coarse octave, plus grain times the fine octave
// centred on zero. For example, n1 = 0.5 and n2 = 0.5 give 0.93. Specks above 1 - pebbles brighten
// by 1.25, and specks below 0.6 * pebbles darken to 0.78.
TexturePaint gen_ground_paint(int r, int g, int b, float grain, float pebbles) {
  return [=](int, int, float n1, float n2, float speck, uint8_t out[4]) {
    float shade = 0.82f + 0.22f * n1 + grain * (n2 - 0.5f);
    if (speck > 1.0f - pebbles) shade *= 1.25f;
    else if (speck < pebbles * 0.6f) shade *= 0.78f;
    int c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
      float v = static_cast<float>(c[k]) * shade;
      // The shade can exceed 1 (for example 1.04 * 1.25 = 1.3), so the value is clamped into
      // 0..255 before the byte conversion.
      out[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    out[3] = 255;
  };
}

// Each face gets its own four vertices, 24 in all with 12 triangles, so normals stay flat and
// every face carries the full UV square with u stretched by u_scale. Corner k takes x from bit 0,
// y from bit 1 and z from bit 2.
void VmModel::box(float x0, float y0, float z0, float x1, float y1, float z1, float u_scale) {
  struct Face {
    float n[3];
    int corners[4];  // indices into the 8 corners, counter-clockwise seen from outside
  };
  float cx[2] = {x0, x1}, cy[2] = {y0, y1}, cz[2] = {z0, z1};
  auto corner = [&](int k, float out[3]) {
    out[0] = cx[k & 1];
    out[1] = cy[(k >> 1) & 1];
    out[2] = cz[(k >> 2) & 1];
  };
  // For example, the +x face uses corners 1, 3, 7 and 5, all with bit 0 set, so every one of them
  // lies at x1.
  static const Face faces[6] = {
      {{1, 0, 0}, {1, 3, 7, 5}},  {{-1, 0, 0}, {4, 6, 2, 0}}, {{0, 1, 0}, {2, 6, 7, 3}},
      {{0, -1, 0}, {0, 1, 5, 4}}, {{0, 0, 1}, {4, 5, 7, 6}},  {{0, 0, -1}, {0, 2, 3, 1}},
  };
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (const Face& f : faces) {
    int base = static_cast<int>(vertices.size());
    for (int k = 0; k < 4; ++k) {
      Vertex v{};
      corner(f.corners[k], v.p);
      for (int a = 0; a < 3; ++a) v.n[a] = f.n[a];
      v.uv[0] = uv[k][0] * u_scale;
      v.uv[1] = uv[k][1];
      vertices.push_back(v);
    }
    // Fans the quad from its first corner and keeps the corners' winding.
    triangles.push_back({base, base + 1, base + 2});
    triangles.push_back({base, base + 2, base + 3});
  }
}

// Adds only the slanted sides, with no base disc. Each side is its own triangle with three
// vertices and one normal taken at its middle angle, so the cone looks faceted. The normal is
// (cos, slope, sin) / sqrt(1 + slope^2): radius 1 and height 1 tilt it 45 degrees up. height must
// be nonzero.
void VmModel::cone(float x, float y0, float z, float radius, float height, int sides) {
  int base = static_cast<int>(vertices.size());
  float slope = radius / height;
  for (int k = 0; k < sides; ++k) {
    float a0 = 6.2831853f * static_cast<float>(k) / static_cast<float>(sides);
    float a1 = 6.2831853f * static_cast<float>(k + 1) / static_cast<float>(sides);
    float am = 0.5f * (a0 + a1);
    float nl = std::sqrt(1.0f + slope * slope);
    float n[3] = {std::cos(am) / nl, slope / nl, std::sin(am) / nl};
    Vertex v0{{x + radius * std::cos(a0), y0, z + radius * std::sin(a0)}, {n[0], n[1], n[2]}, {0, 0}};
    Vertex v1{{x + radius * std::cos(a1), y0, z + radius * std::sin(a1)}, {n[0], n[1], n[2]}, {1, 0}};
    Vertex top{{x, y0 + height, z}, {n[0], n[1], n[2]}, {0.5f, 1}};
    // Each side adds three vertices in the order v0, top, v1.
    int i = base + 3 * k;
    vertices.push_back(v0);
    vertices.push_back(top);
    vertices.push_back(v1);
    triangles.push_back({i, i + 1, i + 2});
  }
}

// Triangle indices are written as stored, counting from 0 at the first vertex.
std::string VmModel::text() const {
  std::string s = "VM1\n";
  char line[256];
  snprintf(line, sizeof line, "%g 1 %g %g %g %d %d\n", static_cast<double>(mode), static_cast<double>(colour[0]),
           static_cast<double>(colour[1]), static_cast<double>(colour[2]), static_cast<int>(vertices.size()),
           static_cast<int>(triangles.size()));
  s += line;
  for (const Vertex& v : vertices) {
    // The reader stores 1 - v, so the file carries the flipped coordinate.
    snprintf(line, sizeof line, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", static_cast<double>(v.p[0]),
             static_cast<double>(v.p[1]), static_cast<double>(v.p[2]), static_cast<double>(v.n[0]),
             static_cast<double>(v.n[1]), static_cast<double>(v.n[2]), static_cast<double>(v.uv[0]),
             static_cast<double>(1.0f - v.uv[1]));
    s += line;
  }
  for (const Tri& t : triangles) {
    snprintf(line, sizeof line, "%d %d %d\n", t.a, t.b, t.c);
    s += line;
  }
  return s;
}

// The count line is followed by two lines per ball: the centre, then radius, friction, stiffness
// and damping. %g drops trailing zeros, so 1.0 prints as "1".
std::string gen_shape_text(const std::vector<ShapeBall>& balls) {
  std::string s = std::to_string(balls.size()) + "\n";
  char line[160];
  for (const ShapeBall& b : balls) {
    snprintf(line, sizeof line, "%g %g %g\n%g %g %g %g\n", static_cast<double>(b.x), static_cast<double>(b.y),
             static_cast<double>(b.z), static_cast<double>(b.radius), static_cast<double>(b.friction),
             static_cast<double>(b.stiffness), static_cast<double>(b.damping));
    s += line;
  }
  return s;
}
