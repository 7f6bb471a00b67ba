// The audio outputs without a device: the choice of output, the readback output and the software
// mixer behind it (levels, gain tables, hand-over at zero crossings, resampling, voice limit).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/digest.h"
#include "base/log.h"
#include "platform/audio.h"
#include "platform/audio_mixer.h"
#include "platform/audio_output.h"
#include "test_support.h"

namespace {

// Tests the outputs without a sound device: which output becomes current, the readback output that
// mixes a chunk each time it is read, and the software mixer beneath it, covering levels from
// volume and pan, gain tables, level changes at zero crossings, fixed-point resampling, the voice
// limit, writes and duplicates. The fixture opens one readback device per test and keeps every
// created voice in a list. TearDown releases those voices before closing the device, then checks
// nothing is left open. mix() copies one chunk of left, right byte pairs, 128 meaning silence, and
// side() splits out one channel.
struct AudioTest : ::testing::Test {
  TempDir dir;
  std::string log_path;
  VelkAudioDevice* device = nullptr;
  std::vector<VelkVoice*> voices;
  int chunk_frames = 0;

  void SetUp() override { options(""); }
  void TearDown() override {
    // Voices go before the device; afterwards no output may remain open.
    for (VelkVoice* v : voices) velk_voice_release(v);
    if (device) velk_audio_close(device);
    ASSERT_FALSE(velk_audio_is_open());
    velk_log(nullptr);
    unsetenv("VELK_OPTIONS");
    unsetenv("VELK_LOGFILE");
    velk_log_reset_for_tests();
  }
  // Fresh switches and a fresh log.
  void options(const char* text) {
    velk_log(nullptr);
    setenv("VELK_OPTIONS", text, 1);
    unsetenv("VELK_LOGFILE");
    velk_log_reset_for_tests();
    // The file name carries the voice count and the switch text, so a second options() call in a
    // test gets a new file.
    log_path = dir.file("log" + std::to_string(voices.size()) + text + ".txt");
    velk_log("VELK_LOGFILE=%s", log_path.c_str());
  }
  std::string log_text() { return strip_time_stamps(read_file(log_path)); }
  // chunk_frames lets mix() copy exactly two bytes per frame.
  void open_readback(int rate, int chunk) {
    device = velk_audio_open_readback(nullptr, rate, chunk);
    ASSERT_NE(device, nullptr);
    chunk_frames = chunk;
  }
  VelkVoice* voice(const std::vector<uint8_t>& samples, int source_rate = 0) {
    VelkVoice* v = velk_voice_create(device, static_cast<int>(samples.size()), samples.data(), source_rate);
    // A failed creation gives null, which is not kept for TearDown.
    if (v) voices.push_back(v);
    return v;
  }
  void release(VelkVoice* v) {
    velk_voice_release(v);
    // Dropped from the list so TearDown does not release it a second time.
    std::erase(voices, v);
  }
  // One chunk as left, right byte pairs.
  std::vector<uint8_t> mix() {
    const uint8_t* out = velk_audio_readback(device);
    EXPECT_NE(out, nullptr);
    return out ? std::vector<uint8_t>(out, out + 2 * chunk_frames) : std::vector<uint8_t>{};
  }
};

std::vector<uint8_t> repeat(const std::vector<uint8_t>& pattern, size_t count) {
  std::vector<uint8_t> out;
  while (out.size() < count) out.push_back(pattern[out.size() % pattern.size()]);
  return out;
}

// The bytes of one side of a stereo chunk.
std::vector<uint8_t> side(const std::vector<uint8_t>& stereo, int which) {
  std::vector<uint8_t> out;
  // Frames are left, right pairs, so which = 0 takes the even bytes (left) and which = 1 the odd
  // ones (right).
  for (size_t i = static_cast<size_t>(which); i < stereo.size(); i += 2) out.push_back(stereo[i]);
  return out;
}

// Each table maps an unsigned sample byte to a signed amount added around 128. Byte 128 and byte
// 129 both give 0, and the amounts grow with the level: level 31 gives 122 for 255 and -123 for 0,
// level 15 gives 59 and -59, level 1 gives 3 and -3.
TEST(GainTables, EntriesByLevel) {
  struct Case {
    int level, byte, gain;
  } cases[] = {
      {31, 255, 122}, {31, 129, 0},  {31, 128, 0},  {31, 1, -122}, {31, 0, -123}, {31, 200, 68},
      {15, 255, 59},  {15, 0, -59},  {15, 200, 33}, {15, 127, 0},  {1, 255, 3},   {1, 0, -3},
      {1, 160, 0},    {16, 192, 31}, {16, 64, -31}, {16, 0, -63},
  };
  for (const Case& c : cases) EXPECT_EQ(mixer_gain_table(c.level)[c.byte], c.gain) << c.level << " " << c.byte;
}

TEST_F(AudioTest, ReadbackOpensOnceLogsAndGivesWholeChunks) {
  open_readback(88320, 690);
  EXPECT_TRUE(velk_audio_is_open());
  EXPECT_EQ(velk_audio_device(), device);
  // Neither a second readback nor a device output may become current beside it.
  EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, 690), nullptr);
  EXPECT_EQ(velk_audio_open(nullptr), nullptr);
  std::vector<uint8_t> silent = mix();
  // Nothing playing: 690 frames of two bytes, each 128.
  EXPECT_EQ(silent, std::vector<uint8_t>(1380, 128));
  EXPECT_TRUE(velk_audio_update(device));
  velk_audio_close(device);
  device = nullptr;
  EXPECT_FALSE(velk_audio_is_open());
  // After close, a readback of null gives null.
  EXPECT_EQ(velk_audio_readback(nullptr), nullptr);
  EXPECT_EQ(log_text(), "Logfile \"" + log_path + "\" opened\nVELK 0.31\nOpening readback audio...\nAudio opened!\n");
}

