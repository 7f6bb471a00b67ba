// Series files and standings files, the round ranks, and the grid of the next event.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/memory.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "race/series.h"
#include "resources/stream.h"

namespace {

// Buffers of this size also hold the terminating zero, which is why read_word and read_name stop
// at 1023 characters.
constexpr int token_capacity = 1024;  // a name or word holds up to 1023 characters

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

void skip_blanks(Stream* in) {
  while (is_blank(stream_peekc(in))) stream_getc(in);
}

// One word of up to 1023 characters; a longer one would run into the next token, so it fails.
bool read_word(Stream* in, char out[token_capacity]) {
  skip_blanks(in);
  int n = 0;
  for (int c = stream_peekc(in); c >= 0 && !is_blank(c); c = stream_peekc(in)) {
    // A word of exactly 1023 characters still fits; a 1024th non-blank character fails the read
    // rather than being split off as a second token.
    if (n == token_capacity - 1) return false;
    out[n++] = static_cast<char>(stream_getc(in));
  }
  out[n] = 0;
  return n > 0;
}

// A double-quoted text without double quotes, or a single word.
bool read_name(Stream* in, char out[token_capacity]) {
  skip_blanks(in);
  // Only a name opened by a double quote may hold blanks; there is no escape, so a name can never
  // contain a double quote.
  if (stream_peekc(in) != '"') return read_word(in, out);
  stream_getc(in);
  int n = 0;
  for (;;) {
    int c = stream_getc(in);
    if (c < 0) return false;
    if (c == '"') break;
    if (n == token_capacity - 1) return false;
    out[n++] = static_cast<char>(c);
  }
  out[n] = 0;
  return n > 0;
}

// The whole token must be a decimal integer within lo..hi.
bool parse_int(const char* text, long long lo, long long hi, int* out) {
  if (!*text) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  // end == text rejects a token with no digits, *end rejects trailing text such as "12x", and
  // ERANGE rejects values beyond long long before the range check; a sign is accepted, so "-3" and
  // "+5" parse.
  if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

bool read_int(Stream* in, long long lo, long long hi, int* out) {
  char word[token_capacity];
  return read_word(in, word) && parse_int(word, lo, hi, out);
}

int skill_of(const char* word) {
  if (strcmp(word, "Novice") == 0) return 0;
  if (strcmp(word, "Amateur") == 0) return 1;
  return 2;
}

// Every entry starts as the last place, riders - 1, so a rider of an unraced event reads as last:
// with riders = 5 each entry is 4.
int* new_places(int riders) {
  int* p = static_cast<int*>(xmalloc(sizeof(int) * static_cast<size_t>(riders)));
  for (int i = 0; i < riders; ++i) p[i] = riders - 1;  // unplaced
  return p;
}

bool read_event(Stream* in, Series* s, const char* (*track_installed)(const char*), int debug_level) {
  char name[token_capacity], folder[token_capacity];
  // Field order of an event: name, track folder, minutes, laps, then 40 moto point values and 40
  // round point values.
  if (!read_name(in, name) || !read_name(in, folder)) return false;
  const char* track = track_installed ? track_installed(folder) : nullptr;
  if (!track) return false;
  SeriesEvent e{};
  if (!read_int(in, 0, series_max_minutes, &e.minutes) || !read_int(in, 0, series_max_laps, &e.laps))
    return false;
  for (int& v : e.moto_points)
    if (!read_int(in, -series_max_points, series_max_points, &v)) return false;
  for (int& v : e.round_points)
    if (!read_int(in, -series_max_points, series_max_points, &v)) return false;
  if (debug_level >= 1) velk_log("  event %s (%s)\n", folder, name);
  // Nothing is allocated until every field has scanned, so a failed event leaks nothing and leaves
  // s->events as it was.
  e.name = xstrdup(name);
  e.track = track;
  e.places = new_places(s->rider_count + 1);
  e.round_ranks = new_places(s->rider_count + 1);
  array_push(&s->events, e);
  return true;
}

// Why the riders of a round rank as they do: total, then this event's place, then index.
struct RankKey {
  long long total;
  int place;
  int index;
};

}  // namespace

int series_points(const int* table, int index) {
  return index >= 0 && index < series_points_count ? table[index] : 0;
}

// A round ends where the round table's first value is nonzero, so a table that gives first place 0
// points never ends a round.
bool series_event_ends_round(const SeriesEvent* e) { return e->round_points[0] != 0; }

bool series_read_stream(Stream* in, const char* name, Series* out,
                        const char* (*track_installed)(const char*), int debug_level) {
  *out = Series{};
  if (!in) return false;
  char long_name[token_capacity], skill[token_capacity];
  int n = 0, events = 0;
  // Header order: long name, listed rider count 0..159, skill word.
  bool ok = read_name(in, long_name) && read_int(in, 0, series_max_listed, &n) && read_word(in, skill);
  if (ok) {
    out->file = xstrdup(name ? name : "");
    out->long_name = xstrdup(long_name);
    std::string standings = std::string("@") + out->file + "_standings";
    out->standings_name = xstrdup(standings.c_str());
    out->skill = skill_of(skill);
    out->rider_count = n;
    out->rider_numbers = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
    if (debug_level >= 1) velk_log("series %s (%s)\n", out->file, out->long_name);
    // Roster numbers must lie in 1..999; duplicates are not checked.
    for (int i = 0; i < n && ok; ++i) ok = read_int(in, 1, series_max_number, &out->rider_numbers[i]);
  }
  // The events grow as they scan: a huge announced count costs nothing until it is there.
  if (ok) ok = read_int(in, 1, series_max_events, &events);
  for (int k = 0; ok && k < events; ++k) ok = read_event(in, out, track_installed, debug_level);
  // series_free also resets *out, so a failed read leaves an empty Series whether the header or an
  // event failed.
  if (!ok) series_free(out);
  return ok;
}

bool series_read(const char* name, Series* out, const char* (*track_installed)(const char*), int debug_level) {
  // A plain data name gets the "@" prefix, so "sprint.series" opens "@sprint.series"; names
  // starting with "@" or "/" open as given.
  std::string data_name = name && name[0] != '@' && name[0] != '/' ? std::string("@") + name : (name ? name : "");
  Stream* in = stream_open(data_name.c_str(), "rb");
  if (!in) {
    *out = Series{};
    return false;
  }
  // The stored file drops a leading "@", so "@sprint.series" and "sprint.series" both give file
  // "sprint.series" and standings "@sprint.series_standings"; a "/" path is kept whole.
  const char* file = name && name[0] == '@' ? name + 1 : name;
  bool ok = series_read_stream(in, file, out, track_installed, debug_level);
  stream_close(in);
  return ok;
}

void series_free(Series* s) {
  for (int k = 0; k < s->events.count; ++k) {
    SeriesEvent& e = s->events.items[k];
    free(e.name);
    free(e.places);
    free(e.round_ranks);
  }
  array_free(&s->events);
  free(s->file);
  free(s->long_name);
  free(s->standings_name);
  free(s->rider_numbers);
  *s = Series{};
}

void series_read_standings_stream(Series* s, Stream* in) {
  s->events_done = 0;
  if (!in) return;
  const int riders = s->rider_count + 1;
  // A line holds at most 160 numbers; anything longer is no standings line.
  char line[4096];
  // A line is parsed into this scratch array first, so a bad line never changes an event's places.
  int* places = static_cast<int*>(xmalloc(sizeof(int) * static_cast<size_t>(riders)));
  while (s->events_done < s->events.count && stream_gets(in, line, sizeof line)) {
    size_t length = strlen(line);
    // A full buffer without a line end is treated as no standings line and ends the reading.
    if (length == sizeof line - 1 && line[length - 1] != '\n') break;
    int count = 0;
    bool ok = true;
    for (char* p = line; ok;) {
      while (*p && is_blank(static_cast<unsigned char>(*p))) ++p;
      if (!*p) break;
      char* start = p;
      while (*p && !is_blank(static_cast<unsigned char>(*p))) ++p;
      char held = *p;
      *p = 0;
      int v = 0;
      // A number beyond the riders' count or outside 1..riders fails the line; duplicate places
      // are not checked.
      ok = count < riders && parse_int(start, 1, riders, &v);
      if (ok) places[count++] = v - 1;
      *p = held;
    }
    // With riders = 3, "2 1 3" stores places {1, 0, 2}, while "2 1" stops the reading and later
    // lines are not taken; round_ranks are left as they were.
    if (!ok || count != riders) break;
    memcpy(s->events.items[s->events_done].places, places, sizeof(int) * static_cast<size_t>(riders));
    s->events_done++;
  }
  free(places);
}

void series_read_standings(Series* s) {
  Stream* in = s->standings_name ? stream_open(s->standings_name, "rb") : nullptr;
  series_read_standings_stream(s, in);
  if (in) stream_close(in);
}

bool series_write_standings(const Series* s, const char* name) {
  std::string text;
  char number[16];
  for (int k = 0; k < s->events_done && k < s->events.count; ++k) {
    const SeriesEvent& e = s->events.items[k];
    for (int i = 0; i <= s->rider_count; ++i) {
      // Places are written 1-based, each followed by a space; the one before the line end is a
      // blank the reader skips.
      snprintf(number, sizeof number, "%d ", e.places[i] + 1);
      text += number;
    }
    text += '\n';
  }
  return race_replace_file(name ? name : s->standings_name, text.data(), text.size());
}

void series_compute_round_ranks(Series* s) {
  const int riders = s->rider_count + 1;
  long long totals[160] = {};
  RankKey keys[160];
  for (int k = 0; k < s->events_done && k < s->events.count; ++k) {
    const SeriesEvent& e = s->events.items[k];
    for (int i = 0; i < riders; ++i) totals[i] += series_points(e.moto_points, e.places[i]);
    if (!series_event_ends_round(&e)) continue;
    for (int i = 0; i < riders; ++i) keys[i] = RankKey{totals[i], e.places[i], i};
    // Higher total first, then the better place in the round-ending event, then the lower index:
    // with moto points 25 and 22, A placed 1st then 2nd and B 2nd then 1st both hold 47, and B
    // ranks first for winning the last moto.
    std::sort(keys, keys + riders, [](const RankKey& a, const RankKey& b) {
      if (a.total != b.total) return a.total > b.total;
      if (a.place != b.place) return a.place < b.place;
      return a.index < b.index;
    });
    for (int r = 0; r < riders; ++r) e.round_ranks[keys[r].index] = r;
    // Cleared so the next round counts only its own motos.
    std::fill(totals, totals + riders, 0);
  }
}

void series_add_result(Series* s, const int* places) {
  if (s->events_done >= s->events.count) return;
  SeriesEvent& e = s->events.items[s->events_done];
  for (int i = 0; i <= s->rider_count; ++i) e.places[i] = std::clamp(places[i], 0, s->rider_count);
  s->events_done++;
  series_compute_round_ranks(s);
}

int series_grid_slot(int listed, int k) {
  // Fields of up to 14 listed riders use every second slot from 6: k = 0 takes slot 6, k = 14, the
  // fifteenth rider, slot 34.
  if (listed <= 14) return 6 + 2 * k;
  // From the middle of the gate outwards, then row after row behind it.
  static const int centre_out[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
  // Beyond the first 20 places the slot is k itself, so slots 20 onwards follow the gate row
  // without overlapping it.
  return k < 20 ? centre_out[k] : k;
}

void series_lineup(const Series* s, int player_code, int lineup[160], int slot_index[160]) {
  for (int i = 0; i < 160; ++i) {
    lineup[i] = lineup_empty;
    slot_index[i] = -1;
  }
  const int n = s->rider_count;
  auto code_of = [&](int i) { return i == n ? player_code : lineup_robot_number + s->rider_numbers[i]; };
  int k = s->events_done;
  // Before the first event, or with events_done out of range, riders take slots 0..n in index
  // order.
  if (k <= 0 || k > s->events.count) {
    for (int i = 0; i <= n; ++i) {
      lineup[i] = code_of(i);
      slot_index[i] = i;
    }
    return;
  }
  // The previous winner takes the last slot handed out; the player goes last among equals.
  const int* previous = s->events.items[k - 1].places;
  int next = 0;
  for (int q = n; q >= 0; --q)
    for (int i = 0; i <= n; ++i) {
      // Places above n count as n; riders are handed out from the worst place q = n down to the
      // winner, and within one place in index order.
      if (std::min(previous[i], n) != q) continue;
      // With n = 14 the worst rider gets slot 6 and the winner slot 34; with n = 19 the worst gets
      // slot 10 and the winner slot 0.
      int slot = series_grid_slot(n, next++);
      lineup[slot] = code_of(i);
      slot_index[slot] = i;
    }
}
