// Fuzz target for demo files: loading the header, playing the blocks with their read-ahead (or
// the fixed records of the older versions), seeking back through the length chain and sampling
// the history the playback fills.
// Input: one byte of mode (bit 0: hot-lap playback), then the demo file.
// Seeds (rule "demo" in seeds.cpp): the demo the built game records of two robots through the
// gate drop on the default track, whole and cut short, and the same race in the fixed records
// of version 5, in both modes.
// Test command runs: 3500
#include <cstdint>
#include <string>

#include "demo/demo.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "in.kvdemo";
  if (size < 1) return 0;
  if (!fuzz_write_file(path, data + 1, size - 1)) return 0;
  const bool hot_lap = (data[0] & 1) != 0;
  clear_history();
  if (demo_load(path.c_str(), hot_lap, nullptr)) {
    const DemoRiderDesc* d;
    int index;
    while (demo_next_rider(&d, &index)) demo_assign_slot(index, index % max_riders);
    int tick = hot_lap ? 38400 : 0;
    for (int step = 0; step < 64; ++step) {
      demo_play_tick(&tick);
      tick += 16;
      if (step == 40) {
        demo_seek_to(tick / 2);
        clear_history();
        tick /= 2;
      }
      HistorySample s;
      for (int slot = 0; slot < 4; ++slot) history_sample(slot, tick, false, &s);
    }
    demo_stop_playback();
  }
  return 0;
}
