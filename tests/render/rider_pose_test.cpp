// The rider's drawn pose without a display: limbs by IK with their degenerate cases, the feet,
// the head, the torso tilt, the skinned rider on a bike at rest, the model table by mode, and
// that drawing's pose leaves the ODE bodies exactly as they were.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bike/bike.h"
#include "bike/rider_bind.h"
#include "render/bike_draw.h"
#include "render/rider_pose.h"
#include "resources/data.h"
#include "resources/shape.h"
#include "test_support.h"

namespace {

struct GameData : DataRootsFixture {
  GameData() {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
    shape_cache_clear();
    physics_init();
  }
  ~GameData() {
    physics_shutdown();
    shape_cache_clear();
  }
};

float dist(const float a[3], const float b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool finite9(const float* v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// A snapshot of a rider standing upright at the origin: every body at rest with identity axes.
RiderSnapshot upright_snapshot() {
  RiderSnapshot s{};
  for (BodyPlacement& b : s.body) {
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    memcpy(b.rotation, id, sizeof id);
  }
  const float pts[pose_point_count] = {0, 0.808383f, -0.943369f, -0.556f, 0.580375f, -0.654514f, 0.556f,
                                       0.580375f, -0.654514f, -0.269f, -0.570887f, 0.670607f, 0.269f, -0.570887f,
                                       0.670607f, -1.097f, 1.145f, 0.753f, 1.097f, 1.145f, 0.753f, -0.6f, -0.557f,
                                       0.584f, 0.6f, -0.557f, 0.584f, 0.9f, 1.15f, 1.328f, 1.701f};
  memcpy(s.pose_points, pts, sizeof pts);
  return s;
}

TEST(RiderPose, TwoBoneIkReachesBendsTowardThePoleAndSurvivesDegenerateCases) {
  const float a[3] = {0, 0, 0}, pole[3] = {0, 5, 0};
  struct Case {
    float target[3];
    float pole[3];
  } cases[] = {
      {{1.5f, 0, 0}, {0, 5, 0}},    // within reach
      {{10, 0, 0}, {0, 5, 0}},      // beyond reach: 95 %
      {{0, 0, 0}, {0, 5, 0}},       // on the root
      {{0.1f, 0, 0}, {0, 5, 0}},    // nearer than |l1 - l2|
      {{1.5f, 0, 0}, {3, 0, 0}},    // pole on the limb's line
      {{1.5f, 0, 0}, {0, 0, 0}},    // pole on the root
  };
  for (const Case& c : cases) {
    float mid[3];
    two_bone_ik(a, c.target, 0.9f, 1.15f, c.pole, mid);
    ASSERT_TRUE(finite9(mid, 3)) << c.target[0];
    EXPECT_NEAR(dist(a, mid), 0.9f, 1e-4f) << c.target[0];  // the upper bone keeps its length
  }
  float mid[3];
  const float near_target[3] = {1.5f, 0, 0};
  two_bone_ik(a, near_target, 0.9f, 1.15f, pole, mid);
  EXPECT_NEAR(dist(mid, near_target), 1.15f, 1e-4f);  // the hand reaches
  EXPECT_GT(mid[1], 0.0f);                            // toward the pole
  const float far_target[3] = {10, 0, 0};
  two_bone_ik(a, far_target, 0.9f, 1.15f, pole, mid);
  // 95 % of 2.05 along the line: the end of the lower bone stops at 1.9475.
  const float d = 0.95f * 2.05f;
  const float along = (d * d + 0.81f - 1.3225f) / (2 * d);
  EXPECT_NEAR(mid[0], along, 1e-4f);
}

TEST(RiderPose, TorsoTiltStartsAboveOneThirtySecond) {
  struct Case {
    float distance, factor;
    bool tilted;
  } cases[] = {{1.175f, 0.075f, true}, {1.21875f, 0.03125f, false}, {1.5f, 0, false}, {0.1f, 1, true}};
  for (const Case& c : cases) {
    RiderSnapshot s = upright_snapshot();
    // Place the steering so that its grip centre lies c.distance straight ahead of Sc.
    const float sc[3] = {0, 0.580375f, -0.654514f}, gc[3] = {0, 1.145f, 0.753f};
    s.body[body_steering].position[0] = sc[0] - gc[0];
    s.body[body_steering].position[1] = sc[1] - gc[1];
    s.body[body_steering].position[2] = sc[2] - gc[2] - c.distance;
    EXPECT_NEAR(torso_tilt_factor(&s), c.factor, 1e-5f) << c.distance;
    const float hip_local[3] = {-0.269f, -0.570887f, 0.670607f};
    float hip_before[3], hip_after[3];
    body_point(&s.body[body_rider], hip_local, hip_before);
    EXPECT_EQ(torso_tilt(&s), c.tilted) << c.distance;
    body_point(&s.body[body_rider], hip_local, hip_after);
    EXPECT_LT(dist(hip_before, hip_after), 1e-5f);  // the left hip stays put
    if (c.distance == 1.175f) {
      // Leaned back by atan(0.375 f): the y axis gains a +z component.
      const float* r = s.body[body_rider].rotation;
      EXPECT_NEAR(std::atan2(r[7], r[4]), std::atan(0.375f * 0.075f), 1e-5f);
    }
  }
}

TEST(RiderPose, FeetOnPegsOrGround) {
  RiderSnapshot s = upright_snapshot();
  float l[3], r[3], wl, wr;
  foot_targets(&s, l, &wl, r, &wr);
  EXPECT_EQ(wl, 0);
  EXPECT_EQ(wr, 0);
  EXPECT_NEAR(l[0], -0.6f, 1e-6f);
  EXPECT_NEAR(r[2], 0.584f, 1e-6f);
  // Upright with the dab fully out and no terrain: both feet go to the hips' sides.
  s.dab_extension = 1;
  foot_targets(&s, l, &wl, r, &wr);
  EXPECT_EQ(wl, 1);
  EXPECT_EQ(wr, 1);
  EXPECT_NEAR(l[0], -0.269f - 0.269f, 1e-5f);  // H_L + Hd (0.5 k - 0.5) with k = 0
  EXPECT_NEAR(r[0], 0.269f + 0.269f, 1e-5f);
  // A negative lean angle puts only the right foot down, a positive one only the left.
  s.lean_angle = -0.5f;
  foot_targets(&s, l, &wl, r, &wr);
  EXPECT_EQ(wl, 0);
  EXPECT_EQ(wr, 1);
  s.lean_angle = 0.5f;
  foot_targets(&s, l, &wl, r, &wr);
  EXPECT_EQ(wl, 1);
  EXPECT_EQ(wr, 0);
  // Knocked down: both weights 1, the feet at the stored pose points once the crash is old.
  s = upright_snapshot();
  s.down_ticks = 200;
  s.foot_points[0][1] = -3;
  s.foot_points[1][1] = -4;
  foot_targets(&s, l, &wl, r, &wr);
  EXPECT_EQ(wl, 1);
  EXPECT_NEAR(l[1], -3, 1e-5f);
  EXPECT_NEAR(r[1], -4, 1e-5f);
}

TEST(RiderPose, HeadOfAStillRiderAndOfAMovingOne) {
  RiderSnapshot s = upright_snapshot();
  // Back axis vertical and no motion: nothing to look along, the body's axes stay.
  float* r = s.body[body_rider].rotation;
  const float lying[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  memcpy(r, lying, sizeof lying);
  float neck[3], head[9];
  head_frame(&s, neck, head);
  ASSERT_TRUE(finite9(head, 9));
  for (int k = 0; k < 9; ++k) EXPECT_EQ(head[k], lying[k]);
  // Upright and riding forward (-z): the head looks forward and stays a rotation.
  s = upright_snapshot();
  s.rider_velocity[2] = -40;
  head_frame(&s, neck, head);
  ASSERT_TRUE(finite9(head, 9));
  EXPECT_GT(head[8], 0.0f);  // the head's back axis points behind the direction of travel
  float det = head[0] * (head[4] * head[8] - head[5] * head[7]) - head[1] * (head[3] * head[8] - head[5] * head[6]) +
              head[2] * (head[3] * head[7] - head[4] * head[6]);
  EXPECT_NEAR(det, 1.0f, 1e-4f);
  EXPECT_NEAR(neck[1], 0.808383f, 1e-6f);
}

TEST(RiderPose, ThrottleLowersTheRightElbow) {
  RiderSnapshot s = upright_snapshot();
  RiderBones a, b;
  rider_pose(&s, &a);
  s.throttle = 1;
  rider_pose(&s, &b);
  EXPECT_LT(b.joints[1][1], a.joints[1][1]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(b.joints[0][k], a.joints[0][k]);  // the left one stays
}

// The generated rider skinned onto a real bike at rest: gloves on the grips (or 95 % reach),
// boots on the pegs, shoulders at S_L and S_R; and the bodies untouched by the pose.
TEST(RiderPose, SkinnedRiderSitsOnTheBikeAndTheBodiesStayBitIdentical) {
  GameData data;
  Rider* r = bike_create("crf450(2013)", 0, "1");
  ASSERT_NE(r, nullptr);
  float before[bike_body_count][12];
  for (int b = 0; b < bike_body_count; ++b) {
    bike_body_position(r, b, before[b]);
    bike_body_rotation(r, b, before[b] + 3);
  }
  RiderSnapshot s;
  rider_snapshot(r, &s);
  torso_tilt(&s);
  RiderBones bones;
  rider_pose(&s, &bones);
  for (int k = 0; k < 9; ++k) {
    ASSERT_TRUE(finite9(bones.joints[k], 3)) << k;
    ASSERT_TRUE(finite9(bones.frames[k], 9)) << k;
  }
  auto skin = [&](int bone, const float bind_point[3], float out[3]) {
    const float* R = bones.frames[bone];
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = bind_point[k] - rider_bind_joints[bone][k];
    for (int k = 0; k < 3; ++k) out[k] = R[3 * k] * d[0] + R[3 * k + 1] * d[1] + R[3 * k + 2] * d[2] + bones.joints[bone][k];
  };
  for (int side = 0; side < 2; ++side) {
    float hand[3], grip[3], shoulder[3], foot[3], peg[3], foot_target[3], other[3], wl, wr;
    skin(side, rider_bind_hands[side], hand);
    body_point(&s.body[body_steering], s.pose_points + (side ? pose_grip_right : pose_grip_left), grip);
    body_point(&s.body[body_rider], s.pose_points + (side ? pose_shoulder_right : pose_shoulder_left), shoulder);
    const float reach = dist(shoulder, grip);
    if (reach <= 0.95f * 2.05f) EXPECT_LT(dist(hand, grip), 0.02f) << side;
    else EXPECT_NEAR(dist(hand, shoulder), 0.95f * 2.05f, 0.02f) << side;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(bones.joints[2 + side][k], shoulder[k], 1e-5f);
    skin(4 + side, rider_bind_feet[side], foot);
    body_point(&s.body[body_frame], s.pose_points + (side ? pose_peg_right : pose_peg_left), peg);
    foot_targets(&s, side ? other : foot_target, &wl, side ? foot_target : other, &wr);
    EXPECT_LT(dist(foot, peg), 0.05f) << side;
  }
  for (int b = 0; b < bike_body_count; ++b) {
    float now[12];
    bike_body_position(r, b, now);
    bike_body_rotation(r, b, now + 3);
    EXPECT_EQ(memcmp(now, before[b], sizeof now), 0) << b;
  }
  bike_free(r);
}

TEST(BikeDraw, ModelsByModeDownTicksAndFirstPersonBody) {
  auto has = [](const BikeDrawItem* items, int n, int model) {
    for (int i = 0; i < n; ++i)
      if (items[i].model == model) return true;
    return false;
  };
  struct Case {
    int mode, down;
    bool fp_body, reflection;
    int present[5];  // -1 ends
    int absent[5];
  } cases[] = {
      {0, 0, true, false, {model_swingarm, model_rider_body, model_head, model_rider_plate, -1}, {model_rider_body_fp, -1}},
      {1, 0, true, false, {model_frame, model_front_wheel, -1}, {model_rider_body, model_head, model_swingarm, model_rear_wheel, -1}},
      {2, 0, true, false, {model_rider_body_fp, model_fork_lower, -1}, {model_head, model_rider_plate, model_swingarm, -1}},
      {2, 0, false, false, {model_rider_body, -1}, {model_rider_body_fp, -1}},
      {1, 40, true, false, {model_swingarm, model_rear_wheel, -1}, {model_rider_body, -1}},
      {2, 0, true, true, {model_frame, model_fork_upper, -1}, {model_fork_lower, model_front_wheel, model_swingarm, -1}},
      {0, 0, true, true, {model_fork_lower, model_rear_wheel, model_head, -1}, {-1}},
  };
  for (const Case& c : cases) {
    BikeDrawItem items[bike_draw_item_max];
    const int n = bike_draw_items(c.mode, c.down, c.fp_body, c.reflection, items);
    for (int i = 0; c.present[i] >= 0; ++i) EXPECT_TRUE(has(items, n, c.present[i])) << c.mode << " " << c.present[i];
    for (int i = 0; c.absent[i] >= 0; ++i) EXPECT_FALSE(has(items, n, c.absent[i])) << c.mode << " " << c.absent[i];
  }
  // The complete rider draws all eleven in the fixed order, plates last.
  BikeDrawItem items[bike_draw_item_max];
  ASSERT_EQ(bike_draw_items(0, 0, true, false, items), 11);
  EXPECT_EQ(items[0].model, model_frame);
  EXPECT_EQ(items[10].model, model_rider_plate);
  EXPECT_TRUE(items[10].skinned);
}

}  // namespace
