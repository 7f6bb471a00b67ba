// The command-line option table and its parser.
#include "app/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/memory.h"
#include "base/workers.h"

Options options;

// Reset to zeroes first, then -1 in the fields that start at -1; lod_scale 1 and both depths 16
// are the values used when no option changes them.
void options_set_defaults(Options* o) {
  *o = Options{};
  o->learn = -1;
  o->texture_detail = -1;
  o->ground_texture_detail = -1;
  o->roost_frequency = -1;
  o->detail = -1;
  o->lod_scale = 1;
  o->width = -1;
  o->height = -1;
  o->depth = 16;
  o->zdepth = 16;
  o->draw_fps = o->draw_time = o->draw_ping = o->draw_render_stats = -1;
  o->quit_after_ticks = -1;
  o->robots = -1;
  o->laps = -1;
  o->skill = -1;
  o->threads = -1;
  o->first_view = -1;
}

namespace {

// A no_value option never takes "=value", so it only matches when given bare. Only any_value may
// miss its value.
enum ValueKind { no_value, int_value, number_value, text_value, any_value };

// err and err_size are the caller's buffer; fail writes into it and sets failed.
struct Parser {
  Options* o;
  char* err;
  int err_size;
  bool failed;
};

// Each entry handles its own value; returns false for a bad value.
using Apply = bool (*)(Options* o, const char* value);

struct OptionDef {
  const char* name;
  ValueKind kind;
  Apply apply;
};

// Base 10, and text after the leading digits is ignored: "12abc" gives 12, while "abc" or ""
// fails. strtoll saturates on overflow, and the callers clamp or range-check.
bool read_int(const char* v, long long* out) {
  if (!v) return false;
  char* end = nullptr;
  long long x = strtoll(v, &end, 10);
  if (end == v) return false;
  *out = x;
  return true;
}

// A number must start the value and be finite: "nan" or "inf" would poison every later use.
bool read_number(const char* v, double* out) {
  if (!v) return false;
  char* end = nullptr;
  double x = strtod(v, &end);
  if (end == v || !std::isfinite(x)) return false;
  *out = x;
  return true;
}

// Works for any ordered type; lo must not exceed hi.
template <typename T>
T clampv(T v, T lo, T hi) { return v < lo ? lo : v > hi ? hi : v; }

// Clamps while still in long long, so 5000000000 given to --draw-fps becomes 1000000 rather than a
// wrapped int.
int clamp_int(long long v, long long lo, long long hi) { return static_cast<int>(clampv(v, lo, hi)); }

// Builds the apply function for options that only switch a bool field on.
#define FLAG(field) [](Options* o, const char*) { o->field = true; return true; }

// Searched in order for each argument. A name matches only when the argument ends right after it
// or continues with '=', so "--track" never matches "--tracks".
const OptionDef option_table[] = {
    {"--fugly", no_value, FLAG(fugly)},
    {"--nosound", no_value, FLAG(nosound)},
    {"--novertexarrays", no_value, FLAG(novertexarrays)},
    {"--learn", no_value, [](Options* o, const char*) { o->learn = 1; return true; }},
    {"--nolearn", no_value, [](Options* o, const char*) { o->learn = 0; return true; }},
    {"--nommx", no_value, FLAG(nommx)},
    {"--debug", no_value, [](Options* o, const char*) { o->debug_level = 1; return true; }},
    {"--super-debug", no_value, [](Options* o, const char*) { o->debug_level = 2; return true; }},
    {"--practice", no_value, FLAG(practice)},
    {"--warp", no_value, FLAG(warp)},
    {"--texture-detail", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->texture_detail = clamp_int(x, 0, 4);
       // --texture-detail also sets the ground detail, so a --ground-texture-detail placed before
       // it is overwritten, and one placed after it wins.
       o->ground_texture_detail = o->texture_detail;
       return true; }},
    {"--ground-texture-detail", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->ground_texture_detail = clamp_int(x, 0, 4);
       return true; }},
    {"--roostfrequency", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->roost_frequency = clamp_int(x, 0, 1000);
       return true; }},
    {"--erode", number_value, [](Options* o, const char* v) {
       double x;
       if (!read_number(v, &x)) return false;
       o->erode = clampv(x, 0.0, 100.0);
       return true; }},
    {"--detail", number_value, [](Options* o, const char* v) { return read_number(v, &o->detail); }},
    {"--max-detail-distance", number_value, [](Options* o, const char* v) { return read_number(v, &o->max_detail_distance); }},
    {"--lod-scale", number_value, [](Options* o, const char* v) {
       double x;
       if (!read_number(v, &x)) return false;
       // The lower bound keeps the scale above zero.
       o->lod_scale = clampv(x, 0.000001, 1000000.0);
       o->lod_scale_given = true;
       return true; }},
    {"--lod-bias", number_value, [](Options* o, const char* v) {
       o->lod_bias_given = true;
       return read_number(v, &o->lod_bias); }},
    {"--lock-fps", number_value, [](Options* o, const char* v) { return read_number(v, &o->lock_fps); }},
    {"--fake-lag", number_value, [](Options* o, const char* v) {
       double x;
       if (!read_number(v, &x)) return false;
       // Milliseconds become seconds, capped at one: 250 gives 0.25, 5000 gives 1.0.
       o->fake_lag = clampv(x / 1000.0, 0.0, 1.0);
       return true; }},
    {"--fake-loss", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->fake_loss = clamp_int(x, 0, 100);
       return true; }},
    {"--record-audio", text_value, [](Options* o, const char* v) { o->record_audio = intern_string(v); return true; }},
    {"--record-video", no_value, FLAG(record_video)},
    {"--rotate-lineup", text_value, [](Options* o, const char* v) { o->rotate_lineup = atoi(v); return true; }},
    {"--editor", no_value, FLAG(editor)},
    {"--hidden-pause", no_value, FLAG(hidden_pause)},
    {"--hidden-hud", no_value, FLAG(hidden_hud)},
    {"--bikes", any_value, [](Options*, const char*) {
       // The value is read and ignored; with nothing after it, the option still only warns.
       fprintf(stderr, "--bikes doesn't do anything anymore\n");
       return true; }},
    // A window size outside 64..16384 would be written into the settings and break every start.
    {"--width", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 64 || x > 16384) return false;
       o->width = static_cast<int>(x);
       return true; }},
    {"--height", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 64 || x > 16384) return false;
       o->height = static_cast<int>(x);
       return true; }},
    {"--depth", int_value, [](Options* o, const char* v) {
       long long x;
       // Only these five depths are accepted; 12 fails the parse.
       if (!read_int(v, &x) || (x != 8 && x != 15 && x != 16 && x != 24 && x != 32)) return false;
       o->depth = static_cast<int>(x);
       return true; }},
    {"--zdepth", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 0 || x > 32) return false;
       o->zdepth = static_cast<int>(x);
       return true; }},
    {"--draw-fps", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->draw_fps = clamp_int(x, -1000000, 1000000);
       return true; }},
    {"--draw-time", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->draw_time = clamp_int(x, -1000000, 1000000);
       return true; }},
    {"--draw-ping", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->draw_ping = clamp_int(x, -1000000, 1000000);
       return true; }},
    {"--draw-render-stats", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x)) return false;
       o->draw_render_stats = clamp_int(x, -1000000, 1000000);
       return true; }},
    {"--accurate-skip", no_value, FLAG(accurate_skip)},
    {"--track", text_value, [](Options* o, const char* v) { o->track = intern_string(v); return true; }},
    {"--connect", text_value, [](Options* o, const char* v) {
       // The 8-character scheme prefix is removed when present, leaving the server text.
       if (strncmp(v, "kelvane:", 8) == 0) v += 8;
       o->connect = intern_string(v);
       return true; }},
    {"--password", text_value, [](Options* o, const char* v) { o->password = intern_string(v); return true; }},
    {"--chase-center", text_value, [](Options* o, const char* v) {
       // Needs three finite numbers joined by commas, as in "1,2.5,-3". Text after the third is
       // ignored, and nothing is stored unless all three parse.
       double x[3];
       const char* p = v;
       for (int i = 0; i < 3; ++i) {
         char* end = nullptr;
         x[i] = strtod(p, &end);
         if (end == p || !std::isfinite(x[i])) return false;
         p = end;
         if (i < 2) {
           if (*p != ',') return false;
           ++p;
         }
       }
       for (int i = 0; i < 3; ++i) o->chase_center[i] = static_cast<float>(x[i]);
       o->chase_center_given = true;
       return true; }},
    {"--open-home", no_value, FLAG(open_home)},
    {"--glfinish", no_value, FLAG(glfinish)},
    {"--print-orientation", no_value, FLAG(print_orientation)},
    // Ours, for headless runs and tests.
    {"--headless", no_value, FLAG(headless)},
    {"--quit-after-ticks", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 0) return false;
       o->quit_after_ticks = x;
       return true; }},
    {"--quit-after-race", no_value, FLAG(quit_after_race)},
    {"--robots", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 1 || x > 160) return false;
       o->robots = static_cast<int>(x);
       return true; }},
    {"--laps", int_value, [](Options* o, const char* v) {
       long long x;
       if (!read_int(v, &x) || x < 0 || x > 1000000) return false;
       o->laps = static_cast<int>(x);
       return true; }},
    {"--record-demo", no_value, FLAG(record_demo)},
    {"--skill", text_value, [](Options* o, const char* v) {
       // Case-insensitive, so "Expert" gives 2; any other word fails.
       static const char* const names[] = {"novice", "amateur", "expert"};
       for (int i = 0; i < 3; ++i)
         if (strcasecmp(v, names[i]) == 0) {
           o->skill = i;
           return true;
         }
       return false; }},
    {"--threads", int_value, [](Options* o, const char* v) {
       long long x;
       // Bounded by max_sim_threads from the worker pool.
       if (!read_int(v, &x) || x < 1 || x > max_sim_threads) return false;
       o->threads = static_cast<int>(x);
       return true; }},
    {"--view", text_value, [](Options* o, const char* v) {
       // The view modes' numbers: rider 0, chase 3, trackside 4.
       if (strcmp(v, "rider") == 0) o->first_view = 0;
       else if (strcmp(v, "chase") == 0) o->first_view = 3;
       else if (strcmp(v, "trackside") == 0) o->first_view = 4;
       else return false;
       return true; }},
    {"--series", text_value, [](Options* o, const char* v) { o->series = intern_string(v); return true; }},
    {"--autopilot", no_value, FLAG(autopilot)},
    {"--input-script", text_value, [](Options* o, const char* v) { o->input_script = intern_string(v); return true; }},
};

