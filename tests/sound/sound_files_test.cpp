// Engine sound data: built-in profiles and their pipes, ".braap" lines, the lookup from the
// bike texture name, sound tables and samples with their caches, and hostile files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/console.h"
#include "resources/data.h"
#include "resources/stream.h"
#include "sound/engine_sound.h"
#include "sound/sound_files.h"
#include "test_support.h"

namespace {

// Fixture for the tests that read sound data. SetUp empties the console and the sound caches, so
// every test starts with no table or sample loaded and console_tail sees only its own messages.
// `roots` supplies the home data root that put writes into.
struct SoundFilesTest : ::testing::Test {
  DataRootsFixture roots;
  void SetUp() override {
    console_clear();
    sound_caches_clear();
  }
  void TearDown() override { sound_caches_clear(); }
  // A data file under the home root, named as the game names it ("@" + name).
  std::string put(const std::string& name, const std::string& bytes) {
    // Write the file first, then reset the data lookup so that a later open finds the new bytes.
    write_file(roots.home + name, bytes);
    data_reset_for_tests();
    return "@" + name;
  }
  // Starts from the built-in profile of engine_class, so any field the text does not set keeps its
  // built-in value. A missing stream fails the test through EXPECT_NE, and the if stops the read
  // from being run on null.
  SoundProfile read(const std::string& text, const char* engine_class = "250f") {
    const std::string name = put("p.braap", text);
    SoundProfile p = engine_sound_builtin_profile(engine_class);
    Stream* s = stream_open(name.c_str(), "rb");
    EXPECT_NE(s, nullptr);
    if (s) {
      sound_profile_read(&p, s);
      stream_close(s);
    }
    return p;
  }
  // The newest console lines, oldest first.
  std::string console_tail(int n) {
    // Counting down from n-1 puts the oldest of the n lines first. An index with no line is
    // skipped.
    std::string out;
    for (int i = n - 1; i >= 0; --i)
      if (const char* l = console_line(i)) out += std::string(l) + "\n";
    return out;
  }
};

// Each value becomes two bytes, low byte first. For example, 16384 gives 0x00 then 0x40.
std::string sample_bytes(const std::vector<int16_t>& v) {
  std::string s;
  for (int16_t x : v) {
    s += static_cast<char>(x & 0xFF);
    s += static_cast<char>((x >> 8) & 0xFF);
  }
  return s;
}

// tap_delay holds sound_ring_size minus the delay, so subtracting it from sound_ring_size gives
// the delay back in samples. For example, a stored sound_ring_size - 387 gives 387.
int delay_of(const SoundProfile& p, int tap) { return sound_ring_size - p.tap_delay[tap]; }

TEST(BuiltinProfiles, ByEngineClass) {
  struct Case {
    const char* engine_class;
    bool four_stroke;
    float firings, low, high;
  } cases[] = {
      {"50", false, 1, -3.5f, 1.5f},  {"125", false, 1, -3.5f, 3.5f},   {"250", false, 1, -3.5f, 3.5f},
      {"250f", true, 0.5f, -2.5f, 2.5f}, {"450f", true, 0.5f, -2.5f, 2.5f}, {"350f", true, 0.5f, -2.5f, 2.5f},
      {"500", false, 1, -3.5f, 3.5f}, {"f", true, 0.5f, -2.5f, 2.5f},    {"", false, 1, -3.5f, 3.5f},
  };
  for (const Case& c : cases) {
    SoundProfile p = engine_sound_builtin_profile(c.engine_class);
    EXPECT_EQ(p.table, sound_table_builtin(c.four_stroke)) << c.engine_class;
    EXPECT_EQ(p.firings_per_revolution, c.firings) << c.engine_class;
    EXPECT_EQ(p.low_torque, c.low) << c.engine_class;
    EXPECT_EQ(p.high_torque, c.high) << c.engine_class;
    EXPECT_EQ(p.min_rpm, 1000) << c.engine_class;
    // The bias and scale lists each start with a single neutral value: bias 0 and scale 1.
    EXPECT_EQ(p.bias_count, 1);
    EXPECT_EQ(p.bias[0], 0);
    EXPECT_EQ(p.scale_count, 1);
    EXPECT_EQ(p.scale[0], 1);
  }
}

TEST(BuiltinProfiles, PipesOfTheFourAndTwoStrokes) {
  const int four[16] = {387, 382, 378, 373, 369, 364, 359, 355, 350, 345, 340, 335, 331, 326, 321, 316};
  const int two[16] = {135, 134, 132, 131, 129, 128, 126, 125, 123, 122, 120, 119, 117, 115, 114, 112};
  SoundProfile f = engine_sound_builtin_profile("450f");
  SoundProfile t = engine_sound_builtin_profile("125");
  SoundProfile fifty = engine_sound_builtin_profile("50");
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(delay_of(f, k), four[k]) << k;
    // Every tap of a built-in pipe has the same gain, and only the delays change from tap to tap.
    EXPECT_EQ(f.tap_gain[k], -0.053125f) << k;
    EXPECT_EQ(delay_of(t, k), two[k]) << k;
    EXPECT_EQ(t.tap_gain[k], -0.046875f) << k;
    // "50" shares the two-stroke pipe delays of "125".
    EXPECT_EQ(delay_of(fifty, k), two[k]) << k;
  }
}

