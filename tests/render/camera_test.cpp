// Cameras without a GL context: frustum tangents and the rotations of every camera kind.
#include <gtest/gtest.h>

#include <cmath>

#include "render/camera.h"

namespace {

constexpr float pi = 3.14159265358979f;

void expect_orthonormal(const float r[9]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      float dot = r[a] * r[b] + r[3 + a] * r[3 + b] + r[6 + a] * r[6 + b];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
    }
}

TEST(Camera, TangentsFollowTheWindowShape) {
  struct Case {
    float w, h, angle, tx, ty;
  } cases[] = {
      {1920, 1080, 110, 1.9042f, 1.0711f},  // wider than 4:3 keeps the vertical angle of 4:3
      {1024, 768, 110, 1.4281f, 1.0711f},
      {1280, 1024, 110, 1.4281f, 1.1425f},
      {640, 480, 0, 0.00873f, 0.00655f},    // angles below 1 degree are 1 degree
      {0, -5, 110, 1.4281f, 1.4281f},       // sizes below 1 are 1
  };
  for (const Case& c : cases) {
    float tx, ty;
    frustum_tangents(c.w, c.h, c.angle, &tx, &ty);
    EXPECT_NEAR(tx, c.tx, 1e-4f) << c.w << "x" << c.h;
    EXPECT_NEAR(ty, c.ty, 1e-4f) << c.w << "x" << c.h;
  }
  float tx, ty;
  frustum_tangents(640, 480, 500, &tx, &ty);
  EXPECT_TRUE(std::isfinite(tx) && tx > 100.0f);  // 179 degrees
}

TEST(Camera, YawPitchRotations) {
  float r[9];
  camera_from_yaw_pitch(0, 0, r);
  const float want[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], want[k], 1e-6f);
  for (float yaw : {0.0f, 1.0f, -2.5f})
    for (float pitch : {-pi / 2, -0.7f, 0.0f, 0.3f, pi / 2}) {
      camera_from_yaw_pitch(yaw, pitch, r);
      expect_orthonormal(r);
      EXPECT_EQ(r[3], 0.0f);  // the right axis stays horizontal, straight up or down too
      // It looks along -back = the direction of yaw and pitch.
      EXPECT_NEAR(-r[2], std::sin(yaw) * std::cos(pitch), 1e-6f);
      EXPECT_NEAR(-r[5], std::sin(pitch), 1e-6f);
    }
}

TEST(Camera, LookAtStraightAboveKeepsTheRightAxis) {
  float r[9];
  const float eye[3] = {0, 5, 10}, target[3] = {0, 0, 0};
  camera_from_look_at(eye, target, r);
  expect_orthonormal(r);
  EXPECT_NEAR(r[0], 1.0f, 1e-6f);  // right = up x back
  float right[3] = {0.6f, 0.0f, 0.8f};
  for (int k = 0; k < 3; ++k) r[3 * k] = right[k];
  const float above[3] = {0, 20, 0};
  camera_from_look_at(above, target, r);
  expect_orthonormal(r);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[3 * k], right[k], 1e-6f);
  EXPECT_NEAR(r[5], 1.0f, 1e-6f);  // back points up
}

TEST(Camera, QuaternionNegatesTheFirstAndThirdRows) {
  float r[9];
  camera_from_quaternion(0, 0, 0, 1, r);
  const float want[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(r[k], want[k], 1e-6f);
  float s = std::sqrt(0.5f);
  camera_from_quaternion(0, s, 0, s, r);  // a quarter turn about y
  expect_orthonormal(r);
  EXPECT_NEAR(r[2], -1.0f, 1e-6f);
}

TEST(Camera, FirstPersonEyeAndTilt) {
  const float pos[3] = {10, 2, 30};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float eye[3], r[9], unturned[9];
  rider_camera(pos, identity, 1.0f, 0.0f, eye, r, unturned);
  EXPECT_NEAR(eye[0], 10.0f, 1e-5f);
  EXPECT_NEAR(eye[1], 2.0f + 1.05838f, 1e-5f);
  EXPECT_NEAR(eye[2], 30.0f - 1.19337f, 1e-5f);
  rider_camera(pos, identity, 0.0f, 40.0f, eye, r, unturned);
  EXPECT_NEAR(eye[1], 2.5f, 1e-5f);
  expect_orthonormal(r);
  // Looking along -back: 40 degrees below the horizon.
  EXPECT_NEAR(std::asin(-r[5]) * 180.0f / pi, -40.0f, 1e-3f);
  EXPECT_NEAR(r[0], 1.0f, 1e-6f);  // about the right axis
  for (int k = 0; k < 9; ++k) EXPECT_EQ(unturned[k], identity[k]);
}

}  // namespace
