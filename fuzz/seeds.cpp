// The seed rules of the fuzz targets: one rule per target writes its starting corpus into
// <out>/<target>/ from the default data set the build generated, from the generated test tracks
// and from what the built game leaves behind after a short race (its demo, settings file and
// log). The inputs are shaped as each target reads them (see the target's header). Adding a
// target is one file in fuzz/ and one rule in `rules` below; scripts/fuzz.sh refuses a target
// that has no seeds.
// Usage: kv_fuzz_seeds GAME_FOLDER TEST_DATA_FOLDER GAME_EXECUTABLE OUT_FOLDER
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bike/setup_file.h"
#include "demo/demo_file.h"
#include "fuzz_support.h"
#include "race/series.h"
#include "resources/data.h"
#include "resources/image.h"
#include "resources/stream.h"
#include "resources/stream_internal.h"
#include "robots/lines.h"
#include "track/timing_gates.h"
#include "track/track.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// State shared by every seed rule. main fills the folders once and resets out and written before
// each rule. Every folder ends in "/", so a rule builds a path by plain concatenation with a file
// name.
struct Seeds {
  std::string game;    // the generated game folder, ends in "/"
  std::string tests;   // the generated test tracks, ends in "/"
  std::string played;  // the home data folder of the recorded race, ends in "/"
  std::string work;    // scratch for files the writers make, ends in "/"
  std::string out;     // the current target's seed folder, ends in "/"
  // Counts the seeds the current rule has put. put uses it to name each file, and main prints it
  // after the rule.
  int written;
};

// Any missing or unreadable input ends the whole run with status 1, so a broken data set gives no
// corpus rather than a smaller one. Being noreturn lets callers such as small_model go on after a
// failing branch without a return value.
[[noreturn]] void fail(const std::string& what) {
  fprintf(stderr, "kv_fuzz_seeds: %s\n", what.c_str());
  exit(1);
}

