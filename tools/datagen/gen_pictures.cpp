// The pictures start-up loads: the title picture (earth, sky and a rider in the air over a jump,
// under the game's name), the pit board, the tachometer dial and the gear indicator.
#include <cmath>
#include <string>
#include <vector>

#include "datagen.h"
#include "gen_raster.h"
#include "gen_track_assets.h"

namespace {

constexpr float pi = 3.14159265f;

Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Rgba rgb(int r, int g, int b, float a = 1.0f) {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

// Places shapes drawn in a local frame (x right, y down) rotated by angle, scaled and moved.
struct Place {
  float x, y, scale, angle;
  void at(float lx, float ly, float* ox, float* oy) const {
    const float c = std::cos(angle), s = std::sin(angle);
    *ox = x + (lx * c - ly * s) * scale;
    *oy = y + (lx * s + ly * c) * scale;
  }
  Circle circle(float lx, float ly, float r) const {
    float ox, oy;
    at(lx, ly, &ox, &oy);
    return Circle(ox, oy, r * scale);
  }
  Ring ring(float lx, float ly, float r0, float r1) const {
    float ox, oy;
    at(lx, ly, &ox, &oy);
    return Ring(ox, oy, r0 * scale, r1 * scale);
  }
  Capsule capsule(float ax, float ay, float bx, float by, float r) const {
    float x0, y0, x1, y1;
    at(ax, ay, &x0, &y0);
    at(bx, by, &x1, &y1);
    return Capsule(x0, y0, x1, y1, r * scale);
  }
  Polygon polygon(std::vector<float> pts) const {
    for (size_t i = 0; i + 1 < pts.size(); i += 2) at(pts[i], pts[i + 1], &pts[i], &pts[i + 1]);
    return Polygon(std::move(pts));
  }
};

void wheel(Canvas* c, const Place& p, float x, float y, Rgba ink) {
  fill(c, p.ring(x, y, 29, 38), ink);
  fill(c, p.circle(x, y, 7), ink);
  for (int k = 0; k < 8; ++k) {
    const float a = static_cast<float>(k) * pi / 4;
    fill(c, p.capsule(x, y, x + 30 * std::cos(a), y + 30 * std::sin(a), 1.2f), ink);
  }
}

// A dirt bike and its rider standing on the pegs, nose a little up, as one dark silhouette.
void rider_silhouette(Canvas* c, const Place& p, Rgba ink) {
  wheel(c, p, -95, 40, ink);
  wheel(c, p, 100, 40, ink);
  fill(c, p.capsule(-95, 40, -20, 18, 6), ink);                                     // swingarm
  fill(c, p.polygon({-35, 2, 40, -12, 58, 8, 22, 36, -28, 30}), ink);                // engine
  fill(c, p.polygon({-118, -26, -20, -30, 42, -34, 64, -22, 46, -8, -40, -10, -110, -14}), ink);  // seat, tank
  fill(c, p.capsule(-70, -18, -140, -36, 5), ink);                                  // rear fender
  fill(c, p.capsule(100, 40, 60, -48, 6.5f), ink);                                  // fork
  fill(c, p.capsule(84, -4, 128, 2, 4.5f), ink);                                    // front fender
  fill(c, p.capsule(48, -56, 74, -56, 4), ink);                                     // handlebar
  fill(c, p.capsule(-60, 14, -110, 6, 5), ink);                                     // exhaust
  // Rider: boots on the pegs, knees bent, torso over the tank, elbows up.
  fill(c, p.capsule(-12, 20, 18, -22, 8.5f), ink);   // shin
  fill(c, p.capsule(18, -22, -34, -46, 11), ink);    // thigh
  fill(c, p.capsule(-20, 22, 2, 22, 6), ink);        // boot
  fill(c, p.capsule(-34, -46, 6, -98, 15), ink);     // torso
  fill(c, p.capsule(6, -98, 30, -70, 7.5f), ink);    // upper arm
  fill(c, p.capsule(30, -70, 60, -58, 6.5f), ink);   // forearm
  fill(c, p.circle(26, -118, 18), ink);              // helmet
  fill(c, p.capsule(34, -130, 60, -124, 4.5f), ink); // visor
  fill(c, p.capsule(40, -108, 52, -100, 7), ink);    // chin guard
}

void title_picture(GenContext* ctx) {
  const int w = 1024, h = 512;
  Canvas c(w, h, rgb(0, 0, 0));
  const float horizon = 330;
  // Evening sky: deep blue overhead, warm at the horizon, the sun low behind the jump.
  const Rgba top = rgb(22, 48, 112), middle = rgb(96, 120, 184), low = rgb(252, 186, 112);
  const float sun_x = 600, sun_y = 236;
  for (int y = 0; y < h; ++y) {
    const float t = static_cast<float>(y) / horizon;
    const Rgba sky = t < 0.55f ? mix(top, middle, t / 0.55f) : mix(middle, low, std::min(1.0f, (t - 0.55f) / 0.45f));
    for (int x = 0; x < w; ++x) {
      const float d = std::hypot(static_cast<float>(x) - sun_x, static_cast<float>(y) - sun_y);
      const float glow = 0.75f * std::exp(-d / 150.0f);
      const Rgba s = mix(sky, rgb(255, 214, 140), glow);
      float* px = c.at(x, y);
      px[0] = s.r;
      px[1] = s.g;
      px[2] = s.b;
      px[3] = 1;
    }
  }
  fill(&c, Circle(sun_x, sun_y, 66), rgb(255, 236, 180));

  // Two ranges of hills, the far one hazy.
  std::vector<float> far_ridge = {0, static_cast<float>(h)};
  std::vector<float> near_ridge = {0, static_cast<float>(h)};
  for (int x = 0; x <= w; x += 8) {
    const float fx = static_cast<float>(x);
    far_ridge.push_back(fx);
    far_ridge.push_back(300 - 70 * gen_value_noise(fx, 0, 170, 11) - 25 * gen_value_noise(fx, 0, 53, 12));
    near_ridge.push_back(fx);
    near_ridge.push_back(352 - 42 * gen_value_noise(fx, 0, 120, 21) - 12 * gen_value_noise(fx, 0, 37, 22));
  }
  far_ridge.insert(far_ridge.end(), {static_cast<float>(w), static_cast<float>(h)});
  near_ridge.insert(near_ridge.end(), {static_cast<float>(w), static_cast<float>(h)});
  fill(&c, Polygon(far_ridge), rgb(126, 98, 128));
  fill(&c, Polygon(near_ridge), rgb(78, 62, 66));

  // The dirt: a flat of ruts, the take-off ramp on the left and the landing on the right.
  std::vector<float> ground = {0, static_cast<float>(h), 0, 446};
  const float take_off[] = {110, 446, 200, 428, 290, 392, 338, 368, 352, 372, 392, 446};
  ground.insert(ground.end(), std::begin(take_off), std::end(take_off));
  const float landing[] = {760, 446, 850, 404, 900, 392, 940, 404, 1024, 436};
  ground.insert(ground.end(), std::begin(landing), std::end(landing));
  ground.insert(ground.end(), {static_cast<float>(w), static_cast<float>(h)});
  Canvas dirt(w, h, rgb(0, 0, 0, 0));
  fill(&dirt, Polygon(ground), rgb(255, 255, 255));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float cov = dirt.at(x, y)[3];
      if (cov <= 0) continue;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float n = gen_value_noise(fx, fy, 24, 31) * 0.6f + gen_value_noise(fx, fy, 6, 32) * 0.4f;
      // Ruts run along the track and fade toward the viewer's feet.
      const float rut = 0.5f + 0.5f * std::sin(fy * 0.9f + 3.0f * gen_value_noise(fx, 0, 60, 33));
      const float light = 0.62f + 0.38f * n - 0.12f * rut * (fy > 450 ? 1.0f : 0.4f);
      const float sunlit = std::exp(-std::hypot(fx - sun_x, fy - 400) / 380.0f) * 0.35f;
      Rgba col = rgb(128, 82, 46);
      col = {col.r * light + sunlit * 0.9f, col.g * light + sunlit * 0.6f, col.b * light + sunlit * 0.3f, 1};
      c.blend(x, y, col, cov);
    }
  }
  // Dust kicked up at the lip of the take-off.
  for (int k = 0; k < 40; ++k) {
    const float u = gen_random(k, 1, 41);
    const float fx = 300 + 110 * u, fy = 366 - 34 * gen_random(k, 2, 41) - 30 * u;
    fill(&c, Circle(fx, fy, 6 + 16 * gen_random(k, 3, 41)), rgb(222, 190, 150, 0.07f));
  }
  // The rider's shadow on the flat between the ramps.
  fill(&c, Polygon({470, 452, 520, 444, 640, 444, 690, 452, 640, 458, 520, 458}), rgb(40, 24, 12, 0.35f));

