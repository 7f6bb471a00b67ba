// Cost of the menus on one core: a frame of the longest screen ("New Race", 47 items) built from
// the settings, laid out and walked glyph by glyph as drawing would, and one key that rebuilds
// the screen. "frame_share" is the percentage of a 60 fps frame (16.7 ms) one call takes; the
// memory counters are the fixed state the menus keep. Run with KV_HOME at the game folder so that
// the generated text font gives the real advances.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/bindings.h"
#include "app/menus.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/track_list.h"
#include "ui/font.h"
#include "ui/text.h"

namespace {

struct Counts {
  long glyphs = 0;
  long rects = 0;
};

void count_batch(void* ctx, const TextQuad*, int n) { static_cast<Counts*>(ctx)->glyphs += n; }

const OverlaySink layout_sink(Counts* c) {
  return {c,
          [](void* ctx, const OverlayText& t) { text_layout(&text_font, t.text, t.flags, t.rgba, count_batch, ctx); },
          [](void* ctx, float, float, float, float, const float*) { static_cast<Counts*>(ctx)->rects++; },
          nullptr};
}

TrackEntry tracks[] = {{"ridgeback", "Ridgeback MX"}};

void open_screen(int screen) {
  memset(&session, 0, sizeof session);
  session_init_bindings(&session);
  bindings_reset_defaults(&session);
  settings_set_defaults(&settings);
  track_list = TrackList{};
  track_list.tracks = tracks;
  track_list.track_count = 1;
  track_list.selected = 0;
  menus_reset();
  menus_open(screen);
  menus_tick_begin();
}

void frame_counters(benchmark::State& state, const Counts& counts) {
  state.counters["glyphs"] = double(counts.glyphs) / double(state.iterations());
  state.counters["rects"] = double(counts.rects) / double(state.iterations());
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MenuFrame(benchmark::State& state) {
  font_load(&text_font, "@font.png", "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~");
  open_screen(static_cast<int>(state.range(0)));
  Counts counts;
  const OverlaySink sink = layout_sink(&counts);
  MenuDrawContext c{&sink, 16.0f / 9.0f * 0.75f, 0.75f, 0, &menus.cursor, nullptr};
  for (auto _ : state) {
    menus_layout(1920, 1080);
    c.selected = menus.item;
    menu_draw_page(menus_page(), &menus.layout, &c);
    benchmark::ClobberMemory();
  }
  frame_counters(state, counts);
  state.counters["layout_bytes"] = double(sizeof(MenuLayout));
  state.counters["state_bytes"] = double(sizeof(MenuState));
  font_free(&text_font);
}
BENCHMARK(BM_MenuFrame)->Arg(menu_new_race)->Arg(menu_bike_setup)->Arg(menu_graphics)->Unit(benchmark::kMicrosecond);

// "down" and "up" in turn on "New Race": each key builds the screen from the settings again.
void BM_MenuKey(benchmark::State& state) {
  open_screen(menu_new_race);
  fixed_keys.up = 4096 + 328;
  fixed_keys.down = 4096 + 336;
  bool down = true;
  for (auto _ : state) {
    menus_tick_begin();
    benchmark::DoNotOptimize(menu_key(down ? fixed_keys.down : fixed_keys.up));
    down = !down;
  }
  state.counters["frame_share"] =
      benchmark::Counter(double(state.iterations()) / 6000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MenuKey)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
