// Projection from the view angle, camera rotations, and the first-person and trackside views.
#include "render/camera.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>

#include "bike/bike.h"
#include "bike/rider.h"
#include "race/race.h"
#include "render/world_pass.h"
#include "track/track_objects.h"

CameraSettings camera_settings = {110.0f, 0.0f, 0.0f, false, 640, 480};
float frustum_tx = 1.0f, frustum_ty = 0.75f;

namespace {

void normalise(float v[3]) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 0.0f)) return;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

void cross(const float a[3], const float b[3], float out[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void set_columns(const float right[3], const float up[3], const float back[3], float r[9]) {
  for (int k = 0; k < 3; ++k) {
    r[3 * k] = right[k];
    r[3 * k + 1] = up[k];
    r[3 * k + 2] = back[k];
  }
}

}  // namespace

void frustum_tangents(float width, float height, float angle, float* tx, float* ty) {
  if (!(width >= 1.0f)) width = 1.0f;
  if (!(height >= 1.0f)) height = 1.0f;
  if (!(angle >= 1.0f)) angle = 1.0f;
  if (angle > 179.0f) angle = 179.0f;
  float t = std::tan(angle * 0.00872665f);
  if (width / height > 4.0f / 3.0f) {
    *ty = 0.75f * t;
    *tx = *ty * width / height;
  } else {
    *tx = t;
    *ty = *tx * height / width;
  }
}

void projection_set(float width, float height, float angle) {
  frustum_tangents(width, height, angle, &frustum_tx, &frustum_ty);
  int w = width >= 1.0f ? static_cast<int>(width) : 1, h = height >= 1.0f ? static_cast<int>(height) : 1;
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  double n = lighting.near_plane > 0.0f ? lighting.near_plane : 0.25, f = lighting.far_plane > n ? lighting.far_plane : 5000.0;
  glFrustum(-n * frustum_tx, n * frustum_tx, -n * frustum_ty, n * frustum_ty, n, f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

void camera_from_yaw_pitch(float yaw, float pitch, float rotation[9]) {
  float dir[3] = {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  float back[3] = {-dir[0], -dir[1], -dir[2]};
  float right[3] = {-std::cos(yaw), 0.0f, std::sin(yaw)};
  float up[3];
  cross(back, right, up);
  set_columns(right, up, back, rotation);
}

void camera_from_look_at(const float eye[3], const float target[3], float rotation[9]) {
  float back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
  normalise(back);
  const float world_up[3] = {0.0f, 1.0f, 0.0f};
  float right[3];
  cross(world_up, back, right);
  float len = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
  if (!(len > 1e-6f)) {
    // Straight above or below: keep the right axis the camera had, made square to back.
    float prev[3] = {rotation[0], rotation[3], rotation[6]};
    float d = prev[0] * back[0] + prev[1] * back[1] + prev[2] * back[2];
    for (int k = 0; k < 3; ++k) right[k] = prev[k] - d * back[k];
    len = std::sqrt(right[0] * right[0] + right[1] * right[1] + right[2] * right[2]);
    if (!(len > 1e-6f)) {
      right[0] = 1.0f;
      right[1] = right[2] = 0.0f;
      len = 1.0f;
    }
  }
  for (float& v : right) v /= len;
  float up[3];
  cross(back, right, up);
  set_columns(right, up, back, rotation);
}

void camera_from_quaternion(float x, float y, float z, float w, float rotation[9]) {
  float m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
                2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
                2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
  for (int k = 0; k < 9; ++k) rotation[k] = (k < 3 || k >= 6) ? -m[k] : m[k];
}

void rider_camera(const float body_position[3], const float body_rotation[9], float height, float angle,
                  float eye[3], float rotation[9], float unturned[9]) {
  const float a[3] = {0.0f, 0.5f, -0.4f}, b[3] = {0.0f, 1.05838f, -1.19337f};
  float local[3];
  for (int k = 0; k < 3; ++k) local[k] = a[k] + (b[k] - a[k]) * height;
  for (int k = 0; k < 3; ++k)
    eye[k] = body_position[k] + body_rotation[3 * k] * local[0] + body_rotation[3 * k + 1] * local[1] +
             body_rotation[3 * k + 2] * local[2];
  for (int k = 0; k < 9; ++k) rotation[k] = body_rotation[k];
  if (unturned)
    for (int k = 0; k < 9; ++k) unturned[k] = body_rotation[k];
  float r = angle * 0.017453292519943295f;
  float c = std::cos(r), s = std::sin(r);
  for (int k = 0; k < 3; ++k) {
    float up = body_rotation[3 * k + 1], back = body_rotation[3 * k + 2];
    rotation[3 * k + 1] = up * c - back * s;
    rotation[3 * k + 2] = up * s + back * c;
  }
}

void rider_view_render(const Rider* rider, int slot) {
  if (!rider) return;
  float position[3], body[9], eye[3], rotation[9], unturned[9];
  bike_body_position(rider, body_rider, position);
  bike_body_rotation(rider, body_rider, body);
  rider_camera(position, body, camera_settings.first_person_height, camera_settings.first_person_angle, eye,
               rotation, unturned);
  if (camera_settings.print_orientation) {
    // Standard output belongs to the recorded video frames.
    fprintf(stderr, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
            race.race_tick * 0.0078125, eye[0], eye[1], eye[2], unturned[0], unturned[3], unturned[6],
            unturned[2], unturned[5], unturned[8]);
  }
  // The sound listener's velocity comes with the engine sound.
  world_pass(eye, rotation, camera_settings.fov, slot);
}

void trackside_view_render(const ViewCamera* camera) {
  if (!camera) return;
  float rotation[9];
  camera_from_yaw_pitch(camera->yaw, camera->pitch, rotation);
  world_pass(camera->position, rotation, camera->fov, -1);
}
