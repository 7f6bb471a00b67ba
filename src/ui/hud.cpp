// The race HUD and the trackside standings ticker. Sizes are in "text size" lines: on the overlay
// plane a line of text size N is ty / N high.
#include "ui/hud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "bike/rider.h"
#include "track/timing_gates.h"
#include "ui/hud_race.h"
#include "ui/text.h"
#include "ui/title_screen.h"

namespace {

// Each colour is RGBA with components from 0 to 1 and is handed straight to the overlay text and
// rectangle calls.
constexpr float white[4] = {1, 1, 1, 1};
constexpr float black[4] = {0, 0, 0, 1};
constexpr float grey[4] = {0.75f, 0.75f, 0.75f, 1};
constexpr float red[4] = {1, 0.25f, 0.2f, 1};
constexpr float yellow[4] = {1, 0.85f, 0.2f, 1};
// Names and rider numbers that riders chose are drawn with these flags, so any escape sequences
// they contain are printed as they are and not interpreted.
constexpr int names_flags = text_default_colour | text_no_escapes;

// Holds the largest count of each render counter seen since start-up or the last
// hud_render_stats_reset; hud_draw raises it at the start of each frame.
int render_max[render_counter_count];

// Each label is a printf format that takes this frame's count and then the maximum, and the order
// must match the RenderCounter enum because diagnostics_and_console indexes both arrays with the
// same k.
const char* const render_labels[render_counter_count] = {
    "Ground polygons - %d max=%d", "Model polygons - %d max=%d", "Billboards - %d max=%d",
    "Decals - %d max=%d",          "Texture Changes - %d max=%d", "Shader Changes - %d max=%d",
};

// Converts ticks to seconds by multiplying by tick_seconds in float, so every gap and lap time
// below shares one conversion.
float seconds(int ticks) { return static_cast<float>(ticks) * static_cast<float>(tick_seconds); }

// A name or number someone else chose: no control characters, drawn without escapes.
void clean(const char* text, char* out, size_t size, size_t keep) {
  // Control characters are stripped into a 256-byte buffer, the result is cut to keep bytes, and
  // snprintf cuts it again to fit out; for example, "12345678" with keep 5 and an 8-byte out
  // becomes "12345".
  char buf[256];
  text_strip_controls(text, buf, sizeof buf);
  if (keep < strlen(buf)) buf[keep] = 0;
  snprintf(out, size, "%s", buf);
}

void put(const OverlaySink* s, float x, float y, float size, const float rgba[4], int flags, bool shadow,
         const char* text) {
  overlay_text(s, x, y, size, rgba, flags, shadow, text);
}

void put_centred(const OverlaySink* s, float cx, float y, float size, const float rgba[4], int flags, bool shadow,
                 const char* text) {
  // Starts half the scaled width to the left of cx; a text 4 units wide at size 2 centred on 0
  // starts at -4.
  put(s, cx - text_width(text) * size / 2, y, size, rgba, flags, shadow, text);
}

void put_right(const OverlaySink* s, float right, float y, float size, const float rgba[4], int flags, bool shadow,
               const char* text) {
  // Starts one scaled width to the left of right, so the text ends at right.
  put(s, right - text_width(text) * size, y, size, rgba, flags, shadow, text);
}

// Gives the slot's index in the live standings, or -1 when the slot is not listed, in which case
// rider_panel shows P0.
int standing_index(int slot) {
  for (int i = 0; i < race.standings_count; ++i)
    if (race.standings[i].slot == slot) return i;
  return -1;
}

// Riders the ticker and the results list: the official results once final, else the standings.
int listed(StandingEntry* out, bool skip_left_out) {
  // Once race.results_final is set, the official results replace the live standings. With
  // skip_left_out set, slots that hud_left_out reports are dropped. Callers pass static arrays of
  // max_riders entries.
  const StandingEntry* list = race.results_final ? race.results : race.standings;
  const int n = race.results_final ? race.results_count : race.standings_count;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (skip_left_out && hud_left_out(list[i].slot)) continue;
    out[count++] = list[i];
  }
  return count;
}

