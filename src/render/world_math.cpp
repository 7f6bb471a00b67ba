/*
 * Arithmetic for the world pass with no GL calls: each function takes positions, distances or eye
 * coordinates and returns a factor, a flag or a vector. The flare helpers chain together.
 * flare_eye gives eye coordinates, and flare_screen turns them into a point on the z = -1 plane
 * and a pixel. flare_linear_depth and flare_unblocked judge the depth read at that pixel, and
 * flare_edge_fade scales the brightness.
 */
#include "render/world_math.h"

#include <cmath>

namespace {
float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
}  // namespace

float ghost_visibility(float distance, float fade_distance) {
  if (!(fade_distance > 0)) return 1;
  const float half = fade_distance * 0.5f;
  // With D = 50: d = 25 gives 0, d = 37.5 gives 0.5, and d = 50 or more gives 1.
  return clamp01((distance - half) / (fade_distance - half));
}

bool statue_culled(double model_detail, double distance2) {
  if (model_detail > 10) return false;
  // Detail 5 gives a reach of 500, so such a statue is culled beyond 500 units (distance2 above
  // 250000).
  const double reach = 20 * model_detail * model_detail;
  return distance2 > reach * reach;
}

bool statue_facing(float face_distance, const float statue[3], const float camera[3], double lod_bias,
                   double lod_scale, float orientation[9]) {
  if (face_distance == 0) return false;
  const double dx = double(camera[0]) - statue[0], dy = double(camera[1]) - statue[1],
               dz = double(camera[2]) - statue[2];
  const double near = double(face_distance) - lod_bias;
  if (!(near * near < (dx * dx + dy * dy + dz * dz) * lod_scale * lod_scale)) return false;
  const double h = std::sqrt(dx * dx + dz * dz);
  if (!(h > 1e-9)) return false;
  // z points from the statue toward the camera in the horizontal plane, x lies horizontally at
  // right angles to it, and y stays up; a camera at dx = 3, dz = 0 gives z = (1, 0, 0) and x = (0,
  // 0, -1).
  const float x[3] = {float(dz / h), 0, float(-dx / h)}, y[3] = {0, 1, 0}, z[3] = {float(dx / h), 0, float(dz / h)};
  for (int k = 0; k < 3; ++k) {
    orientation[k] = x[k];
    orientation[3 + k] = y[k];
    orientation[6 + k] = z[k];
  }
  return true;
}

float sky_half_size(float far_plane) {
  const float full = 2886;
  // A far plane of 1000 gives 577.2, and the corner (s, s, s) then sits at s·√3 ≈ 999.8.
  return far_plane < 5000 ? full * far_plane / 5000 : full;
}

void flare_eye(const float anchor[3], bool at_infinity, const float camera[3], const float r[9], float e[3]) {
  float d[3];
  for (int k = 0; k < 3; ++k) d[k] = at_infinity ? anchor[k] : anchor[k] - camera[k];
  // Matches the modelview that world_pass loads, which puts the rotation's rows into the matrix
  // columns.
  for (int c = 0; c < 3; ++c) e[c] = r[c] * d[0] + r[3 + c] * d[1] + r[6 + c] * d[2];
}

bool flare_screen(const float e[3], float tx, float ty, int width, int height, float* sx, float* sy, int* column,
                  int* row) {
  if (!(e[2] < 0)) return false;
  const float depth = -e[2];
  if (std::fabs(e[0]) > depth * tx || std::fabs(e[1]) > depth * ty) return false;
  *sx = e[0] / depth;
  *sy = e[1] / depth;
  *column = static_cast<int>(float(width) * clamp01((*sx + tx) / (2 * tx)));
  *row = static_cast<int>(float(height) * clamp01((*sy + ty) / (2 * ty)));
  return *column >= 0 && *column < width && *row >= 0 && *row < height;
}

double flare_linear_depth(double depth, double n, double f) {
  // Depth 0 maps to 0 and depth 1 maps to 1.
  return (n * (-f) / ((f - n) * depth - f) - n) / (f - n);
}

bool flare_unblocked(double linear_depth, bool at_infinity, float eye_z, double n, double f) {
  if (at_infinity) return linear_depth >= 0.4;
  double need = (double(-eye_z) - n) / (f - n);
  need = need < 0 ? 0 : need > 1 ? 1 : need;
  return linear_depth >= need;
}

float flare_edge_fade(float sx, float sy, float tx, float ty) {
  const float m = (tx < ty ? tx : ty) / 32;
  if (!(m > 0)) return 0;
  // With tx = 1 and ty = 0.75, m ≈ 0.0234, so sx = 0.99 gives 0.01 / 0.0234 ≈ 0.43.
  const float fx = clamp01(std::fmin(sx + tx, tx - sx) / m);
  const float fy = clamp01(std::fmin(sy + ty, ty - sy) / m);
  return fx < fy ? fx : fy;
}