// A file the data set must have: its absence is a broken build, not a smaller corpus.
Bytes read_file(const std::string& path) {
  // Opened in binary mode, so the bytes come back exactly as stored.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) fail("missing " + path);
  Bytes out;
  uint8_t buf[65536];
  // The loop appends 64 KiB chunks and stops at the first fread that returns zero.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// A data name through the opener, so archive members count too.
Bytes read_data(const char* name) {
  size_t size = 0;
  // The opener resolves data names, so archive members count as well as loose files. Its buffer is
  // copied into the vector and released with free, so the caller holds only the vector.
  uint8_t* all = stream_read_all(name, &size);
  if (!all) fail(std::string("missing data ") + name);
  Bytes out(all, all + size);
  free(all);
  return out;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The prefix bytes come first. For example, with_prefix({1}, {a, b}) gives {1, a, b}. The targets
// read these leading bytes as their mode or size selectors.
Bytes with_prefix(std::initializer_list<uint8_t> prefix, const Bytes& body) {
  Bytes out(prefix);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

void put(Seeds* s, const Bytes& data) {
  char name[32];
  // Names are zero-padded to three digits, so the fifth seed of a rule is seed004. They sort in
  // the order they were written.
  snprintf(name, sizeof name, "seed%03d", s->written++);
  if (!fuzz_write_file(s->out + name, data.data(), data.size())) fail("cannot write " + s->out + name);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains from is not scanned
  // again. For example, "@ridgeback/a @ridgeback/b" with "@t/" becomes "@t/a @t/b".
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The first n lines.
Bytes head_lines(const Bytes& b, int n) {
  // Keeps everything up to and including the n-th newline. For example, n = 2 on "a\nb\nc" gives
  // "a\nb\n". With fewer lines, the whole buffer is kept.
  size_t at = 0;
  while (at < b.size() && n > 0)
    if (b[at++] == '\n') --n;
  return Bytes(b.begin(), b.begin() + static_cast<long>(at));
}

// The min keeps a request longer than the buffer from reading past its end: the whole buffer is
// returned.
Bytes cut(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }

Bytes gzip(const Bytes& in) {
  z_stream z{};
  // windowBits 15 + 16 selects the gzip wrapper rather than the zlib one, so the output is a .gz
  // stream. Level 9 is used with memory level 8.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) fail("deflateInit2");
  // deflateBound gives an upper size for one-shot compression, plus slack. This lets the single
  // Z_FINISH call reach Z_STREAM_END, which is checked next.
  Bytes out(deflateBound(&z, in.size()) + 32);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  // Shrinks the buffer to the bytes deflate actually produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// A fresh state from scramble_seed on each call, as the scram target uses for its round trip, so
// the opener's descrambler reads the result back. The vector is taken by value, so the caller's
// bytes stay plain.
Bytes scramble(Bytes b) {
  uint32_t state = scramble_seed;
  scramble_bytes(b.data(), b.size(), &state);
  return b;
}

Bytes bundle(const std::vector<std::pair<int, Bytes>>& files) {
  Bytes out;
  // Members are added in the order listed, with the slot numbers each target names.
  for (const auto& [slot, data] : files) fuzz_bundle_add(&out, slot, data.data(), data.size());
  return out;
}

// Level 0 of a data image as RGBA.
Image rgba_image(const char* name) {
  Image img{};
  // Anything other than four channels is refused, so the indexing by four bytes per texel below
  // stays within the pixels.
  if (!image_read_rgba(name, &img) || img.channels != 4) fail(std::string("cannot read image ") + name);
  return img;
}

// A w x h corner of an RGBA level 0.
Bytes crop(const Image& img, int w, int h) {
  // Rows then columns, four bytes per texel. Texels outside the image are zero. For example,
  // crop(img, 16, 16) gives 1024 bytes whatever the image size.
  Bytes out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out.push_back(x < img.width && y < img.height ? img.pixels[(static_cast<size_t>(y) * img.width + x) * 4 + c] : 0);
  return out;
}

// The predicted image format's body after its magic: each byte stored as the difference from
// the prediction of its channel (left, above, or left + above - above-left, clamped).
Bytes predicted_body(const Image& img, int channels) {
  const int w = img.width, h = img.height;
  // The body starts with a newline, so after a two-byte magic the text header is a comment line
  // and then "W H".
  Bytes out = bytes("\n# made from a data image\n" + std::to_string(w) + " " + std::to_string(h) + "\n");
  auto at = [&](int x, int y, int c) { return static_cast<int>(img.pixels[(static_cast<size_t>(y) * w + x) * 4 + c]); };
  // The prediction is 0 for the first texel, the left texel on the top row, the texel above in the
  // left column, and elsewhere the clamped left + above - above-left. For example, left 200, above
  // 100 and above-left 50 predict 250. A value of 240 is then stored as 240 - 250 = -10, which
  // wraps to 246.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        int p = 0;
        if (y == 0 && x > 0) p = at(x - 1, y, c);
        else if (x == 0 && y > 0) p = at(x, y - 1, c);
        else if (x > 0 && y > 0) p = std::clamp(at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c), 0, 255);
        out.push_back(static_cast<uint8_t>(at(x, y, c) - p));
      }
  return out;
}

Bytes predicted_file(const Image& img, int channels) {
  // The magic is V7 for four channels and V6 for three. The body supplies the rest of the header.
  Bytes out = bytes(channels == 4 ? "V7" : "V6");
  Bytes body = predicted_body(img, channels);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A binary or text PPM / PGM of a part of an image (channels 3 or 1 of each RGBA texel).
Bytes netpbm(const Image& img, int w, int h, bool grey, bool binary) {
  // P5 and P2 are grey, binary and text; P6 and P3 are colour, binary and text. The maximum value
  // is always 255.
  const char* magic = grey ? (binary ? "P5" : "P2") : (binary ? "P6" : "P3");
  std::string head = std::string(magic) + "\n# from the default data set\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  Bytes out = bytes(head);
  std::string numbers;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < (grey ? 1 : 3); ++c) {
        // Coordinates are clamped to the last row and column, so a size larger than the image
        // repeats its edge. Grey takes channel 0 of each texel.
        uint8_t v = img.pixels[(static_cast<size_t>(std::min(y, img.height - 1)) * img.width + std::min(x, img.width - 1)) * 4 + c];
        if (binary) out.push_back(v);
        else numbers += std::to_string(v) + (x + 1 == w && c + 1 == (grey ? 1 : 3) ? "\n" : " ");
      }
  if (!binary) out.insert(out.end(), numbers.begin(), numbers.end());
  return out;
}

// Loose files of the data set with a suffix, no larger than max_size, at most count of them
// spread over the name order.
std::vector<std::string> small_files(const std::string& folder, const std::string& suffix, uintmax_t max_size, size_t count) {
  std::vector<std::string> found;
  // The search descends into subfolders. The suffix match is byte-exact, and the name must be
  // longer than the suffix itself.
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string p = e.path().string();
    if (e.is_regular_file() && p.size() > suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        e.file_size() <= max_size)
      found.push_back(p);
  }
  // Sorting makes the choice repeatable from run to run.
  std::sort(found.begin(), found.end());
  if (found.size() > count) {
    // Every k-th, so the choice spans the folder rather than its first names.
    std::vector<std::string> spread;
    // Index i * size / count. For example, 20 files and count 6 pick 0, 3, 6, 10, 13 and 16.
    for (size_t i = 0; i < count; ++i) spread.push_back(found[i * found.size() / count]);
    found = spread;
  }
  return found;
}

// A model cut to its first mesh and to the first n vertices with the triangles among them.
Bytes small_model(const Bytes& vm, int n) {
  // The model is split into whitespace-separated tokens, which drops the original layout. The
  // output below is laid out anew, one line per header, vertex and triangle.
  std::vector<std::string> tok;
  std::string cur;
  for (uint8_t c : vm) {
    if (isspace(c)) {
      if (!cur.empty()) tok.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(c));
    }
  }
  if (!cur.empty()) tok.push_back(cur);
  size_t i = 0;
  std::string out;
  int bones = 0;
  // A VM2 file has two header values after its magic, the first read as the bone count; VM1 has
  // none. Afterwards i points at the first token of the first mesh.
  if (tok.at(0) == "VM2") {
    bones = atoi(tok.at(1).c_str());
    out = "VM2\n" + tok[1] + " " + tok[2] + "\n";
    i = 3;
  } else if (tok.at(0) == "VM1") {
    out = "VM1\n";
    i = 1;
  } else {
    fail("small_model wants a VM file");
  }
  // A mesh header is five tokens followed by the vertex and triangle counts. at() throws
  // std::out_of_range if the file is shorter than these positions.
  const int V = atoi(tok.at(i + 5).c_str()), T = atoi(tok.at(i + 6).c_str());
  const int keep = std::min(n, V);
  // Each vertex is eight tokens plus one per bone, and the triangles follow the vertices as three
  // indices each.
  const size_t per_vertex = 8 + static_cast<size_t>(bones);
  std::vector<std::string> triangles;
  const size_t first_triangle = i + 7 + per_vertex * V;
  for (int t = 0; t < T; ++t) {
    int a = atoi(tok.at(first_triangle + 3 * t).c_str()), b = atoi(tok.at(first_triangle + 3 * t + 1).c_str()),
        c = atoi(tok.at(first_triangle + 3 * t + 2).c_str());
    // Only triangles whose three corners are all among the first keep vertices survive. Their
    // indices stay valid because the kept vertices are a prefix. For example, V = 100 and n = 40
    // keep vertices 0 to 39.
    if (a < keep && b < keep && c < keep) triangles.push_back(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
  }
  // The five leading header tokens are copied unchanged, then the new counts are written. Anything
  // after the first mesh's triangles is left out.
  for (int k = 0; k < 5; ++k) out += tok[i + k] + " ";
  out += std::to_string(keep) + " " + std::to_string(triangles.size()) + "\n";
  for (int v = 0; v < keep; ++v) {
    for (size_t k = 0; k < per_vertex; ++k) out += tok[i + 7 + per_vertex * v + k] + (k + 1 == per_vertex ? "\n" : " ");
  }
  for (const std::string& t : triangles) out += t + "\n";
  return bytes(out);
}

// ---- The rules ----

struct DemoEntry {
  int rider, tick;
  StateRecord record;
};

void collect_entry(void* context, int rider, int tick, const StateRecord* record) {
  // Copies the record into the vector given as context.
  static_cast<std::vector<DemoEntry>*>(context)->push_back({rider, tick, *record});
}

// The recorded demo in the fixed-record form of version 5: its header without the name lines,
// then for every tick from 1 on one record per rider, the newest recorded at or before it.
Bytes demo_version5(const std::string& path) {
  DemoReader r{};
  if (demo_reader_open(&r, path.c_str(), nullptr) != demo_loaded) fail("cannot read the recorded demo");
  std::vector<DemoEntry> entries;
  const DemoBlockSink sink = {&entries, collect_entry, nullptr};
  DemoBlockHeader h;
  // Every block is read until peeking or reading fails. The sink collects each state record with
  // its rider and tick.
  while (demo_peek_block(&r, &h) && demo_read_block(&r, &sink)) {
  }
  const DemoHeader& d = r.header;
  std::string text = "KV05 " + std::to_string(d.rider_count) + " " + std::to_string(d.time_limit_ticks) + " " +
                     std::to_string(d.extra_laps) + " " + std::to_string(d.gate_drop_tick) + "\n" + d.track + "\n";
  for (int i = 0; i < d.rider_count; ++i) {
    const DemoRiderDesc& rd = d.riders[i];
    text += std::string(rd.bike) + "|" + rd.body_texture + "|" + rd.bike_texture + "|" + rd.wheels_texture + "|" +
            rd.head_texture + "\n" + rd.number + "\n";
  }
  Bytes out = bytes(text);
  // Riders that have no record yet get an all-zero record.
  std::vector<const StateRecord*> newest(static_cast<size_t>(d.rider_count), nullptr);
  for (int tick = 1; tick <= 200; ++tick) {
    // A record counts for a tick if its own tick is at most tick + gate_drop_tick - 64. Among
    // those, the one latest in read order wins. For example, with gate_drop_tick 100, tick 1 takes
    // records up to tick 37. The output is 200 ticks × rider_count × state_record_size bytes after
    // the text header.
    for (const DemoEntry& e : entries)
      if (e.tick <= tick + d.gate_drop_tick - 64 && e.rider >= 0 && e.rider < d.rider_count) newest[static_cast<size_t>(e.rider)] = &e.record;
    for (const StateRecord* rec : newest) {
      static const StateRecord none{};
      const StateRecord& use = rec ? *rec : none;
      out.insert(out.end(), use.bytes, use.bytes + state_record_size);
    }
  }
  demo_reader_close(&r);
  return out;
}

void seed_demo(Seeds* s) {
  const std::string path = s->played + "demos/default.kvdemo";
  const Bytes demo = read_file(path);
  // The same demo goes under mode bytes 0 and 1, and then cut to its first third.
  put(s, with_prefix({0}, demo));
  put(s, with_prefix({1}, demo));
  put(s, with_prefix({0}, cut(demo, demo.size() / 3)));
  const Bytes old = demo_version5(path);
  put(s, with_prefix({0}, old));
  put(s, with_prefix({1}, old));
}

void seed_image(Seeds* s) {
  // Up to six PNGs of at most 4096 bytes, each under mode bytes 0 and 7.
  for (const std::string& png : small_files(s->game, ".png", 4096, 6)) {
    put(s, with_prefix({0}, read_file(png)));
    put(s, with_prefix({7}, read_file(png)));
  }
  put(s, with_prefix({1}, read_file(s->game + "ridgeback/map.png")));
  // heights.png is the 16-bit grey terrain that write_mini_track copies into the scratch folder.
  // main runs that before any rule.
  put(s, with_prefix({1}, read_file(s->work + "heights.png")));
  const Image marker = rgba_image("@ridgeback/marker.png");
  // A 24 × 20 binary and a 5 × 4 text colour image, and below the same two sizes in grey.
  put(s, with_prefix({2}, netpbm(marker, 24, 20, false, true)));
  put(s, with_prefix({2}, netpbm(marker, 5, 4, false, false)));
  put(s, with_prefix({3}, netpbm(marker, 24, 20, true, true)));
  put(s, with_prefix({3}, netpbm(marker, 5, 4, true, false)));
  const Image roost = rgba_image("@ridgeback/roost.png");
  // Predicted bodies without their magic go under modes 4 and 5. Whole predicted files and a
  // binary PPM go under 6 and 7.
  put(s, with_prefix({4}, predicted_body(roost, 3)));
  put(s, with_prefix({5}, predicted_body(roost, 4)));
  put(s, with_prefix({6}, predicted_file(roost, 3)));
  put(s, with_prefix({6}, netpbm(roost, 16, 16, false, true)));
  put(s, with_prefix({7}, predicted_file(roost, 4)));
}

void seed_texture(Seeds* s) {
  // This target takes the file itself, with no mode byte in front.
  for (const std::string& png : small_files(s->game, ".png", 4096, 6)) put(s, read_file(png));
  const Image flag = rgba_image("@ridgeback/flag.png");
  const Image roost = rgba_image("@ridgeback/roost.png");
  put(s, predicted_file(roost, 4));
  put(s, predicted_file(flag, 3));
  put(s, netpbm(roost, 20, 12, false, true));
  // An animation of two predicted frames and one PNG frame named by data name, and a link.
  Bytes anim = bytes("ANIM1 4 2 3 1\n0 1 1 0\n");
  // The two predicted frames follow the animation's header lines back to back.
  for (int k = 0; k < 2; ++k) {
    Bytes frame = predicted_file(flag, 4);
    anim.insert(anim.end(), frame.begin(), frame.end());
  }
  put(s, anim);
  put(s, bytes("ANIM1 2 2 5 0\n1 0\n" + text(predicted_file(flag, 4)) + "PNG @ridgeback/flag.png\n"));
  put(s, bytes("LINK @colors/white.png\n"));
}

void seed_texture_pixels(Seeds* s) {
  uint8_t flags = 0;
  // The first byte counts up, 0 to 5, so each PNG is tried under a different flag value.
  for (const std::string& png : small_files(s->game, ".png", 8192, 6)) put(s, with_prefix({flags++}, read_file(png)));
  const Image roost = rgba_image("@ridgeback/roost.png");
  put(s, with_prefix({2}, predicted_file(roost, 4)));
  put(s, with_prefix({1}, predicted_file(roost, 3)));
  put(s, with_prefix({0}, netpbm(roost, 24, 10, false, true)));
  put(s, with_prefix({4}, netpbm(roost, 6, 3, false, false)));
  put(s, with_prefix({0}, read_data("@numbers.png")));
}

// A one-mesh model with the same mesh again under another mode and second value (a
// reflection mesh -1 with its alpha, a self-lit mesh -2), as a model file may hold them.
Bytes with_mesh_again(const Bytes& model, const char* mode_and_second) {
  const std::string t = text(model);
  // Skips the magic line, and for VM2 also its second header line, so mesh is the text of all
  // meshes.
  size_t at = t.find('\n') + 1;
  if (t.compare(0, 3, "VM2") == 0) at = t.find('\n', at) + 1;
  const std::string mesh = t.substr(at);
  // second_end is the blank after the mesh header's second token. The copy replaces those two
  // tokens with mode_and_second and keeps the rest of the header and the mesh data.
  size_t second_end = mesh.find(' ', mesh.find(' ') + 1);
  return bytes(t + mode_and_second + mesh.substr(second_end));
}

void seed_model(Seeds* s) {
  // Up to ten whole models of at most 6000 bytes, then cut-down models of 40 and 30 vertices.
  for (const std::string& vm : small_files(s->game, ".vm", 6000, 10)) put(s, read_file(vm));
  const Bytes rider = small_model(read_file(s->game + "rider_body.vm"), 40);
  const Bytes tree = small_model(read_file(s->game + "ridgeback/tree.vm"), 30);
  put(s, rider);
  put(s, tree);
  put(s, with_mesh_again(tree, "-1 0.35"));
  put(s, with_mesh_again(rider, "-2 1"));
  // The outer call copies everything after the header, the -2 mesh included. The result holds four
  // meshes: the original, the -2 copy, a -1 copy, and the -2 copy again.
  put(s, with_mesh_again(with_mesh_again(rider, "-2 1"), "-1 0.5"));
}

void seed_model_lod(Seeds* s) {
  const Bytes big = read_file(s->game + "ridgeback/marker.vm");
  // Three sizes of one model: whole, 12 vertices and 4 vertices. They go into slots alone,
  // compressed, scrambled, and both.
  const Bytes mid = small_model(big, 12);
  const Bytes little = small_model(big, 4);
  // Slots as model_lod_fuzz.cpp names them.
  put(s, bundle({{0, big}, {1, mid}, {2, little}}));
  put(s, bundle({{0, big}, {3, gzip(mid)}, {4, scramble(little)}, {5, scramble(gzip(little))}, {6, mid}}));
  put(s, bundle({{0, small_model(read_file(s->game + "rider_body.vm"), 30)}, {7, little}, {8, little}, {11, mid},
                 {12, mid}, {15, little}, {17, little}}));
}

void seed_lines(Seeds* s) {
  // The first two input bytes carry the switch counts the lines target builds its store with.
  const uint8_t first = static_cast<uint8_t>(timing.first_switch_count);
  const uint8_t normal = static_cast<uint8_t>(timing.normal_switch_count);
  for (int skill = 0; skill < 3; ++skill) {
    // Each skill gets its own store. It is loaded from that skill's lines file, trimmed, saved to
    // scratch and read back as a seed, then destroyed before the next skill.
    lines_create(timing.first_switch_count, timing.normal_switch_count);
    const std::string name = std::string("@ridgeback/") + lines_file_name(skill);
    if (!lines_load_file(name.c_str())) fail("cannot read " + name);
    // Two lines of a few samples in each slot keep the real numbers and a small input.
    for (int slot = 0; slot < line_store.slot_count; ++slot) {
      int kept = 0;
      // Keeps the first two non-empty lines of each slot and caps them at 6 + skill samples. Later
      // lines have their samples freed and are reset to empty, so the save skips them.
      for (RacingLine& l : line_store.slots[slot]) {
        if (l.sample_count == 0) continue;
        if (++kept > 2) {
          free(l.samples);
          l = RacingLine{};
        } else {
          l.sample_count = std::min(l.sample_count, 6 + skill);
        }
      }
    }
    const std::string path = s->work + "lines";
    if (!lines_save_file(path.c_str())) fail("cannot write lines");
    put(s, with_prefix({first, normal}, read_file(path)));
    lines_destroy();
  }
  // A first slot fuller than a race start keeps, so pruning removes crossed and weak lines:
  // the first lines of every slot of every skill, put together.
  std::vector<std::vector<LineSample>> gathered;
  std::vector<RacingLine> headers;
  // Gathering stops at lines_per_slot lines in total, across all slots and skills.
  for (int skill = 0; skill < 3 && gathered.size() < lines_per_slot; ++skill) {
    lines_create(timing.first_switch_count, timing.normal_switch_count);
    lines_load_file((std::string("@ridgeback/") + lines_file_name(skill)).c_str());
    for (int slot = 0; slot < line_store.slot_count && gathered.size() < lines_per_slot; ++slot)
      for (const RacingLine& l : line_store.slots[slot])
        if (l.sample_count > 0 && gathered.size() < lines_per_slot) {
          // The samples are copied before lines_destroy. From the header copy, only the number
          // fields are read below.
          gathered.emplace_back(l.samples, l.samples + std::min(l.sample_count, 5));
          headers.push_back(l);
        }
    lines_destroy();
  }
  // All gathered lines go into the first slot. The remaining slots are each written as a "0" line
  // further down.
  std::string t = "ct03 " + std::to_string(timing.first_switch_count + timing.normal_switch_count) + "\n" +
                  std::to_string(gathered.size()) + "\n";
  char line[256];
  for (size_t k = 0; k < gathered.size(); ++k) {
    const RacingLine& l = headers[k];
    // The k % 7 and k % 3 fields vary from line to line, so the copied lines are not identical.
    snprintf(line, sizeof line, "%zu %d %d %d %d %d %d %d %d\n", gathered[k].size(), l.learned_a, l.learned_b,
             static_cast<int>(k % 7), l.best_a, l.best_b, static_cast<int>(k % 7) * l.learned_a,
             static_cast<int>(k % 7) * l.learned_b, static_cast<int>(k % 3));
    t += line;
    for (const LineSample& p : gathered[k]) {
      snprintf(line, sizeof line, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
      t += line;
    }
  }
  for (int slot = 1; slot < timing.first_switch_count + timing.normal_switch_count; ++slot) t += "0\n";
  put(s, with_prefix({first, normal}, bytes(t)));
}

void seed_settings(Seeds* s) {
  // The settings file the recorded race left in its home folder. The second seed appends
  // hand-written keys after it.
  const Bytes config = read_file(s->played + "config");
  put(s, config);
  put(s, bytes(text(config) +
               "throttle_key=(0.062500,0.937500)Joystick1.axis[1]\n"
               "front_brake_key=(-0.062500,-0.937500)Joystick1.axis[2]\n"
               "left_key=right\nbike=crf250\nstability=40\nroll_damping=90\nuse_fbo=Yes\n"
               "server_name_hist03=race.example\nlaps=70\nvideo_mode=Windowed\n"));
}

void seed_setup(Seeds* s) {
  BikeSetup setup;
  const std::string path = s->work + "bike.setup";
  for (int bike : {0, 17, 36, 44}) {
    // The texture lists are built before the choices below index them. The bike is selected before
    // its stability preset.
    setup_set_defaults(&setup);
    texture_lists_build_all(&setup);
    setup_select_bike(&setup, bike);
    // The second choice of each texture list, where the data set has one.
    setup.rider_texture = texture_lists[texture_list_rider_body].choices.count > 1 ? 1 : 0;
    setup.head_texture = texture_lists[texture_list_rider_head].choices.count > 1 ? 1 : 0;
    setup.bike_texture = texture_lists[texture_list_bike].choices.count > 1 ? 1 : 0;
    setup_stability_preset(&setup, bike);
    if (!setup_file_write(&setup, path.c_str())) fail("cannot write a setup");
    put(s, read_file(path));
  }
  // Hand-written settings with an empty name and values the writer above does not produce.
  put(s, bytes("bike=kx250f\nname=\nnumber=1234\nstability=-5\nleveling=101\nfront_brake=Antilock\n"
               "stop_wheelies=Front Only\nrider_texture=nothing\nrestricted_lock=45.0000001\n"));
}

void seed_stream(Seeds* s) {
  // Archives of small data files, one with compressed and scrambled members.
  const char* const names[] = {"ridgeback/desc", "ridgeback/lighting", "ridgeback/cameras", "default250f.braap",
                               "front_wheel.shp"};
  std::string header, body;
  for (const char* n : names) {
    const Bytes b = read_file(s->game + n);
    header += std::to_string(b.size()) + " " + n + "\n";
    body += text(b);
  }
  put(s, bytes(header + "-\n" + body));
  const Bytes lighting = read_file(s->game + "ridgeback/lighting");
  const Bytes gz = gzip(lighting), sc = scramble(read_file(s->game + "ridgeback/desc"));
  // A compressed member and a scrambled member, then a three-byte member named with doubled
  // slashes, whose body is "abc".
  put(s, bytes(std::to_string(gz.size()) + " l.gz\n" + std::to_string(sc.size()) + " d.scram\n" +
               "3 //a//b\n-\n" + text(gz) + text(sc) + "abc"));
  // Bare gzip streams, as a loose compressed file would hold.
  put(s, gzip(lighting));
  put(s, gzip(read_data("@about.txt")));
}

void seed_scram(Seeds* s) {
  const Bytes tileinfo = read_file(s->game + "ridgeback/tileinfo");
  const Bytes marker = read_file(s->game + "ridgeback/marker.vm");
  // The mode bytes follow scram_fuzz.cpp. 0 is a loose .scram, 1 a loose .gz.scram, 2 a .scram by
  // data name, 3 and 4 the two archive members, and 5 the plain bytes for the round trip.
  put(s, with_prefix({0}, scramble(tileinfo)));
  put(s, with_prefix({1}, scramble(gzip(tileinfo))));
  put(s, with_prefix({2}, scramble(read_file(s->game + "ridgeback/lighting"))));
  put(s, with_prefix({3}, scramble(marker)));
  put(s, with_prefix({4}, scramble(gzip(marker))));
  put(s, with_prefix({5}, read_file(s->game + "ridgeback/cameras")));
}

// A flaggers file made from the default track's gates, beside the generated one: the start
// flagger walks beside the first start slot, the lap flagger stands at the first gate, and a
// marshal at each of the next gates.
std::string flaggers_text() {
  char line[512];
  std::string t;
  // The start line runs from 4 before to 4 after the first start slot along z, 12 to the side in
  // x, at height 0.
  const StartSlot& g = timing.slots[0];
  snprintf(line, sizeof line, "[ %f %f %f ] [ %f %f %f ] 6.5 0.5 1.25\n", g.position[0] + 12, 0.0, g.position[2] - 4,
           g.position[0] + 12, 0.0, g.position[2] + 4);
  t += line;
  t += "@t/flag.png @t/flag.png @t/gate.png @t/marker.png @t/flag.png\n";
  const TimingGate& lap = timing.gates[0];
  // The lap flagger stands 3 beyond the first gate's radius in x.
  snprintf(line, sizeof line, "[ %f 0 %f ] 6 0.5\n", lap.centre[0] + lap.radius + 3, lap.centre[2]);
  t += line;
  t += "@t/flag.png @t/gate.png @t/marker.png @t/flag.png\n";
  // Marshals go at gates 1 to 4 at most, fewer if the track has fewer gates. Gate k's line carries
  // k - 1, k, -1 and k + 300 after its size fields.
  for (int k = 1; k < std::min(timing.gate_count, 5); ++k) {
    const TimingGate& m = timing.gates[k];
    snprintf(line, sizeof line, "[ %f 0 %f ] 6 0.5 %d %d -1 %d\n", m.centre[0] + m.radius + 2, m.centre[2], k - 1, k,
             k + 300);
    t += line;
    t += "@t/marker.png @t/flag.png\n";
  }
  return t;
}

// The default track's surfaces in the older list form: friction, roll resistance, texture.
std::string texturelist_text() {
  std::string t;
  char line[300];
  for (int k = 0; k < track_terrain.tile_type_count; ++k) {
    const TileType& tt = track_terrain.tile_types[k];
    // A tile type without a texture is written as ridgeback/dirt.png. The leading "@" is dropped,
    // and "ridgeback/" becomes "t/".
    const char* name = tt.texture_name ? tt.texture_name : "ridgeback/dirt.png";
    if (name[0] == '@') ++name;
    // Only the first friction and roll resistance entries of each type are written, with %g.
    snprintf(line, sizeof line, "%g %g %g %s\n", tt.friction[0].coefficient, tt.roll_resist[0].shallow,
             tt.roll_resist[0].deep, replace_all(name, "ridgeback/", "t/").c_str());
    t += line;
  }
  // One more texture name after the last surface line.
  return t + "ridgeback/grass.png\n";
}

std::string track_text(const Seeds* s, const char* file) {
  // Data names in the text are rewritten from "@ridgeback/" to "@t/".
  return replace_all(text(read_file(s->game + "ridgeback/" + file)), "@ridgeback/", "@t/");
}

void seed_track(Seeds* s) {
  // Readers as track_fuzz.cpp numbers them.
  put(s, with_prefix({0}, read_file(s->game + "ridgeback/tileinfo")));
  put(s, with_prefix({0}, read_file(s->tests + "testchecker/tileinfo")));
  put(s, with_prefix({1}, bytes(texturelist_text())));
  put(s, with_prefix({2}, read_file(s->game + "ridgeback/timing_gates")));
  put(s, with_prefix({2}, read_file(s->tests + "testramp/timing_gates")));
  put(s, with_prefix({3}, head_lines(read_file(s->game + "ridgeback/statues"), 24)));
  put(s, with_prefix({3}, head_lines(read_file(s->game + "ridgeback/billboards"), 24)));
  put(s, with_prefix({4}, read_file(s->game + "ridgeback/lighting")));
  put(s, with_prefix({5}, read_file(s->game + "ridgeback/cameras")));
  put(s, with_prefix({6}, bytes(flaggers_text())));
  put(s, with_prefix({6}, read_file(s->game + "ridgeback/flaggers")));
  for (const std::string& shp : small_files(s->game, ".shp", 4096, 6)) put(s, with_prefix({7}, read_file(shp)));
  put(s, with_prefix({8}, read_file(s->game + "ridgeback/decals")));
  put(s, with_prefix({9}, read_file(s->work + "mini/terrain.hf")));
  // A terrain header written by hand, with no height data after it.
  put(s, with_prefix({9}, bytes("7 8.000000 40.5 130.25\n")));
  put(s, with_prefix({9}, read_file(s->work + "mini/terrain.hf.inline")));
}

// The default track at the smallest terrain size the loader takes: every fourth sample of its
// heights, shading and shadows and every fourth tile, over the same extent, so its objects
// stand where they stood. Written into work/mini/ in both height forms.
void write_mini_track(Seeds* s) {
  const Terrain& t = track_terrain;
  // With step 4, a terrain of size_log2 9 gives n = 7, dim = (2 << 7) + 1 = 257 samples a side,
  // and 128 tiles a side. The check below requires exactly that: (1025 - 1) / 4 + 1 = 257.
  const int step = 4, n = t.size_log2 - 2, dim = (2 << n) + 1, tiles = 1 << n;
  if (n != 7 || (t.dim - 1) / step + 1 != dim) fail("the default track is not of the size the seeds expect");
  const std::string dir = s->work + "mini/";
  char header[128];
  // The header holds n, the spacing scaled by the step so the extent stays the same, and the
  // original height range.
  snprintf(header, sizeof header, "%d %f %f %f\n", n, t.spacing * step, t.min_height, t.max_height);
  std::vector<uint16_t> samples;
  Bytes inline_heights = bytes(std::string(header) + ":");  // the header's blank swallows the line end
  Bytes shading = bytes("P6\n" + std::to_string(dim) + " " + std::to_string(dim) + "\n255\n");
  Bytes full = shading;
  Bytes shadows = bytes("P5\n" + std::to_string(dim) + " " + std::to_string(dim) + "\n255\n");
  const float range = t.max_height - t.min_height;
  for (int r = 0; r < dim; ++r)
    for (int c = 0; c < dim; ++c) {
      const size_t at = static_cast<size_t>(r * step) * t.dim + c * step;
      // Heights map onto 0 to 65535 with rounding. For example, min 10, max 30 and height 20 give
      // 0.5 × 65535 + 0.5 = 32768. A flat terrain, with range 0, gives all zeros.
      const float v = range > 0 ? (t.heights[at] - t.min_height) / range * 65535 + 0.5f : 0;
      const uint16_t h = static_cast<uint16_t>(std::clamp(v, 0.0f, 65535.0f));
      samples.push_back(h);
      // Each sample goes low byte first.
      inline_heights.push_back(static_cast<uint8_t>(h & 255));
      inline_heights.push_back(static_cast<uint8_t>(h >> 8));
      for (int k = 0; k < 3; ++k) {
        // shadingx2 keeps the stored value. The full form doubles it and caps it at 255, so 100
        // becomes 200 and 140 becomes 255.
        shading.push_back(t.shading[at * 3 + k]);
        full.push_back(static_cast<uint8_t>(std::min(255, t.shading[at * 3 + k] * 2)));
      }
      // Shadow values are written inverted, 255 minus the stored value.
      shadows.push_back(static_cast<uint8_t>(255 - t.shadow[at]));
    }
  Bytes tilemap;
  // The tile map is read with a row stride of t.dim / 2, taking every fourth row and column into a
  // 128 × 128 map.
  for (int r = 0; r < tiles; ++r)
    for (int c = 0; c < tiles; ++c) tilemap.push_back(t.tile_map[static_cast<size_t>(r * step) * (t.dim / 2) + c * step]);
  fuzz_write_file(dir + "terrain.hf", header, strlen(header));
  fuzz_write_file(dir + "terrain.hf.inline", inline_heights.data(), inline_heights.size());
  fuzz_write_file(dir + "shadingx2.ppm", shading.data(), shading.size());
  fuzz_write_file(dir + "shading.ppm", full.data(), full.size());
  fuzz_write_file(dir + "shadows.pgm", shadows.data(), shadows.size());
  fuzz_write_file(dir + "tilemap", tilemap.data(), tilemap.size());
  if (!png_write_grey16((dir + "terrain.png").c_str(), samples.data(), dim, dim)) fail("cannot write terrain.png");
  // The same heights image also serves seed_image as heights.png.
  fs::copy_file(dir + "terrain.png", s->work + "heights.png", fs::copy_options::overwrite_existing);
}

void seed_track_load(Seeds* s) {
  // Slots as track_load_fuzz.cpp names them.
  enum {
    // The enumerators number the slots from 0 in this order, so their order has to match the
    // target's slot list.
    lighting, terrain_hf, terrain_png, shadingx2, shading, shadows, tileinfo, texturelist, tilemap, decals,
    timing_gates, flaggers, billboards, statues, map_png, cameras, desc, terrain_hf_gz, shadingx2_gz, shading_gz,
    shadows_gz, tilemap_gz, statues_scram, tileinfo_gz_scram, marker_shp, startgate_shp, tree_shp, banner_shp,
    marker_vm, startgate_vm, marker_png, gate_png, flag_png, roost_png, tree_png, decal_png
  };
  const std::string mini = s->work + "mini/", rb = s->game + "ridgeback/";
  // Files every bundle shares. Decals are cut to 6 lines, and billboards and statues to 12.
  std::vector<std::pair<int, Bytes>> objects = {
      {lighting, bytes(track_text(s, "lighting"))},
      {decals, head_lines(bytes(track_text(s, "decals")), 6)},
      {timing_gates, bytes(track_text(s, "timing_gates"))},
      {billboards, head_lines(bytes(track_text(s, "billboards")), 12)},
      {statues, head_lines(bytes(track_text(s, "statues")), 12)},
      {cameras, bytes(track_text(s, "cameras"))},
      {desc, read_file(rb + "desc")},
      {marker_shp, read_file(rb + "marker.shp")},
      {startgate_shp, read_file(rb + "startgate.shp")},
      {tree_shp, read_file(rb + "tree.shp")},
      {banner_shp, read_file(rb + "banner.shp")},
  };
  const std::vector<std::pair<int, Bytes>> graphics = {
      {marker_vm, read_file(rb + "marker.vm")}, {startgate_vm, small_model(read_file(rb + "startgate.vm"), 16)},
      {marker_png, read_file(rb + "marker.png")}, {gate_png, read_file(rb + "gate.png")},
      {flag_png, read_file(rb + "flag.png")},     {roost_png, read_file(rb + "roost.png")},
      {map_png, read_file(rb + "map.png")},
  };
  // Heights inline and everything baked at half intensity, with the surfaces as tileinfo.
  auto a = objects;
  // Compressed inline heights, compressed shading and shadows, the tileinfo surfaces and a plain
  // tile map.
  a.insert(a.end(), {{terrain_hf_gz, gzip(read_file(mini + "terrain.hf.inline"))},
                     {shadingx2_gz, gzip(read_file(mini + "shadingx2.ppm"))},
                     {shadows_gz, gzip(read_file(mini + "shadows.pgm"))},
                     {tileinfo, bytes(track_text(s, "tileinfo"))},
                     {tilemap, read_file(mini + "tilemap")}});
  put(s, with_prefix({0}, bundle(a)));
  // The same with graphics: textures, models and the map load too.
  a.insert(a.end(), graphics.begin(), graphics.end());
  // The first byte works out to 1 | 4 | 8 | 16 = 29. The next seed uses 1 | 2 = 3.
  put(s, with_prefix({1 | 2 << 1 | 8 | 16}, bundle(a)));
  // Heights as an image, full-intensity shading, the older surface list, flaggers, scrambled
  // statues and a compressed tile map.
  auto b = objects;
  // The heights come in both the text header form and the PNG form. Statues are cut to 8 lines
  // before scrambling.
  b.insert(b.end(), {{terrain_hf, read_file(mini + "terrain.hf")},
                     {terrain_png, read_file(mini + "terrain.png")},
                     {shading_gz, gzip(read_file(mini + "shading.ppm"))},
                     {texturelist, bytes(texturelist_text())},
                     {tilemap_gz, gzip(read_file(mini + "tilemap"))},
                     {flaggers, bytes(flaggers_text())},
                     {statues_scram, scramble(head_lines(bytes(track_text(s, "statues")), 8))}});
  b.insert(b.end(), graphics.begin(), graphics.end());
  put(s, with_prefix({1 | 1 << 1}, bundle(b)));
  // The same bundle as above under a zero first byte.
  put(s, with_prefix({0}, bundle(b)));
  // The generated test tracks as they are, their big files compressed.
  for (const char* name : {"testflat", "testchecker", "testramp"}) {
    const std::string dir = s->tests + name + "/";
    // Only the files these small tracks have: heights, shading, tile info, tile map, gates and
    // description.
    put(s, with_prefix({0}, bundle({{terrain_hf_gz, gzip(read_file(dir + "terrain.hf"))},
                                    {shadingx2_gz, gzip(read_file(dir + "shadingx2.ppm"))},
                                    {tileinfo_gz_scram, scramble(gzip(read_file(dir + "tileinfo")))},
                                    {tilemap_gz, gzip(read_file(dir + "tilemap"))},
                                    {timing_gates, read_file(dir + "timing_gates")},
                                    {desc, read_file(dir + "desc")}})));
  }
}

void seed_desc(Seeds* s) {
  // Slots as desc_fuzz.cpp names them.
  const Bytes rb = read_file(s->game + "ridgeback/desc");
  const Bytes flat = read_file(s->tests + "testflat/desc");
  const Bytes checker = read_file(s->tests + "testchecker/desc");
  const Bytes none;
  // Many slots are given empty contents. gzip(none) is a complete gzip stream of no bytes.
  put(s, bundle({{0, rb}, {1, none}, {2, flat}, {3, gzip(none)}, {4, gzip(checker)}, {5, none}, {14, none}}));
  put(s, bundle({{6, none}, {7, scramble(rb)}, {8, scramble(gzip(none))}, {9, checker}, {10, none}, {11, none},
                 {15, none}, {16, none}}));
  // The last two members are a five-byte cut of the ridgeback desc in slot 0 and an empty slot 1.
  put(s, bundle({{12, none}, {13, flat}, {17, none}, {18, scramble(gzip(rb))}, {19, none}, {0, cut(rb, 5)},
                 {1, none}}));
}

void seed_text(Seeds* s) {
  // Lines the game printed, stripped of their time stamps, and the data set's texts.
  std::vector<std::string> lines;
  std::string log = text(read_file(s->played + "lastlog.txt"));
  // The log is split at newlines. A final newline leaves an empty last line, which the loop below
  // skips.
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    // Everything through the first "] " is removed. For example, "[12.5] loaded" becomes "loaded".
    // Lines without it stay whole.
    size_t stamp = line.find("] ");
    lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 2));
    at = end + 1;
  }
  // At most 24 log lines are kept, then the about text and the track description are added as two
  // whole seeds.
  if (lines.size() > 24) lines.resize(24);
  lines.push_back(text(read_data("@about.txt")));
  lines.push_back(text(read_file(s->game + "ridgeback/desc")));
  // The second byte cycles through these four values. k advances once per seed, so a line and its
  // coloured copy get neighbouring values.
  const uint8_t flags[] = {0, 16, 48, 64};
  int k = 0;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    put(s, with_prefix({0, flags[k++ % 4]}, bytes(line)));
    // The same words in colours and bold, with a tab and a reset.
    std::string coloured;
    int word = 0;
    for (size_t at = 0; at < line.size(); ++at) {
      // A word starts at the first byte or after a blank. Each word gets bold (1) every third word
      // and normal intensity (22) otherwise, with foreground 30 + word % 8. For example, word 0
      // gets "\x1b[1;30m" and word 1 gets "\x1b[22;31m".
      if (at == 0 || line[at - 1] == ' ') {
        coloured += "\x1b[" + std::to_string(word % 3 == 0 ? 1 : 22) + ";" + std::to_string(30 + word % 8) + "m";
        ++word;
      }
      coloured += line[at];
    }
    // The coloured line is preceded by a red background and followed by a tab, a reset, a
    // clear-screen sequence and CRLF, then the plain line.
    put(s, with_prefix({0, flags[k++ % 4]}, bytes("\x1b[41m" + coloured + "\t\x1b[0m|\x1b[2J\r\n" + line)));
  }
  // Corners of the fonts as texels, and the font images with their character lists.
  const char* const digits = "0123456789";
  std::string printable;
  // The 94 printable ASCII characters from '!' to '~'.
  for (char c = '!'; c <= '~'; ++c) printable += c;
  for (const char* font : {"@numbers.png", "@numbers-condensed.png", "@font.png"}) {
    Image img = rgba_image(font);
    const char* chars = strcmp(font, "@font.png") == 0 ? printable.c_str() : digits;
    // Mode 1 takes the crop's width and height minus one, so 16 × 16 texels are written as 15, 15.
    // The crop's 1024 bytes are followed by the character list.
    put(s, with_prefix({1, 15, 15}, bytes(text(crop(img, 16, 16)) + chars)));
    put(s, with_prefix({1, 11, 7}, bytes(text(crop(img, 12, 8)) + chars)));
    const Bytes png = read_data(font);
    // Mode 2 takes the character count (10 digits or 94 printable characters), then the
    // characters, then the font's PNG.
    put(s, with_prefix({2, static_cast<uint8_t>(strlen(chars))}, bytes(chars + text(png))));
    image_free(&img);
  }
}