TEST_F(AudioTest, ReadbackRefusesRatesAndChunksBelowOne) {
  // A zero or negative rate or chunk is refused and leaves nothing open; a voice cannot be created
  // without a device.
  for (auto [rate, chunk] : {std::pair{0, 690}, {88320, 0}, {-5, 10}, {100, -1}}) {
    EXPECT_EQ(velk_audio_open_readback(nullptr, rate, chunk), nullptr) << rate << " " << chunk;
    EXPECT_FALSE(velk_audio_is_open());
  }
  EXPECT_EQ(velk_voice_create(nullptr, 10, nullptr, 0), nullptr);
}

// A device kind standing in for the mixing thread's, to see the choice between kinds.
int fake_opens = 0;
// Counts calls and returns the address of a static int as the handle.
VelkAudioDevice* fake_open(VelkWindow*) {
  ++fake_opens;
  static int handle;
  return reinterpret_cast<VelkAudioDevice*>(&handle);
}
void fake_close(VelkAudioDevice*) {}

TEST_F(AudioTest, DeviceChoiceFallsThroughThePlatformMixedKind) {
  // A copy of the readback output's table with new name, open and close passes the validity check;
  // without voice_write it fails.
  AudioOutput fake = *audio_readback_output();
  fake.name = "fake";
  fake.open = fake_open;
  fake.close = fake_close;
  ASSERT_TRUE(audio_output_valid(&fake));
  AudioOutput broken = fake;
  broken.voice_write = nullptr;
  EXPECT_FALSE(audio_output_valid(&broken));
  EXPECT_TRUE(audio_output_valid(audio_platform_mixed_output()));
  // The platform-mixed output is valid, but here its open gives null, so the choice moves on to
  // the wave output.
  EXPECT_EQ(audio_platform_mixed_output()->open(nullptr), nullptr);

  // Nothing registered: the game runs silent.
  audio_register_wave_output(nullptr);
  EXPECT_EQ(velk_audio_open(nullptr), nullptr);
  // A registered output that fails the check does not open either.
  audio_register_wave_output(&broken);
  EXPECT_EQ(velk_audio_open(nullptr), nullptr);

  struct Case {
    const char* switches;
    bool opens;
  } cases[] = {{"", true}, {"[dsnd:off]", true}, {"[waveout:off]", false}, {"[dsnd:no][waveout:no]", false}};
  audio_register_wave_output(&fake);
  for (const Case& c : cases) {
    options(c.switches);
    // Reset for each case, so the single count shows that the refused second open never called
    // fake_open.
    fake_opens = 0;
    VelkAudioDevice* d = velk_audio_open(nullptr);
    EXPECT_EQ(d != nullptr, c.opens) << c.switches;
    if (!d) continue;
    EXPECT_EQ(audio_current_output(), &fake);
    // A second open leaves the first output current.
    EXPECT_EQ(velk_audio_open(nullptr), nullptr);
    EXPECT_EQ(fake_opens, 1);
    EXPECT_EQ(audio_current_output(), &fake);
    velk_audio_close(d);
    // Closing clears the current output.
    EXPECT_EQ(audio_current_output(), nullptr);
  }
  // Unregistered so later tests do not find the fake.
  audio_register_wave_output(nullptr);
}