TEST(BuiltinProfiles, TablesHoldTheQuietAndTheFullCycle) {
  for (bool four : {true, false}) {
    const SoundTable* t = sound_table_builtin(four);
    // Both built-in tables are one row by two columns. Column 0 is the full cycle at a quarter of
    // its amplitude.
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    const SoundTableEntry& quiet = t->cells[0];
    const SoundTableEntry& full = t->cells[1];
    EXPECT_EQ(quiet.column_key, 0);
    EXPECT_EQ(full.column_key, 1);
    EXPECT_EQ(full.length, 1024);
    EXPECT_EQ(full.period, 1);
    EXPECT_EQ(full.remap, nullptr);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(quiet.samples[i], full.samples[i] * 0.25f);
    // The pulse rings during the first quarter of the cycle.
    const double t1 = 100 / 1023.0;
    const double want = four ? (std::fabs(std::sin(3 * M_PI * t1 + 0.5246)) - 0.5) * 0.5 + std::sin(16 * M_PI * t1) * (1 - 4 * t1)
                             : std::sin(8 * M_PI * t1) * (1 - 4 * t1);
    EXPECT_NEAR(full.samples[100], want, 1e-6);
    if (!four) {
      // Sample 600 sits at about 0.587 of the cycle, past the first quarter, so the two-stroke
      // cycle is exactly zero there. The four-stroke cycle also has its abs-sine part, so it is
      // not checked.
      EXPECT_EQ(full.samples[600], 0.0f);
    }
  }
}

TEST(PipeSetup, OneTapAloneAndClampedDelays) {
  SoundProfile p = engine_sound_builtin_profile("450f");
  // Tap 8 alone is set, giving a delay of 309 and a gain of -0.5. Its neighbours 7 and 9 keep the
  // built-in delay and gain.
  pipe_setup(&p, 4, 1, -0.5f, 8, 8);
  EXPECT_EQ(delay_of(p, 8), 309);
  EXPECT_EQ(p.tap_gain[8], -0.5f);
  EXPECT_EQ(delay_of(p, 7), 355);
  EXPECT_EQ(p.tap_gain[9], -0.053125f);
  // Taps out of range clamp; delays stay within 1..32767.
  pipe_setup(&p, 0.0001f, 0.0001f, 1, 20, -4);
  EXPECT_EQ(delay_of(p, 15), 1);
  EXPECT_EQ(p.tap_gain[15], 1.0f);
  // A large length stops at the maximum delay of 32767.
  pipe_setup(&p, 1000, 1000, 1, 0, 0);
  EXPECT_EQ(delay_of(p, 0), 32767);
  // A NaN length gives the minimum delay, 1.
  pipe_setup(&p, NAN, 1, 1, 3, 3);
  EXPECT_EQ(delay_of(p, 3), 1);
}

