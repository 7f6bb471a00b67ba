// The default sky: five box faces and the angular environment map, all computed by direction from
// one sky with a sun disc, so the faces join at their seams and reflections show the same sky;
// the lens flare textures; the default roost sprite; the flaggers' boards.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "datagen.h"
#include "gen_track_assets.h"

namespace {

constexpr float sky_pi = 3.14159265358979f;
constexpr int face_size = 64;

// The sky's colour seen along a unit direction: haze at the horizon, deep blue overhead, soft
// clouds, a glow round the sun and its disc above 223 in every channel.
void sky_colour(const float d[3], const float sun[3], float out[3]) {
  const float e = std::clamp(d[1], -1.0f, 1.0f);
  const float up = std::max(e, 0.0f);
  const float t = std::sqrt(up);
  const float zenith[3] = {58, 106, 196}, horizon[3] = {196, 212, 228}, below[3] = {150, 160, 170};
  for (int c = 0; c < 3; ++c)
    out[c] = e >= 0 ? horizon[c] + (zenith[c] - horizon[c]) * t : horizon[c] + (below[c] - horizon[c]) * std::min(1.0f, -e * 4);
  // Clouds: smooth lumps over the directions above the horizon.
  const float cloud = std::clamp(
      (std::sin(d[0] * 7.1f + 1.3f) * std::sin(d[2] * 6.3f - 0.7f) + 0.5f * std::sin((d[0] + d[2]) * 13.0f) - 0.35f) * 1.6f,
      0.0f, 1.0f) * std::clamp(e * 6, 0.0f, 1.0f) * (1 - 0.6f * t);
  for (int c = 0; c < 3; ++c) out[c] += (238 - out[c]) * cloud;
  const float cosang = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
  const float ang = std::acos(std::clamp(cosang, -1.0f, 1.0f));
  const float glow = std::exp(-ang * 5.0f) * 0.6f;
  const float warm[3] = {255, 240, 205};
  for (int c = 0; c < 3; ++c) out[c] += (warm[c] - out[c]) * glow;
  if (ang < 0.07f) {
    const float disc[3] = {255, 252, 240};
    for (int c = 0; c < 3; ++c) out[c] = disc[c];
  }
}

void normalise(float v[3]) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) v[k] /= l;
}

std::vector<uint8_t> ppm(int w, int h, const std::vector<uint8_t>& rgb) {
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), rgb.begin(), rgb.end());
  return out;
}

void put(std::vector<uint8_t>& rgb, int i, const float c[3]) {
  for (int k = 0; k < 3; ++k) rgb[size_t(i) * 3 + k] = static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, c[k]) + 0.5f));
}

// A face's point for a texel: the box is drawn with its corners at texture coordinates 1/128 and
// 127/128, so the texel centres of the border rows lie exactly on the cube's edges.
float face_coord(int i) {
  const float s = (static_cast<float>(i) + 0.5f) / face_size;
  return -1 + 2 * (s - 1.0f / 128) / (126.0f / 128);
}

}  // namespace

