// A rider slot's graphics: model variants chosen by texture names, plate colours, and the
// fallback to the bike record's own models and textures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/console.h"
#include "bike/bike_info.h"
#include "render/rider_graphics.h"
#include "resources/data.h"
#include "test_support.h"

namespace {

// The data roots: an empty home folder over the generated game folder.
struct GameData : DataRootsFixture {
  GameData() {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
  }
};

TEST(RiderGraphics, VariantNamesFollowTheTexture) {
  struct Case {
    const char* model;
    const char* texture;
    const char* variant;  // null: the rule does not apply
  };
  const Case cases[] = {
      {"@crf450v2013_frame.vm", "@mybikes/crf-red-1.png", "@crf450v2013_frame-red.vm"},
      {"@crf450v2013_frame.vm", "crf-blue-2.png", "@crf450v2013_frame-blue.vm"},
      {"@crf450v2013_frame.vm", "@my-bikes/crf-red.png", nullptr},  // one '-' in the file part
      {"@crf450v2013_frame", "@crf-red-1.png", nullptr},             // no extension
      {"@crf450v2013_frame.vm", nullptr, nullptr},
      {"@a.b/frame.vm", "x--y.png", "@a.b/frame-.vm"},
  };
  for (const Case& c : cases) {
    char out[256];
    const bool ok = model_variant_name(c.model, c.texture, out, sizeof out);
    EXPECT_EQ(ok, c.variant != nullptr) << c.model << " " << (c.texture ? c.texture : "-");
    if (ok && c.variant) {
      EXPECT_STREQ(out, c.variant);
    }
  }
}

TEST(RiderGraphics, PlateColoursFromTheTextureName) {
  uint8_t bg[3], fg[3];
  plate_colours("@bikes/crf[numberbackground:0,0,1][numberforeground:1,1,0].png", bg, fg);
  EXPECT_EQ(bg[0], 0);
  EXPECT_EQ(bg[2], 255);
  EXPECT_EQ(fg[0], 255);
  EXPECT_EQ(fg[1], 255);
  EXPECT_EQ(fg[2], 0);
  plate_colours("@crf[numberbackground:2,-1,0.5][numberforeground:1,x,0].png", bg, fg);
  EXPECT_EQ(bg[0], 255);  // clamped
  EXPECT_EQ(bg[1], 0);
  EXPECT_EQ(bg[2], 127);
  EXPECT_EQ(fg[0], 0);  // a tag that does not parse is ignored
  plate_colours(nullptr, bg, fg);
  EXPECT_EQ(bg[1], 255);
  EXPECT_EQ(fg[1], 0);
}

bool console_has(const std::string& text) {
  for (int i = 0; i < console_ring_size; ++i) {
    const char* l = console_line(i);
    if (l && std::string(l).find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(RiderGraphics, MissingVariantFallsBackToTheRecordsDefaults) {
  GameData data;
  console_clear();
  const char* textures[4] = {nullptr, nullptr, "@mybikes/crf-red-1.png", nullptr};
  RiderGraphics g{};
  RiderGraphics* r = &g;
  rider_graphics_load(r, bike_info_find("crf450(2013)"), "1234567", textures);
  EXPECT_TRUE(console_has("Warning: Can't load @crf450v2013_frame-red.vm or "
                          "@mybikes/crf450v2013_frame-red.vm"));
  // The chosen texture failed too: the record's texture and plain models stand in.
  EXPECT_NE(r->textures[texture_bike].colour, 0u);
  for (int m = 0; m < rider_model_count; ++m) EXPECT_NE(r->models[m], nullptr) << m;
  EXPECT_TRUE(r->loaded);
  EXPECT_EQ(r->number_plate_texture, 0u);  // no text rendering: no plate yet
  EXPECT_EQ(r->plate_background[0], 255);
  rider_graphics_free(r);
  EXPECT_FALSE(r->loaded);
}

}  // namespace