void lapping_warning(const HudFrame* f, const OverlaySink* s, const Rider* r, float u) {
  // c indexes the viewed rider's most recent checkpoint crossing. Nothing is drawn before the
  // first crossing, or when the timing has no normal lap length to step one lap ahead.
  const int c = r->checkpoints_passed - 1;
  const int n = timing.normal_lap_count;
  if (c < 0 || n <= 0) return;
  const int mine = crossing_tick(f->view_slot, c);
  // The warning only stays up for 15 seconds after that crossing.
  if (mine < 0 || race.race_tick - mine > 15 * ticks_per_second) return;
  char line[1024] = "";
  size_t used = 0;
  for (int i = 0; i < race.standings_count; ++i) {
    const StandingEntry& e = race.standings[i];
    const Rider* other = hud_rider(e.slot);
    // Only other riders who have passed more checkpoints than the viewed rider, and who have a
    // Rider, can be about to lap them.
    if (e.slot == f->view_slot || !other || e.checkpoints <= r->checkpoints_passed) continue;
    // The same gate one lap on in the other rider's sequence.
    const int idx = c + n;
    // The check only continues when index c + n is the same physical gate as c in the timing
    // table.
    if (timing_checkpoint_entry(idx) != timing_checkpoint_entry(c)) continue;
    const int theirs = crossing_tick(e.slot, idx);
    if (theirs < 0) continue;
    // behind is how long after the viewed rider the other rider reached that gate one lap on.
    // Values from 0 to 3 seconds mean the lapping rider is close behind; for example, a crossing 2
    // seconds later appends " 12 (2.0) ".
    const int behind = theirs - mine;
    if (behind < 0 || behind > 3 * ticks_per_second) continue;
    char number[8], item[64];
    clean(other->number, number, sizeof number, 5);
    const int len = snprintf(item, sizeof item, " %.5s (%.1f) ", number, static_cast<double>(seconds(behind)));
    // Collection stops rather than truncating an item once the next one would not fit in line with
    // its terminator.
    if (len <= 0 || used + static_cast<size_t>(len) >= sizeof line) break;
    // Copying len + 1 bytes carries the item's terminating NUL, so line stays a valid string after
    // each append.
    memcpy(line + used, item, static_cast<size_t>(len) + 1);
    used += static_cast<size_t>(len);
  }
  // With no rider close enough, neither the band nor the text is drawn.
  if (!used) return;
  const float y = f->ty * 0.45f;
  const float band[4] = {0.1f, 0.25f, 0.9f, 0.55f};
  overlay_rect(s, -f->tx, y - 0.5f * u, f->tx, y + 1.6f * u, band);
  put_centred(s, 0, y, 1.3f * u, white, names_flags, true, line);
}

void lean_gauge(const HudFrame* f, const OverlaySink* s, const Rider* r, float u) {
  float offset, target;
  // When hud_rider_lean reports no lean data, for example when the bodies are missing or the rider
  // is detached, no gauge is drawn.
  if (!hud_rider_lean(r, &offset, &target)) return;
  const float half = 7 * u, y0 = -f->ty + 2 * u, y1 = y0 + 0.8f * u;
  // Scale of the gauge: an offset of 0.75 reaches the end of the half-width of 7u, so 0.375 draws
  // a bar 3.5u long. Larger values are clamped to the edge.
  const float per_ft = half / 0.75f;
  const float back[4] = {0, 0, 0, 0.5f}, bar[4] = {1, 0.8f, 0.1f, 0.85f};
  overlay_rect(s, -half, y0, half, y1, back);
  const float a = std::clamp(offset * per_ft, -half, half);
  // The bar grows from the centre towards a, and min and max let negative offsets draw leftwards.
  overlay_rect(s, std::min(0.0f, a), y0 + 0.15f * u, std::max(0.0f, a), y1 - 0.15f * u, bar);
  const float t = std::clamp(target * per_ft, -half, half);
  // The target is a thin white tick taller than the bar; the grey line after it marks zero.
  overlay_rect(s, t - 0.08f * u, y0 - 0.2f * u, t + 0.08f * u, y1 + 0.2f * u, white);
  overlay_rect(s, -0.03f * u, y0, 0.03f * u, y1, grey);
}

