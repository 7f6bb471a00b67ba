// Terrain queries on the checkerboard split, loading the height field and saving it again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "resources/data.h"
#include "resources/image.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track_test_util.h"

namespace {

struct QueryTerrain : ::testing::Test {
  Terrain t{};
  void SetUp() override { make_terrain(&t, 7, 2.0f); }
  void TearDown() override { terrain_free(&t); }
};

// Worked case for the first check: the point is (0.75, 0.25) in samples, inside the triangle
// (0,0),(1,0),(1,1), where the weight of (1,0) is 0.75 - 0.25 = 0.5.
TEST_F(QueryTerrain, DiagonalsAlternateInACheckerboard) {
  // Even cell (0, 0) splits along (0,0)-(1,1): a raised (1,0) lifts only the triangle below it.
  height_at(&t, 1, 0) = 1.0f;
  EXPECT_FLOAT_EQ(terrain_height(&t, 0.75f * 2, 0.25f * 2), 0.5f);
  EXPECT_FLOAT_EQ(terrain_height(&t, 0.25f * 2, 0.75f * 2), 0.0f);
  // Odd cell (1, 0) splits along (2,0)-(1,1): (1,0) is the right-angle corner of its first triangle.
  EXPECT_FLOAT_EQ(terrain_height(&t, 1.25f * 2, 0.25f * 2), 0.5f);
  EXPECT_FLOAT_EQ(terrain_height(&t, 1.75f * 2, 0.75f * 2), 0.0f);
  // Odd cell (0, 1): a raised (0,1) lifts its first triangle (0,1),(1,1),(0,2).
  height_at(&t, 1, 0) = 0.0f;
  height_at(&t, 0, 1) = 2.0f;
  // At local (0.25, 0.25) the weight of (0,1) is 0.5, and times its height of 2 this gives 1.
  EXPECT_FLOAT_EQ(terrain_height(&t, 0.25f * 2, 1.25f * 2), 1.0f);
  EXPECT_FLOAT_EQ(terrain_height(&t, 0.75f * 2, 1.75f * 2), 0.0f);
}

TEST_F(QueryTerrain, PointsOnTheDiagonalBelongToTheFirstTriangle) {
  height_at(&t, 1, 0) = 1.0f;  // tilts only the first triangle of even cell (0, 0)
  // (1, 1) ft is the sample point (0.5, 0.5) on the diagonal of even cell (0, 0), so this normal
  // takes the tilted first triangle.
  Vec3 on = terrain_face_normal(&t, 1.0f, 1.0f);
  EXPECT_NE(on.x, 0.0f);
  // (0.25, 0.75) in samples is below the diagonal, in the flat second triangle.
  Vec3 off = terrain_face_normal(&t, 0.5f, 1.5f);
  EXPECT_FLOAT_EQ(off.x, 0.0f);
  EXPECT_FLOAT_EQ(off.z, 0.0f);
  // Odd cell (1, 0): its diagonal point (1.5, 0.5) in samples belongs to the triangle of (1, 0).
  Vec3 odd = terrain_face_normal(&t, 3.0f, 1.0f);
  EXPECT_NE(odd.x, 0.0f);
}

TEST_F(QueryTerrain, BorderExtendsFlatAndHostileCoordinatesAreClamped) {
  for (int r = 0; r < t.dim; ++r)
    for (int c = 0; c < t.dim; ++c) height_at(&t, c, r) = 0.25f * static_cast<float>(r) + 0.125f * static_cast<float>(c);
  // The plane depends on both axes, so an equal height shows that the coordinate was clamped to
  // the border rather than the ground simply being flat.
  EXPECT_FLOAT_EQ(terrain_height(&t, -50.0f, 9.0f), terrain_height(&t, 0.0f, 9.0f));
  EXPECT_FLOAT_EQ(terrain_height(&t, t.extent + 80.0f, 9.0f), terrain_height(&t, t.extent, 9.0f));
  EXPECT_FLOAT_EQ(terrain_height(&t, 7.0f, -3.0f), terrain_height(&t, 7.0f, 0.0f));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Every non-finite or huge coordinate must still give a finite height and normal and tile 0, the
  // tile type the map holds here.
  for (float v : {nan, inf, -inf, 1e30f, -1e30f}) {
    float h = terrain_height(&t, v, v);
    EXPECT_TRUE(std::isfinite(h)) << v;
    Vec3 n = terrain_face_normal(&t, v, 3.0f);
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << v;
    int tile = terrain_tile_at(&t, v, v);
    EXPECT_EQ(tile, 0);
  }
  // Huge positive coordinates clamp to the far corner sample.
  EXPECT_FLOAT_EQ(terrain_height(&t, 1e30f, 1e30f), height_at(&t, t.dim - 1, t.dim - 1));
}

TEST_F(QueryTerrain, NormalsOnFlatAndSlopedGround) {
  Vec3 f = terrain_face_normal(&t, 5.3f, 7.1f);
  EXPECT_FLOAT_EQ(f.x, 0.0f);
  // The face normal is not normalised: on flat ground only y is set, to spacing squared.
  EXPECT_FLOAT_EQ(f.y, 4.0f);  // spacing squared
  EXPECT_FLOAT_EQ(f.z, 0.0f);
  Vec3 v = terrain_vertex_normal(&t, 10, 10);
  EXPECT_FLOAT_EQ(v.y, 1.0f);
  // The plane h = 0.5 x rises along +x: its normal leans towards -x.
  for (int r = 0; r < t.dim; ++r)
    for (int c = 0; c < t.dim; ++c) height_at(&t, c, r) = 0.5f * 2.0f * static_cast<float>(c);
  for (float z : {1.0f, 2.5f, 3.9f}) {
    Vec3 s = terrain_face_normal(&t, 5.3f, z);
    // A rise of 1 per sample across 2 ft gives x = -1 * 2 = -2, with y staying 4.
    EXPECT_FLOAT_EQ(s.x, -2.0f);
    EXPECT_FLOAT_EQ(s.y, 4.0f);
    EXPECT_NEAR(s.z, 0.0f, 1e-5f);
  }
  Vec3 vn = terrain_vertex_normal(&t, 10, 10);
  // The vertex normal is unit length: (-2, 4) scaled to (-0.5, 1) / sqrt(1.25).
  EXPECT_NEAR(vn.x, -0.5f / std::sqrt(1.25f), 1e-5f);
  EXPECT_NEAR(vn.y, 1.0f / std::sqrt(1.25f), 1e-5f);
  EXPECT_NEAR(vn.z, 0.0f, 1e-5f);
}

TEST_F(QueryTerrain, TileLookupUsesTwoCellTiles) {
  // The tile map is 128 tiles on a side and stored row by row; index side * side - 1 is the far
  // corner.
  int side = 1 << t.size_log2;
  t.tile_map[0] = 3;
  t.tile_map[1] = 4;
  t.tile_map[side] = 5;
  t.tile_map[side * side - 1] = 6;
  EXPECT_EQ(terrain_tile_at(&t, 3.9f, 3.9f), 3);  // tile side is 4 ft
  EXPECT_EQ(terrain_tile_at(&t, 4.0f, 0.0f), 4);
  EXPECT_EQ(terrain_tile_at(&t, 0.0f, 4.1f), 5);
  EXPECT_EQ(terrain_tile_at(&t, -10.0f, -10.0f), 3);
  // Points outside the terrain clamp to the nearest edge tile, so both corners are reachable from
  // outside.
  EXPECT_EQ(terrain_tile_at(&t, t.extent + 10, t.extent), 6);
}

struct TerrainFiles : ::testing::Test {
  DataRootsFixture roots;
  std::string dir;
  Terrain t{};
  void SetUp() override {
    // Files are written under the install root and loaded as @t.
    dir = roots.install + "t/";
    console_clear();
  }
  void TearDown() override { terrain_free(&t); }
};

TEST_F(TerrainFiles, InlineHeightsScaleToTheRange) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 100.0f, 65535));
  write_track_basics(dir, 7);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // 128 tiles of two 2 ft cells give 256 cells, so 257 samples and 512 ft.
  EXPECT_EQ(t.dim, 257);
  EXPECT_FLOAT_EQ(t.extent, 512.0f);
  // The sample 65535 is the top of the 16-bit scale, so every height is the range's top of 100.
  EXPECT_FLOAT_EQ(t.heights[0], 100.0f);
  EXPECT_FLOAT_EQ(t.heights[257 * 257 - 1], 100.0f);
  EXPECT_EQ(t.shading[0], 100);  // shading.ppm is halved
  EXPECT_EQ(t.change_counter, 1);
}