TEST_F(AudioTest, LevelsFromVolumeAndPan) {
  open_readback(22050, 64);
  struct Case {
    int volume, pan, left, right, stored_volume, stored_pan;
  } cases[] = {
      {32767, 0, 15, 15, 32767, 0},       {32767, 32767, 0, 31, 32767, 32767},
      {32767, -32768, 31, 0, 32767, -32768}, {40000, 40000, 0, 31, 32767, 32767},
      {-5, -40000, 0, 0, 0, -32768},      {16384, 0, 7, 8, 16384, 0},
      {8000, 16384, 1, 5, 8000, 16384},
  };
  // A one-sample voice, used only for its stored settings.
  VelkVoice* v = voice({128});
  ASSERT_NE(v, nullptr);
  for (const Case& c : cases) {
    velk_voice_set_volume(v, c.volume);
    velk_voice_set_pan(v, c.pan);
    EXPECT_EQ(v->volume, c.stored_volume);
    EXPECT_EQ(v->pan, c.stored_pan);
    EXPECT_EQ(v->node[0].level, c.left) << c.volume << " " << c.pan;
    EXPECT_EQ(v->node[1].level, c.right) << c.volume << " " << c.pan;
  }
}

TEST_F(AudioTest, CentredVoiceAtTheOutputRateThroughTheGainTable) {
  open_readback(22050, 8);
  VelkVoice* v = voice({255, 128, 0, 200});
  velk_voice_set_loop(v, true);
  // Just started: position 0 until a chunk was mixed.
  velk_voice_start(v);
  EXPECT_EQ(velk_voice_position(v), 0);
  // A run ends one sample short of the end and starts over from the first: the loop plays
  // three of its four samples each time round.
  std::vector<uint8_t> out = mix();
  // At level 15, 255 gives 128 + 59 = 187, 128 stays 128 and 0 gives 128 - 59 = 69. Eight frames
  // play samples 0, 1, 2, 0, 1, 2, 0, 1, so sample 2 comes next.
  EXPECT_EQ(side(out, 0), std::vector<uint8_t>({187, 128, 69, 187, 128, 69, 187, 128}));
  EXPECT_EQ(side(out, 1), side(out, 0));
  EXPECT_EQ(velk_voice_position(v), 2);
  // Both sides keep level 15 up to the next crossing (sample 0 to sample 200), then the left
  // falls silent and the right plays at 31.
  velk_voice_set_pan(v, 32767);
  out = mix();
  EXPECT_EQ(side(out, 0), std::vector<uint8_t>({69, 128, 128, 128, 128, 128, 128, 128}));
  // The right side at level 31: 255 gives 128 + 122 = 250 and 0 gives 128 - 123 = 5.
  EXPECT_EQ(side(out, 1), std::vector<uint8_t>({69, 250, 128, 5, 250, 128, 5, 250}));
}

