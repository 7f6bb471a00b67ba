// The world pass under a real context: "--fugly" clears to the clear colour instead of the sky,
// and the pass leaves the GL state it promises the overlays, with and without shader programs.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdlib>

#include "gl_context_util.h"
#include "render/camera.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/world_pass.h"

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

}  // namespace