void rider_panel(const HudFrame* f, const OverlaySink* s, float u) {
  const Rider* r = hud_rider(f->view_slot);
  if (!r || !timing_present()) return;
  // The panel is a 13u by 8u box inset 0.5u from the top-right corner, and every line below is
  // placed from its top edge y1.
  const float x1 = f->tx - 0.5f * u, x0 = x1 - 13 * u, y1 = f->ty - 0.5f * u, y0 = y1 - 8 * u;
  const float backing[4] = {0, 0, 0, 0.45f};
  overlay_rect(s, x0, y0, x1, y1, backing);
  char number[8];
  clean(r->number, number, sizeof number, 3);
  put(s, x0 + 0.5f * u, y1 - 3.2f * u, 3 * u, white, names_flags, true, number);

  char text[64];
  const int position = standing_index(f->view_slot) + 1;
  // Hot-lap mode shows only the position. Otherwise the lap in progress, laps_completed + 1, comes
  // first, as in "L3 P2".
  if (race.hot_lap_mode) snprintf(text, sizeof text, "P%d", position);
  else snprintf(text, sizeof text, "L%d P%d", laps_completed(r) + 1, position);
  put_right(s, x1 - 0.5f * u, y1 - 2.8f * u, 2 * u, yellow, text_default_colour, true, text);

  int margin = 0;
  // Every rider's panel shows the gap between first and second place as a signed number of
  // seconds, for example "+1.5 ". It shows zero when fewer than two riders stand or the gap is
  // unknown.
  if (race.standings_count >= 2 && !hud_gap_ticks(race.standings[0], race.standings[1], &margin)) margin = 0;
  snprintf(text, sizeof text, "%+.1f ", static_cast<double>(seconds(margin)));
  put(s, x0 + 0.5f * u, y1 - 4.7f * u, 1.3f * u, white, text_default_colour, true, text);

  char clock[32];
  // Hot-lap mode takes the race's own last and best lap ticks; otherwise they come from the rider.
  // A value of zero or less hides its line.
  const int last = race.hot_lap_mode ? race.last_lap_ticks : lap_ticks(r, laps_completed(r));
  if (last > 0) {
    hud_format_tenths(last, clock, sizeof clock);
    snprintf(text, sizeof text, "Last - %s ", clock);
    put(s, x0 + 0.5f * u, y1 - 6.1f * u, 1.3f * u, white, text_default_colour, true, text);
  }
  const int best = race.hot_lap_mode ? race.best_lap_ticks : best_lap(r);
  if (best > 0) {
    hud_format_tenths(best, clock, sizeof clock);
    snprintf(text, sizeof text, "Best - %s", clock);
    put(s, x0 + 0.5f * u, y1 - 7.5f * u, 1.3f * u, white, text_default_colour, true, text);
  }

  lapping_warning(f, s, r, u);
  const char* name = hud_slot_name(f->view_slot);
  // The name line is drawn only for a network slot with a non-empty name.
  if (hud_slot_network(f->view_slot) && name && name[0]) {
    char clean_name[128];
    clean(name, clean_name, sizeof clean_name, 64);
    put_right(s, x1, y0 - 1.5f * u, 1.3f * u, white, names_flags, true, clean_name);
  }
  if (f->lean_indicator) lean_gauge(f, s, r, u);
}

void race_title(const HudFrame* f, const OverlaySink* s, float u) {
  const float t = seconds(race.race_tick);
  // The title shows for the first 3 seconds of race ticks, and the negated test also rejects a NaN
  // time.
  if (!(t < 3) || !f->track_name) return;
  // Alpha is 1 until 2 seconds, then fades to 0 at 3 seconds.
  const float rgba[4] = {1, 1, 1, std::clamp(3 - t, 0.0f, 1.0f)};
  char name[128];
  clean(f->track_name, name, sizeof name, 100);
  const float y = f->ty * 0.25f;
  put_centred(s, 0, y, 3 * u, rgba, names_flags, true, name);
  char length[64];
  // A time limit of zero marks a lap race, and the lap count shown is race.extra_laps.
  if (race.time_limit_ticks == 0) {
    snprintf(length, sizeof length, "%d laps", race.extra_laps);
  } else {
    // Minutes are rounded to the nearest whole minute: a 150-second limit gives 2.5 + 0.5, floored
    // to 3.
    const int minutes = static_cast<int>(std::floor(seconds(race.time_limit_ticks) / 60.0f + 0.5f));
    if (race.extra_laps > 0) snprintf(length, sizeof length, "%d minutes + %d laps", minutes, race.extra_laps);
    else snprintf(length, sizeof length, "%d minutes", minutes);
  }
  put_centred(s, 0, y - 2 * u, 1.6f * u, rgba, text_default_colour, true, length);
}

