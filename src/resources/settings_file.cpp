// Setting records and their "key=value" line files.
#include "resources/settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "resources/data.h"
#include "resources/stream.h"

// strtod skips leading space and ignores what follows the number: "2.5abc" gives 2.5, while "abc"
// and "inf" are refused.
bool settings_parse_number(const char* text, double* out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// "12x" gives 12; the bounds test matters where long is wider than int.
bool settings_parse_integer(const char* text, int* out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

// Refused values return false and leave the field as it was.
bool setting_apply_value(void* record, const SettingDef* def, const char* value) {
  void* field = setting_value(record, def);
  switch (def->kind) {
    case setting_integer: {
      int v;
      if (!settings_parse_integer(value, &v)) return false;
      double lo = def->minimum, hi = def->maximum;
      // Clamps only when minimum < maximum, so equal bounds leave integers free; with bounds
      // 0..10, "15" stores 10.
      if (lo < hi) v = v < lo ? static_cast<int>(lo) : v > hi ? static_cast<int>(hi) : v;
      *static_cast<int*>(field) = v;
      return true;
    }
    case setting_number: {
      double v;
      if (!settings_parse_number(value, &v)) return false;
      *static_cast<double*>(field) = v < def->minimum ? def->minimum : v > def->maximum ? def->maximum : v;
      return true;
    }
    case setting_choice:
      // The text must match a choice exactly, case included; the field stores its index.
      for (int i = 0; i < def->choices->count; i++)
        if (std::strcmp(def->choices->texts[i], value) == 0) {
          *static_cast<int*>(field) = i;
          return true;
        }
      return false;
    case setting_text: {
      size_t n = std::strlen(value);
      // The field holds max_length + 1 chars: with max_length 8 and refuse_long false,
      // "abcdefghij" stores "abcdefgh".
      if (def->refuse_long && n > static_cast<size_t>(def->max_length)) return false;
      if (n > static_cast<size_t>(def->max_length)) n = static_cast<size_t>(def->max_length);
      char* text = static_cast<char*>(field);
      std::memcpy(text, value, n);
      text[n] = 0;
      return true;
    }
    case setting_track:
      *static_cast<const char**>(field) = intern_string(value);
      return true;
  }
  return false;
}

// Each case counts as written only when stream_printf reports a positive count.
bool setting_write_line(const void* record, const SettingDef* def, Stream* s) {
  const void* field = static_cast<const char*>(record) + def->offset;
  switch (def->kind) {
    case setting_integer:
      return stream_printf(s, "%s=%d\n", def->key, *static_cast<const int*>(field)) > 0;
    case setting_number:
      // "%f" keeps six decimals, so 0.0000004 is written, and read back, as 0.000000.
      return stream_printf(s, "%s=%f\n", def->key, *static_cast<const double*>(field)) > 0;
    case setting_choice: {
      int i = *static_cast<const int*>(field);
      const ChoiceList* c = def->choices;
      if (c->count <= 0) return true;  // nothing to choose from: nothing worth keeping
      // An index outside the list is written as the first choice.
      if (i < 0 || i >= c->count) i = 0;
      return stream_printf(s, "%s=%s\n", def->key, c->texts[i]) > 0;
    }
    case setting_text:
      return stream_printf(s, "%s=%s\n", def->key, static_cast<const char*>(field)) > 0;
    case setting_track: {
      const char* t = *static_cast<const char* const*>(field);
      return stream_printf(s, "%s=%s\n", def->key, t ? t : "") > 0;
    }
  }
  return false;
}

// Splits each line at its first "=": the value may hold more, and the key keeps any spaces. Empty
// lines and lines without "=" are skipped. End of text takes the same path as a line feed, so a
// last line without one is still passed on.
bool settings_file_read_lines(const char* name, SettingsLineFn fn, void* context) {
  Stream* s = stream_open(name, "rb");
  if (!s) return false;
  char line[1024];
  int length = 0;
  bool too_long = false;
  for (;;) {
    int c = stream_getc(s);
    if (c != '\n' && c >= 0) {
      if (length < 1023) line[length++] = static_cast<char>(c);
      else too_long = true;
      continue;
    }
    // A line too long for the buffer is dropped whole: its tail is not a line of its own.
    if (!too_long && length > 0) {
      line[length] = 0;
      while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = 0;
      if (char* eq = std::strchr(line, '=')) {
        *eq = 0;
        fn(context, line, eq + 1);
      }
    }
    length = 0;
    too_long = false;
    if (c < 0) break;
  }
  stream_close(s);
  return true;
}

bool settings_file_write_atomic(const char* name, SettingsWriteFn fn, const void* context) {
  char path[4096];
  // "@" names are resolved to a writable data path; any other name must fit in 4095 characters.
  if (name[0] == '@') {
    if (!data_resolve_write_path(name, path, sizeof path)) return false;
  } else {
    if (std::strlen(name) >= sizeof path) return false;
    std::snprintf(path, sizeof path, "%s", name);
  }
  std::string temp = std::string(path) + ".tmp";
  make_folders_for(path);
  Stream* s = stream_open(temp.c_str(), "wb");
  if (!s) return false;
  // The data counts as written only if both fn and the flush succeed.
  bool ok = fn(context, s) && stream_flush(s);
  stream_close(s);
  if (ok) {
    // The rename must not land before the data does, or a crash could leave an empty file.
    int fd = ::open(temp.c_str(), O_RDONLY);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (ok) ok = std::rename(temp.c_str(), path) == 0;
  // On any failure the temporary file is removed, so the file at path is left as it was.
  if (!ok) std::remove(temp.c_str());
  return ok;
}
