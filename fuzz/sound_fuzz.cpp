// Fuzz target for engine sound profiles and sound tables: the input up to its first zero byte is
// a ".braap" profile, the rest a sound table file named "t.table" beside two sample files; the
// profile is read over a built-in one and a few frames are synthesised with what it gives.
// The bike queries the synthesis makes for a whole rider are stood in for here.
// Build from the repository root:
//   S="src/resources/stream.cpp src/resources/data.cpp src/base/memory.cpp src/base/console.cpp
//      src/app/options.cpp src/base/digest.cpp src/app/session.cpp src/base/log.cpp
//      src/base/clock.cpp src/platform/audio.cpp src/platform/audio_mixer.cpp"
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -DdDOUBLE \
//     fuzz/sound_fuzz.cpp src/sound/sound_files.cpp src/sound/engine_sound.cpp $S \
//     -lz -lpng -lnettle -o sound_fuzz
// Run it in a scratch folder: it writes its files into the current one.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bike/bike.h"
#include "bike/engine.h"
#include "sound/engine_sound.h"
#include "sound/sound_files.h"

// Stand-ins for the bike: the fuzz target drives the synthesis directly.
float bike_engine_rpm(const Rider*) { return 0; }
float engine_torque(const Rider*) { return 0; }
void bike_body_position(const Rider*, int, float out[3]) { out[0] = out[1] = out[2] = 0; }
void bike_body_velocity(const Rider*, int, float out[3]) { out[0] = out[1] = out[2] = 0; }

namespace {

void write(const char* name, const void* data, size_t size) {
  FILE* f = fopen(name, "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    // Two samples the tables may name: a short odd one and a longer one.
    const uint8_t odd[7] = {1, 2, 0x00, 0x80, 0xFF, 0x7F, 9};
    write("a.raw", odd, sizeof odd);
    uint8_t ramp[4000];
    for (int i = 0; i < 4000; ++i) ramp[i] = static_cast<uint8_t>(i * 37);
    write("b.raw", ramp, sizeof ramp);
    return true;
  }();
  (void)ready;
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t profile_size = zero ? static_cast<size_t>(zero - data) : size;
  write("p.braap", data, profile_size);
  write("t.table", zero ? zero + 1 : data, zero ? size - profile_size - 1 : 0);

  static EngineSound es;
  engine_sound_create_for(&es, nullptr, size % 2 ? "450f" : "125", "p.png");
  float rpm = 800;
  for (int frame = 0; frame < 6; ++frame) {
    rpm = rpm * 1.9f + 700;
    const int play = (es.write_position - sound_lead + 200 + frame * 1500) & (sound_ring_size - 1);
    engine_sound_synthesise(&es, rpm, static_cast<float>(frame * 3 - 6), play);
  }
  sound_caches_clear();
  return 0;
}
