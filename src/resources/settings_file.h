// Tables of setting records and the "key=value" line files they are kept in ("@config" and
// bike setup files): reading, atomic writing and value parsing.
#pragma once
#include <cstddef>

struct Stream;

// The texts of a choice; lists built at run time (texture lists, video modes) change in place.
struct ChoiceList {
  const char* const* texts;
  int count;
};

enum SettingKind : int {
  setting_integer,  // "%d"; clamped to minimum..maximum
  setting_number,   // "%f"; clamped to minimum..maximum
  setting_choice,   // written and read as the choice text
  setting_text,     // up to max_length characters
  setting_track,    // an interned track folder name
};

// One key of the settings or setup table. The value lives at `offset` in the record the
// table describes (Settings or BikeSetup): int for integers and choices, double for numbers,
// char[max_length + 1] for texts, const char* for the track.
struct SettingDef {
  const char* key;
  SettingKind kind;
  const char* label;        // menu label; null for values without a menu item
  size_t offset;
  double default_value;     // integers, numbers and choice indexes
  double step, minimum, maximum;
  const ChoiceList* choices;
  int max_length;           // texts
  bool refuse_long;         // texts: a longer value is ignored instead of cut
  const char* default_text; // texts and the track
};

// The value of a table entry inside its record.
inline void* setting_value(void* record, const SettingDef* def) {
  return static_cast<char*>(record) + def->offset;
}

// Reads "key=value" lines of up to 1023 characters; a longer line is skipped whole. The key is
// the text before the first "="; the value loses its trailing carriage returns and line feeds.
// Returns false when the file does not open.
using SettingsLineFn = void (*)(void* context, const char* key, const char* value);
bool settings_file_read_lines(const char* name, SettingsLineFn fn, void* context);
// Writes a data file through "<name>.tmp", flushed to disk and renamed over the old one; the
// folder is created when missing. False when anything failed; the old file is then untouched.
using SettingsWriteFn = bool (*)(const void* context, Stream* stream);
bool settings_file_write_atomic(const char* name, SettingsWriteFn fn, const void* context);

// "%f" and "%d" readings that refuse what does not start with a number, and non-finite or
// out-of-range values.
bool settings_parse_number(const char* text, double* out);
bool settings_parse_integer(const char* text, int* out);

// One table entry: applies a value read from a file (false when it was refused) or writes
// "key=value\n" for it.
bool setting_apply_value(void* record, const SettingDef* def, const char* value);
bool setting_write_line(const void* record, const SettingDef* def, Stream* stream);
