// The glyph cutter on hand-made images, the escape walk as a table of pen positions and colours,
// text widths, the digit copy into images, number plates, and the generated fonts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/console.h"
#include "resources/data.h"
#include "resources/texture.h"
#include "test_support.h"
#include "ui/font.h"
#include "ui/plate.h"
#include "ui/text.h"

namespace {

constexpr uint8_t kMarker[4] = {255, 0, 255, 255};
constexpr uint8_t kBlank[4] = {10, 20, 30, 40};

struct Picture {
  int w, h;
  std::vector<uint8_t> px;
  Picture(int width, int height) : w(width), h(height), px(size_t(width) * height * 4) {
    for (size_t i = 0; i < px.size(); i += 4) memcpy(&px[i], kBlank, 4);
  }
  void mark(int x, int y) { memcpy(&px[(size_t(y) * w + x) * 4], kMarker, 4); }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

// Row 0: glyphs [0,3) and [3,5), then a stretch to the right edge that is no glyph. Row 1 from
// y = 3: glyphs [0,4) and [4,9).
Picture two_rows() {
  Picture p(10, 6);
  for (int x : {0, 3, 5}) p.mark(x, 0);
  for (int x : {0, 4, 9}) p.mark(x, 3);
  return p;
}

void expect_box(const Font& f, unsigned char c, int x0, int y0, int x1, int y1) {
  SCOPED_TRACE(std::string("character ") + char(c));
  EXPECT_EQ(f.pixel_box[c][0], x0);
  EXPECT_EQ(f.pixel_box[c][1], y0);
  EXPECT_EQ(f.pixel_box[c][2], x1);
  EXPECT_EQ(f.pixel_box[c][3], y1);
  EXPECT_FLOAT_EQ(f.advance[c], float(x1 - x0) / float(y1 - y0));
}

TEST(GlyphCutter, RowsEndAtTheirLastMarkerAndExtraCharactersWrapToTheFirstRow) {
  Picture p = two_rows();
  Font f{};
  font_cut(&f, p.px.data(), p.w, p.h, "abcde");
  expect_box(f, 'a', 0, 0, 3, 3);
  expect_box(f, 'b', 3, 0, 5, 3);
  // The stretch from x = 5 to the edge of row 0 is skipped: "c" opens row 1.
  expect_box(f, 'c', 0, 3, 4, 6);
  expect_box(f, 'd', 4, 3, 9, 6);
  expect_box(f, 'e', 0, 0, 3, 3);
  EXPECT_FLOAT_EQ(f.box['d'][0], 0.4f);
  EXPECT_FLOAT_EQ(f.box['d'][3], 1.0f);
  // Characters not in the list keep no glyph and the default advance.
  EXPECT_FLOAT_EQ(f.advance['z'], 2.0f / 3.0f);
  EXPECT_EQ(f.pixel_box['z'][2], 0);
}

TEST(GlyphCutter, MarkersBecomeTransparentWhiteAndOnlyAllFourBytesMatch) {
  Picture p = two_rows();
  // Differs from the marker in alpha only: an ordinary texel.
  const uint8_t almost[4] = {255, 0, 255, 254};
  memcpy(&p.px[(size_t(1) * p.w + 7) * 4], almost, 4);
  Font f{};
  font_cut(&f, p.px.data(), p.w, p.h, "ab");
  const uint8_t clear[4] = {255, 255, 255, 0};
  for (auto [x, y] : {std::pair{0, 0}, {3, 0}, {5, 0}, {0, 3}, {4, 3}, {9, 3}})
    EXPECT_EQ(memcmp(p.at(x, y), clear, 4), 0) << x << "," << y;
  EXPECT_EQ(memcmp(p.at(7, 1), almost, 4), 0);
  EXPECT_EQ(memcmp(p.at(1, 1), kBlank, 4), 0);
}

TEST(GlyphCutter, TheSpaceTakesTheAdvanceOfTheDash) {
  Picture p = two_rows();
  Font f{};
  font_cut(&f, p.px.data(), p.w, p.h, "x-");
  EXPECT_FLOAT_EQ(f.advance['-'], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(f.advance[' '], f.advance['-']);
  Picture q = two_rows();
  font_cut(&f, q.px.data(), q.w, q.h, "-");
  EXPECT_FLOAT_EQ(f.advance[' '], 1.0f);
}

TEST(GlyphCutter, ARowWithoutGlyphMarkersIsOneGlyphAcrossTheImage) {
  Picture p(4, 4);
  p.mark(0, 0);
  Font f{};
  font_cut(&f, p.px.data(), p.w, p.h, "ab");
  // The first character finds no boundary on row 0 and starts the next row, which wraps to the top.
  expect_box(f, 'a', 0, 0, 4, 4);
  expect_box(f, 'b', 0, 0, 4, 4);
}

TEST(FontLoad, AnUnreadableImagePrintsTheMessageAndLeavesNoGlyphs) {
  DataRootsFixture roots;
  console_clear();
  Font f{};
  EXPECT_FALSE(font_load(&f, "@no-such-font.png", "ab"));
  EXPECT_STREQ(console_line(0), "Can't open font '@no-such-font.png'");
  EXPECT_EQ(f.pixels, nullptr);
  EXPECT_FLOAT_EQ(f.advance['a'], 2.0f / 3.0f);
}

// A font where every letter is half a line wide and the space a quarter.
Font test_font() {
  Font f{};
  font_clear(&f);
  for (int c = '!'; c <= '~'; ++c) {
    f.advance[c] = 0.5f;
    f.box[c][0] = float(c - '!') / 100.0f;
    f.box[c][1] = 0.25f;
    f.box[c][2] = f.box[c][0] + 0.01f;
    f.box[c][3] = 0.5f;
  }
  f.advance[' '] = 0.25f;
  return f;
}

struct Recorded {
  std::vector<TextQuad> quads;
  std::vector<int> batches;
};

void record(void* ctx, const TextQuad* q, int n) {
  auto* r = static_cast<Recorded*>(ctx);
  r->quads.insert(r->quads.end(), q, q + n);
  r->batches.push_back(n);
}

struct Glyph {
  float x, line;
  float r, g, b;
};

struct WalkCase {
  const char* name;
  std::string text;
  int flags;
  std::vector<Glyph> glyphs;
};

constexpr float kCaller[4] = {0.2f, 0.4f, 0.6f, 0.8f};

TEST(EscapeWalk, PenPositionsAndColours) {
  const float c0 = kCaller[0], c1 = kCaller[1], c2 = kCaller[2];
  const std::string ones = [] {
    std::string s;
    for (int i = 0; i < 64; ++i) s += "1;";
    return s;
  }();
  const std::vector<WalkCase> cases = {
      {"plain", "AB", 16, {{0, 0, c0, c1, c2}, {0.5f, 0, c0, c1, c2}}},
      {"colour until reset", "\x1b[31mA\x1b[0mB", 16, {{0, 0, 0.75f, 0, 0}, {0.5f, 0, c0, c1, c2}}},
      {"bold and colour in one sequence", "\x1b[1;31mA", 16, {{0, 0, 1, 0, 0}}},
      {"bold on the caller's colour", "\x1b[1mA\x1b[22mB", 16,
       {{0, 0, c0 + 0.25f, c1 + 0.25f, c2 + 0.25f}, {0.5f, 0, c0, c1, c2}}},
      {"no parameter resets", "A\x1b[mB", 1, {{0, 0, 0.75f, 0, 0}, {0.5f, 0, c0, c1, c2}}},
      {"shadow pass takes background codes only", "\x1b[31mA\x1b[41mB", 48,
       {{0, 0, c0, c1, c2}, {0.5f, 0, 0.75f, 0, 0}}},
      {"final byte other than m", "\x1b[2JA", 16, {{0, 0, c0, c1, c2}}},
      {"escape without bracket", "\x1bXA", 16, {{0, 0, c0, c1, c2}}},
      {"no escapes flag", "\x1b[31mA", 16 | 64, {{0, 0, c0, c1, c2}}},
      {"more than 64 parameters", "\x1b[" + ones + "31mA", 16, {{0, 0, c0 + 0.25f, c1 + 0.25f, c2 + 0.25f}}},
      {"parameter saturates", "\x1b[99999999999999999931mA", 16, {{0, 0, c0, c1, c2}}},
      {"tab after one character", "A\tB", 16, {{0, 0, c0, c1, c2}, {2, 0, c0, c1, c2}}},
      {"tab at a multiple moves a full step", "\t\tB", 16, {{4, 0, c0, c1, c2}}},
      {"space", "A B", 16, {{0, 0, c0, c1, c2}, {0.75f, 0, c0, c1, c2}}},
      {"line feed and carriage return", "AB\nC\rD", 16,
       {{0, 0, c0, c1, c2}, {0.5f, 0, c0, c1, c2}, {0, -1, c0, c1, c2}, {0, -1, c0, c1, c2}}},
      {"unknown character advances by 2/3", "A\x01\xe9" "B", 16, {{0, 0, c0, c1, c2}, {0.5f + 4.0f / 3.0f, 0, c0, c1, c2}}},
      {"sequence cut by the end", "A\x1b[3", 16, {{0, 0, c0, c1, c2}}},
      {"lone escape at the end", "A\x1b", 16, {{0, 0, c0, c1, c2}}},
      {"palette index from flags", "A", 9, {{0, 0, 1, 0, 0}}},
  };
  const Font f = test_font();
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r;
    text_layout(&f, c.text.c_str(), c.flags, kCaller, record, &r);
    ASSERT_EQ(r.quads.size(), c.glyphs.size());
    for (size_t i = 0; i < c.glyphs.size(); ++i) {
      const TextQuad& q = r.quads[i];
      const Glyph& g = c.glyphs[i];
      EXPECT_FLOAT_EQ(q.x0, g.x) << i;
      EXPECT_FLOAT_EQ(q.x1 - q.x0, 0.5f) << i;
      EXPECT_FLOAT_EQ(q.y0, g.line) << i;
      EXPECT_FLOAT_EQ(q.y1, g.line + 1) << i;
      EXPECT_NEAR(q.rgba[0], std::fmin(g.r, 1.0f), 1e-6) << i;
      EXPECT_NEAR(q.rgba[1], std::fmin(g.g, 1.0f), 1e-6) << i;
      EXPECT_NEAR(q.rgba[2], std::fmin(g.b, 1.0f), 1e-6) << i;
      EXPECT_FLOAT_EQ(q.rgba[3], kCaller[3]) << i;
    }
  }
}

TEST(EscapeWalk, GlyphTextureBoxHasItsTopAtTheLineTop) {
  const Font f = test_font();
  Recorded r;
  text_layout(&f, "B", 16, kCaller, record, &r);
  ASSERT_EQ(r.quads.size(), 1u);
  EXPECT_FLOAT_EQ(r.quads[0].s0, f.box['B'][0]);
  EXPECT_FLOAT_EQ(r.quads[0].s1, f.box['B'][2]);
  EXPECT_FLOAT_EQ(r.quads[0].t1, f.box['B'][1]);  // at y1 = line + 1
  EXPECT_FLOAT_EQ(r.quads[0].t0, f.box['B'][3]);
}

TEST(EscapeWalk, QuadsComeInBatchesOf256) {
  const Font f = test_font();
  Recorded r;
  const std::string text(600, 'A');
  text_layout(&f, text.c_str(), 16, kCaller, record, &r);
  EXPECT_EQ(r.batches, (std::vector<int>{256, 256, 88}));
}

TEST(TextWidth, LastLineWithEscapesSkippedAndBlankTexts) {
  // Without a loaded font every character has the default advance of 2/3.
  EXPECT_FLOAT_EQ(text_width("abc"), 2.0f);
  EXPECT_FLOAT_EQ(text_width("abcdef\nab"), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(text_width("\x1b[1;31mab\x1b[0m"), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(text_width("ab\n"), 0.0f);
  EXPECT_TRUE(text_is_blank(" \t\r\n"));
  EXPECT_TRUE(text_is_blank(""));
  EXPECT_FALSE(text_is_blank("  x"));
  char out[16];
  text_strip_controls("a\x1b[31m\tb\x7f" "c", out, sizeof out);
  EXPECT_STREQ(out, "a[31mbc");
}

// Two digit fonts made by hand: "7" is a 2 x 3 cell (the first line transparent, then a light
// texel over a dark one per column); the condensed "7" is 1 x 3.
struct HandDigits {
  std::vector<uint8_t> regular, condensed;
  HandDigits() {
    // 4 x 4: row 0 line holds markers at 0 and 2 (glyph "7" [0,2)) and an end marker at 2.
    regular = make(4, 2);
    condensed = make(4, 1);
    font_cut(&numbers_font, regular.data(), 4, 4, "7");
    numbers_font.pixels = regular.data();
    numbers_font.width = numbers_font.height = 4;
    font_cut(&numbers_condensed_font, condensed.data(), 4, 4, "7");
    numbers_condensed_font.pixels = condensed.data();
    numbers_condensed_font.width = numbers_condensed_font.height = 4;
  }
  ~HandDigits() {
    numbers_font.pixels = nullptr;
    numbers_condensed_font.pixels = nullptr;
    font_clear(&numbers_font);
    font_clear(&numbers_condensed_font);
  }
  // Column 0 of a 4 x 4 image: marker at y = 0, another at y = 3 ends the row (cells 3 high).
  static std::vector<uint8_t> make(int size, int cell_w) {
    std::vector<uint8_t> px(size_t(size) * size * 4, 0);
    auto set = [&](int x, int y, uint8_t r, uint8_t a) {
      uint8_t* p = &px[(size_t(y) * size + x) * 4];
      p[0] = p[1] = p[2] = r;
      p[3] = a;
    };
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) set(x, y, 255, 0);
    for (int x = 0; x < cell_w; ++x) {
      set(x, 1, 250, 255);
      set(x, 2, 0, 255);
    }
    memcpy(&px[0], kMarker, 4);
    memcpy(&px[size_t(cell_w) * 4], kMarker, 4);
    memcpy(&px[size_t(3) * size * 4], kMarker, 4);
    return px;
  }
};

std::vector<uint8_t> canvas(int w, int h) {
  std::vector<uint8_t> img(size_t(w) * h * 4);
  for (size_t i = 0; i < img.size(); i += 4) {
    img[i] = 100;
    img[i + 1] = 100;
    img[i + 2] = 100;
    img[i + 3] = 255;
  }
  return img;
}

TEST(TextToImage, CentredDigitGoldenPixels) {
  HandDigits digits;
  std::vector<uint8_t> img = canvas(6, 6);
  text_to_image(img.data(), 6, 6, 1, 0.5f, 1, 1, "7");
  // Width 2, height 3: the top-left corner is (3 - 1, 3 - 1) = (2, 2).
  auto px = [&](int x, int y) { return &img[(size_t(y) * 6 + x) * 4]; };
  // The first cell line is transparent: unchanged.
  EXPECT_EQ(px(2, 2)[0], 100);
  // Light texel 250, colour (1, 0.5, 1), alpha 1: (250, 125, 250), alpha 255.
  EXPECT_EQ(px(3, 3)[0], 250);
  EXPECT_EQ(px(3, 3)[1], 125);
  EXPECT_EQ(px(3, 3)[3], 255);
  EXPECT_EQ(px(2, 4)[0], 0);
  EXPECT_EQ(px(4, 3)[0], 100);  // right of the glyph
  // Half alpha: 250/255 * 0.5 * 255 + 100 * 0.5 = 175; alpha 0.25 + 0.5 = 0.75 -> 191.
  std::vector<uint8_t> half = canvas(6, 6);
  text_to_image(half.data(), 6, 6, 1, 1, 1, 0.5f, "7");
  EXPECT_EQ(half[(size_t(3) * 6 + 3) * 4 + 0], 175);
  EXPECT_EQ(half[(size_t(3) * 6 + 3) * 4 + 3], 191);
}

TEST(TextToImage, WideNumbersSwitchToCondensedDigitsAndClipOnEverySide) {
  HandDigits digits;
  // "777" is 6 wide: above 4 * 9 / 8 = 4, so the condensed digits (3 wide) are used.
  std::vector<uint8_t> img = canvas(4, 4);
  text_to_image(img.data(), 4, 4, 1, 1, 1, 1, "777");
  auto dark = [&](int x, int y) { return img[(size_t(y) * 4 + x) * 4] == 0; };
  // Top-left (2 - 1, 2 - 1) = (1, 1): dark strokes on line y = 3 for x = 1..3.
  EXPECT_FALSE(dark(0, 3));
  EXPECT_TRUE(dark(1, 3));
  EXPECT_TRUE(dark(3, 3));
  // Without condensed digits the regular ones start left of the image and are clipped.
  numbers_condensed_font.pixels = nullptr;
  std::vector<uint8_t> clipped = canvas(3, 3);
  text_to_image(clipped.data(), 3, 3, 1, 1, 1, 1, "777");
  // Width 6, height 3: corner (1 - 3, 1 - 1) = (-2, 0); strokes on y = 2 at every x.
  for (int x = 0; x < 3; ++x) EXPECT_EQ(clipped[(size_t(2) * 3 + x) * 4], 0) << x;
  EXPECT_EQ(clipped[(size_t(1) * 3 + 0) * 4], 250);
}

TEST(NumberPlate, ColourMixBorderAndMemory) {
  HandDigits digits;
  texture_reset_for_tests();
  const uint8_t a[3] = {200, 100, 0}, b[3] = {0, 50, 250};
  const int64_t before = texture_memory;
  const TextureId id = texture_text("7", 8, 8, a, b);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(texture_memory - before, 8 * 8 * 4 + 4 * 4 * 4 + 2 * 2 * 4 + 4);
  int w = 0, h = 0, ch = 0;
  const uint8_t* px = texture_pending_pixels(id, &w, &h, &ch);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 8);
  auto at = [&](int x, int y) { return px + (size_t(y) * 8 + x) * 4; };
  // "7" at (4 - 1, 4 - 1): light texels at y = 4, dark at y = 5.
  // Light 250: b + (a - b) * 250 / 255, truncated.
  EXPECT_EQ(at(3, 4)[0], 196);
  EXPECT_EQ(at(3, 4)[1], 99);
  EXPECT_EQ(at(3, 4)[2], 4);
  EXPECT_EQ(at(3, 4)[3], 255);
  EXPECT_EQ(at(3, 5)[0], 0);
  EXPECT_EQ(at(3, 5)[2], 250);
  // Outside the digits: colour a where the fill was white, still transparent.
  EXPECT_EQ(at(2, 2)[0], 200);
  EXPECT_EQ(at(2, 2)[3], 0);
  // The border of every level is transparent white.
  const uint8_t clear[4] = {255, 255, 255, 0};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(memcmp(at(k, 0), clear, 4), 0);
    EXPECT_EQ(memcmp(at(0, k), clear, 4), 0);
    EXPECT_EQ(memcmp(at(7, k), clear, 4), 0);
    EXPECT_EQ(memcmp(at(k, 7), clear, 4), 0);
  }
  const uint8_t* level1 = px + 8 * 8 * 4;
  EXPECT_EQ(memcmp(level1 + (size_t(3) * 4 + 3) * 4, clear, 4), 0);
  texture_text_delete(id);
  EXPECT_EQ(texture_memory, before);

