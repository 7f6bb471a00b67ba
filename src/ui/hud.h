// The race HUD: the followed rider's panel, the race title, the results table, diagnostic lines
// with the render maxima, the console lines, the build stamp, and the standings ticker of the
// trackside view. It reads the race and draws through an overlay sink.
#pragma once
#include "ui/overlay.h"

enum RenderCounter : int {
  render_ground_polygons,
  render_model_polygons,
  render_billboards,
  render_decals,
  render_texture_changes,
  render_shader_changes,
  render_counter_count
};

// What other modules measure for the HUD: the network's ping and tick estimate, the world pass's
// counters. Absent or zero until they fill it.
struct HudSeam {
  bool connected;            // to a race server and holding a race slot
  int ping_ticks;            // the local slot's ping
  int server_tick_estimate;
  int render_counts[render_counter_count];  // this frame
};

struct HudFrame {
  float tx, ty;             // the overlay plane spans x -tx..tx, y -ty..ty
  double wall_seconds;      // the ticker scrolls with it
  int fps;                  // frames in the last second
  int view_slot;            // the followed rider, -1 for none
  bool rider_panel;         // the rider and chase views show the panel
  bool draw_fps, draw_time, draw_ping, render_stats, lean_indicator;
  const char* track_name;   // the race title: the track's display name
  HudSeam seam;
};

// Once a frame over the 3-D view.
void hud_draw(const HudFrame* frame, const OverlaySink* sink);
// Part of hud_draw once the leader has finished; the playback screen uses it too.
void hud_results_table(const HudFrame* frame, const OverlaySink* sink);
// Over a trackside camera's view.
void hud_standings_ticker(const HudFrame* frame, const OverlaySink* sink);
// The largest render counts seen since start-up (or the last reset).
const int* hud_render_maxima();
void hud_render_stats_reset();

// Extras of the main loop: "Paused", the warmup notice and the trackside rider's name.
void hud_draw_paused(const HudFrame* frame, const OverlaySink* sink);
void hud_draw_warmup(const HudFrame* frame, const OverlaySink* sink);
void hud_draw_trackside_name(const HudFrame* frame, const OverlaySink* sink, const char* name);

// Frames counted per whole wall-clock second.
struct FpsMeter {
  double second_start;
  int frames;
  int fps;
};
int fps_meter_frame(FpsMeter* meter, double wall_seconds);

// Race clock texts: "m:ss.t" and "m:ss.mmm" of whole ticks, computed in integers.
void hud_format_tenths(int ticks, char* out, int size);
void hud_format_millis(int ticks, char* out, int size);