#undef FLAG

// The message goes to the buffer only when one was given; the failed flag is set either way.
void fail(Parser* p, const char* format, const char* text) {
  if (p->err && p->err_size > 0) snprintf(p->err, static_cast<size_t>(p->err_size), format, text);
  p->failed = true;
}

}  // namespace

OptionsResult options_parse(Options* o, int argc, const char* const* argv, char* err_out, int err_size) {
  Parser p{o, err_out, err_size, false};
  // The buffer reads empty unless a failure writes to it.
  if (err_out && err_size > 0) err_out[0] = 0;
  bool options_ended = false;
  // argv[0] is the program and is skipped.
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Only the first "--" is special. After it every argument, even "--" or "-x", is taken as a
    // file.
    if (!options_ended && strcmp(arg, "--") == 0) {
      options_ended = true;
      continue;
    }
    const OptionDef* match = nullptr;
    const char* value = nullptr;
    bool has_inline = false;
    if (!options_ended) {
      // "--warp=1" matches nothing, because --warp takes no value, and then fails below as a bad
      // option.
      for (const OptionDef& def : option_table) {
        size_t n = strlen(def.name);
        if (strncmp(arg, def.name, n) != 0) continue;
        if (arg[n] == 0) {
          match = &def;
          break;
        }
        if (arg[n] == '=' && def.kind != no_value) {
          match = &def;
          value = arg + n + 1;
          has_inline = true;
          break;
        }
      }
    }
    if (match) {
      if (match->kind != no_value && !has_inline) {
        // The next argument is taken as the value even when it looks like an option: "--track
        // --warp" sets the track to "--warp".
        if (i + 1 < argc) value = argv[++i];
      }
      // A value can only be missing when the option is the last argument.
      if (match->kind != no_value && !value) {
        // "--track" with nothing after it means no track; every other value is required.
        if (strcmp(match->name, "--track") == 0) {
          o->track = nullptr;
          continue;
        }
        if (match->kind == any_value) {
          match->apply(o, "");
          continue;
        }
        fail(&p, "Bad arg for %s\n", match->name);
        return options_error;
      }
      if (!match->apply(o, value)) {
        fail(&p, "Bad arg for %s\n", match->name);
        return options_error;
      }
      continue;
    }
    // A dash argument that matched no option fails the whole parse.
    if (!options_ended && arg[0] == '-') {
      fail(&p, "bad option '%s'\n", arg);
      return options_error;
    }
    // Only one plain argument is taken as the demo file; a second one fails.
    if (o->demo_file) {
      fail(&p, "%s", "Too many files!\n");
      return options_error;
    }
    o->demo_file = intern_string(arg);
  }
  // Connecting drops any track, whatever the order the options came in.
  if (o->connect) o->track = nullptr;
  return options_ok;
}