  rider_silhouette(&c, Place{572, 296, 0.95f, -0.18f}, rgb(16, 12, 14));

  // The name, slanted, in a hot yellow-to-orange fill with a dark outline and a soft shadow.
  const FontFace face("DejaVuSans-Bold.ttf", 150, 1.0f, 0.22f);
  int baseline = 0;
  const Mask word = face.line("Kelvane", &baseline);
  const int wx = (w - word.width) / 2, wy = 8;
  const Mask outline = dilate(word, 6);
  fill_mask(&c, outline, wx - 6 + 8, wy - 6 + 8, rgb(0, 0, 0, 0.45f));
  fill_mask(&c, outline, wx - 6, wy - 6, rgb(36, 16, 8));
  for (int y = 0; y < word.height; ++y) {
    const float t = static_cast<float>(y) / static_cast<float>(word.height);
    const Rgba col = mix(rgb(255, 236, 92), rgb(244, 110, 22), t);
    for (int x = 0; x < word.width; ++x) {
      const uint8_t v = word.get(x, y);
      if (v) c.blend(wx + x, wy + y, col, static_cast<float>(v) / 255.0f);
    }
  }
  ctx->archive.push_back({"title.png", gen_png(w, h, 3, c.bytes(3))});
}

// A dark board in a white frame with two clips along its top, for lap and gap figures.
void pitboard(GenContext* ctx) {
  const int s = 256;
  Canvas c(s, s, rgb(255, 255, 255, 0));
  fill(&c, RoundRect(14, 40, 242, 236, 16), rgb(236, 236, 236));
  fill(&c, RoundRect(24, 50, 232, 226, 10), rgb(24, 24, 28));
  for (float x : {64.0f, 192.0f}) {
    fill(&c, RoundRect(x - 18, 26, x + 18, 58, 6), rgb(150, 152, 160));
    fill(&c, RoundRect(x - 12, 32, x + 12, 50, 4), rgb(96, 98, 106));
  }
  ctx->archive.push_back({"pitboard.png", gen_png(s, s, 4, c.bytes(4))});
}

