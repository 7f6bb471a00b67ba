// Reading engine sound data. Profiles are text lines tried against a few forms; tables are
// whitespace-separated items; samples are raw 16-bit mono. Every number is checked before use.
#include "sound/sound_files.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/array.h"
#include "base/console.h"
#include "base/memory.h"
#include "resources/stream.h"

namespace {

// Holds its own copies of the name and samples, freed by sound_caches_clear.
struct CachedSample {
  char* name;
  float* samples;
  int length;
};

// Table cells point into sample_cache, so both live until sound_caches_clear.
Array<CachedSample> sample_cache;
Array<SoundTable*> table_list;

// Built-in cycles: 1024 samples each, the quiet one a quarter of the full one.
constexpr int builtin_length = 1024;

// The cells point into full and quiet in the same allocation, so a BuiltinTable must not move.
struct BuiltinTable {
  float full[builtin_length];
  float quiet[builtin_length];
  SoundTableEntry cells[2];
  SoundTable table;
};

// One row and two columns: quiet at load 0 and full at load 1. With one row, pick ignores rpm.
void build_builtin(BuiltinTable* b, bool four_stroke, const char* name) {
  constexpr double pi = 3.14159265358979323846;
  for (int i = 0; i < builtin_length; ++i) {
    const double t = i / 1023.0;
    double v = 0;
    if (four_stroke) {
      v = (std::fabs(std::sin(3 * pi * t + 0.5246)) - 0.5) * 0.5;
      if (t < 0.25) v += std::sin(16 * pi * t) * (1 - 4 * t);
    } else if (t < 0.25) {
      v = std::sin(8 * pi * t) * (1 - 4 * t);
    }
    b->full[i] = static_cast<float>(v);
    b->quiet[i] = b->full[i] * 0.25f;
  }
  b->cells[0] = SoundTableEntry{b->quiet, builtin_length, 1, nullptr, 0, 0, 0};
  b->cells[1] = SoundTableEntry{b->full, builtin_length, 1, nullptr, 0, 0, 1};
  b->table = SoundTable{name, 1, 2, b->cells};
}

// "%f" as the C scanner reads it: white space, then the longest number strtof takes.
bool read_float(const char** text, float* out) {
  const char* s = *text;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  char* end = nullptr;
  float v = strtof(s, &end);
  if (end == s) return false;
  *out = v;
  *text = end;
  return true;
}

bool read_int(const char** text, int* out) {
  const char* s = *text;
  while (isspace(static_cast<unsigned char>(*s))) ++s;
  char* end = nullptr;
  long v = strtol(s, &end, 10);
  if (end == s) return false;
  *out = static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
  *text = end;
  return true;
}

// The line begins with word (after optional white space), followed by white space or its end.
const char* after_word(const char* line, const char* word) {
  while (isspace(static_cast<unsigned char>(*line))) ++line;
  const size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return nullptr;
  const char c = line[n];
  if (c != 0 && !isspace(static_cast<unsigned char>(c))) return nullptr;
  return line + n;
}

// "name %f": the word at the very start of the line, then one finite number.
bool keyword_number(const char* line, const char* word, float* out) {
  const size_t n = strlen(word);
  if (strncmp(line, word, n) != 0) return false;
  const char* s = line + n;
  float v;
  if (!read_float(&s, &v)) return false;
  *out = v;
  return true;
}

// Numbers one after another until one fails, at most profile_list_max; false when one of them
// is not finite (the line is then ignored).
bool number_list(const char* s, float* values, int* count) {
  float read[profile_list_max];
  int n = 0;
  float v;
  while (n < profile_list_max && read_float(&s, &v)) {
    if (!std::isfinite(v)) return false;
    read[n++] = v;
  }
  for (int i = 0; i < n; ++i) values[i] = read[i];
  *count = n;
  return true;
}

void apply_line(SoundProfile* p, char* line) {
  if (char* hash = strchr(line, '#')) *hash = 0;
  // "pipe a [b [gain [first last]]]": missing values keep the built-in four-stroke defaults, and
  // tap indices are read only after all three numbers. A "pipe" with no number falls through to
  // the other keywords.
  if (strncmp(line, "pipe", 4) == 0) {
    float v[3] = {5.0f, 0.91820717f, -0.85f};
    int taps[2] = {0, 15};
    const char* s = line + 4;
    int got = 0;
    while (got < 3 && read_float(&s, &v[got])) ++got;
    if (got == 3)
      while (got < 5 && read_int(&s, &taps[got - 3])) ++got;
    if (got >= 1) {
      if (std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]))
        pipe_setup(p, v[0], v[1], v[2], taps[0], taps[1]);
      return;
    }
  }
  float value;
  if (keyword_number(line, "minrpm", &value)) {
    if (std::isfinite(value)) p->min_rpm = value;
    return;
  }
  if (keyword_number(line, "lowtorque", &value)) {
    if (std::isfinite(value)) p->low_torque = value;
    return;
  }
  if (keyword_number(line, "hightorque", &value)) {
    if (std::isfinite(value)) p->high_torque = value;
    return;
  }
  if (const char* s = after_word(line, "bias")) {
    number_list(s, p->bias, &p->bias_count);
    return;
  }
  if (const char* s = after_word(line, "scale")) {
    number_list(s, p->scale, &p->scale_count);
    return;
  }
  if (const char* s = after_word(line, "soundtable")) {
    while (isspace(static_cast<unsigned char>(*s))) ++s;
    size_t n = strlen(s);
    while (n > 0 && isspace(static_cast<unsigned char>(s[n - 1]))) --n;
    char* name = static_cast<char*>(xmalloc(n + 1));
    memcpy(name, s, n);
    name[n] = 0;
    if (const SoundTable* t = sound_table_get(name)) p->table = t;
    free(name);
  }
}

