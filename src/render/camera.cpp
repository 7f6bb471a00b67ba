// Projection: viewport, frustum from the view angle and the track's near and far planes.
#include "render/camera.h"

#include <GL/gl.h>

#include <cmath>

#include "track/track_objects.h"

float frustum_tx = 1.0f, frustum_ty = 0.75f;

void projection_tangents(float width, float height, float angle_degrees, float* tx, float* ty) {
  const float t = std::tan(angle_degrees * 3.14159265f / 360.0f);
  if (height > 0 && width / height > 4.0f / 3.0f) {
    *ty = 0.75f * t;
    *tx = *ty * width / height;
  } else {
    *tx = t;
    *ty = width > 0 ? *tx * height / width : 0.75f * t;
  }
}

void projection_set(float width, float height, float angle_degrees) {
  glViewport(0, 0, static_cast<int>(width), static_cast<int>(height));
  projection_tangents(width, height, angle_degrees, &frustum_tx, &frustum_ty);
  // Before any track has set its lighting the planes may still be zero.
  double n = lighting.near_plane, f = lighting.far_plane;
  if (!(n > 0) || !(f > n)) {
    n = 0.25;
    f = 5000;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-n * frustum_tx, n * frustum_tx, -n * frustum_ty, n * frustum_ty, n, f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