// A round dial from 0 to 14 thousand rpm over three quarters of a turn, red from 11 on; the
// needle is drawn over it.
void tachometer(GenContext* ctx) {
  const int s = 256;
  const float cx = 128, cy = 128;
  Canvas c(s, s, rgb(255, 255, 255, 0));
  fill(&c, Circle(cx, cy, 126), rgb(70, 72, 80));
  fill(&c, Circle(cx, cy, 116), rgb(14, 14, 18));
  const FontFace face("DejaVuSans-Bold.ttf", 20);
  for (int k = 0; k <= 28; ++k) {
    const float rpm = static_cast<float>(k) * 0.5f;
    const float a = (225.0f - 270.0f * rpm / 14.0f) * pi / 180.0f;
    const float ux = std::cos(a), uy = -std::sin(a);
    const bool major = k % 2 == 0;
    const Rgba col = rpm >= 11 ? rgb(230, 40, 30) : rgb(240, 240, 240);
    const float r0 = major ? 90 : 98;
    fill(&c, Capsule(cx + ux * r0, cy + uy * r0, cx + ux * 108, cy + uy * 108, major ? 2.6f : 1.6f), col);
    if (major && k % 4 == 0) {
      int baseline = 0;
      const Mask m = face.line(std::to_string(k / 2), &baseline);
      const float tx = cx + ux * 70, ty = cy + uy * 70;
      fill_mask(&c, m, static_cast<int>(tx) - m.width / 2, static_cast<int>(ty) - m.height / 2, col);
    }
  }
  const FontFace small("DejaVuSans.ttf", 13);
  int baseline = 0;
  const Mask label = small.line("x1000 rpm", &baseline);
  fill_mask(&c, label, 128 - label.width / 2, 172, rgb(200, 200, 200));
  fill(&c, Circle(cx, cy, 10), rgb(90, 92, 100));
  ctx->archive.push_back({"tach.png", gen_png(s, s, 4, c.bytes(4))});
}

// The gear indicator: a dark panel with a lit window for the gear figure and its label.
void shifter(GenContext* ctx) {
  const int s = 128;
  Canvas c(s, s, rgb(255, 255, 255, 0));
  fill(&c, RoundRect(4, 4, 124, 124, 16), rgb(70, 72, 80));
  fill(&c, RoundRect(10, 10, 118, 118, 12), rgb(14, 14, 18));
  fill(&c, RoundRect(30, 38, 98, 112, 8), rgb(40, 44, 38));
  const FontFace small("DejaVuSans-Bold.ttf", 16);
  int baseline = 0;
  const Mask label = small.line("GEAR", &baseline);
  fill_mask(&c, label, 64 - label.width / 2, 14, rgb(210, 210, 210));
  ctx->archive.push_back({"shifter.png", gen_png(s, s, 4, c.bytes(4))});
}

}  // namespace

void gen_pictures(GenContext* ctx) {
  title_picture(ctx);
  pitboard(ctx);
  tachometer(ctx);
  shifter(ctx);
}
