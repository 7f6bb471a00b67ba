// Engine sound synthesis: the stretch per frame, the firing clock with its bias and scale, the
// table lookup by rpm and load, remaps, the blocks against the plain loop, and spatialisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "resources/data.h"
#include "resources/stream.h"
#include "sound/engine_sound.h"
#include "sound/engine_sound_internal.h"
#include "sound/sound_files.h"
#include "test_support.h"

namespace {

// Builds an engine sound with no audio device, so it has no voice and only its ring and state
// change; the class defaults to 450f with its default texture.
std::unique_ptr<EngineSound> fresh(const char* engine_class = "450f") {
  auto es = std::make_unique<EngineSound>();
  engine_sound_create_for(es.get(), nullptr, engine_class, nullptr);
  return es;
}

// Synthesises exactly n samples (the play position that asks for them).
void make(EngineSound* es, float rpm, float torque, int n, bool plain = false) {
  // The stretch is the play position plus the lead minus the write position, wrapped into the
  // ring, so solving for the play position gives exactly n; the second modulo keeps a negative sum
  // inside the ring.
  const int pp = ((es->write_position - sound_lead + n) % sound_ring_size + sound_ring_size) % sound_ring_size;
  if (plain) engine_sound_synthesise_plain(es, rpm, torque, pp);
  else engine_sound_synthesise(es, rpm, torque, pp);
}

// Tests that read sound files from a temporary home; caches are cleared on both sides so a table
// loaded in one test never serves another.
struct EngineSoundFiles : ::testing::Test {
  DataRootsFixture roots;
  void SetUp() override { sound_caches_clear(); }
  void TearDown() override { sound_caches_clear(); }
  // Writes bytes under the home, resets the data roots so the new file is seen, and returns the @
  // name the loaders take.
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(roots.home + name, bytes);
    data_reset_for_tests();
    return "@" + name;
  }
  // Loads text as this sound's profile, then points each player at the first cell of the new table
  // with its remaining fields zeroed, so none keeps reading the table it had before.
  void profile(EngineSound* es, const std::string& text) {
    put("p.braap", text);
    Stream* s = stream_open("@p.braap", "rb");
    ASSERT_NE(s, nullptr);
    sound_profile_read(&es->profile, s);
    stream_close(s);
    const SoundTableEntry& c = es->profile.table->cells[0];
    for (SamplePlayer& p : es->players) p = SamplePlayer{c.samples, c.length, 0, 0, 0};
  }
};

// Deterministic noise of count 16-bit samples from an xorshift generator seeded by seed, two bytes
// per sample, low byte first.
std::string samples(int count, int seed) {
  std::string s;
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (int i = 0; i < count; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int16_t v = static_cast<int16_t>(x >> 16);
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  }
  return s;
}

TEST(EngineSound, CreationState) {
  auto es = fresh();
  EXPECT_EQ(es->voice, nullptr);
  EXPECT_EQ(es->firing_frequency, 10);
  EXPECT_EQ(es->replay_gain, 1);
  EXPECT_EQ(es->previous_rpm, 1000);
  EXPECT_EQ(es->write_position, 11025);
  EXPECT_EQ(es->firing_phase, 0);
  EXPECT_EQ(es->firing_count, 0u);
  for (const SamplePlayer& p : es->players) {
    EXPECT_EQ(p.samples, es->profile.table->cells[0].samples);
    EXPECT_EQ(p.weight, 0);
    EXPECT_EQ(p.step, 0);
  }
  for (float v : es->ring) ASSERT_EQ(v, 0.0f);
}

TEST(EngineSound, StretchLengths) {
  auto es = fresh();
  // Worked case: write 100 and play 32000 give 32000 + 4410 − 100, which wraps past the ring's end
  // to 3542; a gap wider than 8820, as at creation, is capped there.
  struct Case {
    int write, play, n;
  } cases[] = {
      {11025, 0, 8820},     // from creation: far behind, capped
      {11025, 6615, 0},     // exactly 4410 ahead
      {11025, 6616, 1},
      {100, 32000, 3542},   // across the ring's end
      {32700, 200, 4678},
      {5000, 590, 0},
  };
  for (const Case& c : cases) {
    es->write_position = c.write;
    EXPECT_EQ(engine_sound_stretch(es.get(), c.play), c.n) << c.write << " " << c.play;
  }
  // Nothing new: the state, previous rpm included, stays as it was.
  es->write_position = 11025;
  auto before = std::make_unique<EngineSound>(*es);
  engine_sound_synthesise(es.get(), 5000, 10, 6615);
  // The memcmp covers the whole struct: not one byte may change when the play position asks for no
  // samples.
  EXPECT_EQ(memcmp(before.get(), es.get(), sizeof(EngineSound)), 0);
}

