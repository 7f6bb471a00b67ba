// The per-slot state history: ordered insertion, interpolation and extrapolation.
#include "demo/state_history.h"

#include <cstring>

#include "base/console.h"

StateHistory state_history;
bool history_exact_only = false;

namespace {

// Masking works as a modulo only because history_size is a power of two, and it also maps negative
// indices into the ring: wrap(-1) is 127, so walking back from head 0 continues at the ring's last
// entry.
inline int wrap(int i) { return i & (history_size - 1); }

bool valid_slot(int slot) { return slot >= 0 && slot < max_riders; }

// Position of the newest entry with a tick below t, searching back from the head; -1 if none.
int newest_before(const SlotHistory& h, int t) {
  // add_state_to_history keeps ticks ascending toward the head, so the first tick below t met on
  // this backward walk is the newest such record.
  for (int k = 0; k < history_size; ++k) {
    int i = wrap(h.head - k);
    int tick = h.entries[i].tick;
    if (tick < 0) return -1;  // older entries are empty too
    if (tick < t) return i;
  }
  return -1;
}

// The oldest record at or after t, for a rider whose history starts later than t.
int oldest_from(const SlotHistory& h, int t) {
  // A full scan for the smallest tick at or after t; history_sample clamps t to 0 first, so empty
  // entries (tick -1) never qualify there.
  int best = -1;
  for (int i = 0; i < history_size; ++i) {
    int tick = h.entries[i].tick;
    if (tick >= t && (best < 0 || tick < h.entries[best].tick)) best = i;
  }
  return best;
}

}  // namespace

void clear_history() {
  for (SlotHistory& h : state_history.slots) {
    h.head = 0;
    h.count = 0;
    for (HistoryEntry& e : h.entries) {
      // -1 compares below every stored tick: newest_before stops at it, and add_state_to_history
      // treats it as an insertion point.
      e.tick = -1;
      memset(e.record.bytes, 0, sizeof e.record.bytes);
    }
  }
}

void add_state_to_history(int slot, const StateRecord* record, int tick) {
  if (!valid_slot(slot)) {
    console_print("add_state_to_history: slot out of range");
    return;
  }
  // Negative ticks are dropped so that -1 keeps meaning empty.
  if (!record || tick < 0) return;
  SlotHistory& h = state_history.slots[slot];
  int found = -1;
  // Empty entries also satisfy tick <= tick, so a ring that is not yet full always yields an
  // insertion point.
  for (int k = 0; k < history_size; ++k) {
    int i = wrap(h.head - k);
    if (h.entries[i].tick <= tick) {
      found = i;
      break;
    }
  }
  // Older than every record of a full ring: it would fall out at once.
  if (found < 0) return;
  // A duplicate tick keeps the record that arrived first.
  if (h.entries[found].tick == tick) return;
  // Shifts every entry newer than found up by one, newest first, so the new record lands just
  // after found and ticks stay ascending; e.g. head 5 and found 3 move 5 to 6 and 4 to 5, write at
  // 4, and head becomes 6. The entry past the old head, the oldest or an empty one, is
  // overwritten.
  for (int j = h.head; j != found; j = wrap(j - 1)) h.entries[wrap(j + 1)] = h.entries[j];
  HistoryEntry& e = h.entries[wrap(found + 1)];
  e.tick = tick;
  e.record = *record;
  h.head = wrap(h.head + 1);
  // count saturates at history_size, so history_unwritten never copies more than the ring holds.
  if (h.count < history_size) h.count++;
}