// A cache hit returns at once. Otherwise the whole file is read as little-endian 16-bit values
// scaled by 1/32768 into −1..1; an odd last byte is dropped. An empty, oversized or erroring file
// gives null.
const CachedSample* sample_get(const char* name) {
  for (int i = 0; i < sample_cache.count; ++i)
    if (strcmp(sample_cache.items[i].name, name) == 0) return &sample_cache.items[i];
  Stream* s = stream_open(name, "rb");
  if (!s) return nullptr;
  // One sample more than allowed tells an oversized file.
  const size_t limit = (static_cast<size_t>(sound_sample_max) + 1) * 2;
  size_t capacity = 65536, size = 0;
  uint8_t* bytes = static_cast<uint8_t*>(xmalloc(capacity));
  for (;;) {
    if (size == capacity) {
      capacity *= 2;
      bytes = static_cast<uint8_t*>(xrealloc(bytes, capacity));
    }
    size_t want = capacity - size;
    // Never reads past limit, so a huge file costs at most one sample more than allowed.
    if (want > limit - size) want = limit - size;
    size_t got = stream_read(s, bytes + size, want);
    size += got;
    if (got == 0 || size >= limit) break;
  }
  const bool damaged = stream_error(s);
  stream_close(s);
  const size_t count = size / 2;
  if (damaged || count < 1 || count > static_cast<size_t>(sound_sample_max)) {
    free(bytes);
    return nullptr;
  }
  float* samples = static_cast<float*>(xmalloc(sizeof(float) * count));
  for (size_t i = 0; i < count; ++i) {
    const int16_t v = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    samples[i] = static_cast<float>(v) / 32768.0f;
  }
  free(bytes);
  return array_push(&sample_cache, CachedSample{xstrdup(name), samples, static_cast<int>(count)});
}

// Takes a partly built table: the zeroed allocation leaves unread cells' remap, cells and name
// null, and freeing null does nothing.
void free_table(SoundTable* t) {
  if (!t) return;
  if (t->cells)
    for (int i = 0; i < t->rows * t->columns; ++i) free(t->cells[i].remap);
  free(t->cells);
  free(const_cast<char*>(t->name));
  free(t);
}

// Reads keys into out: finite and never descending.
bool read_keys(Stream* s, int count, float* out) {
  for (int i = 0; i < count; ++i) {
    if (stream_scanf(s, "%f", &out[i]) != 1 || !std::isfinite(out[i])) return false;
    if (i > 0 && out[i] < out[i - 1]) return false;
  }
  return true;
}