  const TextureId plate = number_plate_make("7", a, b);
  EXPECT_EQ(texture_memory - before, 87380);
  texture_text_delete(plate);
  EXPECT_EQ(texture_memory, before);
  texture_reset_for_tests();
}

#ifdef KV_GAME_DIR
class GeneratedFonts : public ::testing::Test {
 protected:
  DataRootsFixture roots;
  void SetUp() override {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
  }
  void TearDown() override { data_reset_for_tests(); }
};

// Distinct boxes that each hold ink: alpha for the text font, dark strokes for the digits.
int glyphs_with_ink(const Font& f, const char* chars, bool dark_ink) {
  std::set<std::vector<int>> boxes;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(chars); *c; ++c) {
    const int* b = f.pixel_box[*c];
    bool ink = false;
    for (int y = b[1]; y < b[3] && !ink; ++y)
      for (int x = b[0]; x < b[2] && !ink; ++x) {
        const uint8_t* p = f.pixels + (size_t(y) * f.width + x) * 4;
        ink = dark_ink ? (p[3] == 255 && p[0] < 128) : p[3] > 128;
      }
    if (ink) boxes.insert({b[0], b[1], b[2], b[3]});
  }
  return int(boxes.size());
}

TEST_F(GeneratedFonts, TextFontHas94InkedGlyphsAndDigitFontsTen) {
  std::string printable;
  for (int c = '!'; c <= '~'; ++c) printable += char(c);
  Font text{}, digits{}, condensed{};
  ASSERT_TRUE(font_load(&text, "@font.png", printable.c_str()));
  ASSERT_TRUE(font_load(&digits, "@numbers.png", "0123456789"));
  ASSERT_TRUE(font_load(&condensed, "@numbers-condensed.png", "0123456789"));
  EXPECT_EQ(glyphs_with_ink(text, printable.c_str(), false), 94);
  EXPECT_EQ(glyphs_with_ink(digits, "0123456789", true), 10);
  EXPECT_EQ(glyphs_with_ink(condensed, "0123456789", true), 10);
  EXPECT_GE(text.pixel_box['A'][3] - text.pixel_box['A'][1], 32);
  // Three regular digits fit a plate; four need the condensed ones, which fit.
  int three = 0, four_condensed = 0;
  for (char c : std::string("888")) three += digits.pixel_box[(unsigned char)c][2] - digits.pixel_box[(unsigned char)c][0];
  for (char c : std::string("8888"))
    four_condensed += condensed.pixel_box[(unsigned char)c][2] - condensed.pixel_box[(unsigned char)c][0];
  EXPECT_LE(three, 128);
  EXPECT_GT(three * 4 / 3, 128 * 9 / 8);
  EXPECT_LE(four_condensed, 128);
  font_free(&text);
  font_free(&digits);
  font_free(&condensed);
}
#endif

}  // namespace