TEST_F(SoundFilesTest, ProfileLines) {
  // A profile with no pipe line has every tap gain at zero. Reading a file drops the built-in pipe
  // before its lines apply.
  SoundProfile dry = read("minrpm 1500\n");
  for (int k = 0; k < 16; ++k) ASSERT_EQ(dry.tap_gain[k], 0.0f) << k;
  EXPECT_EQ(dry.min_rpm, 1500);

  SoundProfile p = read("pipe 3\n");
  SoundProfile want = engine_sound_builtin_profile("250f");
  // "pipe 3" on its own matches pipe_setup with 0.91820717, -0.85 and taps 0 to 15. Each of the 16
  // taps gets -0.85/16.
  pipe_setup(&want, 3, 0.91820717f, -0.85f, 0, 15);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(p.tap_delay[k], want.tap_delay[k]) << k;
    EXPECT_EQ(p.tap_gain[k], -0.85f / 16) << k;
  }

  // Several pipes over different taps; every other line form.
  p = read("pipe 2 0.5 -0.4 0 7\npipe 4 1 -0.5 8 8\n  bias 0 300 \nscale 1 0.9\nlowtorque -1\nhightorque 4.5\n"
           "minrpm 2000 # idle\n# minrpm 9000\nsoundtable  \n");
  // The gain -0.4 spread over the 8 taps 0 to 7 gives -0.05 each. Tap 9 is in neither pipe, so it
  // stays 0.
  EXPECT_EQ(p.tap_gain[0], -0.05f);
  EXPECT_EQ(delay_of(p, 0), 155);
  EXPECT_EQ(delay_of(p, 8), 309);
  EXPECT_EQ(p.tap_gain[8], -0.5f);
  EXPECT_EQ(p.tap_gain[9], 0.0f);
  ASSERT_EQ(p.bias_count, 2);
  EXPECT_EQ(p.bias[1], 300);
  ASSERT_EQ(p.scale_count, 2);
  EXPECT_EQ(p.scale[1], 0.9f);
  EXPECT_EQ(p.low_torque, -1);
  EXPECT_EQ(p.high_torque, 4.5f);
  EXPECT_EQ(p.min_rpm, 2000);
  // The trailing "# idle" is dropped, while the line that starts with '#' is skipped whole.
  EXPECT_EQ(p.table, sound_table_builtin(true));  // the empty table name failed
  EXPECT_EQ(console_tail(1), "Error reading ''\n");
}

TEST_F(SoundFilesTest, LinesThatAreIgnored) {
  struct Case {
    const char* text;
  } cases[] = {
      {"minrpm nan\n"},           {"minrpm inf\n"},      {"lowtorque -inf\n"}, {"minrpm\n"},
      {"minrpmx 5\n"},            {"pipeline 3\n"},      {"biased 3\n"},       {"bias 1 inf 3\n"},
      {"pipe nan\n"},             {"pipe 3 1 inf\n"},    {" minrpm 5\n"},      {"# minrpm 7\n"},
      {"scale 2 nan\n"},          {"hightorque\n"},
  };
  SoundProfile base = read("");
  for (const Case& c : cases) {
    SoundProfile p = read(c.text);
    // Each of these lines must leave the profile byte for byte as an empty file leaves it. The
    // cases cover non-finite numbers, missing arguments, longer keywords, a leading space and a
    // comment line.
    EXPECT_EQ(memcmp(&p, &base, sizeof p), 0) << c.text;
  }
  // An empty list becomes the single neutral value.
  SoundProfile p = read("bias 4 5\nbias\nscale\n");
  ASSERT_EQ(p.bias_count, 1);
  EXPECT_EQ(p.bias[0], 0);
  ASSERT_EQ(p.scale_count, 1);
  EXPECT_EQ(p.scale[0], 1);
  // At most 100 values; the rest of the line is not read.
  std::string many = "bias";
  // Of the values 0 to 119, only 0 to 99 are kept.
  for (int i = 0; i < 120; ++i) many += " " + std::to_string(i);
  p = read(many + "\n");
  ASSERT_EQ(p.bias_count, 100);
  EXPECT_EQ(p.bias[99], 99);
}

TEST_F(SoundFilesTest, LinesOverTheBufferAreIgnoredWhole) {
  // A line of 1023 characters is the longest kept, with or without a final newline.
  const std::string exact = "minrpm 3000" + std::string(1023 - 11, ' ');
  ASSERT_EQ(exact.size(), 1023u);
  EXPECT_EQ(read(exact + "\nlowtorque 7\n").min_rpm, 3000);
  EXPECT_EQ(read(exact).min_rpm, 3000);
  // A longer line is dropped whole, minrpm included, and reading goes on with the next line.
  SoundProfile p = read("minrpm 3000" + std::string(1100, ' ') + "x\nlowtorque 7\n");
  EXPECT_EQ(p.min_rpm, 1000);
  EXPECT_EQ(p.low_torque, 7);
}