// A cell is remap integers ended by −1, then a period and a sample file name. "5 −2 −1 4 a.raw"
// gives period 4 and remap {1, 2}, since −2 wraps to 2.
bool read_cell(Stream* s, SoundTableEntry* cell, int row, int column) {
  // Kept as read until the period, which comes after the list, reduces them.
  Array<long long> remap{};
  for (;;) {
    long long v;
    if (stream_scanf(s, "%lld", &v) != 1 || (v != -1 && remap.count >= sound_remap_max)) {
      console_printf("(%d, %d) Bad remap entry", row, column);
      array_free(&remap);
      return false;
    }
    if (v == -1) break;
    array_push(&remap, v);
  }
  double period = 0;
  char name[1024] = "";
  const CachedSample* sample = nullptr;
  if (stream_scanf(s, "%lf %1023s", &period, name) == 2) sample = sample_get(name);
  // The period is floored, so 4.7 becomes 4, and it must lie in 1..length.
  const double whole = std::floor(period);
  if (!sample || !(whole >= 1) || whole > sample->length) {
    console_printf("(%d, %d) Error reading '%.512s'", row, column, name);
    array_free(&remap);
    return false;
  }
  const int p = static_cast<int>(whole);
  cell->samples = sample->samples;
  cell->length = sample->length;
  cell->period = p;
  cell->remap = nullptr;
  cell->remap_count = remap.count;
  if (remap.count) {
    cell->remap = static_cast<int*>(xmalloc(sizeof(int) * static_cast<size_t>(remap.count)));
    for (int i = 0; i < remap.count; ++i) {
      const long long m = remap.items[i] % p;
      cell->remap[i] = static_cast<int>(m < 0 ? m + p : m);
    }
  }
  array_free(&remap);
  return true;
}

// Format: "SOUNDTABLE rows columns", then row keys, then column keys, then rows × columns cells
// row by row. Each cell gets a copy of its keys.
SoundTable* load_table(const char* name) {
  Stream* s = stream_open(name, "rb");
  if (!s) return nullptr;
  long long rows = 0, columns = 0;
  if (stream_scanf(s, "SOUNDTABLE %lld %lld", &rows, &columns) != 2 || rows < 1 || columns < 1 ||
      rows > sound_table_dimension_max || columns > sound_table_dimension_max) {
    stream_close(s);
    return nullptr;
  }
  SoundTable* t = static_cast<SoundTable*>(xcalloc(1, sizeof(SoundTable)));
  t->rows = static_cast<int>(rows);
  t->columns = static_cast<int>(columns);
  float* row_keys = static_cast<float*>(xmalloc(sizeof(float) * static_cast<size_t>(rows)));
  float* column_keys = static_cast<float*>(xmalloc(sizeof(float) * static_cast<size_t>(columns)));
  bool ok = read_keys(s, t->rows, row_keys) && read_keys(s, t->columns, column_keys);
  if (ok) {
    t->cells = static_cast<SoundTableEntry*>(xcalloc(static_cast<size_t>(rows * columns), sizeof(SoundTableEntry)));
    for (int r = 0; ok && r < t->rows; ++r) {
      for (int c = 0; ok && c < t->columns; ++c) {
        SoundTableEntry* cell = &t->cells[r * t->columns + c];
        ok = read_cell(s, cell, r, c);
        cell->row_key = row_keys[r];
        cell->column_key = column_keys[c];
      }
    }
  }
  free(row_keys);
  free(column_keys);
  stream_close(s);
  if (!ok) {
    free_table(t);
    return nullptr;
  }
  // Set only on success; sound_table_get finds tables by this name.
  t->name = xstrdup(name);
  return t;
}

Stream* open_with_suffix(const char* base, size_t length) {
  char* name = static_cast<char*>(xmalloc(length + sizeof ".braap"));
  memcpy(name, base, length);
  memcpy(name + length, ".braap", sizeof ".braap");
  Stream* s = stream_open(name, "rb");
  free(name);
  return s;
}