void seed_sound(Seeds* s) {
  for (const std::string& profile_path : small_files(s->game, ".braap", 1 << 16, 16)) {
    std::string profile = text(read_file(profile_path));
    // 11 is the length of "soundtable ". The table name runs from there to the end of that line,
    // and in the profile it is replaced with "@t.table".
    const size_t at = profile.find("soundtable ");
    if (at == std::string::npos) fail(profile_path + " names no sound table");
    const size_t end = profile.find('\n', at);
    const std::string table_name = profile.substr(at + 11, end - at - 11);
    profile.replace(at + 11, end - at - 11, "@t.table");
    std::string table = text(read_data(table_name.c_str()));
    // Every cell's sample becomes one of two short samples of the table's own.
    std::string first_sample, second_sample;
    std::string out;
    int cell = 0;
    for (size_t p = 0; p < table.size();) {
      // Each "@sounds/" name, up to the next whitespace, is replaced with "@a.raw" and "@b.raw" in
      // turn. The first two distinct names are remembered for the sample slots.
      const size_t name = table.find("@sounds/", p);
      if (name == std::string::npos) {
        out += table.substr(p);
        break;
      }
      size_t stop = name;
      while (stop < table.size() && !isspace(static_cast<unsigned char>(table[stop]))) ++stop;
      const std::string sample = table.substr(name, stop - name);
      if (first_sample.empty()) first_sample = sample;
      else if (second_sample.empty() && sample != first_sample) second_sample = sample;
      out += table.substr(p, name - p) + (cell++ % 2 ? "@b.raw" : "@a.raw");
      p = stop;
    }
    // A table that names only one sample uses it for both slots.
    if (second_sample.empty()) second_sample = first_sample;
    // The engine class the file is for, as sound_fuzz.cpp numbers the classes.
    const std::string file = fs::path(profile_path).filename().string();
    uint8_t engine = 0;
    // The order matters: "250f" is tried before "250", and "50" comes last because "250", "350"
    // and "450" all contain it. For example, default250f.braap gets 1.
    for (const auto& [part, index] : {std::pair<const char*, uint8_t>{"350", 5}, {"450", 0}, {"250f", 1}, {"250", 2},
                                      {"125", 3}, {"50", 4}})
      if (file.find(part) != std::string::npos) {
        engine = index;
        break;
      }
    // Slot 0 is the profile, slot 1 the rewritten table, and slots 2 and 3 the two samples cut to
    // 2048 and 1536 bytes.
    put(s, with_prefix({engine}, bundle({{0, bytes(profile)},
                                         {1, bytes(out)},
                                         {2, cut(read_data(first_sample.c_str()), 2048)},
                                         {3, cut(read_data(second_sample.c_str()), 1536)}})));
  }
}

