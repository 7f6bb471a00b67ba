// Scripted input: reading the script's lines (the playing is the SDL input's, input_sdl.cpp).
#include "platform/input_script.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "platform/input.h"

VelkInputScript game_input_script;

namespace {

// A whole number of at least 0 at p, at most INT64_MAX.
bool read_count(const char** p, int64_t* out) {
  // A digit must come first, so "-5", "+5" and " 5" are rejected. Values past the long long range
  // fail through ERANGE.
  if (!isdigit(static_cast<unsigned char>(**p))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(*p, &end, 10);
  if (errno == ERANGE || v < 0) return false;
  *out = v;
  *p = end;
  return true;
}

bool read_int(const char** p, int* out) {
  errno = 0;
  char* end = nullptr;
  long v = strtol(*p, &end, 10);
  // strtol accepts leading blanks and a sign, so "-3" is a valid coordinate.
  if (end == *p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  *p = end;
  return true;
}

void skip_blanks(const char** p) {
  while (**p == ' ' || **p == '\t') (*p)++;
}

// The character a key types by itself, as a keyboard sends it with the key: its one-character
// name in lower case, or a blank for the space bar.
void key_character(int code, char* out, size_t size) {
  out[0] = 0;
  const int k = code - velk_code_key;
  if (k < 0 || k >= velk_key_count) return;
  // 57 is the space bar, so the key types a blank.
  if (k == 57) {
    snprintf(out, size, " ");
    return;
  }
  const char* name = velk_builtin_key_name(k);
  // Only one-character printable names type a character. For example, "Q" gives "q" and ";" gives
  // ";", while "Esc" and "Keypad 7" give "".
  if (name && name[0] && !name[1] && name[0] > ' ' && name[0] < 127)
    snprintf(out, size, "%c", static_cast<char>(tolower(static_cast<unsigned char>(name[0]))));
}

// A line reads: tick, at least one blank, verb, then the verb's arguments. The result is false for
// any other shape.
bool parse_line(const char* line, VelkScriptLine* out) {
  const char* p = line;
  *out = VelkScriptLine{};
  skip_blanks(&p);
  if (!read_count(&p, &out->tick)) return false;
  if (*p != ' ' && *p != '\t') return false;
  skip_blanks(&p);
  const char* word = p;
  while (*p && *p != ' ' && *p != '\t') p++;
  const std::string verb(word, static_cast<size_t>(p - word));
  if (verb == "key") {
    skip_blanks(&p);
    // The key name is the rest of the line minus trailing blanks, so "120 key Left Shift" yields
    // "Left Shift".
    std::string name(p);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name.empty()) return false;
    // Keys and the mouse buttons; names a device must offer are not known before the window.
    const int code = velk_bind_key(nullptr, name.c_str());
    const bool key = code >= velk_code_key && code < velk_code_key + velk_key_count;
    const bool mouse = code >= velk_code_mouse_left && code <= velk_code_mouse_right;
    if (!key && !mouse) return false;
    out->kind = velk_script_key;
    out->code = code;
    key_character(code, out->text, sizeof out->text);
    return true;
  }
  // Exactly one separator is consumed and the rest is kept verbatim. So "10 text  hi" stores "
  // hi", with trailing blanks kept too.
  if (verb == "text") {
    if (*p != ' ' && *p != '\t') return false;
    p++;
    const size_t n = strlen(p);
    // The text must be non-empty and fit in out->text with its terminator.
    if (n == 0 || n >= sizeof out->text) return false;
    out->kind = velk_script_text;
    memcpy(out->text, p, n + 1);
    return true;
  }
  if (verb == "move") {
    skip_blanks(&p);
    if (!read_int(&p, &out->x)) return false;
    skip_blanks(&p);
    if (!read_int(&p, &out->y)) return false;
    skip_blanks(&p);
    out->kind = velk_script_move;
    // Anything left after y makes the line invalid.
    return *p == 0;
  }
  if (verb == "click") {
    skip_blanks(&p);
    out->kind = velk_script_click;
    return *p == 0;
  }
  return false;
}

}  // namespace

// out is cleared first, so a failed parse leaves an empty script. A single bad line rejects the
// whole text.
bool velk_input_script_parse(const char* text, VelkInputScript* out) {
  *out = VelkInputScript{};
  VelkInputScript s{};
  int capacity = 0;
  const char* p = text;
  while (*p) {
    const char* end = strchr(p, '\n');
    const size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    std::string line(p, n);
    while (!line.empty() && line.back() == '\r') line.pop_back();
    p += n + (end ? 1 : 0);
    size_t first = line.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is '#' are skipped.
    if (first == std::string::npos || line[first] == '#') continue;
    VelkScriptLine parsed;
    if (line.find('\0') != std::string::npos || !parse_line(line.c_str(), &parsed)) {
      free(s.lines);
      return false;
    }
    if (s.count == capacity) {
      // Line storage grows as 16, 32, 64 and so on.
      capacity = capacity ? capacity * 2 : 16;
      s.lines = static_cast<VelkScriptLine*>(xrealloc(s.lines, sizeof(VelkScriptLine) * static_cast<size_t>(capacity)));
    }
    s.lines[s.count++] = parsed;
  }
  *out = s;
  return true;
}

bool velk_input_script_load(const char* path, VelkInputScript* out) {
  *out = VelkInputScript{};
  if (!path) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  std::string text;
  char buf[4096];
  size_t got;
  // The file is read in 4096-byte chunks. Reading stops once the text passes 64 MiB, and the size
  // check below then fails the load.
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
    text.append(buf, got);
    // A script is a few lines; anything this large is not one.
    if (text.size() > (64u << 20)) break;
  }
  // NUL bytes are rejected because the parser works on a C string and would stop at the first one.
  const bool ok = !ferror(f) && text.size() <= (64u << 20) && text.find('\0') == std::string::npos;
  fclose(f);
  return ok && velk_input_script_parse(text.c_str(), out);
}

void velk_input_script_free(VelkInputScript* script) {
  free(script->lines);
  *script = VelkInputScript{};
}

// Lines come out in file order, one per call, once their tick is at most ticks. Callers call
// repeatedly to get every line due at the same tick. A line waits behind the lines before it.
const VelkScriptLine* velk_input_script_due(VelkInputScript* script, int64_t ticks) {
  if (!script || script->next >= script->count) return nullptr;
  const VelkScriptLine* line = &script->lines[script->next];
  if (line->tick > ticks) return nullptr;
  script->next++;
  return line;
}