TEST_F(SoundFilesTest, ProfileFromTheBikeTextureName) {
  put("mybikes/crf.braap", "minrpm 1111\n");
  put("default250f.braap", "minrpm 3333\n");
  put("my-bikes/a.braap", "minrpm 4444\n");
  struct Case {
    const char* texture;
    const char* engine_class;
    float min_rpm;  // 0: nothing found
  } cases[] = {
      {"@mybikes/crf-red-1.png", "250f", 1111},   // two cuts at '-'
      {"!@mybikes/crf-red-1.png", "250f", 1111},  // the texture loader's '!' is not part of the name
      {"@mybikes/crf.png", "xyz", 1111},
      {"@mybikes/none-crf.png", "250f", 3333},    // the class default
      {"@mybikes/nodot", "250f", 3333},
      {"@nothing.png", "xyz", 0},
      {"@my-bikes/b.png", "xyz", 0},              // '-' in the folder is not cut
      {"@my-bikes/a-1.png", "xyz", 4444},
      {nullptr, "250f", 3333},
  };
  for (const Case& c : cases) {
    SoundProfile p = engine_sound_builtin_profile(c.engine_class);
    bool found = sound_profile_find(&p, c.texture, c.engine_class);
    // In the cases, a min_rpm of 0 marks a lookup that must fail.
    EXPECT_EQ(found, c.min_rpm != 0) << (c.texture ? c.texture : "null");
    if (found) {
      EXPECT_EQ(p.min_rpm, c.min_rpm) << c.texture;
    }
  }
  // The less-cut name "crf-red" is tried before "crf", so it wins once it exists.
  put("mybikes/crf-red.braap", "minrpm 2222\n");
  SoundProfile p = engine_sound_builtin_profile("250f");
  ASSERT_TRUE(sound_profile_find(&p, "@mybikes/crf-red-1.png", "250f"));
  EXPECT_EQ(p.min_rpm, 2222);
  // No file at all: the built-in profile stays, pipe included.
  SoundProfile q = engine_sound_builtin_profile("500");
  SoundProfile builtin = q;
  EXPECT_FALSE(sound_profile_find(&q, "@nothing.png", "500"));
  // A failed lookup leaves the profile byte for byte untouched.
  EXPECT_EQ(memcmp(&q, &builtin, sizeof q), 0);
}

TEST_F(SoundFilesTest, TablesCellsRemapsAndSharedSamples) {
  // Eight 16-bit samples plus one odd byte.
  put("s/a.raw", sample_bytes({0, 16384, -16384, -32768, 32767, 100, 200, 300}) + "x");
  put("s/b.raw", sample_bytes({1, 2, 3, 4}));
  // A header with rows and columns, then the row keys and the column keys. Each cell, row by row,
  // has a remap list ended by -1, a period and a sample name.
  put("t.table",
      "SOUNDTABLE 2 2\n 1000 6000\n 0 1\n"
      "-1 1 @s/a.raw\n"
      "0 5 -3 9 -1 4.9 @s/a.raw\n"
      "2 -1 2 @s/b.raw\n"
      "-1 4 @s/b.raw\n");
  const SoundTable* t = sound_table_get("@t.table");
  ASSERT_NE(t, nullptr) << console_tail(3);
  EXPECT_EQ(t->rows, 2);
  EXPECT_EQ(t->columns, 2);
  const SoundTableEntry& c00 = t->cells[0];
  EXPECT_EQ(c00.length, 8);  // the odd last byte is ignored
  EXPECT_EQ(c00.period, 1);
  // 16384/32768 gives 0.5, and -32768 gives exactly -1.
  EXPECT_EQ(c00.samples[1], 0.5f);
  EXPECT_EQ(c00.samples[3], -1.0f);
  EXPECT_EQ(c00.samples[4], 32767 / 32768.0f);
  EXPECT_EQ(c00.row_key, 1000);
  EXPECT_EQ(c00.column_key, 0);
  const SoundTableEntry& c01 = t->cells[1];
  EXPECT_EQ(c01.samples, c00.samples);  // read once, shared
  // A period of 4.9 is kept as 4.
  EXPECT_EQ(c01.period, 4);
  ASSERT_EQ(c01.remap_count, 4);
  // The remap values 0 5 -3 9 are stored as 0 1 1 1.
  EXPECT_EQ(std::vector<int>(c01.remap, c01.remap + 4), std::vector<int>({0, 1, 1, 1}));
  EXPECT_EQ(c01.column_key, 1);
  EXPECT_EQ(t->cells[2].row_key, 6000);
  EXPECT_EQ(t->cells[2].remap[0], 0);
  EXPECT_EQ(t->cells[3].period, 4);
  // Loaded once: found by name even when the file is gone.
  remove((roots.home + "t.table").c_str());
  data_reset_for_tests();
  EXPECT_EQ(sound_table_get("@t.table"), t);
  // A profile line takes it.
  SoundProfile p = read("soundtable @t.table  \n");
  EXPECT_EQ(p.table, t);
}

