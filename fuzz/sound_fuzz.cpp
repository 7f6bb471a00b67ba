// Fuzz target for engine sound profiles, sound tables and raw samples: a profile found by a
// bike texture name is read over the built-in one of an engine class, its sound table loaded
// with the samples the cells name, and a few frames are synthesised with what it gives.
// Input: one byte picking the engine class, then a bundle (see fuzz_support.h) of the data
// files "p.braap" (the profile), "t.table", "a.raw" and "b.raw".
// Seeds (rule "sound" in seeds.cpp): each generated profile with its sound table, the table's
// sample names pointed at two of its samples (cut short).
// Test command runs: 1200
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "sound/engine_sound.h"
#include "sound/sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const classes[] = {"450f", "250f", "250", "125", "50", "350f"};
  static const char* const files[] = {"p.braap", "t.table", "a.raw", "b.raw"};
  const std::string& root = fuzz_data_roots();
  fuzz_unbundle_files(data + 1, size - 1, files, 4, root);

  static EngineSound es;
  engine_sound_create_for(&es, nullptr, classes[data[0] % 6], "@p.png");
  float rpm = 800;
  for (int frame = 0; frame < 6; ++frame) {
    rpm = rpm * 1.9f + 700;
    const int play = (es.write_position - sound_lead + 200 + frame * 1500) & (sound_ring_size - 1);
    engine_sound_synthesise(&es, rpm, static_cast<float>(frame * 3 - 6), play);
  }
  sound_caches_clear();
  return 0;
}