void gen_sky(GenContext* ctx, const float sun_in[3]) {
  float sun[3] = {sun_in[0], sun_in[1], sun_in[2]};
  normalise(sun);
  struct Face {
    const char* name;
    // direction = origin + s_axis * s + t_axis * t, s and t in -1..1 along columns and rows
    float origin[3], s_axis[3], t_axis[3];
  } faces[] = {
      {"sky-n.ppm", {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {"sky-e.ppm", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"sky-s.ppm", {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
      {"sky-w.ppm", {-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
      {"sky-u.ppm", {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
  };
  for (const Face& f : faces) {
    std::vector<uint8_t> rgb(size_t(face_size) * face_size * 3);
    for (int row = 0; row < face_size; ++row)
      for (int col = 0; col < face_size; ++col) {
        const float s = face_coord(col), t = face_coord(row);
        float d[3];
        for (int k = 0; k < 3; ++k) d[k] = f.origin[k] + f.s_axis[k] * s + f.t_axis[k] * t;
        normalise(d);
        float c[3];
        sky_colour(d, sun, c);
        put(rgb, row * face_size + col, c);
      }
    const std::vector<uint8_t> file = ppm(face_size, face_size, rgb);
    gen_write_file(ctx, f.name, file.data(), file.size());
  }
  // The environment map: straight up in the centre, straight down on the rim (u along x, v along z).
  const int env = 128;
  std::vector<uint8_t> rgb(size_t(env) * env * 3);
  for (int row = 0; row < env; ++row)
    for (int col = 0; col < env; ++col) {
      const float dx = (static_cast<float>(col) + 0.5f) / env - 0.5f, dz = (static_cast<float>(row) + 0.5f) / env - 0.5f;
      const float rho = std::sqrt(dx * dx + dz * dz);
      const float theta = std::min(rho, 0.5f) * 2 * sky_pi;
      float d[3] = {0, std::cos(theta), 0};
      if (rho > 0) {
        d[0] = std::sin(theta) * dx / rho;
        d[2] = std::sin(theta) * dz / rho;
      }
      float c[3];
      sky_colour(d, sun, c);
      put(rgb, row * env + col, c);
    }
  const std::vector<uint8_t> file = ppm(env, env, rgb);
  gen_write_file(ctx, "sky-env.ppm", file.data(), file.size());

  // Flare elements: a soft glow, a thin ring and a hexagon, white with alpha (tinted by the file).
  auto flare = [&](const char* name, int kind) {
    gen_texture(ctx, name, 64, 200 + static_cast<uint32_t>(kind), [kind](int x, int y, float, float, float, uint8_t o[4]) {
      const float px = (static_cast<float>(x) - 31.5f) / 31.5f, py = (static_cast<float>(y) - 31.5f) / 31.5f;
      const float r = std::sqrt(px * px + py * py);
      float a = 0;
      if (kind == 0) a = std::clamp(1 - r, 0.0f, 1.0f) * std::clamp(1 - r, 0.0f, 1.0f);
      else if (kind == 1) a = std::clamp(1 - std::fabs(r - 0.8f) / 0.08f, 0.0f, 1.0f);
      else {
        // A hexagon: the largest of three projections below its inner radius.
        float h = 0;
        for (int k = 0; k < 3; ++k) {
          const float ang = sky_pi / 3 * static_cast<float>(k);
          h = std::max(h, std::fabs(px * std::cos(ang) + py * std::sin(ang)));
        }
        a = std::clamp((0.85f - h) * 8, 0.0f, 1.0f) * 0.8f;
      }
      o[0] = o[1] = o[2] = 255;
      o[3] = static_cast<uint8_t>(255 * a);
    });
  };
  flare("flare-glow.png", 0);
  flare("flare-ring.png", 1);
  flare("flare-hex.png", 2);
  // The default roost sprite of tracks that bring none.
  gen_texture(ctx, "roost.png", 32, 210, [](int x, int y, float, float n2, float, uint8_t o[4]) {
    const float dx = (static_cast<float>(x) - 15.5f) / 15.5f, dy = (static_cast<float>(y) - 15.5f) / 15.5f;
    const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f) * (0.6f + 0.4f * n2);
    o[0] = o[1] = o[2] = 255;
    o[3] = static_cast<uint8_t>(255 * a);
  });
}

std::string gen_flare_lines(const float sun[3]) {
  char buf[160];
  std::string s;
  const struct {
    float a, b, r, g, bl, size;
    const char* tex;
  } elements[] = {
      {0, 1, 1.0f, 0.95f, 0.8f, 0.35f, "@flare-glow.png"}, {0, 0.5f, 0.5f, 0.7f, 1.0f, 0.12f, "@flare-hex.png"},
      {0, 0.1f, 0.8f, 0.6f, 0.4f, 0.08f, "@flare-ring.png"}, {0, -0.4f, 0.4f, 0.9f, 0.5f, 0.16f, "@flare-hex.png"},
      {0, -0.9f, 0.6f, 0.5f, 1.0f, 0.3f, "@flare-ring.png"},
  };
  for (const auto& e : elements) {
    snprintf(buf, sizeof buf, "flare_element [ %g %g ] [ %g %g %g ] %g %s\n", e.a, e.b, e.r, e.g, e.bl, e.size, e.tex);
    s += buf;
  }
  snprintf(buf, sizeof buf, "flare_vector [ %f %f %f ]\n", sun[0], sun[1], sun[2]);
  return s + buf;
}