// Frequency is rpm times the class's firings per revolution over 60: 3000 rpm on the 450f gives 25
// Hz, bias 300 gives (3000 + 300) × 0.5 / 60 = 27.5 Hz, and scale 0.9 turns the 125's 50 Hz into
// 45. Bias and scale lists take turns firing by firing; rpm under the minimum, or NaN, uses the
// minimum, and a huge rpm stops at 22050 Hz.
TEST(EngineSound, FiringClockWithBiasAndScale) {
  struct Case {
    const char* engine_class;
    float rpm;
    std::vector<float> bias, scale;
    std::vector<float> frequencies;  // after firings 1, 2, 3, 4
  } cases[] = {
      {"450f", 3000, {0}, {1}, {25, 25, 25, 25}},
      {"450f", 3000, {0, 300}, {1}, {25, 27.5f, 25, 27.5f}},
      {"125", 3000, {0}, {1, 0.9f}, {50, 45, 50, 45}},
      {"450f", 500, {0}, {1}, {1000 * 0.5f / 60, 1000 * 0.5f / 60, 1000 * 0.5f / 60, 1000 * 0.5f / 60}},  // min rpm
      {"125", NAN, {0}, {1}, {1000 / 60.0f, 1000 / 60.0f, 1000 / 60.0f, 1000 / 60.0f}},
      {"125", 5e9f, {0}, {1}, {22050, 22050, 22050, 22050}},
  };
  for (const Case& c : cases) {
    auto es = fresh(c.engine_class);
    for (size_t i = 0; i < c.bias.size(); ++i) es->profile.bias[i] = c.bias[i];
    es->profile.bias_count = static_cast<int>(c.bias.size());
    for (size_t i = 0; i < c.scale.size(); ++i) es->profile.scale[i] = c.scale[i];
    es->profile.scale_count = static_cast<int>(c.scale.size());
    make(es.get(), c.rpm, 0, 1);  // the previous rpm becomes the rpm
    std::vector<float> got;
    std::vector<int> gaps;
    int last = 0;
    // One sample at a time, noting the new frequency and the gap in samples at each firing until
    // four are seen.
    for (int i = 1; i < 40000 && got.size() < 4; ++i) {
      const unsigned before = es->firing_count;
      make(es.get(), c.rpm, 0, 1);
      if (es->firing_count != before) {
        got.push_back(es->firing_frequency);
        gaps.push_back(i - last);
        last = i;
      }
    }
    ASSERT_EQ(got.size(), 4u) << c.engine_class << " " << c.rpm;
    for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.frequencies[k], 1e-3f) << c.engine_class << " " << c.rpm << " " << k;
    // Each firing interval lasts 44100 / frequency samples, give or take one.
    for (size_t k = 1; k < 4; ++k) EXPECT_NEAR(gaps[k], 44100 / got[k - 1], 1.01) << c.rpm << " " << k;
  }
  // A profile whose min rpm gives under 5 Hz still fires at 5 Hz.
  auto es = fresh("450f");
  // Rpm 0 falls back to the minimum of 100, which at half a firing per revolution is under 1 Hz,
  // so the 5 Hz floor applies.
  es->profile.min_rpm = 100;
  make(es.get(), 0, 0, 9000);
  EXPECT_EQ(es->firing_frequency, 5);
}

