// Text through a real GL context: the generated font drawn white on black lights pixels only
// inside the quads of the headless layout, and inside every one of them; GL state is kept.
#include <gtest/gtest.h>
#include <GL/gl.h>

#include <cstdlib>
#include <vector>

#include "../render/gl_context_util.h"
#include "render/gl_caps.h"
#include "render/texture_gl.h"
#include "resources/data.h"
#include "resources/texture.h"
#include "test_support.h"
#include "ui/font.h"
#include "ui/text.h"

namespace {

// Each test gets a GL context, KV_HOME pointed at the game data, the GL texture backend and the
// loaded fonts; without a context the test is skipped, and TearDown frees fonts and the backend
// before resetting the texture and data state.
class TextGlTest : public ::testing::Test {
 protected:
  DataRootsFixture roots;
  void SetUp() override {
    if (!test_gl_context_open()) GTEST_SKIP() << "no GL context: " << SDL_GetError();
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
    gl_capabilities_read();
    texture_reset_for_tests();
    texture_gl_install();
    fonts_load();
    ASSERT_NE(text_font.texture, 0u);
  }
  void TearDown() override {
    fonts_free();
    texture_gl_uninstall();
    texture_reset_for_tests();
    data_reset_for_tests();
  }
};

// Callback for text_layout: ctx is the std::vector<TextQuad> to fill, and each batch of n quads is
// appended in order.
void record(void* ctx, const TextQuad* q, int n) {
  auto* out = static_cast<std::vector<TextQuad>*>(ctx);
  out->insert(out->end(), q, q + n);
}

TEST_F(TextGlTest, HelloLightsPixelsOnlyInsideItsQuadsAndInEachOfThem) {
  const int size = 64;
  const float scale = 14, ox = 2, oy = 24;
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, size, 0, size, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Face culling is switched on before the draw so the test can check that the draw leaves it on.
  glEnable(GL_CULL_FACE);
  glTranslatef(ox, oy, 0);
  glScalef(scale, scale, 1);
  text_draw_white("Hello");

  // What the draw left behind: no blending, no texturing, no arrays, the same matrix.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  float m[16];
  glGetFloatv(GL_MODELVIEW_MATRIX, m);
  // GL matrices are column-major, so m[12] is the x translation and m[0] the x scale set above.
  EXPECT_FLOAT_EQ(m[12], ox);
  EXPECT_FLOAT_EQ(m[0], scale);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

  std::vector<uint8_t> rgb(size * size * 3);
  // Rows are read tightly packed, so pixel (x, y) starts at byte (y * 64 + x) * 3.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  glLoadIdentity();

  std::vector<TextQuad> quads;
  const float white[4] = {1, 1, 1, 1};
  // The same text laid out without drawing gives quads in text units; pixel positions follow as ox
  // + x * scale and oy + y * scale.
  text_layout(&text_font, "Hello", text_default_colour, white, record, &quads);
  ASSERT_EQ(quads.size(), 5u);
  std::vector<int> lit_in(quads.size(), 0);
  int lit = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * size + x) * 3];
      // Pixels with red below 48 count as unlit and are not checked.
      if (p[0] < 48) continue;
      lit++;
      // Pixels are tested at their centre: pixel (3, 30) is checked as (3.5, 30.5), and x = 3.5
      // lies in a quad starting at q.x0 = 0 because 2 + 0 * 14 <= 3.5.
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      bool inside = false;
      for (size_t k = 0; k < quads.size(); ++k) {
        const TextQuad& q = quads[k];
        // Bounds are inclusive, so a pixel on a shared edge counts for both quads.
        if (cx >= ox + q.x0 * scale && cx <= ox + q.x1 * scale && cy >= oy + q.y0 * scale && cy <= oy + q.y1 * scale) {
          inside = true;
          lit_in[k]++;
        }
      }
      EXPECT_TRUE(inside) << "lit pixel outside the layout at " << x << "," << y;
      // White text: grey levels only.
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
    }
  }
  EXPECT_GT(lit, 20);
  // Each of the five letters must have lit at least one pixel inside its own quad.
  for (size_t k = 0; k < quads.size(); ++k) EXPECT_GT(lit_in[k], 0) << "quad " << k;
}

TEST_F(TextGlTest, RectFillBlendsWithSourceAlpha) {
  const int size = 64;
  glViewport(0, 0, size, size);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, size, 0, size, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  rect_fill(8, 8, 24, 24, 1, 0, 0, 0.5f);
  // The fill must not leave blending enabled.
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  uint8_t in[3], out[3];
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(16, 16, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, in);
  glReadPixels(40, 40, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
  // Half-alpha red over blue: red 1 * 0.5 + 0 * 0.5 and blue 0 * 0.5 + 1 * 0.5 both give about
  // 128, with 2 allowed for rounding.
  EXPECT_NEAR(in[0], 128, 2);
  EXPECT_NEAR(in[2], 128, 2);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[2], 255);
}

}  // namespace
