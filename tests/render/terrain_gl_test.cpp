// The terrain drawn into a real GL context: vertex arrays against immediate mode, the copy and
// framebuffer compositions against each other, and a checkerboard under every method.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <vector>

#include "gl_context_util.h"
#include "render/camera.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/texture_gl.h"
#include "render/world_pass.h"
#include "resources/texture.h"
#include "terrain_fixture.h"
#include "track/track_assets.h"
#include "track/track_objects.h"

namespace {

// Both window sides in pixels, so each frame read back holds 4096 pixels.
constexpr int view = 64;

// Flat red and blue tiles in squares of 8 x 8 tiles under full light, on a flat terrain.
struct CheckerTerrain {
  // A flat terrain of 257 samples per side, so only the tile colours can differ on screen.
  TestTerrain tt{7, 2.0f, false};
  std::vector<uint8_t> images[2];
  TileType types[2] = {};
  explicit CheckerTerrain(int method) {
    Terrain* t = &tt.t;
    // The fixture's constructor already built a renderer record without tile types, so it is freed
    // before the types are set.
    terrain_render_free(t);
    const uint8_t colours[2][3] = {{200, 40, 30}, {30, 60, 200}};
    for (int k = 0; k < 2; ++k) {
      // Appends solid levels of 16, 8, 4, 2 and 1 pixels square, so each image holds 341 RGBA
      // pixels back to back.
      for (int s = 16; s >= 1; s /= 2)
        for (int p = 0; p < s * s; ++p) images[k].insert(images[k].end(), {colours[k][0], colours[k][1], colours[k][2], 255});
      types[k].image = images[k].data();
      types[k].image_width = types[k].image_height = 16;
      types[k].texture = texture_upload(images[k].data(), 16, 16, 4, 0);
    }
    t->tile_types = types;
    t->tile_type_count = 2;
    int side = 1 << t->size_log2;
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) t->tile_map[r * side + c] = static_cast<uint8_t>(((r / 8) + (c / 8)) & 1);
    memset(t->shading, 128, static_cast<size_t>(t->dim) * t->dim * 3);
    lod_metric_rebuild(t, metric_budget_unlimited);
    t->render_method = method;
    t->ground_texture_size = 32;
    t->framebuffer = 0;
    // Only method 3 needs a framebuffer object; the destructor deletes it.
    if (method == 3) {
      GLuint fb = 0;
      gl_procs.GenFramebuffersEXT(1, &fb);
      t->framebuffer = fb;
    }
    ground_textures_create(t);
  }
  ~CheckerTerrain() {
    ground_textures_free(&tt.t);
    if (tt.t.framebuffer) {
      GLuint fb = tt.t.framebuffer;
      gl_procs.DeleteFramebuffersEXT(1, &fb);
    }
    for (TileType& type : types) texture_delete(type.texture);
    // Members are destroyed in reverse order, so types goes before tt; clearing the pointer keeps
    // the terrain from holding a destroyed array.
    tt.t.tile_types = nullptr;
  }
};

class TerrainGl : public testing::Test {
 protected:
  void SetUp() override {
    if (!test_gl_context_open()) GTEST_SKIP() << "no GL context";
    gl_capabilities_read();
    texture_gl_install();
    lighting_reset();
    terrain_render_settings = TerrainRenderSettings{true, 1, false, false, view, view, 0};
    camera_settings.width = camera_settings.height = view;
    // Whatever the tests before left behind.
    shader_use(shader_fixed);
    if (gl_procs.UseProgramObjectARB) gl_procs.UseProgramObjectARB(0);
    for (GLenum cap : {GL_LIGHTING, GL_BLEND, GL_ALPHA_TEST, GL_COLOR_MATERIAL}) glDisable(cap);
    // Resets at most four texture units, highest first, so unit 0 is left active.
    for (int unit = gl_caps.texture_units > 4 ? 3 : gl_caps.texture_units - 1; unit >= 0; --unit) {
      if (gl_procs.ActiveTextureARB) gl_procs.ActiveTextureARB(GL_TEXTURE0_ARB + unit);
      glBindTexture(GL_TEXTURE_2D, 0);
      glDisable(GL_TEXTURE_2D);
      glMatrixMode(GL_TEXTURE);
      glLoadIdentity();
    }
    glMatrixMode(GL_MODELVIEW);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
  }
  void TearDown() override {
    // world_terrain points into a CheckerTerrain that dies with the test, so it must not outlive
    // it.
    world_terrain = nullptr;
    // The texture tests that follow make textures before a context takes them.
    texture_gl_uninstall();
  }