TEST_F(TerrainFiles, InlineHeightsEqualPngHeights) {
  int n = 7, dim = 257;
  std::string block = hf_header(n, 2.0f, -10.0f, 30.0f) + ":";
  std::vector<uint16_t> samples(static_cast<size_t>(dim) * dim);
  for (int k = 0; k < dim * dim; ++k) {
    // Samples are spread over the 16-bit range and written lowest byte first after the colon, to
    // compare with the same samples stored in a PNG.
    samples[k] = static_cast<uint16_t>((k * 7919u) & 0xFFFF);
    block.push_back(static_cast<char>(samples[k] & 0xFF));
    block.push_back(static_cast<char>(samples[k] >> 8));
  }
  write_file(dir + "terrain.hf", block);
  write_track_basics(dir, n);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  std::vector<float> inline_heights(t.heights, t.heights + dim * dim);
  terrain_free(&t);

  write_file(dir + "terrain.hf", hf_header(n, 2.0f, -10.0f, 30.0f));
  ASSERT_TRUE(png_write_grey16((dir + "terrain.png").c_str(), samples.data(), dim, dim));
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // Exact equality: both encodings of the same samples must scale to identical floats; every 97th
  // sample is checked.
  for (int k = 0; k < dim * dim; k += 97) ASSERT_EQ(t.heights[k], inline_heights[k]) << k;
}