TEST_F(AudioTest, LevelChangeWaitsForTheZeroCrossing) {
  open_readback(22050, 64);
  // 100 samples of 200, then 100 of 50: the crossing is at sample 100.
  std::vector<uint8_t> wave(100, 200);
  wave.resize(200, 50);
  VelkVoice* v = voice(wave);
  velk_voice_set_loop(v, true);
  velk_voice_start(v);
  mix();
  velk_voice_set_volume(v, 16384);  // level 15 to level 7, in the middle of the high half
  std::vector<uint8_t> left = side(mix(), 0);
  // The second chunk starts at sample 64, so 36 frames keep level 15 (200 gives 128 + 33) until
  // sample 100; after that level 7 applies, and 50 gives 128 - 16.
  for (int i = 0; i < 36; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], 128 + 33) << i;
  for (int i = 36; i < 64; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], 128 - 16) << i;
}

TEST_F(AudioTest, ResamplingStepsInFixedPointAndSilentAdvanceMatches) {
  open_readback(88320, 690);
  std::vector<uint8_t> ramp(32768);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  // The quiet voice has volume 0 and plays nothing, but must advance exactly like the loud one.
  VelkVoice* loud = voice(ramp);
  VelkVoice* quiet = voice(ramp);
  for (VelkVoice* v : {loud, quiet}) {
    velk_voice_set_rate(v, 44100);
    velk_voice_start(v);
  }
  velk_voice_set_volume(quiet, 0);
  mix();
  // 690 frames at half speed: 344.5 samples, the fraction a little short of a half per frame.
  EXPECT_EQ(velk_voice_position(loud), 344);
  EXPECT_EQ(velk_voice_position(quiet), 344);
  // Twice the output rate reads every second sample.
  release(quiet);
  release(loud);
  VelkVoice* fast = voice(ramp);
  // 176640 is twice 88320, and full left pan gives level 31; frame i plays byte 2i wrapped to 8
  // bits, and 690 frames end at sample 1380.
  velk_voice_set_rate(fast, 176640);
  velk_voice_set_pan(fast, -32768);
  velk_voice_start(fast);
  std::vector<uint8_t> left = side(mix(), 0);
  for (int i = 0; i < 690; ++i) {
    const uint8_t b = static_cast<uint8_t>(2 * i);
    ASSERT_EQ(left[static_cast<size_t>(i)], 128 + mixer_gain_table(31)[b]) << i;
  }
  EXPECT_EQ(velk_voice_position(fast), 1380);
}

TEST_F(AudioTest, VoiceLimitHearsOnlyTheLoudest) {
  options("[sound-channels:2]");
  open_readback(22050, 32);
  // b, at 32767, is the loudest; the expected bytes are that tone at level 15 on both sides, 230
  // and 30 in turn.
  const std::vector<uint8_t> tone = repeat({230, 30}, 64);
  VelkVoice* a = voice(tone);
  VelkVoice* b = voice(tone);
  VelkVoice* c = voice(tone);
  for (auto [v, volume] : {std::pair{a, 20000}, {b, 32767}, {c, 26000}}) {
    velk_voice_set_loop(v, true);
    velk_voice_set_volume(v, volume);
    velk_voice_start(v);
  }
  std::vector<uint8_t> mixed = mix();
  // The loudest alone at level 15 on each side; the others advanced silently.
  std::vector<uint8_t> want;
  for (int i = 0; i < 32; ++i) {
    uint8_t s = 128 + mixer_gain_table(15)[i % 2 ? 30 : 230];
    want.push_back(s);
    want.push_back(s);
  }
  EXPECT_EQ(mixed, want);
  // Unheard voices still move 32 samples, one per frame.
  for (VelkVoice* v : {a, b, c}) EXPECT_EQ(velk_voice_position(v), 32);
}