struct ClassDefault {
  const char* engine_class;
  const char* file;
};
constexpr ClassDefault class_defaults[] = {
    {"50", "@default50.braap"},     {"125", "@default125.braap"},   {"250f", "@default250f.braap"},
    {"250", "@default250.braap"},   {"450f", "@default450f.braap"},
};

}  // namespace

// Each kind is built on its first request and is not in table_list, so sound_caches_clear leaves
// it alone.
const SoundTable* sound_table_builtin(bool four_stroke) {
  static BuiltinTable* four = nullptr;
  static BuiltinTable* two = nullptr;
  BuiltinTable*& b = four_stroke ? four : two;
  if (!b) {
    b = static_cast<BuiltinTable*>(xcalloc(1, sizeof(BuiltinTable)));
    build_builtin(b, four_stroke, four_stroke ? "default_four_stroke" : "default_two_stroke");
  }
  return &b->table;
}

void sound_profile_read(SoundProfile* p, Stream* s) {
  // Zero gain on all 16 taps: a file without a pipe line leaves no comb.
  pipe_setup(p, 1.0f, 1.0f, 0, 0, 15);
  char line[1024];
  while (stream_gets(s, line, sizeof line)) {
    size_t n = strlen(line);
    // A full buffer without a newline is kept if a newline or end of file follows; otherwise the
    // rest of the overlong line is skipped and the line is dropped.
    if (n == sizeof line - 1 && line[n - 1] != '\n') {
      // A full buffer: the line is exactly this long only when its end follows.
      const int next = stream_peekc(s);
      if (next == '\n') {
        stream_getc(s);
      } else if (next >= 0) {
        int c;
        while ((c = stream_getc(s)) >= 0 && c != '\n') {
        }
        continue;
      }
    }
    apply_line(p, line);
  }
  // fire takes the firing count modulo these counts, so each must be at least 1.
  if (p->bias_count < 1) {
    p->bias[0] = 0;
    p->bias_count = 1;
  }
  if (p->scale_count < 1) {
    p->scale[0] = 1;
    p->scale_count = 1;
  }
}

// "bikes/red-250f-v2.png" tries "bikes/red-250f-v2.braap", then "bikes/red-250f.braap", then
// "bikes/red.braap", and only then the class default. Dashes are searched in the file part only,
// and a name without a dot is skipped. On false, p is untouched.
bool sound_profile_find(SoundProfile* p, const char* texture, const char* engine_class) {
  Stream* s = nullptr;
  if (texture) {
    // A leading '!' only tells the texture loader to keep full size.
    while (*texture == '!') ++texture;
    const char* slash = strrchr(texture, '/');
    const char* file = slash ? slash + 1 : texture;
    const char* dot = strrchr(file, '.');
    if (dot) {
      size_t length = static_cast<size_t>(dot - texture);
      s = open_with_suffix(texture, length);
      while (!s) {
        const char* dash = nullptr;
        for (const char* c = file; c < texture + length; ++c)
          if (*c == '-') dash = c;
        if (!dash) break;
        length = static_cast<size_t>(dash - texture);
        s = open_with_suffix(texture, length);
      }
    }
  }
  if (!s && engine_class) {
    for (const ClassDefault& d : class_defaults)
      if (strcmp(d.engine_class, engine_class) == 0) s = stream_open(d.file, "rb");
  }
  if (!s) return false;
  sound_profile_read(p, s);
  stream_close(s);
  return true;
}

// Failures are not cached, so a bad name is retried and reported on each request.
const SoundTable* sound_table_get(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < table_list.count; ++i)
    if (strcmp(table_list.items[i]->name, name) == 0) return table_list.items[i];
  SoundTable* t = load_table(name);
  if (!t) {
    console_printf("Error reading '%.512s'", name);
    return nullptr;
  }
  array_push(&table_list, t);
  return t;
}

// Loaded tables and the samples their cells point at are freed together; a profile still holding
// one of these tables must not be synthesised afterwards.
void sound_caches_clear() {
  for (int i = 0; i < table_list.count; ++i) free_table(table_list.items[i]);
  array_free(&table_list);
  for (int i = 0; i < sample_cache.count; ++i) {
    free(sample_cache.items[i].name);
    free(sample_cache.items[i].samples);
  }
  array_free(&sample_cache);
}