// Reports only the ridgeback folder as installed, by returning its name, and nullptr for any
// other.
const char* installed(const char* folder) { return strcmp(folder, "ridgeback") == 0 ? "ridgeback" : nullptr; }

void seed_series(Seeds* s) {
  for (const std::string& series : small_files(s->game, ".series", 1 << 16, 8)) put(s, read_file(series));
}

void seed_standings(Seeds* s) {
  for (const std::string& file : small_files(s->game, ".series", 1 << 16, 8)) {
    Series series;
    if (!series_read(file.c_str(), &series, installed, 0)) fail("cannot read " + file);
    const int n = series.rider_count, events = series.events.count;
    std::vector<int> places(static_cast<size_t>(n) + 1);
    const std::string path = s->work + "standings";
    for (int k = 0; k < events; ++k) {
      // places[i] = (i × 5 + k × 3) % (n + 1). For example, with n = 6 and k = 0 this gives 0, 5,
      // 3, 1, 6, 4, 2, a different place for each entry.
      for (int i = 0; i <= n; ++i) places[static_cast<size_t>(i)] = (i * 5 + k * 3) % (n + 1);
      series_add_result(&series, places.data());
      // Standings are written after the middle event and after the last one. A one-event series
      // meets both conditions at k = 0 and is written once.
      if (k == events / 2 || k == events - 1) {
        if (!series_write_standings(&series, path.c_str())) fail("cannot write standings");
        // The first two bytes are the rider count and the index of the last event.
        put(s, with_prefix({static_cast<uint8_t>(n), static_cast<uint8_t>(events - 1)}, read_file(path)));
      }
    }
    series_free(&series);
  }
}

