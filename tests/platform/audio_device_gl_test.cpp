// The wave output on SDL's "disk" driver: its log, its switches, fragments equal to the readback
// mix of the same voice, and voice operations racing the mixing thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/audio.h"
#include "platform/audio_output.h"
#include "platform/audio_sdl.h"
#include "test_support.h"

namespace {

// Runs the SDL-backed wave output on SDL's disk driver, so what would be played lands in a file at
// the pace of playing, and checks four things: the log lines written on open and close, how
// switches change rate, channels and mixahead, that the written bytes equal the readback mix of
// the same voice, and that voice calls from the test thread end cleanly while the mixing thread
// runs. The fixture sets the environment and calls velk_audio_sdl_install before any test opens
// audio. Each options() call gives a fresh log file. TearDown registers no wave output and resets
// log and environment, so the next test starts from nothing.
struct DeviceAudioTest : ::testing::Test {
  TempDir dir;
  std::string log_path;
  std::string disk_path;
  int logs = 0;

  void SetUp() override {
    // No sound card here: SDL writes what it would play into a file, at the pace of playing.
    disk_path = dir.file("disk.raw");
    // Both variables must be set before any device opens, since SDL takes the driver and the
    // output file from the environment.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk_path.c_str(), 1);
    velk_audio_sdl_install();
    // Every test gets its own log even when it sets no switches.
    options("");
  }
  void TearDown() override {
    audio_register_wave_output(nullptr);
    velk_log(nullptr);
    unsetenv("VELK_OPTIONS");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    velk_log_reset_for_tests();
  }
  void options(const char* text) {
    // The log is shut and reset before VELK_OPTIONS changes; the next message names the new file,
    // and logging continues there.
    velk_log(nullptr);
    setenv("VELK_OPTIONS", text, 1);
    unsetenv("VELK_LOGFILE");
    velk_log_reset_for_tests();
    // The counter gives log0.txt, log1.txt and so on, so a loop over cases never reads lines left
    // by an earlier case.
    log_path = dir.file("log" + std::to_string(logs++) + ".txt");
    velk_log("VELK_LOGFILE=%s", log_path.c_str());
  }
  std::string log_text() { return strip_time_stamps(read_file(log_path)); }
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(DeviceAudioTest, OpensLogsAndEndsItsThread) {
  VelkAudioDevice* d = velk_audio_open(nullptr);
  ASSERT_NE(d, nullptr) << log_text();
  EXPECT_EQ(audio_current_output(), audio_wave_output());
  // While one device is open, a second open and a readback open both give null; a wave device has
  // no readback buffer.
  EXPECT_EQ(velk_audio_open(nullptr), nullptr);
  EXPECT_EQ(velk_audio_open_readback(nullptr, 88320, 690), nullptr);
  EXPECT_EQ(velk_audio_readback(d), nullptr);
  EXPECT_TRUE(velk_audio_update(d));
  // 100 ms lets the mixing thread run and the disk driver write fragments before close.
  sleep_ms(100);
  velk_audio_close(d);
  EXPECT_FALSE(velk_audio_is_open());
  std::string log = log_text();
  size_t at = 0;
  // Each line is searched from where the previous one was found, so they must appear in this
  // order; "Found a " is matched only as a prefix. With no switches the log shows rate 22050, 16
  // channels and mixahead 125.
  for (const char* line : {"Opening waveOut audio...\n", "Found a ", "Waveout rate: 22050\n",
                           "Waveout channels: 16\n", "Waveout mixahead: 125\n", "Audio opened!\n",
                           "Closing audio\n", "Audio thread end\n"}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << log;
    at = found;
  }
  // Checked outside the ordered list, so this line may come anywhere in the log.
  EXPECT_NE(log.find("Audio thread begin\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Timeout"), std::string::npos) << log;
  // The thread queued fragments that the driver wrote out.
  EXPECT_GT(read_file(disk_path).size(), 0u);
}

// The log shows each switch after clamping: mixahead 1000 gives 500 and 0 gives 15, rate 4000
// rises to 8000 and 500000 falls to 192000.
TEST_F(DeviceAudioTest, SwitchesSetRateAndMixahead) {
  struct Case {
    const char* switches;
    const char* rate_line;
    const char* mixahead_line;
  } cases[] = {
      {"[sound-mixahead:1000]", "Waveout rate: 22050\n", "Waveout mixahead: 500\n"},  // 32 at most
      {"[sound-mixahead:0]", "Waveout rate: 22050\n", "Waveout mixahead: 15\n"},      // 1 at least
      {"[sound-rate:4000]", "Waveout rate: 8000\n", "Waveout mixahead: 125\n"},
      {"[sound-rate:500000][sound-channels:3]", "Waveout rate: 192000\n", "Waveout channels: 3\n"},
  };
  for (const Case& c : cases) {
    options(c.switches);
    VelkAudioDevice* d = velk_audio_open(nullptr);
    ASSERT_NE(d, nullptr) << c.switches;
    // A short run so that each case opens and closes a whole device before the next switches are
    // read.
    sleep_ms(30);
    velk_audio_close(d);
    std::string log = log_text();
    EXPECT_NE(log.find(c.rate_line), std::string::npos) << c.switches << "\n" << log;
    EXPECT_NE(log.find(c.mixahead_line), std::string::npos) << c.switches << "\n" << log;
  }
  // With waveout off, open gives null even though the SDL output is still registered.
  options("[waveout:off]");
  EXPECT_EQ(velk_audio_open(nullptr), nullptr);
}

// The one voice of the comparison: set up before it starts, so that from the first fragment
// after the start the device plays exactly what the readback output mixes.
VelkVoice* comparison_voice(VelkAudioDevice* d) {
  // A looping saw shape with a period of 60 bytes: i = 0 gives 250 and i = 29 gives 221, then i =
  // 30 gives 20 and i = 59 gives 49. The voice is started last, so every setting is in place
  // before its first fragment.
  std::vector<uint8_t> s(3000);
  for (int i = 0; i < 3000; ++i) s[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 60 < 30 ? 250 - i % 30 : 20 + i % 30);
  VelkVoice* v = velk_voice_create(d, 3000, s.data(), 0);
  velk_voice_set_loop(v, true);
  velk_voice_set_rate(v, 30000);
  velk_voice_set_volume(v, 30000);
  velk_voice_set_pan(v, 5000);
  velk_voice_start(v);
  return v;
}

TEST_F(DeviceAudioTest, FragmentsEqualTheReadbackMix) {
  VelkAudioDevice* d = velk_audio_open(nullptr);
  ASSERT_NE(d, nullptr) << log_text();
  VelkVoice* v = comparison_voice(d);
  ASSERT_NE(v, nullptr);
  // About 0.7 s of playing; the voice is released before close.
  sleep_ms(700);
  velk_voice_release(v);
  velk_audio_close(d);
  const std::string disk = read_file(disk_path);

  // The same voice mixed in fragments of 22050 / 64 frames without a device.
  VelkAudioDevice* rb = velk_audio_open_readback(nullptr, 22050, 344);
  ASSERT_NE(rb, nullptr);
  VelkVoice* w = comparison_voice(rb);
  std::string expected;
  // 200 chunks, 137600 bytes, are more than the device can play in 0.7 s, so the mix never runs
  // out first.
  for (int k = 0; k < 200; ++k) {
    const uint8_t* out = velk_audio_readback(rb);
    expected.append(reinterpret_cast<const char*>(out), 688);
  }
  velk_voice_release(w);
  velk_audio_close(rb);

  // Before the start the device played silence; where the queue ran dry, SDL put silence in.
  size_t i = disk.find_first_not_of('\x80');
  ASSERT_NE(i, std::string::npos);
  // The first mixed byte is not silence, so the first non-silent device byte can be matched to it.
  ASSERT_NE(static_cast<uint8_t>(expected[0]), 128);
  size_t j = 0;
  // Each device byte is either the next mixed byte or a 128 that SDL inserted. Any other byte
  // fails the test and reports where in both streams it was found.
  for (; i < disk.size() && j < expected.size(); ++i) {
    if (disk[i] == expected[j]) ++j;
    else ASSERT_EQ(static_cast<uint8_t>(disk[i]), 128) << "byte " << i << " of the device output, " << j << " of the mix";
  }
  // Well over a dozen fragments in the 0.7 s.
  EXPECT_GT(j, 688u * 16) << disk.size();
}

TEST_F(DeviceAudioTest, VoiceOperationsWhileTheThreadMixes) {
  // Four channels and a small mixahead keep the thread busy while the test thread calls into it.
  options("[sound-channels:4][sound-mixahead:20]");
  VelkAudioDevice* d = velk_audio_open(nullptr);
  ASSERT_NE(d, nullptr) << log_text();
  // A fixed seed replays the same sequence of calls, though the thread's timing still varies.
  std::mt19937 rng(7);
  std::vector<VelkVoice*> voices;
  std::vector<uint8_t> bytes(5000);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < end) {
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    const int op = static_cast<int>(rng() % 8);
    // Fewer than three voices, or op 0, creates one of 1 to 4000 random bytes with source rate 0,
    // 11025 or 22050; a failed creation is not kept.
    if (voices.size() < 3 || op == 0) {
      VelkVoice* v = velk_voice_create(d, 1 + static_cast<int>(rng() % 4000), bytes.data(), static_cast<int>(rng() % 3) * 11025);
      if (v) voices.push_back(v);
      continue;
    }
    // The reference points into the vector; case 1 releases the voice, moves the last voice into
    // its slot and pops the end.
    VelkVoice*& v = voices[rng() % voices.size()];
    switch (op) {
      case 1: velk_voice_release(v); v = voices.back(); voices.pop_back(); break;
      case 2: if (VelkVoice* c = velk_voice_duplicate(v)) voices.push_back(c); break;
      case 3: velk_voice_start(v); velk_voice_set_loop(v, rng() % 2); break;
      case 4: velk_voice_stop(v); break;
      case 5: velk_voice_set_rate(v, static_cast<int>(rng() % 200000)); break;
      case 6: velk_voice_set_volume(v, static_cast<int>(rng() % 40000)); velk_voice_set_pan(v, static_cast<int>(rng() % 65536) - 32768); break;
      // Writes 0 to 4999 random bytes starting 100 samples past the current play position.
      default: velk_voice_write(v, static_cast<int>(rng() % 5000), bytes.data(), velk_voice_position(v) + 100); break;
    }
    // An occasional 1 ms pause gives the mixing thread time between bursts of calls.
    if (rng() % 64 == 0) sleep_ms(1);
  }
  for (VelkVoice* v : voices) velk_voice_release(v);
  velk_audio_close(d);
  // The thread still ended after all the random calls.
  EXPECT_NE(log_text().find("Audio thread end\n"), std::string::npos);
}

}  // namespace
