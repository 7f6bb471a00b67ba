// Command-line options of the race server and its track catalogue.
#include "server_options.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Accepts only a whole base-10 number within lo..hi: an empty string, "12x" or an overflow fails,
// and out is then left unchanged.
bool read_long(const char* v, long lo, long hi, long* out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  errno = 0;
  long x = strtol(v, &end, 10);
  if (*end != 0 || errno == ERANGE || x < lo || x > hi) return false;
  *out = x;
  return true;
}

// Like read_long, but infinities and NaN are also refused.
bool read_double(const char* v, double lo, double hi, double* out) {
  if (!v || !*v) return false;
  char* end = nullptr;
  double x = strtod(v, &end);
  if (*end != 0 || !std::isfinite(x) || x < lo || x > hi) return false;
  *out = x;
  return true;
}

// Refuses a value that would be truncated, so a 64-byte field takes at most 63 characters.
bool copy(char* out, size_t size, const char* v) {
  if (!v || strlen(v) >= size) return false;
  snprintf(out, size, "%s", v);
  return true;
}

}  // namespace

// Each option is "--name=value" or "--name value", and a later repeat overwrites an earlier one.
// The first unknown or bad option writes its message to err and ends parsing with false.
bool server_parse_options(int argc, const char* const* argv, ServerOptions* o, char* err, int err_size) {
  *o = ServerOptions{};
  server_config_defaults(&o->config);
  snprintf(o->bind, sizeof o->bind, "0.0.0.0");
  o->port = 19800;
  ServerConfig& c = o->config;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    const char* value = nullptr;
    size_t eq = name.find('=');
    // Only arguments beginning with "--" are split at '=': "--port=0" gives the name "--port" and
    // the value "0".
    bool inline_value = name.compare(0, 2, "--") == 0 && eq != std::string::npos;
    if (inline_value) {
      value = argv[i] + eq + 1;
      name.resize(eq);
    }
    // Without an inline value, take consumes the next argument, so it is not read as an option. At
    // the end it returns nullptr, which every reader rejects.
    auto take = [&]() -> const char* {
      if (inline_value) return value;
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    long n = 0;
    double x = 0;
    bool ok = true;
    if (name == "--bind") {
      ok = copy(o->bind, sizeof o->bind, take());
    } else if (name == "--port") {
      ok = read_long(take(), 0, 65535, &n);
      o->port = static_cast<int>(n);
    } else if (name == "--tracks") {
      ok = copy(o->tracks, sizeof o->tracks, take());
    } else if (name == "--track") {
      ok = copy(c.track, sizeof c.track, take());
    } else if (name == "--laps") {
      ok = read_long(take(), 0, 1000, &n);
      c.laps = static_cast<int>(n);
    } else if (name == "--minutes") {
      ok = read_long(take(), 0, 1000, &n);
      c.minutes = static_cast<int>(n);
    } else if (name == "--min-clients") {
      ok = read_long(take(), 1, 160, &n);
      c.min_clients = static_cast<int>(n);
    } else if (name == "--max-clients") {
      ok = read_long(take(), 1, 160, &n);
      c.max_clients = static_cast<int>(n);
    } else if (name == "--password") {
      ok = copy(c.password, sizeof c.password, take());
    } else if (name == "--no-arcade") {
      // A flag with no value, so "--no-arcade=1" is refused.
      if (inline_value) ok = false;
      c.no_arcade = true;
    } else if (name == "--off-course-bias") {
      ok = read_double(take(), 0, 3600, &x);
      // The has_ flag records that the option was given, apart from its value.
      c.has_off_course_bias = true;
      c.off_course_bias = x;
    } else if (name == "--off-course-scale") {
      ok = read_double(take(), 0.1, 100, &x);
      c.has_off_course_scale = true;
      c.off_course_scale = x;
    } else if (name == "--knockout") {
      // Up to 16 tick counts separated by commas; missing ones repeat the last.
      const char* v = take();
      ok = v != nullptr;
      int given = 0, last = 0;
      // "10,20" gives 10, 20 and then 20 in the remaining fourteen places. An empty value leaves
      // all sixteen at 0. A leading or doubled comma fails, and values after the sixteenth are not
      // read.
      while (ok && v && *v && given < 16) {
        char* end = nullptr;
        long t = strtol(v, &end, 10);
        if (end == v || t < 0 || t > 1280 || (*end && *end != ',')) {
          ok = false;
          break;
        }
        c.knockout[given++] = last = static_cast<int>(t);
        v = *end ? end + 1 : end;
      }
      for (int k = given; k < 16; ++k) c.knockout[k] = last;
      c.has_knockout = true;
    } else if (name == "--timeout") {
      ok = read_double(take(), 0.5, 3600, &x);
      c.timeout = x;
    } else if (name == "--quit-after-races") {
      ok = read_long(take(), 0, 1000000, &n);
      c.quit_after_races = static_cast<int>(n);
    } else if (name == "--seed") {
      ok = read_long(take(), 0, 0xffffffffL, &n);
      o->has_seed = true;
      o->seed = static_cast<uint32_t>(n);
    } else {
      snprintf(err, static_cast<size_t>(err_size), "bad option '%s'\n", argv[i]);
      return false;
    }
    if (!ok) {
      snprintf(err, static_cast<size_t>(err_size), "Bad arg for %s\n", name.c_str());
      return false;
    }
  }
  // Checked after every option, since laps and minutes may come in either order.
  if (c.minutes == 0 && c.laps == 0) {
    snprintf(err, static_cast<size_t>(err_size), "A race needs laps or minutes\n");
    return false;
  }
  // Keeps the announce threshold reachable: --min-clients 8 with --max-clients 4 gives 4.
  c.min_clients = std::min(c.min_clients, c.max_clients);
  return true;
}

// Files ending in ".trackinfo" are read in file-name order; one that can't be read whole or parsed
// is reported and skipped. An unreadable folder leaves the catalogue empty.
void server_load_catalogue(const char* folder, Array<TrackInfo>* out) {
  out->count = 0;
  DIR* d = opendir(folder);
  if (!d) {
    fprintf(stderr, "Can't open track folder '%.900s'\n", folder);
    return;
  }
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    // The length test excludes a file named just ".trackinfo".
    if (n.size() > 10 && n.compare(n.size() - 10, 10, ".trackinfo") == 0) files.push_back(n);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  for (const std::string& f : files) {
    std::string path = std::string(folder) + "/" + f;
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) continue;
    // A file of 65536 bytes or more fills the buffer without reaching the end of file, so it
    // counts as not whole and is rejected.
    static char text[65536];
    size_t n = fread(text, 1, sizeof text, fp);
    bool whole = feof(fp) != 0;
    fclose(fp);
    TrackInfo t;
    if (!whole || !trackinfo_parse(text, static_cast<int>(n), &t)) {
      fprintf(stderr, "Bad track info '%.900s'\n", path.c_str());
      continue;
    }
    bool duplicate = false;
    // Duplicates are detected by the parsed dir, not the file name, and the first in file-name
    // order is kept.
    for (int i = 0; i < out->count; ++i) duplicate |= strcmp(out->items[i].dir, t.dir) == 0;
    if (!duplicate) array_push(out, t);
  }
  // The final order follows dir, not file name.
  std::sort(out->items, out->items + out->count,
            [](const TrackInfo& a, const TrackInfo& b) { return strcmp(a.dir, b.dir) < 0; });
}
