// The "timing_gates" file: start grid with its gate statues, checkpoints and lap sequences.
#include "track/timing_gates.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/constants.h"
#include "base/console.h"
#include "base/memory.h"
#include "base/log.h"
#include "resources/data.h"
#include "resources/stream.h"
#include "track/track_objects.h"

// The one timing record every function here reads and writes; timing_gates_load empties it first
// and fills gates and sequence only when the whole checkpoint part of the file passes.
TimingGates timing;
// Stays null until set from outside; timing_gates_load calls it only after a successful load, with
// the switch-point counts of both laps.
void (*timing_racing_lines_create)(int first_switch_count, int normal_switch_count) = nullptr;

namespace {

// Used when a grid line names fewer than three files. Saving leaves the names out when a statue
// uses exactly these three, so they come back on the next load.
const char* const default_gate_model = "@startgate.vm";
const char* const default_gate_texture = "@startgate.ppm";
const char* const default_gate_shape = "@startgate.shp";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void skip_space(const char** p) {
  while (**p && is_space(**p)) ++*p;
}

// A word of at most 80 characters that must end at white space or the end of the text.
bool take_word(const char** p, const char* word) {
  // Works on a copy so that *p is left untouched on failure. The word must be followed by white
  // space or the end of the text, so "checkpoints:x" does not match "checkpoints:".
  const char* q = *p;
  skip_space(&q);
  size_t len = strlen(word);
  if (strncmp(q, word, len) != 0) return false;
  if (q[len] && !is_space(q[len])) return false;
  *p = q + len;
  return true;
}

// Frees and zeroes only the gates, the sequence and their counts; the start slots stay, and
// timing_gates_free clears those separately.
void discard_gates() {
  free(timing.gates);
  free(timing.sequence);
  timing.gates = nullptr;
  timing.sequence = nullptr;
  timing.gate_count = 0;
  timing.first_lap_count = timing.normal_lap_count = 0;
  timing.first_switch_count = timing.normal_switch_count = 0;
}

// Turns the literal "null" into no file, so statue_add is passed nullptr for that name.
const char* null_name(const char* name) { return strcmp(name, "null") != 0 ? name : nullptr; }

bool all_finite(const float* v, int n) {
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
}

// Reads up to max_lap_entries integers; false when there are more (the file is then refused).
bool read_lap(const char** p, Array<int>* out, int* switches) {
  for (;;) {
    const char* q = *p;
    skip_space(&q);
    char* end = nullptr;
    errno = 0;
    long v = strtol(q, &end, 10);
    if (end == q) return true;
    if (errno == ERANGE || v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    // Checked before the push, so a 257th entry makes the lap, and with it the whole file,
    // invalid.
    if (out->count >= max_lap_entries) return false;
    array_push(out, static_cast<int>(v));
    if (v < not_switch_point) ++*switches;
    *p = end;
  }
}

// A negative entry becomes gate 0 and loses any no-switch mark. Otherwise the mark is kept and the
// gate part is clamped to the last gate: with 5 gates, 100007 becomes 100004. Needs gate_count of
// at least 1, which load ensures before calling.
int normalise_entry(int e) {
  if (e < 0) return 0;
  int f = e >= not_switch_point ? not_switch_point : 0;
  int g = e % not_switch_point;
  if (g > timing.gate_count - 1) g = timing.gate_count - 1;
  return g + f;
}

}  // namespace

// Values already inside [-pi, pi] come back unchanged; others map into [-pi, pi). Example: 4 gives
// v = 7.1416 / 6.2832 = 1.1366, fraction 0.1366, and 0.1366 * 6.2832 - 3.1416 = -2.2832, which is
// 4 - 2pi.
float timing_wrap_angle(float a) {
  if (a >= -pi_f && a <= pi_f) return a;
  float v = (a + pi_f) / (2.0f * pi_f);
  return (v - std::floor(v)) * (2.0f * pi_f) - pi_f;
}

void timing_gates_free() {
  discard_gates();
  timing.start_slot_count = 0;
}

bool timing_present() { return timing.gate_count > 0 && timing.sequence != nullptr; }

// The first lap's entries are used once, and after them the normal lap repeats. With 3 first and 4
// normal entries, checkpoint 9 reads sequence[3 + (6 % 4)] = sequence[5]. The modulo is only
// reached when timing_present holds, and load sets a sequence only with a non-empty normal lap.
int timing_checkpoint_entry(int i) {
  if (!timing_present() || i < 0) return 0;
  if (i < timing.first_lap_count) return timing.sequence[i];
  return timing.sequence[timing.first_lap_count + (i - timing.first_lap_count) % timing.normal_lap_count];
}

const TimingGate* timing_checkpoint_gate(int checkpoint) {
  if (!timing.gates) return nullptr;
  const int entry = timing_checkpoint_entry(checkpoint);
  // Removes the no-switch mark to get back the gate index.
  const int gate = entry >= not_switch_point ? entry - not_switch_point : entry;
  return gate >= 0 && gate < timing.gate_count ? &timing.gates[gate] : nullptr;
}

// Grid lines have the form "[x y z] angle" with three optional file names. Blank and '#' lines are
// skipped. The grid ends at a "checkpoints:" line; a line that won't parse also ends it, but
// without checkpoints.
void timing_gates_load(const char* path) {
  timing_gates_free();
  size_t size = 0;
  uint8_t* bytes = stream_read_all(path, &size);
  if (!bytes) return;
  // The reader works on text; a zero byte inside the file simply ends it early.
  const char* p = reinterpret_cast<const char*>(bytes);

  bool found_checkpoints = false;
  if (take_word(&p, "startinggate:")) {
    // The rest of the "startinggate:" line holds nothing; slots start on the next line.
    const char* nl = strchr(p, '\n');
    p = nl ? nl + 1 : p + strlen(p);
    bool too_many = false;
    while (*p) {
      const char* line_end = strchr(p, '\n');
      size_t len = line_end ? static_cast<size_t>(line_end - p) : strlen(p);
      // Each grid line is parsed from a zero-terminated copy, cut to 1099 characters.
      char line[1100];
      size_t copy = len < sizeof line - 1 ? len : sizeof line - 1;
      memcpy(line, p, copy);
      line[copy] = 0;
      const char* l = line;
      while (*l == ' ' || *l == '\t' || *l == '\r' || *l == '\f' || *l == '\v') ++l;
      if (strncmp(l, "checkpoints:", 12) == 0) {
        // The offset of l inside the copy is the same as in the file text, so p lands just past
        // "checkpoints:".
        p = p + (l - line) + 12;
        found_checkpoints = true;
        break;
      }
      const char* next = line_end ? line_end + 1 : p + len;
      if (!*l || *l == '#') {
        p = next;
        continue;
      }
      float v[4] = {0, 0, 0, 0};
      char model[1024] = "", texture[1024] = "", shape[1024] = "";
      int got = sscanf(l, "[ %f %f %f ] %f %1023s %1023s %1023s", &v[0], &v[1], &v[2], &v[3], model,
                       texture, shape);
      // Fewer than four numbers, or a non-finite one, ends the grid and leaves found_checkpoints
      // false. The whole gate part is then skipped, but the slots and statues already added stay.
      if (got < 4 || !all_finite(v, 4)) break;
      if (timing.start_slot_count >= max_start_slots) {
        too_many = true;
        break;
      }
      if (got < 5) snprintf(model, sizeof model, "%s", default_gate_model);
      if (got < 6) snprintf(texture, sizeof texture, "%s", default_gate_texture);
      if (got < 7) snprintf(shape, sizeof shape, "%s", default_gate_shape);
      // The angle is wrapped before it is stored and used for the statue.
      float a = timing_wrap_angle(v[3]);
      StartSlot& slot = timing.slots[timing.start_slot_count++];
      slot.position[0] = v[0];
      slot.position[1] = v[1];
      slot.position[2] = v[2];
      slot.angle = a;
      // "null" means no file here as in the statues file, which is also how saving writes a
      // missing name; loading a file called "null" would only print a warning.
      slot.statue = statue_add(v[0] - 3.0f * std::sin(a), v[1], v[2] - 3.0f * std::cos(a), a, null_name(model),
                               null_name(texture), null_name(shape));
      p = next;
    }
    // With more than max_start_slots grid lines, gates and laps are not read at all.
    if (too_many) found_checkpoints = false;
  } else if (take_word(&p, "checkpoints:")) {
    found_checkpoints = true;
  }
  if (!found_checkpoints) {
    free(bytes);
    return;
  }

  // Each gate is "radius [cx cy cz] [dx dy dz]", and the list ends at the first text that doesn't
  // match. A non-finite value or more than max_timing_gates gates rejects the whole file instead.
  Array<TimingGate> gates{};
  bool ok = true;
  for (;;) {
    TimingGate g;
    int used = 0;
    if (sscanf(p, " %f [ %f %f %f ] [ %f %f %f ]%n", &g.radius, &g.centre[0], &g.centre[1], &g.centre[2],
               &g.direction[0], &g.direction[1], &g.direction[2], &used) != 7 || used == 0)
      break;
    float all[7] = {g.radius, g.centre[0], g.centre[1], g.centre[2], g.direction[0], g.direction[1], g.direction[2]};
    if (!all_finite(all, 7)) {
      ok = false;
      break;
    }
    if (gates.count >= max_timing_gates) {
      ok = false;
      break;
    }
    array_push(&gates, g);
    p += used;
  }
  Array<int> first{}, normal{};
  int first_switches = 0, normal_switches = 0;
  // Both lap keywords are optional here, but the test below needs both laps to be non-empty and
  // each to hold at least one switch point.
  if (ok && take_word(&p, "firstlap:")) ok = read_lap(&p, &first, &first_switches);
  if (ok && take_word(&p, "normallap:")) ok = read_lap(&p, &normal, &normal_switches);
  // After this nothing points into the file text; the gates and laps are already held in their own
  // arrays.
  free(bytes);

  // On any failure the timing stays absent (gate_count 0, sequence null), while the start slots
  // and their statues are kept.
  if (!ok || gates.count == 0 || first.count == 0 || normal.count == 0 || first_switches == 0 ||
      normal_switches == 0) {
    array_free(&gates);
    array_free(&first);
    array_free(&normal);
    return;
  }
  // gate_count must be set before the normalise_entry calls below, because they clamp against it.
  timing.gate_count = gates.count;
  timing.gates = static_cast<TimingGate*>(xmalloc(sizeof(TimingGate) * static_cast<size_t>(gates.count)));
  memcpy(timing.gates, gates.items, sizeof(TimingGate) * static_cast<size_t>(gates.count));
  timing.first_lap_count = first.count;
  timing.normal_lap_count = normal.count;
  timing.first_switch_count = first_switches;
  timing.normal_switch_count = normal_switches;
  // One block holds both laps: the first lap's entries, then the normal lap's.
  timing.sequence = static_cast<int*>(xmalloc(sizeof(int) * static_cast<size_t>(first.count + normal.count)));
  for (int k = 0; k < first.count; ++k) timing.sequence[k] = normalise_entry(first.items[k]);
  for (int k = 0; k < normal.count; ++k) timing.sequence[first.count + k] = normalise_entry(normal.items[k]);
  array_free(&gates);
  array_free(&first);
  array_free(&normal);
  if (timing_racing_lines_create) timing_racing_lines_create(timing.first_switch_count, timing.normal_switch_count);
  if (debug_level >= 1)
    velk_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", timing.gate_count,
             timing.first_lap_count, timing.normal_lap_count);
}