TEST_F(SoundFilesTest, HostileTablesFailWithTheirMessages) {
  put("s/a.raw", sample_bytes({1, 2, 3, 4, 5, 6}));
  put("s/one.raw", "\x01");
  std::string big(static_cast<size_t>(sound_sample_max) * 2 + 2, '\x01');
  put("s/big.raw", big);
  put("s/max.raw", big.substr(0, static_cast<size_t>(sound_sample_max) * 2));
  std::string many_remaps;
  // sound_remap_max + 1 entries, one more than a cell takes.
  for (int i = 0; i <= sound_remap_max; ++i) many_remaps += "1 ";
  struct Case {
    const char* what;
    std::string text;
    std::string messages;  // the lines before "Error reading '@t.table'"
  } cases[] = {
      {"missing", "", ""},
      {"header", "SOUNDTABL 1 1\n", ""},
      {"no rows", "SOUNDTABLE 0 1\n", ""},
      {"too many rows", "SOUNDTABLE 1025 1\n", ""},
      {"negative columns", "SOUNDTABLE 1 -1\n", ""},
      {"huge rows", "SOUNDTABLE 4294967297 1\n", ""},
      {"row key", "SOUNDTABLE 1 1 x\n", ""},
      {"nan key", "SOUNDTABLE 1 1 nan 0 -1 1 @s/a.raw\n", ""},
      {"descending", "SOUNDTABLE 2 1 5000 1000 0 -1 1 @s/a.raw -1 1 @s/a.raw\n", ""},
      {"column key", "SOUNDTABLE 1 1 0\n", ""},
      {"remap", "SOUNDTABLE 1 1 0 0 3 x -1 1 @s/a.raw\n", "(0, 0) Bad remap entry\n"},
      {"remap end", "SOUNDTABLE 1 1 0 0 3\n", "(0, 0) Bad remap entry\n"},
      {"too many remaps", "SOUNDTABLE 1 1 0 0 " + many_remaps + "-1 1 @s/a.raw\n", "(0, 0) Bad remap entry\n"},
      {"period 0", "SOUNDTABLE 1 1 0 0 -1 0.9 @s/a.raw\n", "(0, 0) Error reading '@s/a.raw'\n"},
      {"period nan", "SOUNDTABLE 1 1 0 0 -1 nan @s/a.raw\n", "(0, 0) Error reading '@s/a.raw'\n"},
      {"period over length", "SOUNDTABLE 1 1 0 0 -1 7 @s/a.raw\n", "(0, 0) Error reading '@s/a.raw'\n"},
      {"no sample name", "SOUNDTABLE 1 1 0 0 -1 1", "(0, 0) Error reading ''\n"},
      {"missing sample", "SOUNDTABLE 1 2 0 0 1 -1 1 @s/a.raw -1 1 @s/none.raw\n", "(0, 1) Error reading '@s/none.raw'\n"},
      {"one byte", "SOUNDTABLE 1 1 0 0 -1 1 @s/one.raw\n", "(0, 0) Error reading '@s/one.raw'\n"},
      {"too long", "SOUNDTABLE 1 1 0 0 -1 1 @s/big.raw\n", "(0, 0) Error reading '@s/big.raw'\n"},
      {"second row", "SOUNDTABLE 2 1 0 1 0 -1 1 @s/a.raw -1\n", "(1, 0) Error reading ''\n"},
  };
  for (const Case& c : cases) {
    // Caches and console are emptied, and the old table is removed, so no case sees what an
    // earlier one loaded or logged. The "missing" case then finds no file at all.
    sound_caches_clear();
    console_clear();
    remove((roots.home + "t.table").c_str());
    if (c.text.size()) put("t.table", c.text);
    data_reset_for_tests();
    EXPECT_EQ(sound_table_get("@t.table"), nullptr) << c.what;
    // Only the table error is expected when no cell message is listed. Otherwise the cell message
    // comes just before it.
    EXPECT_EQ(console_tail(c.messages.empty() ? 1 : 2), c.messages + "Error reading '@t.table'\n") << c.what;
  }
  // Not kept after failing: mended, the same name loads. The largest sample is allowed.
  put("t.table", "SOUNDTABLE 1 1 0 0 -1 2 @s/max.raw\n");
  const SoundTable* t = sound_table_get("@t.table");
  ASSERT_NE(t, nullptr) << console_tail(2);
  EXPECT_EQ(t->cells[0].length, sound_sample_max);
  // A profile keeps the table it had when its "soundtable" line fails.
  SoundProfile p = read("soundtable @t.table\nsoundtable @none.table\n");
  EXPECT_EQ(p.table, t);
}

}  // namespace