TEST_F(AudioTest, OneShotVoiceGoesIdleAtTheEndOfTheChunk) {
  open_readback(22050, 16);
  VelkVoice* v = voice(std::vector<uint8_t>(10, 255));
  velk_voice_start(v);
  std::vector<uint8_t> left = side(mix(), 0);
  // Ten samples of 255 one-shot: nine frames play 128 + 59, as a run stops one short of the end,
  // then silence. The voice returns to position 0 and is no longer playing.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(left[static_cast<size_t>(i)], i < 9 ? 128 + 59 : 128) << i;
  EXPECT_EQ(velk_voice_position(v), 0);
  EXPECT_FALSE(v->flags & voice_playing);
  EXPECT_EQ(side(mix(), 0), std::vector<uint8_t>(16, 128));
  // Started again it plays from the first sample.
  velk_voice_start(v);
  EXPECT_EQ(side(mix(), 0)[0], 128 + 59);
}

TEST_F(AudioTest, StopFallsSilentAtTheNextCrossing) {
  open_readback(22050, 16);
  // Period 8: five samples of 255, then three of 0.
  VelkVoice* v = voice(repeat({255, 255, 255, 255, 255, 0, 0, 0}, 64));
  velk_voice_set_loop(v, true);
  velk_voice_start(v);
  mix();
  velk_voice_stop(v);
  // From sample 16 the high half lasts five more samples.
  std::vector<uint8_t> left = side(mix(), 0);
  // The second chunk starts at sample 16, the start of a period, so five high samples play before
  // the crossing ends the voice.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(left[static_cast<size_t>(i)], i < 5 ? 128 + 59 : 128) << i;
  EXPECT_FALSE(v->flags & voice_playing);
}

// A 32768-byte block; a 40000-byte write from 0 wraps, and later bytes overwrite earlier ones.
TEST_F(AudioTest, WritesWrapAndKeepTheLastBytes) {
  open_readback(22050, 16);
  VelkVoice* v = voice(std::vector<uint8_t>(32768, 128));
  std::vector<uint8_t> big(40000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(velk_voice_write(v, 40000, big.data(), 0));
  const uint8_t* s = v->block->samples;
  // The last 32768 bytes, starting at 7232 and wrapping at the end.
  EXPECT_EQ(s[7232], big[7232]);
  EXPECT_EQ(s[32767], big[32767]);
  EXPECT_EQ(s[0], big[32768]);
  EXPECT_EQ(s[7231], big[39999]);
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_TRUE(velk_voice_write(v, 3, three, -1));  // mathematical modulo: the last sample
  EXPECT_EQ(s[32767], 1);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s[1], 3);
  // 32768 x 3 + 5 wraps to offset 5.
  EXPECT_TRUE(velk_voice_write(v, 2, three, 32768 * 3 + 5));
  EXPECT_EQ(s[5], 1);
  // A negative length is refused and leaves the block as it was.
  EXPECT_FALSE(velk_voice_write(v, -4, three, 0));
  EXPECT_EQ(s[0], 2);
  // A zero length is accepted.
  EXPECT_TRUE(velk_voice_write(v, 0, three, 9));
}

