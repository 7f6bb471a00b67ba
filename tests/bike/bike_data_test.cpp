// Tests of our generated bike data and the shape files: every named file loads, the fixed
// shapes pass their digest check, damaged shape files are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bike/bike.h"
#include "base/console.h"
#include "bike/bike_info.h"
#include "bike/rider_bind.h"
#include "resources/shape.h"
#include "base/digest.h"
#include "resources/data.h"
#include "resources/image.h"
#include "resources/model.h"
#include "test_support.h"

namespace {

// The data roots: an empty home folder over the generated game folder.
struct GameData : DataRootsFixture {
  // Points KV_HOME at KV_GAME_DIR before data_reset_for_tests so the reset resolves the roots with
  // it; clearing the shape cache here and in the destructor keeps shapes loaded by one test from
  // answering another test's loads.
  GameData() {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
    shape_cache_clear();
  }
  ~GameData() { shape_cache_clear(); }
};

TEST(BikeData, FixedShapesPassTheirCheckAndAChangedOneFails) {
  GameData data;
  shape_files_check();
  EXPECT_TRUE(shape_files_ok);
  // A home folder shadows the installed data: one changed byte is a mismatch.
  write_file(data.home + "generic_rider.shp", "1\n0 0 0 1 0.5 2500 250\n");
  // Resolve the roots again so the check reads the file just written to the home folder instead of
  // the installed one.
  data_reset_for_tests();
  shape_files_check();
  EXPECT_FALSE(shape_files_ok);
}

TEST(BikeData, EveryRecordsFilesLoad) {
  GameData data;
  for (const BikeInfo& b : bike_info_table) {
    // Names the model in any failure below, since one loop covers every record.
    SCOPED_TRACE(b.model_name);
    for (const char* s : {b.frame_shape, b.fork_upper_shape, b.fork_lower_shape, b.swingarm_shape,
                          b.front_wheel_shape, b.rear_wheel_shape, b.rider_shape}) {
      CollisionShape* shape = shape_load(s);
      ASSERT_NE(shape, nullptr) << s;
      EXPECT_GT(shape->bound, 0);
      shape_free(shape);
    }
    for (const char* m : {b.frame_model, b.fork_upper_model, b.fork_lower_model, b.swingarm_model,
                          b.front_wheel_model, b.rear_wheel_model, b.head_model,
                          b.rider_body_model, b.rider_body_fp_model, b.side_plates_model,
                          b.front_plate_model, b.rider_plate_model}) {
      Model* model = model_read(m);
      ASSERT_NE(model, nullptr) << m;
      EXPECT_GT(model->triangle_count, 0) << m;
      // Compares pointers, not text, to tell which field the name came from: only the rider body,
      // first-person body and rider plate models must carry rider_bone_count bones, and every
      // other model must have none.
      const bool skinned = m == b.rider_body_model || m == b.rider_body_fp_model ||
                           m == b.rider_plate_model;
      EXPECT_EQ(model->bone_count, skinned ? rider_bone_count : 0) << m;
      model_free(model);
    }
    for (const char* t : {b.bike_texture, b.wheel_texture, b.rider_texture, b.head_texture}) {
      Image image{};
      char* info = nullptr;
      ASSERT_TRUE(png_read_texture(t, &image, &info)) << t;
      EXPECT_GT(image.width, 0);
      image_free(&image);
      // The info text comes back from the read and is released with free, and the image with
      // image_free.
      free(info);
    }
  }
}

TEST(BikeData, ShapeFilesWithBadValuesAreRefused) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"1\n0 0 0 1 0.5 2500 250\n", true},
      {"2\n0 0 0 1 0.5 2500 250\n1 0 0 0.5 0.5 2500 0\n", true},
      {"0\n", false},                                          // no spheres
      {"1025\n0 0 0 1 0.5 2500 250\n", false},                 // beyond the limit
      {"-3\n", false},
      {"1\n0 nan 0 1 0.5 2500 250\n", false},                  // non-finite
      {"1\n0 0 0 inf 0.5 2500 250\n", false},
      {"1\n0 0 0 1 0.5 0 0\n", false},                         // k h + c would be 0
      {"1\n0 0 0 1 0.5 2500\n", false},                        // truncated
      {"2\n0 0 0 1 0.5 2500 250\n", false},                    // fewer spheres than counted
      {"x\n", false},
  };
  // Each text is a sphere count followed by one line of seven numbers per sphere; parsing must
  // give a shape exactly when the case is marked ok.
  for (const Case& c : cases) {
    CollisionShape* s = shape_parse(c.text, "test.shp");
    EXPECT_EQ(s != nullptr, c.ok) << c.text;
    shape_free(s);
  }
  // Expected bound 6: the first sphere's centre (3,4,0) lies 5 from the origin, plus its fourth
  // value 1; the second sphere reaches only 0 + 0.5.
  CollisionShape* s = shape_parse("2\n3 4 0 1 0.5 2500 250\n0 0 0 0.5 0.5 2500 250\n", "b.shp");
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s->bound, 6);
  shape_free(s);
}

}  // namespace

namespace {

TEST(BikeAssets, ShapesAndNumberComeWithTheRider) {
  GameData data;
  physics_init();
  // Slot 3 and a nine-digit number: the rider keeps the slot and only the first seven characters
  // of the number.
  Rider* r = bike_create("crf450(2013)", 3, "123456789");
  for (int s = 0; s < rider_shape_count; ++s) EXPECT_NE(r->shapes[s], nullptr) << s;
  EXPECT_STREQ(r->number, "1234567");
  EXPECT_EQ(r->slot, 3);
  bike_free(r);
  physics_shutdown();
}

}  // namespace