// The full column's weight is the torque's place in the class's range, clamped: 1.25 gives (1.25 +
// 2.5) / 5 = 0.75 full and 0.25 quiet; NaN counts as no load.
TEST(EngineSound, LoadPicksTheColumns) {
  struct Case {
    float torque, quiet, full;
  } cases[] = {{-10, 1, 0}, {-2.5f, 1, 0}, {0, 0.5f, 0.5f}, {1.25f, 0.25f, 0.75f}, {2.5f, 0, 1}, {99, 0, 1}, {NAN, 1, 0}};
  for (const Case& c : cases) {
    auto es = fresh("250f");  // -2.5 .. 2.5 ft lbf
    make(es.get(), 2000, c.torque, 1);
    // After the one-sample call settles the previous rpm, 8000 samples make sure at least one
    // firing has set the players.
    make(es.get(), 2000, c.torque, 8000);
    ASSERT_GT(es->firing_count, 0u);
    // One row: both row players share it, the first of each pair with weight 0.
    EXPECT_EQ(es->players[0].weight, 0);
    EXPECT_EQ(es->players[2].weight, 0);
    EXPECT_FLOAT_EQ(es->players[1].weight, c.quiet) << c.torque;
    EXPECT_FLOAT_EQ(es->players[3].weight, c.full) << c.torque;
    const SoundTable* t = es->profile.table;
    if (c.quiet > 0) {
      EXPECT_EQ(es->players[1].samples, t->cells[0].samples);
    }
    if (c.full > 0) {
      EXPECT_EQ(es->players[3].samples, t->cells[1].samples);
    }
  }
}

// The cases put rows at 2000, 4000 and 6000 rpm, blended linearly between neighbours: 5500 lies
// 1500 into the 2000-wide gap from 4000, so 0.75 goes on row 2; below the first row, or at and
// above the last, one row takes the whole weight.
TEST_F(EngineSoundFiles, RowsBlendByRpmAndRemapsPickTheCycle) {
  put("s/a.raw", samples(400, 1));
  put("s/b.raw", samples(600, 2));
  put("s/c.raw", samples(800, 3));
  put("t.table",
      "SOUNDTABLE 3 1 2000 4000 6000 0\n"
      "0 0 0 -1 4 @s/a.raw\n"
      "-1 2 @s/b.raw\n"
      "3 1 -1 5 @s/c.raw\n");
  struct Case {
    float rpm;
    int lo, hi;
    float blend;
  } cases[] = {{1000, 0, 0, 1}, {1999, 0, 0, 1}, {2000, 0, 1, 0}, {3000, 0, 1, 0.5f}, {5500, 1, 2, 0.75f}, {6000, 2, 2, 1}, {9000, 2, 2, 1}};
  for (const Case& c : cases) {
    EngineSound* es = new EngineSound;
    engine_sound_create_for(es, nullptr, "xyz", nullptr);
    profile(es, "soundtable @t.table\nminrpm 0\n");
    const SoundTable* t = es->profile.table;
    ASSERT_EQ(t->rows, 3);
    make(es, c.rpm, 0, 1);
    make(es, c.rpm, 0, 8800);
    ASSERT_GT(es->firing_count, 1u);
    // One column: its pick is whole, so the weight lies on the second pair of players.
    EXPECT_EQ(es->players[0].weight, 0);
    EXPECT_EQ(es->players[1].weight, 0);
    EXPECT_EQ(es->players[2].samples, t->cells[c.lo].samples) << c.rpm;
    EXPECT_EQ(es->players[3].samples, t->cells[c.hi].samples) << c.rpm;
    EXPECT_FLOAT_EQ(es->players[2].weight, 1 - c.blend) << c.rpm;
    EXPECT_FLOAT_EQ(es->players[3].weight, c.blend) << c.rpm;
    for (int q = 2; q < 4; ++q) {
      const int row = q == 2 ? c.lo : c.hi;
      const SamplePlayer& p = es->players[q];
      const double cycle_len = t->cells[row].length / static_cast<double>(t->cells[row].period);
      const double freq = es->firing_frequency;
      // Step is the firing frequency times samples per cycle over the 44100 rate, in 1024ths of a
      // sample, rounded to nearest.
      EXPECT_EQ(p.step, static_cast<int>(std::nearbyint(freq / 44100 * cycle_len * 1024))) << c.rpm;
    }
    delete es;
  }
  // Firing after firing on remapped cycles: row 0 restarts every firing on cycle 0.
  EngineSound* es = new EngineSound;
  engine_sound_create_for(es, nullptr, "xyz", nullptr);
  profile(es, "soundtable @t.table\nminrpm 0\n");
  make(es, 1000, 0, 1);
  for (int i = 0; i < 20000; ++i) {
    const unsigned before = es->firing_count;
    make(es, 1000, 0, 1);
    if (es->firing_count == before) continue;
    EXPECT_EQ(es->players[3].phase, 0u);
  }
  make(es, 7000, 0, 1);
  std::vector<uint32_t> starts;
  for (int i = 0; i < 20000 && starts.size() < 4; ++i) {
    const unsigned before = es->firing_count;
    make(es, 7000, 0, 1);
    // Phase holds 1024ths of a sample, so shifting by 10 gives the sample where the cycle began.
    if (es->firing_count != before) starts.push_back(es->players[3].phase >> 10);
  }
  ASSERT_EQ(starts.size(), 4u);
  // Cycles of 160 samples: 3 and 1 in turn.
  EXPECT_EQ(starts[0] + starts[1], 640u);
  EXPECT_TRUE((starts[0] == 480 && starts[1] == 160) || (starts[0] == 160 && starts[1] == 480));
  EXPECT_EQ(starts[2], starts[0]);
  delete es;
}