bool history_sample(int slot, int t, bool exact_only, HistorySample* out) {
  if (!valid_slot(slot) || !out) return false;
  if (t < 0) t = 0;
  const SlotHistory& h = state_history.slots[slot];
  int a = newest_before(h, t);
  // Nothing before t: the first record at or after t is shown as it is, unblended.
  if (a < 0) {
    int first = oldest_from(h, t);
    if (first < 0) return false;
    out->before = out->after = out->current = h.entries[first].record;
    out->interval = 1;
    return true;
  }
  if (a == h.head) {
    // Past the newest record: extrapolate along the two newest, never through the ring's
    // oldest or empty entry that follows the head.
    const HistoryEntry& nb = h.entries[a];
    const HistoryEntry& na = h.entries[wrap(a - 1)];
    // Holds the newest record instead when the entry before it is empty or not older, or when
    // blending is off.
    if (na.tick < 0 || na.tick >= nb.tick || exact_only) {
      out->before = out->after = out->current = nb.record;
      out->interval = 1;
      return true;
    }
    // Extrapolation is capped history_extrapolate_ticks past the newest record, so f grows past 1
    // only so far: records at 100 and 104 with t 200 give until 168 and f 17.
    int until = t < nb.tick + history_extrapolate_ticks ? t : nb.tick + history_extrapolate_ticks;
    double f = static_cast<double>(until - na.tick) / (nb.tick - na.tick);
    out->before = na.record;
    out->after = nb.record;
    out->interval = nb.tick - na.tick;
    state_interpolate(&na.record, &nb.record, f, &out->current);
    return true;
  }
  const HistoryEntry& ea = h.entries[a];
  const HistoryEntry& eb = h.entries[wrap(a + 1)];
  out->before = ea.record;
  out->after = eb.record;
  // interval is kept at least 1 for unpack_state.
  out->interval = eb.tick - ea.tick < 1 ? 1 : eb.tick - ea.tick;
  // ea.tick is strictly below t, so only the later record can match t exactly.
  if (eb.tick == t) {
    out->current = eb.record;
  } else if (exact_only) {
    out->current = ea.record;
  } else {
    // Here ea.tick < t < eb.tick, so f lies strictly between 0 and 1: records at 10 and 14 with t
    // 11 give 0.25.
    double f = static_cast<double>(t - ea.tick) / (eb.tick - ea.tick);
    state_interpolate(&ea.record, &eb.record, f, &out->current);
  }
  return true;
}

void apply_history(Rider* rider, int slot, int tick) {
  HistorySample s;
  // A failed sample leaves the rider as it was.
  if (!rider || !history_sample(slot, tick, history_exact_only, &s)) return;
  unpack_state(rider, &s.before, &s.after, &s.current, s.interval);
}

// Unlike history_sample, t is not clamped to 0 here.
bool history_span(int slot, int t, int* before, int* after) {
  *before = *after = -1;
  if (!valid_slot(slot)) return false;
  const SlotHistory& h = state_history.slots[slot];
  int a = newest_before(h, t);
  if (a >= 0) {
    *before = h.entries[a].tick;
    // The head has no later record, so after stays -1 once t is past the newest tick.
    if (a != h.head) *after = h.entries[wrap(a + 1)].tick;
  } else {
    int first = oldest_from(h, t);
    if (first >= 0) *after = h.entries[first].tick;
  }
  return *before >= 0 || *after >= 0;
}

bool history_is_stale(int slot, int t) {
  int before, after;
  if (!history_span(slot, t, &before, &after)) return true;
  // A record more than history_size ticks away on either side counts as stale: t 300 with before
  // 150 gives 150 > 128.
  if (before >= 0 && t - before > history_size) return true;
  if (after >= 0 && after - t > history_size) return true;
  return false;
}

int history_unwritten(int slot, HistoryEntry* out, int max) {
  if (!valid_slot(slot)) return 0;
  const SlotHistory& h = state_history.slots[slot];
  int n = h.count < max ? h.count : max;
  // The newest n records are copied oldest first, starting at head - n + 1: head 2 and n 4 read
  // 127, 0, 1, 2.
  for (int k = 0; k < n; ++k) out[k] = h.entries[wrap(h.head - n + 1 + k)];
  return n;
}