TEST_F(TerrainFiles, SmallPngRepeatsItsLastColumnAndRow) {
  std::vector<uint16_t> samples(128 * 128);
  for (int r = 0; r < 128; ++r)
    for (int c = 0; c < 128; ++c) samples[r * 128 + c] = static_cast<uint16_t>(c * 256 + r);
  write_file(dir + "terrain.hf", hf_header(7, 2.0f, 0.0f, 65535.0f));
  ASSERT_TRUE(png_write_grey16((dir + "terrain.png").c_str(), samples.data(), 128, 128));
  write_track_basics(dir, 7);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // Column 200 lies past the 128 PNG columns and repeats column 127: 127 * 256 + row 0.
  EXPECT_FLOAT_EQ(t.heights[0 * 257 + 200], 127.0f * 256.0f);        // column 200 repeats 127
  EXPECT_FLOAT_EQ(t.heights[150 * 257 + 3], 3.0f * 256.0f + 127.0f);  // row 150 repeats 127
}

TEST_F(TerrainFiles, BadHeightFieldsAreRefused) {
  write_track_basics(dir, 7);
  struct Case {
    const char* what;
    std::string hf;
    const char* message;
  };
  std::string short_block = hf_inline(7, 2.0f, 0.0f, 10.0f, 100);
  // Dropping three bytes leaves the inline block short of dim * dim samples.
  short_block.resize(short_block.size() - 3);
  const Case cases[] = {
      {"n = 6 breaks the LOD windows", hf_inline(6, 2.0f, 0.0f, 10.0f, 0), "Bad height field parameters"},
      {"n = 13", hf_header(13, 2.0f, 0.0f, 10.0f), "Bad height field parameters"},
      {"zero spacing", hf_header(7, 0.0f, 0.0f, 10.0f) + ":", "Bad height field parameters"},
      {"negative spacing", hf_header(7, -2.0f, 0.0f, 10.0f) + ":", "Bad height field parameters"},
      {"non-finite range", "7 2 nan 10\n:", "Bad height field parameters"},
      {"three numbers", "7 2 0\n", "Bad height field parameters"},
      {"short inline block", short_block, "Error reading heights"},
      {"no inline block and no terrain.png", hf_header(7, 2.0f, 0.0f, 10.0f), "Can't open '@t/terrain.png'"},
  };
  for (const Case& c : cases) {
    console_clear();
    write_file(dir + "terrain.hf", c.hf);
    EXPECT_FALSE(terrain_load(&t, "@t", 1)) << c.what;
    EXPECT_TRUE(console_has(c.message)) << c.what;
    // t is not freed between cases, so a null here also shows that no earlier case left heights
    // behind.
    EXPECT_EQ(t.heights, nullptr) << c.what;  // a failed load leaves nothing behind
  }
}

TEST_F(TerrainFiles, TileMapIsClampedAndAShortOneFilledWithTypeZero) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 1.0f, 0));
  write_track_basics(dir, 7, "addtile\naddtile\naddtile\n");
  // Four bytes for three tile types: values 7 and 255 clamp to the last type, 2, and the tiles
  // with no byte get type 0.
  write_file(dir + "tilemap", std::string("\x01\x02\x07\xff", 4));
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  EXPECT_EQ(t.tile_type_count, 3);
  EXPECT_EQ(t.tile_map[0], 1);
  EXPECT_EQ(t.tile_map[1], 2);
  EXPECT_EQ(t.tile_map[2], 2);
  EXPECT_EQ(t.tile_map[3], 2);
  EXPECT_EQ(t.tile_map[4], 0);
  EXPECT_EQ(t.tile_map[128 * 128 - 1], 0);
}

TEST_F(TerrainFiles, ATrackWithoutTileTypesIsRefused) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 1.0f, 0));
  write_track_basics(dir, 7, "texture @x.png\n");
  // A tileinfo without any addtile is refused; with tileinfo gone, the load turns to texturelist,
  // which is absent too.
  EXPECT_FALSE(terrain_load(&t, "@t", 1));
  EXPECT_TRUE(console_has("Track has no tile types"));
  remove((dir + "tileinfo").c_str());
  console_clear();
  EXPECT_FALSE(terrain_load(&t, "@t", 1));
  EXPECT_TRUE(console_has("Can't open '@t/texturelist'"));
}