// The block synthesiser must leave the same ring, firing state and player phases as the plain loop
// over 60 frames of swinging rpm and torque and requests of 300 to 1199 samples, for the built-in
// profile and three file profiles, on two classes.
TEST_F(EngineSoundFiles, BlocksMatchThePlainLoopByteForByte) {
  put("s/a.raw", samples(3000, 4));
  put("s/b.raw", samples(1001, 5));
  put("s/c.raw", samples(7, 6));
  put("t.table",
      "SOUNDTABLE 3 2 1500 5000 9000 0 1\n"
      "4 2 -1 3 @s/a.raw\n-1 1 @s/b.raw\n"
      "1 -1 7 @s/c.raw\n-7 -1 2 @s/a.raw\n"
      "-1 1 @s/c.raw\n0 1 2 -1 3 @s/b.raw\n");
  const std::string profiles[] = {
      "",  // the built-in one is replaced below
      "soundtable @t.table\npipe 5 0.9 -0.85\nbias 0 40 -25\nscale 1 0.99 1.02 0.98 1.01\nlowtorque -2\nhightorque 3\n",
      "soundtable @t.table\npipe 0.01 0.01 -0.3 5 5\npipe 2 0.5 0.6 0 3\nminrpm 0\n",  // a tap one sample back
      "soundtable @t.table\n",  // no pipe at all
  };
  int which = 0;
  for (const std::string& text : profiles) {
    for (const char* cls : {"450f", "125"}) {
      auto a = fresh(cls);
      if (!text.empty()) profile(a.get(), text);
      // A copy of a, so both synthesisers start from one identical state.
      auto b = std::make_unique<EngineSound>(*a);
      for (int frame = 0; frame < 60; ++frame) {
        const float rpm = 1200 + 9000 * std::fabs(std::sin(frame * 0.21f));
        const float torque = 6 * std::sin(frame * 0.5f);
        const int pp = (a->write_position - sound_lead + 300 + (frame * 577) % 900 + sound_ring_size) % sound_ring_size;
        engine_sound_synthesise(a.get(), rpm, torque, pp);
        engine_sound_synthesise_plain(b.get(), rpm, torque, pp);
      }
      ASSERT_GT(a->firing_count, 20u);
      EXPECT_EQ(a->firing_count, b->firing_count) << which << cls;
      EXPECT_EQ(a->firing_phase, b->firing_phase) << which << cls;
      EXPECT_EQ(a->write_position, b->write_position);
      int differ = 0;
      // Counts a cell as differing if its bytes or its floats differ; a NaN in either ring fails
      // the float check.
      for (int i = 0; i < sound_ring_size; ++i) differ += engine_sound_byte(a->ring[i]) != engine_sound_byte(b->ring[i]) || !(a->ring[i] == b->ring[i]);
      EXPECT_EQ(differ, 0) << which << cls;
      for (int q = 0; q < 4; ++q) EXPECT_EQ(a->players[q].phase, b->players[q].phase);
    }
    ++which;
  }
}

// The byte is 127 + 127x clamped to 0..255 with ties to even: 0.5 gives 190.5, rounded to 190;
// -0.5 gives 63.5, rounded to 64.
TEST(EngineSound, BytesRoundHalvesToEven) {
  struct Case {
    float x;
    int byte;
  } cases[] = {{0, 127}, {1, 254}, {-1, 0}, {16, 255}, {-16, 0}, {0.5f, 190}, {-0.5f, 64}, {0.4f, 178}, {1.5f / 127, 128}};
  for (const Case& c : cases) EXPECT_EQ(engine_sound_byte(c.x), c.byte) << c.x;
}