void diagnostics_and_console(const HudFrame* f, const OverlaySink* s, float u) {
  // The lines form a column down from the top-left corner, each one u below the last.
  const float x = -f->tx + 0.5f * u;
  float y = f->ty - 1.2f * u;
  char text[160];
  auto line = [&](const char* t) {
    put(s, x, y, u, white, text_default_colour, true, t);
    y -= u;
  };
  if (f->draw_fps) {
    snprintf(text, sizeof text, "FPS - %d", f->fps);
    line(text);
  }
  if (f->draw_time) {
    char clock[32];
    // The time shown is measured from the gate drop and stays at zero before it.
    hud_format_tenths(std::max(0, race.race_tick - race.gate_drop_tick), clock, sizeof clock);
    snprintf(text, sizeof text, "Time - %s ", clock);
    line(text);
  }
  if (f->draw_ping && f->seam.connected) {
    const int ping = static_cast<int>(seconds(f->seam.ping_ticks) * 1000);
    // The offset is the server's estimated tick minus the local race tick, in milliseconds; it is
    // positive when the server is ahead.
    const int offset = static_cast<int>(seconds(f->seam.server_tick_estimate - race.race_tick) * 1000);
    snprintf(text, sizeof text, "Ping - %dms (%dms offset)", ping, offset);
    line(text);
  }
  if (f->render_stats) {
    for (int k = 0; k < render_counter_count; ++k) {
      snprintf(text, sizeof text, render_labels[k], f->seam.render_counts[k], render_max[k]);
      line(text);
    }
  }
  // At most console_message_lines console lines are drawn, from index visible - 1 down to 0, so
  // index 0 ends up lowest; a null line is skipped without moving y.
  const int visible = std::min(console.visible, console_message_lines);
  for (int i = visible - 1; i >= 0; --i) {
    const char* l = console_line(i);
    if (l) line(l);
  }
}

}  // namespace