TEST_F(AudioTest, CreationConvertsRatesAndRefusesEmptyVoices) {
  open_readback(22050, 16);
  std::vector<uint8_t> src(10);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(10 * i);
  // 44100 into a 22050 output keeps every second byte, 0, 20, 40, 60, 80; 11025 repeats each byte
  // twice.
  VelkVoice* half = voice(src, 44100);
  ASSERT_NE(half, nullptr);
  ASSERT_EQ(half->block->length, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(half->block->samples[i], 20 * i);
  VelkVoice* up = voice({10, 20, 30}, 11025);
  ASSERT_EQ(up->block->length, 6);
  EXPECT_EQ(std::vector<uint8_t>(up->block->samples, up->block->samples + 6), std::vector<uint8_t>({10, 10, 20, 20, 30, 30}));
  EXPECT_EQ(velk_voice_create(device, 0, src.data(), 0), nullptr);
  EXPECT_EQ(velk_voice_create(device, -3, src.data(), 0), nullptr);
  // Zero or negative lengths, a negative source rate, and one sample halved to nothing are all
  // refused.
  EXPECT_EQ(velk_voice_create(device, 1, src.data(), 44100), nullptr);  // half a sample
  EXPECT_EQ(velk_voice_create(device, 4, src.data(), -1), nullptr);
  // Settings at creation.
  EXPECT_EQ(half->rate, 22050);
  EXPECT_EQ(half->volume, 32767);
  EXPECT_EQ(half->pan, 0);
  EXPECT_FALSE(half->flags & (voice_loop | voice_playing));
}

TEST_F(AudioTest, RatesClampAndShortVoicesAtHighRatesCannotHang) {
  open_readback(8000, 690);
  VelkVoice* v = voice({255});
  // Rates are clamped to 1..1000000.
  velk_voice_set_rate(v, 0);
  EXPECT_EQ(v->rate, 1);
  velk_voice_set_rate(v, 2000000);
  EXPECT_EQ(v->rate, 1000000);
  velk_voice_set_loop(v, true);
  velk_voice_start(v);
  VelkVoice* w = voice({255, 0, 255});
  velk_voice_set_rate(w, 1000000);
  velk_voice_set_loop(w, true);
  velk_voice_start(w);
  // Mixing at 125 samples a frame over one or three samples must still return, with positions in
  // range.
  for (int i = 0; i < 3; ++i) mix();
  EXPECT_EQ(velk_voice_position(v), 0);
  EXPECT_LT(velk_voice_position(w), 3);
}

TEST_F(AudioTest, LongRunsAtLowRatesUseSixtyFourBits) {
  open_readback(88320, 690);
  std::vector<uint8_t> s(32768, 0);
  s[0] = 255;
  VelkVoice* v = voice(s);
  velk_voice_set_rate(v, 1);
  velk_voice_set_pan(v, 32767);
  velk_voice_start(v);
  // (32768 - 1) x 88320 frames to the end: the whole chunk plays the first sample.
  EXPECT_EQ(side(mix(), 1), std::vector<uint8_t>(690, 128 + 122));
  VelkVoice* silent = voice(s);
  velk_voice_set_rate(silent, 1000000);
  velk_voice_set_volume(silent, 0);
  velk_voice_set_loop(silent, true);
  velk_voice_start(silent);
  mix();
  // 690 x 1000000 / 88320 = 7812 samples: a silent advance of 64 bits.
  EXPECT_EQ(velk_voice_position(silent), 7812);
}

TEST_F(AudioTest, DuplicatesShareSamplesAndOutliveTheOriginal) {
  open_readback(22050, 4);
  VelkVoice* v = voice({200, 200, 200, 200});
  velk_voice_set_volume(v, 1000);
  velk_voice_set_loop(v, true);
  // The duplicate shares the block, which now has two references; it copies volume and loop, but
  // is not playing.
  VelkVoice* d = velk_voice_duplicate(v);
  ASSERT_NE(d, nullptr);
  voices.push_back(d);
  EXPECT_EQ(d->block, v->block);
  EXPECT_EQ(d->block->refs, 2);
  EXPECT_EQ(d->volume, 1000);
  EXPECT_TRUE(d->flags & voice_loop);
  EXPECT_FALSE(d->flags & voice_playing);
  const uint8_t hi[4] = {255, 255, 255, 255};
  // The write through the original changes the shared samples; after the original is released, the
  // duplicate plays 255 at level 15 in all four frames.
  velk_voice_write(v, 4, hi, 0);
  release(v);
  velk_voice_set_volume(d, 32767);
  velk_voice_start(d);
  EXPECT_EQ(mix(), std::vector<uint8_t>(8, 128 + 59));
}

TEST(MonoMixer, PanIsIgnoredAndFullVolumeIsLevel31) {
  int32_t acc[8];
  uint8_t out[8];
  // A mono mixer: every voice has level 31 and pan stays at -32768 whatever is set.
  Mixer m{out, acc, nullptr, 16, false, 22050, 8};
  const uint8_t s[4] = {255, 0, 200, 99};
  VelkVoice* v = soft_voice_create(&m, 4, s, 0);
  ASSERT_NE(v, nullptr);
  soft_voice_set_pan(v, 20000);
  EXPECT_EQ(v->pan, -32768);
  EXPECT_EQ(v->node[0].level, 31);
  soft_voice_set_loop(v, true);
  soft_voice_start(v);
  mixer_mix(&m, 8);
  // Level 31: 255 gives 250, 0 gives 5, 200 gives 196; the loop plays three of its four samples.
  const uint8_t want[8] = {250, 5, 196, 250, 5, 196, 250, 5};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(want, want + 8));
  soft_voice_release(v);
}