// Volume is 32767 × gain / (1 + (d − 1) / 48), clamped: half at 49 ft, a third at 97. Doppler uses
// a sound speed of 1140.63 ft/s: a source closing at 100 ft/s gives 44100 / (1 − 100 / 1140.63) =
// 48338, receding gives 40545, and at 2000 ft/s the rate stops at 5512. Closer than 1/32 ft there
// is no Doppler and volume is full times gain; pan is full right at +x and full left at −x; a NaN
// position is silent.
TEST(EngineSound, Spatialisation) {
  Listener l{};
  const float right[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  memcpy(l.orientation, right, sizeof right);
  const float still[3] = {0, 0, 0};
  struct Case {
    float pos[3], vel[3];
    float gain;
    int rate, volume, pan;
  } cases[] = {
      {{0, 0, -100}, {0, 0, 100}, 1, 48338, static_cast<int>(std::nearbyint(32767 / (1 + 99 / 48.0))), 0},  // approaching
      {{0, 0, -100}, {0, 0, -100}, 1, 40545, static_cast<int>(std::nearbyint(32767 / (1 + 99 / 48.0))), 0},  // receding
      {{0.01f, 0, 0}, {0, 0, 500}, 0.5f, 44100, 16384, 0},      // within 1/32 ft
      {{49, 0, 0}, {0, 0, 0}, 1, 44100, 16384, 32767},          // half at 49 ft, on the right
      {{-97, 0, 0}, {0, 0, 0}, 1, 44100, 10922, -32767},        // a third at 97 ft, on the left
      {{0, 0, -100}, {0, 0, 2000}, 1, 5512, static_cast<int>(std::nearbyint(32767 / (1 + 99 / 48.0))), 0},  // faster than sound
      {{0, 0, 0.5f}, {0, 0, 0}, 3, 44100, 32767, 0},            // clamped volume
      {{NAN, 0, 0}, {0, 0, 0}, 1, 44100, 0, 0},
  };
  for (const Case& c : cases) {
    VoiceSettings v = engine_sound_spatialise(c.pos, c.vel, &l, c.gain);
    EXPECT_EQ(v.rate, c.rate) << c.pos[0] << " " << c.pos[2] << " " << c.vel[2];
    EXPECT_EQ(v.volume, c.volume) << c.pos[0] << " " << c.pos[2];
    EXPECT_EQ(v.pan, c.pan) << c.pos[0] << " " << c.pos[2];
  }
  // A moving listener: the same Doppler from its side.
  l.velocity[2] = -100;
  const float pos[3] = {0, 0, -100};
  EXPECT_EQ(engine_sound_spatialise(pos, still, &l, 1).rate, static_cast<int>(std::nearbyint(44100 * (1 + 100 / 1140.63))));
}

TEST(EngineSound, VoiceCarriesTheSignalAheadOfThePlayPosition) {
  VelkAudioDevice* d = velk_audio_open_readback(nullptr, 88320, 690);
  ASSERT_NE(d, nullptr);
  auto es = std::make_unique<EngineSound>();
  engine_sound_create_for(es.get(), d, "450f", nullptr);
  ASSERT_NE(es->voice, nullptr);
  int writes = 0;
  bool heard = false;
  for (int frame = 0; frame < 40; ++frame) {
    const int pp = velk_voice_position(es->voice);
    engine_sound_synthesise(es.get(), 4000, 10, pp);
    // Counts frames after the fifth whose write leaves nothing more to stretch, that is frames
    // that reached the full lead; all 35 must.
    if (frame >= 5 && engine_sound_stretch(es.get(), pp) == 0) ++writes;
    velk_voice_set_volume(es->voice, 32767);
    velk_voice_set_rate(es->voice, 44100);
    for (int tick = 0; tick < 8; ++tick) {
      const uint8_t* out = velk_audio_readback(d);
      for (int i = 0; i < 1380; ++i) heard = heard || out[i] != 128;
    }
  }
  // After the first frames the writes keep 4410 samples ahead of the play position.
  EXPECT_EQ(writes, 35);
  EXPECT_TRUE(heard);
  const int ahead = (es->write_position - velk_voice_position(es->voice) + sound_ring_size) % sound_ring_size;
  // Up to eight ticks of 345 voice samples may play after the last write, so the lead may shrink
  // by that much plus one.
  EXPECT_GE(ahead, 4410 - 8 * 345 - 1);
  EXPECT_LE(ahead, 4410);
  engine_sound_release(es.get());
  velk_audio_close(d);
}

}  // namespace