  // Frames from above the middle until every window texture is composed, then one more.
  std::vector<uint8_t> look_down(Terrain* t, int frames = 100) {
    const float eye[3] = {256.5f, 120.0f, 256.5f};
    // Rows are the right, up and back axes: the camera looks straight down -y from 120 above the
    // middle.
    const float down[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};  // right x, up -z, back y
    world_terrain = t;
    for (int k = 0; k < frames; ++k) world_pass(eye, down, 90.0f, -1);
    std::vector<uint8_t> rgb(view * view * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Pack alignment 1 keeps 192-byte rows unpadded so the buffer matches the 12288 bytes
    // allocated.
    glReadPixels(0, 0, view, view, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
  }
};

// Counts pixels within 6 of the colour in every channel, which allows for filtering and blending
// near tile edges.
int count_near(const std::vector<uint8_t>& rgb, int r, int g, int b) {
  int n = 0;
  for (size_t k = 0; k + 2 < rgb.size(); k += 3)
    if (std::abs(rgb[k] - r) <= 6 && std::abs(rgb[k + 1] - g) <= 6 && std::abs(rgb[k + 2] - b) <= 6) ++n;
  return n;
}

TEST_F(TerrainGl, CheckerboardShowsBothColoursUnderEveryMethod) {
  for (int method : {1, 2, 3}) {
    // Method 3 composes through framebuffer objects, so it is skipped when the driver has none.
    if (method == 3 && !gl_caps.framebuffer_object) continue;
    CheckerTerrain c(method);
    ASSERT_EQ(terrain_render(&c.tt.t)->ground.method, method);
    std::vector<uint8_t> rgb = look_down(&c.tt.t);
    int red = count_near(rgb, 200, 40, 30), blue = count_near(rgb, 30, 60, 200);
    // Each colour must fill more than a quarter of the frame, over 1024 pixels, so a failed
    // composition shows as one missing colour.
    EXPECT_GT(red, view * view / 4) << "method " << method;
    EXPECT_GT(blue, view * view / 4) << "method " << method;
    EXPECT_GT(terrain_rim_vertex_count(&c.tt.t), 0);
  }
}

TEST_F(TerrainGl, VertexArraysAndImmediateModeDrawTheSameFrame) {
  CheckerTerrain c(1);
  std::vector<uint8_t> arrays = look_down(&c.tt.t);
  terrain_render_settings.vertex_arrays = false;
  // One frame is enough here because the first call already composed every window texture.
  std::vector<uint8_t> immediate = look_down(&c.tt.t, 1);
  EXPECT_EQ(arrays, immediate);
}

// A 16-pixel window is smaller than the 32-texel ground textures, so method 2 is refused at
// creation and the window size is restored before drawing.
TEST_F(TerrainGl, CopyingFallsBackToSoftwareWhenTheWindowIsSmallerThanATexture) {
  terrain_render_settings.window_width = 16;
  CheckerTerrain c(2);
  EXPECT_EQ(c.tt.t.render_method, 1);
  EXPECT_EQ(terrain_render(&c.tt.t)->ground.method, 1);
  terrain_render_settings.window_width = view;
  std::vector<uint8_t> rgb = look_down(&c.tt.t);
  EXPECT_GT(count_near(rgb, 200, 40, 30), view * view / 4);
}

std::vector<uint8_t> texture_bytes(TextureId id) {
  std::vector<uint8_t> out(32 * 32 * 3);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return out;
}

TEST_F(TerrainGl, CopyAndFramebufferCompositionsGiveTheSameTextures) {
  if (!gl_caps.framebuffer_object) GTEST_SKIP() << "no framebuffer objects";
  CheckerTerrain copy(2), direct(3);
  look_down(&copy.tt.t);
  look_down(&direct.tt.t);
  const GroundCache* a = &terrain_render(&copy.tt.t)->ground;
  const GroundCache* b = &terrain_render(&direct.tt.t)->ground;
  // Copy and framebuffer composition must give identical bytes for every block texture and for
  // sample cells at levels 1 and 4.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(texture_bytes(a->block_colour[k]), texture_bytes(b->block_colour[k])) << k;
  for (int cell : {0, 5, 15}) {
    EXPECT_EQ(texture_bytes(a->levels[1].colour[cell]), texture_bytes(b->levels[1].colour[cell])) << cell;
    EXPECT_EQ(texture_bytes(a->levels[4].colour[cell]), texture_bytes(b->levels[4].colour[cell])) << cell;
  }
  // And the software composer agrees within rounding of the blend.
  CheckerTerrain soft(1);
  look_down(&soft.tt.t);
  std::vector<uint8_t> s = texture_bytes(terrain_render(&soft.tt.t)->ground.block_colour[0]);
  std::vector<uint8_t> d = texture_bytes(b->block_colour[0]);
  int worst = 0;
  for (size_t k = 0; k < s.size(); ++k) worst = std::max(worst, std::abs(s[k] - d[k]));
  // The software blend may round differently, so up to 3 per channel is allowed.
  EXPECT_LE(worst, 3);
}

}  // namespace