// Little-endian words and u16-length datagrams, as the network targets read them.
void add_u32(Bytes* b, uint32_t v) {
  // Little-endian, low byte first. For example, 300 becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void add_u16(Bytes* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void add_bytes(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }
// Each datagram is its length as a 16-bit word, then its bytes.
void add_datagram(Bytes* b, const Bytes& d) {
  add_u16(b, static_cast<uint16_t>(d.size()));
  add_bytes(b, d);
}

void seed_net_client(Seeds* s) {
  // Running in race 7 as slot 3: a sync, the states of two riders, timing, an option, a new race.
  Bytes entry;
  // The entry is two 16-bit words and one 32-bit word, then 39 zero bytes, 47 bytes in all. Each
  // of the two copies below adds that much.
  add_u16(&entry, 2);
  add_u16(&entry, 9);
  add_u32(&entry, 104);
  entry.resize(entry.size() + 39);
  Bytes timing;
  for (uint32_t v : {7u, 1u, 2u, 0u, 300u}) add_u32(&timing, v);
  // The first byte of the input comes before the length-prefixed datagrams.
  Bytes client = {5};
  Bytes d = {10};
  for (uint32_t v : {7u, 101u, 0u}) add_u32(&d, v);
  add_datagram(&client, d);
  d = {11};
  for (uint32_t v : {7u, 104u, 100u, 2u}) add_u32(&d, v);
  add_bytes(&d, entry);
  add_bytes(&d, entry);
  add_datagram(&client, d);
  d = {17};
  add_u32(&d, 0);
  d.push_back(21);
  add_bytes(&d, timing);
  add_datagram(&client, d);
  d = {17};
  add_u32(&d, 1);
  d.push_back(24);
  add_bytes(&d, bytes("knockout 5 10"));
  add_datagram(&client, d);
  d = {14};
  add_u32(&d, 8);
  add_datagram(&client, d);
  d = {4};
  for (uint32_t v : {8u, 0u, 1u, 1800u}) add_u32(&d, v);
  d.resize(d.size() + 20);
  add_bytes(&d, bytes("ridgeback"));
  add_datagram(&client, d);
  put(s, client);
}

void seed_net_server(Seeds* s) {
  // Sender 0 says hello, sends its client info, acknowledges the track, starts and rides.
  auto record = [](Bytes* b, uint8_t flags, uint8_t step, const Bytes& body) {
    b->push_back(flags);
    b->push_back(step);
    add_u16(b, static_cast<uint16_t>(body.size()));
    add_bytes(b, body);
  };
  Bytes header;
  // With flag 8, and once the sender has been welcomed, the target writes its learnt slot and
  // session over bytes 1 to 8. With flag 16 it also writes the current race id over bytes 9 to 12.
  add_u32(&header, 0);
  add_u32(&header, 0);
  auto message = [&](uint8_t type, std::initializer_list<uint32_t> words, const Bytes& tail) {
    Bytes m = {type};
    add_bytes(&m, header);
    for (uint32_t w : words) add_u32(&m, w);
    add_bytes(&m, tail);
    return m;
  };
  // A first byte of 0 configures the server with one minimum client, four maximum, one lap, no
  // time limit and no password.
  Bytes server = {0};
  // Flags 0 leave the header bytes as written, since no welcome has been learnt yet.
  Bytes hello = {0, 0, 0, 0, 0};
  add_u32(&hello, 1);
  add_u32(&hello, 20);
  record(&server, 0, 1, hello);
  Bytes info = Bytes(32);
  add_bytes(&info, bytes("kx125\n1\nAnn"));
  record(&server, 8 | 16, 1, message(3, {}, info));
  record(&server, 8 | 16, 255, message(5, {0}, {}));
  // Bit 0x80 makes the clock step 16 times larger. A step byte of 255 advances about 31.9 seconds
  // instead of about 2.
  record(&server, 8 | 16 | 0x80, 255, message(5, {0}, {}));
  record(&server, 8 | 16, 4, message(9, {0}, {}));
  record(&server, 8 | 16, 4, message(11, {0, 10, 12}, Bytes(39)));
  Bytes timing = {21};
  for (uint32_t v : {1u, 0u, 20u}) add_u32(&timing, v);
  record(&server, 8, 4, message(17, {0}, timing));
  Bytes chat = {19};
  add_bytes(&chat, bytes("hello"));
  record(&server, 8, 4, message(17, {1}, chat));
  put(s, server);
}

void seed_input_script(Seeds* s) {
  put(s, bytes("# tour\n0 key enter\n8 key page down\n16 text Hello\n24 move 10 20\n32 click\n"));
  put(s, bytes("0 key tab\n4 key 2\n8 key p\n12 key escape\n"));
}

struct SeedRule {
  // Must match the file name fuzz/<target>_fuzz.cpp. main also uses it as the name of the target's
  // seed folder.
  const char* target;  // the fuzz target, fuzz/<target>_fuzz.cpp
  void (*make)(Seeds* s);
};

// main runs the rules in this order, each into a folder of its own that starts empty.
const SeedRule rules[] = {
    {"demo", seed_demo},
    {"desc", seed_desc},
    {"image", seed_image},
    {"input_script", seed_input_script},
    {"lines", seed_lines},
    {"model", seed_model},
    {"model_lod", seed_model_lod},
    {"net_client", seed_net_client},
    {"net_server", seed_net_server},
    {"scram", seed_scram},
    {"series", seed_series},
    {"settings", seed_settings},
    {"setup", seed_setup},
    {"sound", seed_sound},
    {"standings", seed_standings},
    {"stream", seed_stream},
    {"text", seed_text},
    {"texture", seed_texture},
    {"texture_pixels", seed_texture_pixels},
    {"track", seed_track},
    {"track_load", seed_track_load},
};

// A short race of the built game, two robots through the gate drop with a demo recorded, in a
// home folder of its own: its demo, settings file and log are seeds.
void play_race(const std::string& game_exe, const std::string& home) {
  // The game gets its own home through XDG_DATA_HOME, and leak detection is turned off for it.
  const std::string xdg = "XDG_DATA_HOME=" + home;
  std::vector<std::string> env_text = {xdg, "ASAN_OPTIONS=detect_leaks=0"};
  // Inherited values of the variables set above are dropped, along with any VELK_LOGFILE variable
  // and KV_HOME, so only the values set here reach the game.
  for (char** e = environ; *e; ++e)
    if (strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0 &&
        strncmp(*e, "VELK_LOGFILE", 12) != 0 && strncmp(*e, "KV_HOME=", 8) != 0)
      env_text.push_back(*e);
  std::vector<char*> env;
  // The pointers point into env_text, which stays alive until the spawn below has returned.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  // The game runs headless with two robots, one lap and a demo recorded, and quits after 2100
  // ticks.
  const char* args[] = {game_exe.c_str(), "--headless", "--debug", "--track", "ridgeback", "--robots", "2", "--laps",
                        "1", "--record-demo", "--quit-after-ticks", "2100", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The game's standard output is discarded; its standard error still reaches the terminal.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, game_exe.c_str(), &actions, nullptr, const_cast<char* const*>(args), env.data()) != 0)
    fail("cannot start " + game_exe);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Any nonzero exit status, or an end by signal, counts as failure, since the seeds need the
  // race's files.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the recorded race failed");
}

std::string folder(const char* path) {
  // The absolute form with one trailing slash, so paths join by concatenation.
  std::string p = fs::absolute(path).string();
  return p.back() == '/' ? p : p + "/";
}

}  // namespace

int main(int argc, char** argv) {
  // Anything other than exactly four arguments prints the usage and exits with status 2.
  if (argc != 5) {
    fprintf(stderr, "usage: kv_fuzz_seeds GAME_FOLDER TEST_DATA_FOLDER GAME_EXECUTABLE OUT_FOLDER\n");
    return 2;
  }
  Seeds s{};
  s.game = folder(argv[1]);
  s.tests = folder(argv[2]);
  const std::string out = folder(argv[4]);
  s.work = fuzz_scratch();
  // The folder the game makes under its XDG_DATA_HOME, from which the demo, settings and log are
  // read.
  s.played = s.work + "played/Kelvane/";
  play_race(argv[3], s.work + "played");

  // The real loaders read the data set: the game folder is the installation, the home empty.
  setenv("KV_HOME", s.game.c_str(), 1);
  setenv("XDG_DATA_HOME", (s.work + "home").c_str(), 1);
  data_reset_for_tests();
  // The track must be loaded before write_mini_track and the rules that read timing, track_terrain
  // or the line store.
  if (!track_load("ridgeback")) fail("cannot load the default track");
  write_mini_track(&s);

  std::error_code ec;
  // Seeds from earlier runs are removed. The error_code form does not throw if the folder is
  // absent.
  fs::remove_all(out, ec);
  for (const SeedRule& rule : rules) {
    s.out = out + rule.target + "/";
    s.written = 0;
    fs::create_directories(s.out);
    rule.make(&s);
    printf("%-16s %d seeds\n", rule.target, s.written);
  }
  // The track stays loaded through every rule and is freed only here.
  track_free();
  return 0;
}