void hud_format_tenths(int ticks, char* out, int size) {
  // The maths stays in 64-bit integers on non-negative ticks and truncates: 7543 tenths gives 7543
  // / 600 = 12, 754 % 60 = 34 and 3, which prints "12:34.3".
  const long long tenths = std::max(0, ticks) * 10LL / ticks_per_second;
  snprintf(out, static_cast<size_t>(size), "%lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

void hud_format_millis(int ticks, char* out, int size) {
  const long long ms = std::max(0, ticks) * 1000LL / ticks_per_second;
  // The same split in milliseconds: 83456 ms prints "1:23.456".
  snprintf(out, static_cast<size_t>(size), "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
}

const int* hud_render_maxima() { return render_max; }

void hud_render_stats_reset() { memset(render_max, 0, sizeof render_max); }

int fps_meter_frame(FpsMeter* m, double wall) {
  if (wall - m->second_start >= 1.0) {
    m->fps = m->frames;
    m->frames = 0;
    // After a long pause the count starts over instead of catching up second by second.
    m->second_start = wall - m->second_start >= 2.0 ? wall : m->second_start + 1.0;
  }
  m->frames++;
  // Returns the count of the last completed second, so fps stays at its initial value until the
  // first second has passed.
  return m->fps;
}

void hud_draw(const HudFrame* f, const OverlaySink* s) {
  // The maxima are raised before anything is drawn, so the diagnostic lines already include this
  // frame's counts.
  for (int k = 0; k < render_counter_count; ++k) render_max[k] = std::max(render_max[k], f->seam.render_counts[k]);
  // u is the height of a line at text size 30.
  const float u = f->ty / 30;
  if (f->rider_panel) rider_panel(f, s, u);
  race_title(f, s, u);
  if (race.standings_count > 0) {
    const Rider* leader = hud_rider(race.standings[0].slot);
    // The results table appears once the rider who leads the standings has finished.
    if (leader && leader->finished) hud_results_table(f, s);
  }
  diagnostics_and_console(f, s, u);
  build_stamp_draw(s, f->tx, f->ty);
}

void hud_results_table(const HudFrame* f, const OverlaySink* s) {
  // The static buffer means calls must not overlap.
  static StandingEntry list[max_riders];
  const int n = listed(list, false);
  const bool final_results = race.results_final;
  const float u = f->ty / 30, size = 0.95f * u, row = 1.1f * u;
  const float x0 = -13 * u;
  const float columns[6] = {0, 3, 7, 10.5f, 16.5f, 22.5f};
  float y = f->ty - 5 * u;
  put_centred(s, 0, y, 1.8f * u, white, text_default_colour, true, final_results ? "Final Results" : "Unofficial Results");
  y -= 1.6f * u;
  const char* headings[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
  for (int c = 0; c < 6; ++c) put(s, x0 + columns[c] * u, y, size, grey, text_default_colour, true, headings[c]);
  int shown = 0;
  for (int i = 0; i < n; ++i) {
    const Rider* r = hud_rider(list[i].slot);
    // Unofficial results list only riders who have finished, while final results list every entry
    // that has a rider. Skipped entries still use up a position number, because the number comes
    // from i.
    if (!r || (!final_results && !r->finished)) continue;
    y -= row;
    // Stripes alternate on the count of rows shown, not on i, so skipped entries don't break the
    // pattern; the viewed rider's row is highlighted instead.
    const float shade[4] = {1, 1, 1, shown % 2 ? 0.12f : 0.06f};
    const float highlight[4] = {1, 0.85f, 0.2f, 0.35f};
    overlay_rect(s, x0 - 0.3f * u, y - 0.2f * u, x0 + 26 * u, y + row - 0.2f * u,
                 list[i].slot == f->view_slot ? highlight : shade);
    char cell[64], number[8];
    snprintf(cell, sizeof cell, "%d", i + 1);
    put(s, x0 + columns[0] * u, y, size, white, text_default_colour, false, cell);
    clean(r->number, number, sizeof number, 7);
    snprintf(cell, sizeof cell, "%3s", number);
    put(s, x0 + columns[1] * u, y, size, white, names_flags, false, cell);
    snprintf(cell, sizeof cell, "L%d", hud_laps_of_checkpoints(list[i].checkpoints));
    put(s, x0 + columns[2] * u, y, size, white, text_default_colour, false, cell);
    int gap = 0;
    // The gap is to the row above; the first row, or an unknown gap, shows 0.000.
    if (i > 0 && !hud_gap_ticks(list[i - 1], list[i], &gap)) gap = 0;
    snprintf(cell, sizeof cell, "%7.3f", static_cast<double>(seconds(gap)));
    put(s, x0 + columns[3] * u, y, size, white, text_default_colour, false, cell);
    const int best = best_lap(r);
    if (best > 0) {
      hud_format_millis(best, cell, sizeof cell);
      put(s, x0 + columns[4] * u, y, size, white, text_default_colour, false, cell);
      snprintf(cell, sizeof cell, "(%d)", hud_best_lap_number(r));
      put(s, x0 + columns[5] * u, y, size, white, text_default_colour, false, cell);
    }
    shown++;
  }
  // The total time and the penalty lines appear only in final results.
  if (!final_results || n == 0) return;
  char text[160], clock[32];
  y -= 1.6f * u;
  // Total race time is the winner's last crossing tick minus the gate drop tick.
  hud_format_millis(list[0].last_tick - race.gate_drop_tick, clock, sizeof clock);
  snprintf(text, sizeof text, "Total Race Time: %s", clock);
  put(s, x0, y, size, white, text_default_colour, true, text);
  for (int i = 0; i < n; ++i) {
    int laps = 0, added = 0;
    const Rider* r = hud_rider(list[i].slot);
    if (!r || !hud_penalty(list[i].slot, &laps, &added)) continue;
    char number[8];
    clean(r->number, number, sizeof number, 7);
    int len = snprintf(text, sizeof text, "%3s penalized ", number);
    // The text builds up in steps, as in "12 penalized 1 lap 3.50 seconds for cutting track"; the
    // lap part appears only when whole laps were deducted.
    if (laps > 0) len += snprintf(text + len, sizeof text - static_cast<size_t>(len), "%d %s ", laps, laps == 1 ? "lap" : "laps");
    snprintf(text + len, sizeof text - static_cast<size_t>(len), "%.2f seconds for cutting track",
             static_cast<double>(seconds(added)));
    y -= row;
    put(s, x0, y, size, red, names_flags, true, text);
  }
}

void hud_standings_ticker(const HudFrame* f, const OverlaySink* s) {
  static StandingEntry list[max_riders];
  const int n = listed(list, true);
  if (n == 0) return;
  // The ticker uses a larger unit, text size 20. Each item is 21.5u wide in a 3u band along the
  // top edge.
  const float u = 2 * f->ty / 40, item = 21.5f * u, top = f->ty;
  const double h = f->wall_seconds / 2;
  const double whole = std::floor(h);
  // The ticker moves one item every two wall seconds over a cycle of n riders plus one blank item.
  // With n = 3 and 9 seconds, h = 4.5, index = 4 mod 4 = 0, and x starts half an item left of the
  // edge.
  int index = static_cast<int>(std::fmod(whole, static_cast<double>(n + 1)));
  float x = -f->tx - static_cast<float>(h - whole) * item;
  const float band[4] = {0, 0, 0, 0.85f};
  while (x < f->tx) {
    overlay_rect(s, x, top - 3 * u, x + item, top, band);
    // Index n is the blank separator, so only the band is drawn.
    if (index < n) {
      const StandingEntry& e = list[index];
      const Rider* r = hud_rider(e.slot);
      char text[64];
      snprintf(text, sizeof text, "%d", index + 1);
      put_centred(s, x + 1.5f * u, top - 2.5f * u, 2 * u, white, text_default_colour, false, text);
      overlay_rect(s, x + 3 * u, top - 3 * u, x + 6 * u, top, white);
      char number[8];
      clean(r ? r->number : "", number, sizeof number, 7);
      snprintf(text, sizeof text, "%3s", number);
      put_centred(s, x + 4.5f * u, top - 2.5f * u, 2 * u, black, names_flags, false, text);
      overlay_rect(s, x + 6.5f * u, top - 1.6f * u, x + 21.5f * u, top, white);
      const char* name = hud_slot_name(e.slot);
      if (name && name[0]) {
        char clean_name[128];
        clean(name, clean_name, sizeof clean_name, 100);
        // Long names are cut to their box.
        for (size_t len = strlen(clean_name); len > 0 && text_width(clean_name) * 1.4f * u > 14 * u;)
          clean_name[--len] = 0;
        put(s, x + 7 * u, top - 1.35f * u, 1.4f * u, black, names_flags, false, clean_name);
      }
      int gap = 0;
      // The gap to the leader shows only for riders after first place, and only when it is known
      // and positive.
      if (index > 0 && race.standings_count > 1 && hud_gap_ticks(list[0], e, &gap) && gap > 0) {
        snprintf(text, sizeof text, "%7.3f", static_cast<double>(seconds(gap)));
        put(s, x + 7 * u, top - 2.9f * u, 1.3f * u, white, text_default_colour, false, text);
      }
    }
    x += item;
    index = (index + 1) % (n + 1);
  }
  // The lap board: green while laps remain, white on the last lap, checkered once done.
  const int v = hud_laps_of_checkpoints(list[0].checkpoints);
  // The board is 5u wide at the right end and 2.5u tall.
  const float bx0 = f->tx - 5 * u, bx1 = f->tx, by0 = top - 2.75f * u, by1 = top - 0.25f * u;
  // v is the leader's lap count. With race_laps = 10, v = 8 shows a green "Lap 9", v = 9 a white
  // "Lap 10", and v = 10 draws the flag.
  if (v >= race.race_laps) {
    // The flag is a 2 by 4 grid of 1.25u squares that exactly fills the board.
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col)
        overlay_rect(s, bx0 + static_cast<float>(col) * 1.25f * u, by1 - static_cast<float>(row + 1) * 1.25f * u,
                     bx0 + static_cast<float>(col + 1) * 1.25f * u, by1 - static_cast<float>(row) * 1.25f * u,
                     (row + col) % 2 ? black : white);
  } else {
    const float green[4] = {0.15f, 0.7f, 0.25f, 1};
    overlay_rect(s, bx0, by0, bx1, by1, v == race.race_laps - 1 ? white : green);
    char text[32];
    snprintf(text, sizeof text, "Lap %d", v + 1);
    put_centred(s, (bx0 + bx1) / 2, by0 + 0.7f * u, 1.4f * u, black, text_default_colour, false, text);
  }
}

void hud_draw_paused(const HudFrame* f, const OverlaySink* s) {
  const float u = f->ty / 30;
  put_centred(s, 0, -1 * u, u, white, text_default_colour, true, "Paused");
}

void hud_draw_warmup(const HudFrame* f, const OverlaySink* s) {
  const float u = f->ty / 30;
  // The trackside name is drawn at this same spot near the bottom edge.
  put_centred(s, 0, -28 * u, u, white, text_default_colour, true, "Warmup mode - collisions disabled");
}

void hud_draw_trackside_name(const HudFrame* f, const OverlaySink* s, const char* name) {
  if (!name || !name[0]) return;
  char clean_name[128];
  clean(name, clean_name, sizeof clean_name, 100);
  const float u = f->ty / 30;
  put_centred(s, 0, -28 * u, u, white, names_flags, true, clean_name);
}
