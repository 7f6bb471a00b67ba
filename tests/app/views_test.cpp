// View-mode rules and the spectator cameras as tables: tab sequences, the adjustment, digits, the
// bike keys, chase placement, orbit limits, trackside aiming and the free camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/options.h"
#include "app/views.h"
#include "race/race.h"

namespace {

constexpr float pi = 3.14159265358979f;

TEST(Views, TabAndAdjustmentSequences) {
  // Viewing one's own bike (slot 0 local with a rider) toggles between rider and chase views.
  Rider* fake = reinterpret_cast<Rider*>(&race);  // only compared with null
  race_slots[0].rider = fake;
  race_slots[0].kind = slot_local;
  race_slots[1].rider = fake;
  race_slots[1].kind = slot_robot;
  ViewMode m = rider_view;
  const ViewMode own[] = {chase_view, rider_view, chase_view};
  for (ViewMode want : own) {
    m = views_adjust(views_next(m, false), true, 0);
    EXPECT_EQ(m, want);
  }
  // Another rider: through all three.
  m = rider_view;
  const ViewMode other[] = {chase_view, track_camera_view, rider_view};
  for (ViewMode want : other) {
    m = views_adjust(views_next(m, false), true, 1);
    EXPECT_EQ(m, want);
  }
  EXPECT_EQ(views_next(rider_view, true), editor_view);
  EXPECT_EQ(views_adjust(title_view, true, 1), rider_view);
  EXPECT_EQ(views_adjust(rider_view, false, 1), title_view);
  EXPECT_EQ(views_adjust(rider_view, true, 5), track_camera_view);  // empty slot
  EXPECT_EQ(views_adjust(track_camera_view, true, 0), rider_view);  // own bike
  race_slots[0].rider = race_slots[1].rider = nullptr;
}

TEST(Views, DigitsAndBikeKeys) {
  struct Digit {
    int digit, count, want;
  } digits[] = {{0, 6, -1}, {1, 6, 0}, {6, 6, 5}, {9, 6, 5}, {3, 0, -1}};
  for (const Digit& d : digits) EXPECT_EQ(views_digit_camera(d.digit, d.count), d.want) << d.digit;
  const int order[] = {4, 2, 7};
  struct Step {
    int slot, dir, want;
  } steps[] = {{2, -1, 4}, {2, 1, 7}, {4, -1, 4}, {7, 1, 7}, {9, -1, 7}, {9, 1, 7}};
  for (const Step& s : steps) EXPECT_EQ(views_step_rider(s.slot, s.dir, order, 3), s.want) << s.slot << s.dir;
  EXPECT_EQ(views_step_rider(3, 1, order, 0), 3);
  ViewMode mode;
  EXPECT_TRUE(views_parse_first("trackside", &mode));
  EXPECT_EQ(mode, track_camera_view);
  EXPECT_FALSE(views_parse_first("sky", &mode));
}

TEST(Views, ChaseBlendsTowardTravelAndKeepsClearOfTheGround) {
  views_reset(nullptr);
  ViewSettings s{};
  s.third_person_distance = 10;
  s.third_person_height = 5;
  ChaseInput in{};
  const float heading_x[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0};  // frame z axis = (-1, 0, 0): nose toward +x
  memcpy(in.frame_rotation, heading_x, sizeof heading_x);
  in.local = true;
  struct Case {
    float vz;  // travel sideways along +z
    float ox, oz;
  } cases[] = {{10, -1, 0}, {30, 0, -1}, {20, -0.0499376f, -0.9987523f}};  // at 20 the blend is f + (v - f) / 2
  for (const Case& c : cases) {
    in.frame_velocity[2] = c.vz;
    float eye[3], target[3], o[3];
    chase_place(&view_state, &s, &in, nullptr, eye, target, o);
    EXPECT_NEAR(o[0], c.ox, 1e-5f) << c.vz;
    EXPECT_NEAR(o[2], c.oz, 1e-5f) << c.vz;
    EXPECT_NEAR(eye[1], target[1] + 5, 1e-5f);
  }
  s.rigid_camera = true;
  in.frame_velocity[2] = 50;
  float eye[3], target[3], o[3];
  chase_place(&view_state, &s, &in, nullptr, eye, target, o);
  EXPECT_NEAR(o[0], -1, 1e-6f);
  // A heading with no horizontal part keeps the last offset.
  const float up[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  memcpy(in.frame_rotation, up, sizeof up);
  view_state.chase_offset[0] = 0.6f;
  view_state.chase_offset[2] = 0.8f;
  chase_place(&view_state, &s, &in, nullptr, eye, target, o);
  EXPECT_FLOAT_EQ(o[0], 0.6f);
  EXPECT_FLOAT_EQ(o[2], 0.8f);
}

TEST(Views, OrbitLimits) {
  views_reset(nullptr);
  float ch[channel_count] = {};
  ch[channel_throttle] = 1;
  for (int t = 0; t < 1280; ++t) orbit_steer(&view_state, ch);
  EXPECT_FLOAT_EQ(view_state.orbit_distance, 0.25f);
  ch[channel_throttle] = 0;
  ch[channel_steer] = 1;
  for (int t = 0; t < 600; ++t) orbit_steer(&view_state, ch);
  EXPECT_LE(view_state.orbit_angle, pi);
  EXPECT_GE(view_state.orbit_angle, -pi);
  ch[channel_steer] = 0;
  ch[channel_shift] = 1;
  for (int t = 0; t < 128; ++t) orbit_steer(&view_state, ch);
  EXPECT_NEAR(view_state.orbit_height, 6, 1e-4f);
}

TEST(Views, TracksidePitchStopsFramingAndFreeCamera) {
  views_reset(nullptr);
  float ch[channel_count] = {};
  ch[channel_shift] = 1;  // pitch up by hand
  CameraRecord c{};
  const float p[3] = {0, 0, 0}, v[3] = {0, 0, 0};
  for (int t = 0; t < 2000; ++t) camera_aim(&c, false, false, p, v, ch);
  EXPECT_FLOAT_EQ(c.pitch, pi / 2);
  // Tracking with a subject size: the view angle frames it at once on a switch.
  CameraRecord k{};
  k.z = -100;
  k.subject_size = 10;
  const float rider[3] = {0, 0, 0};
  camera_aim(&k, true, true, rider, v, ch);
  EXPECT_NEAR(k.fov, std::atan2(10.0f, 100.0f) * 114.59156f, 1e-3f);
  EXPECT_NEAR(k.yaw, 0, 1e-3f);  // it looks along +z at the rider
  // The free camera flies on the throttle and stops on its own; no rider needed.
  ViewSettings s{};
  s.fov = 90;
  float fly[channel_count] = {};
  fly[channel_throttle] = 1;
  view_state.free_camera.yaw = 0;
  for (int t = 0; t < 128; ++t) trackside_steer(&view_state, &s, fly, nullptr, nullptr, 0, nullptr);
  EXPECT_GT(view_state.free_camera.z, 5.0f);
  EXPECT_FLOAT_EQ(view_state.free_camera.fov, 90);
  // Dab toggles auto-switch on its rising edge only.
  float dab[channel_count] = {};
  dab[channel_dab] = 1;
  trackside_steer(&view_state, &s, dab, nullptr, nullptr, 0, nullptr);
  trackside_steer(&view_state, &s, dab, nullptr, nullptr, 0, nullptr);
  EXPECT_TRUE(view_state.auto_switch);
}

TEST(Views, ViewOptionValues) {
  struct Case {
    const char* value;
    int want;
  } cases[] = {{"rider", 0}, {"chase", 3}, {"trackside", 4}};
  for (const Case& c : cases) {
    Options o;
    options_set_defaults(&o);
    const char* argv[] = {"kelvane", "--view", c.value};
    char err[256];
    ASSERT_EQ(options_parse(&o, 3, argv, err, sizeof err), options_ok);
    EXPECT_EQ(o.first_view, c.want);
  }
  Options o;
  options_set_defaults(&o);
  const char* argv[] = {"kelvane", "--view", "sky"};
  char err[256];
  EXPECT_EQ(options_parse(&o, 3, argv, err, sizeof err), options_error);
  EXPECT_STREQ(err, "Bad arg for --view\n");
}

}  // namespace
