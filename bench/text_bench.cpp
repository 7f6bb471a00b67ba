// Cost of laying out a full HUD frame on one core: 50 console lines of 127 characters and a
// 40-row final results table, walked glyph by glyph as drawing would. "frame_share" is the
// percentage of a 60 fps frame (16.7 ms) one layout takes. Run with KV_HOME at the game folder so
// that the generated text font gives the real advances (without it every glyph is 2/3 wide).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/console.h"
#include "bike/rider.h"
#include "race/race.h"
#include "track/timing_gates.h"
#include "ui/font.h"
#include "ui/hud.h"
#include "ui/text.h"

namespace {

struct Counts {
  long glyphs = 0;
  long rects = 0;
};

void count_batch(void* ctx, const TextQuad*, int n) { static_cast<Counts*>(ctx)->glyphs += n; }

// Walks every text the way the GL sink does (the shadow pass too), without GL.
const OverlaySink layout_sink(Counts* c) {
  return {c,
          [](void* ctx, const OverlayText& t) {
            if (t.shadow) text_layout(&text_font, t.text, text_default_colour | text_shadow_mode, t.rgba, count_batch, ctx);
            text_layout(&text_font, t.text, t.flags, t.rgba, count_batch, ctx);
          },
          [](void* ctx, float, float, float, float, const float*) { static_cast<Counts*>(ctx)->rects++; },
          nullptr};
}

TimingGate gates[4];
int sequence[8] = {0, 1, 2, 3, 0, 1, 2, 3};
std::unique_ptr<Rider[]> riders;

// 40 riders over 3 laps of 4 checkpoints, all finished, final results; 50 full console lines.
void busy_race() {
  timing.gates = gates;
  timing.gate_count = 4;
  timing.sequence = sequence;
  timing.first_lap_count = timing.normal_lap_count = 4;
  riders.reset(new Rider[40]());
  race = RaceState{};
  race.gate_drop_tick = 1000;
  race.race_tick = 200000;
  race.race_laps = 3;
  for (int s = 0; s < 40; ++s) {
    Rider* r = &riders[s];
    r->slot = s;
    snprintf(r->number, sizeof r->number, "%d", 100 + s);
    race_slots[s].rider = r;
    for (int k = 0; k < 12; ++k) array_push(&race_slots[s].crossings, 1000 + (k + 1) * (1200 + 3 * s) + 7 * k * s);
    r->checkpoints_passed = 12;
    r->last_crossing_tick = race_slots[s].crossings.items[11];
    r->finished = true;
    race.results[s] = race.standings[s] = {s, 12, r->last_crossing_tick};
  }
  race.results_count = race.standings_count = 40;
  race.results_final = true;
  console_clear();
  console_message_lines = 50;
  std::string line(127, 'x');
  for (int i = 0; i < 50; ++i) {
    for (int k = 0; k < 127; ++k) line[size_t(k)] = char('!' + (i * 7 + k * 13) % 94);
    memcpy(&line[0], "\x1b[1;32m", 7);
    console_print(line.c_str());
  }
}

void BM_HudFrameLayout(benchmark::State& state) {
  font_load(&text_font, "@font.png", "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
  busy_race();
  HudFrame frame{};
  frame.tx = 16.0f / 9.0f * 0.75f;
  frame.ty = 0.75f;
  frame.view_slot = 0;
  frame.rider_panel = true;
  frame.draw_fps = frame.draw_time = true;
  frame.render_stats = true;
  Counts counts;
  const OverlaySink sink = layout_sink(&counts);
  for (auto _ : state) {
    hud_draw(&frame, &sink);
    benchmark::ClobberMemory();
  }
  state.counters["glyphs"] = double(counts.glyphs) / double(state.iterations());
  state.counters["rects"] = double(counts.rects) / double(state.iterations());
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  font_free(&text_font);
}
BENCHMARK(BM_HudFrameLayout)->Unit(benchmark::kMicrosecond);

// The walk alone over one console line.
void BM_TextWidthConsoleLine(benchmark::State& state) {
  std::string line(127, 'a');
  memcpy(&line[0], "\x1b[31m", 5);
  for (auto _ : state) benchmark::DoNotOptimize(text_width(line.c_str()));
}
BENCHMARK(BM_TextWidthConsoleLine);

}  // namespace

BENCHMARK_MAIN();