// A pinned mix of every path: resampling up and down, loops and one-shots, pans, a level change
// with its hand-over, a restart and a stop. A change is deliberate and says why.
TEST_F(AudioTest, GoldenReadbackBytes) {
  open_readback(88320, 690);
  // Three shapes: a saw that flips sign every 37 samples, a stepped byte pattern, and a triangle
  // of period 250.
  std::vector<uint8_t> a(3000), b(777), c(20000);
  for (int i = 0; i < 3000; ++i) a[static_cast<size_t>(i)] = static_cast<uint8_t>(128 + ((i / 37) % 2 ? 100 : -100) * (i % 37) / 37);
  for (int i = 0; i < 777; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 97) % 256);
  for (int i = 0; i < 20000; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 250 < 125 ? 40 + i % 125 : 215 - i % 125);
  VelkVoice* va = voice(a, 22050);
  VelkVoice* vb = voice(b);
  VelkVoice* vc = voice(c, 44100);
  velk_voice_set_loop(va, true);
  velk_voice_set_loop(vc, true);
  velk_voice_set_rate(va, 91000);
  velk_voice_set_rate(vb, 30000);
  velk_voice_set_rate(vc, 52000);
  velk_voice_set_pan(va, -12000);
  velk_voice_set_pan(vc, 20000);
  velk_voice_set_volume(vb, 24000);
  for (VelkVoice* v : {va, vb, vc}) velk_voice_start(v);
  DigestContext ctx;
  digest_begin(&ctx);
  std::vector<uint8_t> first;
  // 64 chunks are hashed together, with a change at chunks 10, 20, 30, 40 and 50.
  for (int k = 0; k < 64; ++k) {
    if (k == 10) velk_voice_set_volume(vc, 9000);
    if (k == 20) velk_voice_start(vb);
    if (k == 30) velk_voice_set_pan(va, 30000);
    if (k == 40) velk_voice_stop(vc);
    if (k == 50) velk_voice_set_rate(va, 7000);
    std::vector<uint8_t> out = mix();
    if (k == 0) first = out;
    digest_update(&ctx, out.data(), out.size());
  }
  Digest d = digest_end(&ctx);
  char hex[41];
  digest_hex(&d, hex);
  // The first frame by hand: b's 0 at level 11 (-43) on both sides, c's 40 at level 6 (-16) on
  // the left and 25 (-67) on the right, a's 128 nothing.
  EXPECT_EQ(first[0], 128 - 43 - 16);
  EXPECT_EQ(first[1], 128 - 43 - 67);
  EXPECT_STREQ(hex, "14c4011522edee0803dfd179959255366cf97845");
}

}  // namespace
