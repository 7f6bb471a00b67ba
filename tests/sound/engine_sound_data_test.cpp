// Our generated engine sounds, heard as the game records them: each engine's fundamental is its
// firing frequency, full load is louder than overrun, the signal keeps within range, and the
// engines are told apart by their brightness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "resources/data.h"
#include "sound/engine_sound.h"
#include "sound/sound_files.h"
#include "test_support.h"

namespace {

struct Engine {
  const char* engine_class;
  const char* texture;  // null: the class default
  float firings_per_revolution;
};

const Engine engines[] = {
    {"50", nullptr, 1}, {"125", nullptr, 1}, {"250", nullptr, 1}, {"250f", nullptr, 0.5f},
    {"450f", nullptr, 0.5f}, {"450f", "@350sxfv2013.png", 0.5f},
};

struct GameSounds : ::testing::Test {
  TempDir home;
  void SetUp() override {
    setenv("KV_HOME", KV_GAME_DIR, 1);
    setenv("XDG_DATA_HOME", home.path.c_str(), 1);
    data_reset_for_tests();
    sound_caches_clear();
  }
  void TearDown() override {
    sound_caches_clear();
    unsetenv("KV_HOME");
    unsetenv("XDG_DATA_HOME");
    data_reset_for_tests();
  }
};

// The ring values of seconds of synthesis at a fixed rpm and torque, after a second to settle.
std::vector<float> ring_signal(const Engine& e, float rpm, float torque, double seconds) {
  auto es = std::make_unique<EngineSound>();
  engine_sound_create_for(es.get(), nullptr, e.engine_class, e.texture);
  std::vector<float> out;
  int play = 0;
  for (int frame = 0; frame < static_cast<int>((seconds + 1) * 60); ++frame) {
    const int from = es->write_position;
    engine_sound_synthesise(es.get(), rpm, torque, play);
    if (frame >= 60)
      for (int i = from; i != es->write_position; i = (i + 1) & (sound_ring_size - 1)) out.push_back(es->ring[i]);
    play = (play + 735) % sound_ring_size;
  }
  return out;
}

// The period in samples by the cumulative mean normalised difference: the first dip below the
// threshold, else the deepest one, with the lag searched up to a quarter second.
double period_of(const std::vector<double>& x, int window, int max_lag) {
  std::vector<double> d(static_cast<size_t>(max_lag) + 2, 1.0);
  double sum = 0;
  for (int tau = 1; tau <= max_lag + 1; ++tau) {
    double a = 0;
    for (int i = 0; i < window; ++i) {
      const double v = x[static_cast<size_t>(i)] - x[static_cast<size_t>(i + tau)];
      a += v * v;
    }
    sum += a;
    d[static_cast<size_t>(tau)] = sum > 0 ? a * tau / sum : 1;
  }
  int best = 2;
  for (int tau = 2; tau <= max_lag; ++tau)
    if (d[static_cast<size_t>(tau)] < d[static_cast<size_t>(best)]) best = tau;
  for (int tau = 2; tau <= max_lag; ++tau) {
    if (d[static_cast<size_t>(tau)] < 0.15) {
      while (tau < max_lag && d[static_cast<size_t>(tau + 1)] < d[static_cast<size_t>(tau)]) ++tau;
      best = tau;
      break;
    }
  }
  const double a = d[static_cast<size_t>(best - 1)], b = d[static_cast<size_t>(best)], c = d[static_cast<size_t>(best + 1)];
  const double bend = a - 2 * b + c;
  return best + (bend > 0 ? 0.5 * (a - c) / bend : 0);
}

TEST_F(GameSounds, RecordedFundamentalIsTheFiringFrequency) {
  for (const Engine& e : engines) {
    for (float rpm : {4000.0f, 8000.0f}) {
      VelkAudioDevice* d = velk_audio_open_readback(nullptr, 88320, 690);
      ASSERT_NE(d, nullptr);
      auto es = std::make_unique<EngineSound>();
      engine_sound_create_for(es.get(), d, e.engine_class, e.texture);
      ASSERT_NE(es->voice, nullptr);
      ASSERT_NE(es->profile.table, sound_table_builtin(true));
      ASSERT_NE(es->profile.table, sound_table_builtin(false));
      // As the game records: a frame of 8 ticks, then the ticks' chunks.
      std::vector<double> left;
      for (int frame = 0; frame < 24; ++frame) {
        engine_sound_synthesise(es.get(), rpm, 40, velk_voice_position(es->voice));
        velk_voice_set_rate(es->voice, 44100);
        velk_voice_set_volume(es->voice, 32767);
        velk_voice_set_pan(es->voice, 0);
        for (int tick = 0; tick < 8; ++tick) {
          const uint8_t* out = velk_audio_readback(d);
          // Two output frames per voice sample: their mean, at 44160 per second.
          if (frame >= 8)
            for (int i = 0; i < 690; i += 2) left.push_back((out[2 * i] + out[2 * i + 2]) / 2.0 - 128);
        }
      }
      engine_sound_release(es.get());
      velk_audio_close(d);
      const double want = rpm * e.firings_per_revolution / 60;
      const double got = 44160 / period_of(left, 11040, 11040);
      EXPECT_NEAR(got / want, 1.0, 0.03) << e.engine_class << " " << (e.texture ? e.texture : "") << " at " << rpm
                                         << " rpm: " << got << " Hz, firing at " << want << " Hz";
    }
  }
}

TEST_F(GameSounds, FullLoadIsLouderAndTheSignalStaysInRange) {
  for (const Engine& e : engines) {
    for (float rpm : {2500.0f, 5000.0f, 7500.0f, 10000.0f}) {
      double rms[2] = {0, 0};
      for (int load = 0; load < 2; ++load) {
        const std::vector<float> s = ring_signal(e, rpm, load ? 40.0f : -8.0f, 1.0);
        int inside = 0;
        double sum = 0;
        for (float v : s) {
          inside += std::fabs(v) <= 1;
          sum += static_cast<double>(v) * v;
        }
        rms[load] = std::sqrt(sum / static_cast<double>(s.size()));
        EXPECT_GE(inside, 0.99 * static_cast<double>(s.size())) << e.engine_class << " " << rpm << " " << load;
      }
      EXPECT_GE(rms[1] / rms[0], 2.0) << e.engine_class << " " << rpm;
      EXPECT_LE(rms[1] / rms[0], 4.0) << e.engine_class << " " << rpm;
    }
  }
}

TEST_F(GameSounds, DeepFourStrokesBrightTwoStrokes) {
  // Zero crossings per second: how much of the sound lies high.
  auto brightness = [](const Engine& e) {
    double crossings = 0;
    for (float rpm : {3000.0f, 6000.0f, 9000.0f}) {
      const std::vector<float> s = ring_signal(e, rpm, 40, 1.0);
      for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    }
    return crossings / 3;
  };
  const double fifty = brightness(engines[0]), one25 = brightness(engines[1]), two50 = brightness(engines[2]);
  const double two50f = brightness(engines[3]), four50f = brightness(engines[4]);
  EXPECT_LT(four50f, two50f);
  EXPECT_LT(two50f, two50);
  EXPECT_LT(two50, one25);
  EXPECT_LT(one25, fifty);
}

}  // namespace
