// Reading and writing track info files.
#include "net/trackinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Returns -1 for any character that is not a hex digit, which makes the hash loop reject the file.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts only a whole decimal in [lo, hi]: empty text, trailing characters and values out of
// long's range all fail; strtol lets leading blanks and a sign through, so " 7" reads as 7.
bool read_int(const char* v, int lo, int hi, int* out) {
  char* end = nullptr;
  errno = 0;
  long x = strtol(v, &end, 10);
  if (end == v || *end != 0 || errno == ERANGE || x < lo || x > hi) return false;
  *out = static_cast<int>(x);
  return true;
}

// Rejects the empty name, "." and "..", control characters, DEL and the separators '/', '\\' and
// '|', so a dir value names a single folder.
bool plain_name(const char* s) {
  if (!*s || strcmp(s, ".") == 0 || strcmp(s, "..") == 0) return false;
  for (const char* p = s; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127 || c == '/' || c == '\\' || c == '|') return false;
  }
  return true;
}

// Drops control characters and DEL rather than failing, and cuts the copy to size - 1 characters;
// size must be at least 1.
void copy_text(char* out, int size, const char* v) {
  int n = 0;
  for (const char* p = v; *p && n < size - 1; ++p)
    if (static_cast<unsigned char>(*p) >= 32 && *p != 127) out[n++] = *p;
  out[n] = 0;
}

}  // namespace

int trackinfo_format(const TrackInfo* t, char* out, int size) {
  char hex[41];
  // Each digest byte becomes two lowercase digits at offset 2*i, 40 in all plus the terminator.
  for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", t->hash[i]);
  int n = snprintf(out, static_cast<size_t>(size), "dir=%s\nlongname=%s\nfirstlap=%d\nnormallap=%d\ngatecount=%d\nhash=%s\n",
                   t->dir, t->longname, t->first_lap_count, t->normal_lap_count, t->gate_count, hex);
  if (n < 0) return 0;
  // snprintf returns the length it wanted, so a cut text reports size - 1, the length actually in
  // out.
  return n < size ? n : size - 1;
}

bool trackinfo_parse(const char* text, int length, TrackInfo* out) {
  *out = TrackInfo{};
  bool have_hash = false, have_first = false, have_normal = false;
  int pos = 0;
  // Lines split at '\n' with one trailing '\r' dropped; lines of 512 bytes or more and lines
  // without '=' are skipped whole, and a repeated key overwrites the earlier value.
  while (pos < length) {
    int end = pos;
    while (end < length && text[end] != '\n') ++end;
    char line[512];
    int n = end - pos;
    if (n > 0 && text[end - 1] == '\r') --n;
    if (n < static_cast<int>(sizeof line)) {
      memcpy(line, text + pos, static_cast<size_t>(n));
      line[n] = 0;
      // A NUL inside the line would make strlen stop early and hide the rest, so the whole file is
      // refused.
      if (strlen(line) != static_cast<size_t>(n)) return false;  // a NUL inside
      char* eq = strchr(line, '=');
      if (eq) {
        *eq = 0;
        const char* key = line;
        const char* v = eq + 1;
        if (strcmp(key, "dir") == 0) {
          // The length is checked first because copy_text would otherwise cut an overlong dir
          // silently instead of failing.
          if (strlen(v) >= sizeof out->dir || !plain_name(v)) return false;
          copy_text(out->dir, sizeof out->dir, v);
        } else if (strcmp(key, "longname") == 0) {
          copy_text(out->longname, sizeof out->longname, v);
        } else if (strcmp(key, "firstlap") == 0) {
          if (!read_int(v, 1, 100000, &out->first_lap_count)) return false;
          have_first = true;
        } else if (strcmp(key, "normallap") == 0) {
          if (!read_int(v, 1, 100000, &out->normal_lap_count)) return false;
          have_normal = true;
        } else if (strcmp(key, "gatecount") == 0) {
          if (!read_int(v, 0, 160, &out->gate_count)) return false;
        } else if (strcmp(key, "hash") == 0) {
          if (strlen(v) != 40) return false;
          for (int i = 0; i < 20; ++i) {
            int hi = hex_digit(v[2 * i]), lo = hex_digit(v[2 * i + 1]);
            if (hi < 0 || lo < 0) return false;
            out->hash[i] = static_cast<uint8_t>(hi * 16 + lo);
          }
          have_hash = true;
        }
      }
    }
    // Steps past the newline; after a last line with no newline this passes length and ends the
    // loop.
    pos = end + 1;
  }
  if (!out->dir[0] || !have_hash || !have_first || !have_normal) return false;
  if (!out->longname[0]) copy_text(out->longname, sizeof out->longname, out->dir);
  return true;
}

int trackinfo_lap_end(const TrackInfo* t, int n) {
  // Example: first 5 and normal 4 give 4 for lap 1 and 5 + 4 - 1 = 8 for lap 2; the sum is done in
  // 64 bits and capped at INT_MAX.
  long long e = static_cast<long long>(t->first_lap_count) + static_cast<long long>(n - 1) * t->normal_lap_count - 1;
  return e > 0x7fffffffLL ? 0x7fffffff : static_cast<int>(e);
}

bool trackinfo_ends_lap(const TrackInfo* t, int index) {
  // The inverse of trackinfo_lap_end: with first 5 and normal 4, index 4 gives k 0 and index 8
  // gives k 4, both lap ends, while index 6 gives k 2 and is not; a normal count of 0 returns
  // false before the modulo.
  int k = index + 1 - t->first_lap_count;
  return k >= 0 && t->normal_lap_count > 0 && k % t->normal_lap_count == 0;
}
