// The world pass under a real context: "--fugly" clears to the clear colour instead of the sky,
// and the pass leaves the GL state it promises the overlays, with and without shader programs.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "gl_context_util.h"
#include "render/camera.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/texture_gl.h"
#include "render/world_pass.h"
#include "resources/texture.h"
#include "track/terrain.h"
#include "track/track_objects.h"

namespace {

TEST(WorldPassGl, FuglyClearsAndTheStateIsLeftAsPromised) {
  if (!getenv("DISPLAY") || !test_gl_context_open()) GTEST_SKIP() << "no display";
  gl_startup(false, false);
  camera_settings.width = 64;
  camera_settings.height = 64;
  world_terrain = nullptr;
  const float eye[3] = {10, 20, 30};
  float rotation[9];
  camera_from_yaw_pitch(0.3f, -0.2f, rotation);
  for (bool fugly : {true, false}) {
    world_settings.fugly = fugly;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    world_pass(eye, rotation, 90, -1);
    char text[512];
    EXPECT_EQ(world_state_check(text, sizeof text), 0) << text;
    unsigned char px[3];
    glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
    if (fugly) {
      EXPECT_NEAR(px[0], 50, 1);
      EXPECT_NEAR(px[1], 153, 1);
      EXPECT_NEAR(px[2], 204, 1);
    }
  }
  world_settings.fugly = false;
  // A state left wrong is seen and named.
  glEnable(GL_LIGHTING);
  glDepthFunc(GL_LESS);
  char text[512];
  EXPECT_EQ(world_state_check(text, sizeof text), 2);
  glDisable(GL_LIGHTING);
  glDepthFunc(GL_ALWAYS);
}

// A sprite whose left half is transparent leaves what was behind it there.
TEST(WorldPassGl, TransparentBillboardTexelsShowWhatIsBehind) {
  if (!getenv("DISPLAY") || !test_gl_context_open()) GTEST_SKIP() << "no display";
  gl_startup(false, false);
  texture_gl_install();
  uint8_t texels[4 * 4 * 4 + 2 * 2 * 4 + 4];
  for (int i = 0; i < 21; ++i) {
    const bool left = i < 16 ? (i % 4) < 2 : false;
    texels[4 * i] = 255;
    texels[4 * i + 1] = 0;
    texels[4 * i + 2] = 0;
    texels[4 * i + 3] = left ? 0 : 255;
  }
  const TextureId tex = texture_upload(texels, 4, 4, 4, 0);
  ASSERT_NE(tex, 0u);
  track_objects_init();
  Billboard b{};
  b.x = 0;
  b.y = -5;
  b.z = -20;
  b.height = 10;
  b.aspect = 1;
  b.texture = tex;
  b.r = b.g = b.b = b.a = 255;
  array_push(&track_objects.billboards, b);
  Terrain empty{};
  world_terrain = &empty;
  world_settings.fugly = true;
  camera_settings.width = 64;
  camera_settings.height = 64;
  const float eye[3] = {0, 0, 0};
  float rotation[9];
  camera_from_yaw_pitch(3.14159265f, 0, rotation);  // looking along -z
  world_pass(eye, rotation, 90, -1);
  unsigned char left[3], right[3];
  glReadPixels(28, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, left);
  glReadPixels(36, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, right);
  EXPECT_NEAR(left[2], 204, 2);  // the clear colour
  EXPECT_EQ(right[0], 255);      // the sprite
  EXPECT_EQ(right[2], 0);
  world_terrain = nullptr;
  world_settings.fugly = false;
  track_objects_free();
  texture_delete(tex);
}

}  // namespace