TEST_F(TerrainFiles, ShadingPrefersTheHalfIntensityFileAndChecksSizes) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 1.0f, 0));
  write_track_basics(dir, 7);
  write_file(dir + "shadingx2.ppm", ppm(257, 257, 77));
  write_file(dir + "shadows.pgm", "P5\n257 257\n255\n" + std::string(257 * 257, '\x05'));
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // The half-intensity file's value is kept as it is.
  EXPECT_EQ(t.shading[5], 77);
  // The file's 5 is stored as 255 - 5 = 250.
  EXPECT_EQ(t.shadow[7], 250);
  terrain_free(&t);
  write_file(dir + "shadingx2.ppm", ppm(256, 257, 77));
  // Shading must be 257 by 257; one column short refuses the whole load.
  EXPECT_FALSE(terrain_load(&t, "@t", 1));
  EXPECT_TRUE(console_has("Bad shading dimensions (256x257)"));
  remove((dir + "shadingx2.ppm").c_str());
  // Shadows with the wrong height are refused, then shadows with too few bytes for their header.
  write_file(dir + "shadows.pgm", "P5\n257 3\n255\n" + std::string(257 * 3, '\x05'));
  EXPECT_FALSE(terrain_load(&t, "@t", 1));
  write_file(dir + "shadows.pgm", "P5\n257 257\n255\n" + std::string(10, '\x05'));
  EXPECT_FALSE(terrain_load(&t, "@t", 1));
  EXPECT_TRUE(console_has("Error reading shadows"));
}

TEST_F(TerrainFiles, SaveAndReloadKeepHeightsWithinOneStepOfTheRange) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 1.0f, 0));
  write_track_basics(dir, 7);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  for (int r = 0; r < t.dim; ++r)
    for (int c = 0; c < t.dim; ++c)
      height_at(&t, c, r) = 40.0f * std::sin(0.02f * static_cast<float>(c)) + 0.03f * static_cast<float>(r) - 7.0f;
  t.tile_map[5] = 0;
  std::vector<float> before(t.heights, t.heights + t.dim * t.dim);
  ASSERT_TRUE(terrain_save(&t, "@t"));
  float range = t.max_height - t.min_height;
  terrain_free(&t);
  // Saved files land in the home root, which wins over the install root.
  EXPECT_TRUE(file_exists(roots.home + "t/terrain.png"));
  // The save leaves no .tmp copy once it has finished.
  EXPECT_FALSE(file_exists(roots.home + "t/terrain.png.tmp"));
  write_file(roots.home + "t/tileinfo", "addtile\n");
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // The tolerance is one quantisation step of the saved range, with 1% to spare.
  for (size_t k = 0; k < before.size(); k += 31) ASSERT_NEAR(t.heights[k], before[k], range / 65535.0f * 1.01f) << k;
}

TEST_F(TerrainFiles, AFailedSaveIsReportedAndLeavesNoTemporaryFiles) {
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 0.0f, 1.0f, 0));
  write_track_basics(dir, 7);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  // A plain file where the track folder should be: nothing can be created inside it.
  write_file(roots.home + "t", "not a folder");
  EXPECT_FALSE(terrain_save(&t, "@t"));
  EXPECT_TRUE(console_has("Can't open 'terrain.hf'"));
  remove((roots.home + "t").c_str());
  // A folder in the way of the tile map: everything before it is written, then the save stops.
  ASSERT_EQ(mkdir((roots.home + "t").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((roots.home + "t/tilemap").c_str(), 0755), 0);
  console_clear();
  EXPECT_FALSE(terrain_save(&t, "@t"));
  EXPECT_TRUE(console_has("Can't open 'tilemap'"));
  // shadingx2.ppm is written before the tile map, so it survives the failed save while no
  // tilemap.tmp is left behind.
  EXPECT_TRUE(file_exists(roots.home + "t/shadingx2.ppm"));
  EXPECT_FALSE(file_exists(roots.home + "t/tilemap.tmp"));
}

TEST_F(TerrainFiles, SavingAFlatTerrainWritesZeros) {
  // A minimum equal to the maximum gives a zero range; the save must then write every sample as 0.
  write_file(dir + "terrain.hf", hf_inline(7, 2.0f, 5.0f, 5.0f, 1234));
  write_track_basics(dir, 7);
  ASSERT_TRUE(terrain_load(&t, "@t", 1));
  ASSERT_TRUE(terrain_save(&t, "@t"));
  uint16_t* samples = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(png_read_grey16((roots.home + "t/terrain.png").c_str(), &samples, &w, &h));
  EXPECT_EQ(w, 257);
  EXPECT_EQ(samples[0], 0);
  EXPECT_EQ(samples[w * h - 1], 0);
  free(samples);
}

}  // namespace
