// What the engine sounds cost a frame: 1, 40 and 160 riders on our profiles, each synthesising
// its stretch and setting its voice, then the mix of that frame's output at the device's rate
// (22050 stereo, fragments of 344 frames, 16 voices heard). Also the plain one-sample-at-a-time
// loop the blocks replace, and engines whose signal has died away. Needs KV_HOME at the
// installed game data.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/audio.h"
#include "resources/data.h"
#include "sound/engine_sound.h"
#include "sound/engine_sound_internal.h"
#include "sound/sound_files.h"

namespace {

// This thread's processor time (s): the machine is shared, and the cost of one core is wanted.
double cpu_now() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr int frames = 600;          // 10 s at 60 frames per second
constexpr int output_rate = 22050;
constexpr int fragment = output_rate / 64;
constexpr double frame_seconds = 1.0 / 60;

enum Variant { blocks, plain, silent };

struct Engine {
  const char* engine_class;
  const char* texture;
};
const Engine engines[] = {{"450f", nullptr}, {"250f", nullptr}, {"250", nullptr},
                          {"125", nullptr},  {"50", nullptr},   {"450f", "@350sxfv2013.png"}};

// A table whose every cycle is silence: the pipe rings down towards nothing.
SoundTable* silent_table() {
  static std::vector<float> zeros(4096, 0.0f);
  static SoundTableEntry cell{zeros.data(), 4096, 1, nullptr, 0, 0, 0};
  static SoundTable table{"silence", 1, 1, &cell};
  return &table;
}

struct Result {
  double synthesis, mixing;  // s over all frames
};

Result run(int riders, Variant variant) {
  VelkAudioDevice* device = velk_audio_open_readback(nullptr, output_rate, fragment);
  std::vector<EngineSound*> sounds;
  for (int i = 0; i < riders; ++i) {
    EngineSound* es = static_cast<EngineSound*>(calloc(1, sizeof(EngineSound)));
    const Engine& e = engines[i % 6];
    engine_sound_create_for(es, device, e.engine_class, e.texture);
    sounds.push_back(es);
  }
  Listener listener{};
  listener.orientation[0] = listener.orientation[4] = listener.orientation[8] = 1;
  Result r{0, 0};
  double mixed = 0, due = 0;
  for (int f = 0; f < frames; ++f) {
    // A silent field first rings out its last real sound over two seconds.
    if (variant == silent && f == 120)
      for (EngineSound* es : sounds) es->profile.table = silent_table();
    const double t0 = cpu_now();
    for (int i = 0; i < riders; ++i) {
      EngineSound* es = sounds[static_cast<size_t>(i)];
      const float rpm = 2500 + 4500 * (1 + std::sin(0.013f * f + 0.7f * i));
      const float torque = 12 * std::sin(0.021f * f + 1.3f * i);
      const int play = velk_voice_position(es->voice);
      if (variant == plain) engine_sound_synthesise_plain(es, rpm, torque, play);
      else engine_sound_synthesise(es, rpm, torque, play);
      // Riders spread along the track, some coming, some going.
      const float a = 0.05f * i + 0.002f * f;
      const float pos[3] = {std::cos(a) * (20.0f + 3 * i), 0, std::sin(a) * (20.0f + 3 * i)};
      const float vel[3] = {-std::sin(a) * 60, 0, std::cos(a) * 60};
      const VoiceSettings v = engine_sound_spatialise(pos, vel, &listener, variant == silent ? 0.0f : 1.0f);
      velk_voice_set_rate(es->voice, v.rate);
      velk_voice_set_volume(es->voice, v.volume);
      velk_voice_set_pan(es->voice, v.pan);
    }
    const double t1 = cpu_now();
    // The mixing thread's share of this frame: whole fragments as the output plays on.
    due += frame_seconds * output_rate;
    while (mixed < due) {
      benchmark::DoNotOptimize(velk_audio_readback(device));
      mixed += fragment;
    }
    const double t2 = cpu_now();
    r.synthesis += t1 - t0;
    r.mixing += t2 - t1;
  }
  for (EngineSound* es : sounds) {
    engine_sound_release(es);
    free(es);
  }
  velk_audio_close(device);
  return r;
}

void BM_EngineSounds(benchmark::State& state) {
  const int riders = static_cast<int>(state.range(0));
  const Variant variant = static_cast<Variant>(state.range(1));
  if (!getenv("KV_HOME")) {
    state.SkipWithError("KV_HOME must name the installed game data (build-rel/game)");
    return;
  }
  data_reset_for_tests();
  Result r{0, 0};
  for (auto _ : state) r = run(riders, variant);
  const double rider_frames = static_cast<double>(riders) * frames;
  const double synthesis_us = r.synthesis / rider_frames * 1e6;
  const double mixing_us = r.mixing / rider_frames * 1e6;
  const double frame_ms = (r.synthesis + r.mixing) / frames * 1e3;
  state.counters["synthesis_us_per_rider_frame"] = synthesis_us;
  state.counters["mixing_us_per_rider_frame"] = mixing_us;
  state.counters["ms_per_frame"] = frame_ms;
  state.counters["share_of_60Hz_frame"] = frame_ms / (frame_seconds * 1e3);
  state.counters["kB_per_rider"] = (sizeof(EngineSound) + sound_ring_size + 3) / 1024.0;
  static const char* const names[] = {"", " (plain loop)", " (silent engines)"};
  printf("riders %d%s: synthesis %.2f us, mixing %.2f us per rider-frame; %.2f ms per frame = %.1f %% of a 60 Hz frame\n",
         riders, names[variant], synthesis_us, mixing_us, frame_ms, 100 * frame_ms / (frame_seconds * 1e3));
}

}  // namespace

BENCHMARK(BM_EngineSounds)
    ->Args({1, blocks})->Args({40, blocks})->Args({160, blocks})
    ->Args({1, plain})->Args({160, plain})
    ->Args({160, silent})
    ->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