// Writes to a ".tmp" file next to the target and renames it over the target only if every write
// and the flush succeeded; otherwise the temporary file is removed.
bool timing_gates_save(const char* folder) {
  char name[1100], final_path[1100], temp_path[1120];
  snprintf(name, sizeof name, "%s/timing_gates", folder);
  Stream* s = nullptr;
  if (data_resolve_write_path(name, final_path, sizeof final_path)) {
    snprintf(temp_path, sizeof temp_path, "%s.tmp", final_path);
    make_folders_for(final_path);
    s = stream_open(temp_path, "wb");
  }
  if (!s) {
    console_print("Can't open 'timing_gates'\n");
    return false;
  }
  bool ok = true;
  // Records the first negative result from stream_printf; later writes still run, but the rename
  // is skipped.
  auto out = [&](int r) { ok = ok && r >= 0; };
  if (timing.start_slot_count > 0) out(stream_printf(s, "startinggate:\n"));
  for (int k = 0; k < timing.start_slot_count; ++k) {
    const StartSlot& slot = timing.slots[k];
    out(stream_printf(s, "[%f %f %f]", static_cast<double>(slot.position[0]), static_cast<double>(slot.position[1]),
                      static_cast<double>(slot.position[2])));
    out(stream_printf(s, " %f", static_cast<double>(slot.angle)));
    // A statue index out of range is treated as having no statue, which writes the line without
    // names.
    const Statue* st = slot.statue >= 0 && slot.statue < track_objects.statues.count
                           ? &track_objects.statues.items[slot.statue]
                           : nullptr;
    // A null name never matches, so a statue missing one file is written out with all three names,
    // using "null" for the missing one.
    auto same = [](const char* a, const char* b) { return a && strcmp(a, b) == 0; };
    if (!st || (same(st->model_name, default_gate_model) && same(st->texture_name, default_gate_texture) &&
                same(st->shape_name, default_gate_shape))) {
      out(stream_printf(s, "\n"));
    } else {
      out(stream_printf(s, " %s %s %s\n", st->model_name ? st->model_name : "null",
                        st->texture_name ? st->texture_name : "null", st->shape_name ? st->shape_name : "null"));
    }
  }
  if (timing.gate_count > 0) out(stream_printf(s, "checkpoints:\n"));
  for (int k = 0; k < timing.gate_count; ++k) {
    const TimingGate& g = timing.gates[k];
    out(stream_printf(s, "%f [%f %f %f] [%f %f %f]\n", static_cast<double>(g.radius), static_cast<double>(g.centre[0]),
                      static_cast<double>(g.centre[1]), static_cast<double>(g.centre[2]),
                      static_cast<double>(g.direction[0]), static_cast<double>(g.direction[1]),
                      static_cast<double>(g.direction[2])));
  }
  // Entries are written as they are stored after normalising, gate index plus any no-switch mark.
  if (timing.first_lap_count > 0) {
    out(stream_printf(s, "firstlap:\n"));
    for (int k = 0; k < timing.first_lap_count; ++k) out(stream_printf(s, "%d ", timing.sequence[k]));
    out(stream_printf(s, "\n"));
  }
  if (timing.normal_lap_count > 0) {
    out(stream_printf(s, "normallap:\n"));
    for (int k = 0; k < timing.normal_lap_count; ++k)
      out(stream_printf(s, "%d ", timing.sequence[timing.first_lap_count + k]));
    out(stream_printf(s, "\n"));
  }
  ok = ok && stream_flush(s);
  stream_close(s);
  // data_rename counts as success only when it returns 1.
  if (ok) ok = data_rename(temp_path, final_path) == 1;
  if (!ok) {
    remove(temp_path);
    console_print("Can't open 'timing_gates'\n");
  }
  return ok;
}
