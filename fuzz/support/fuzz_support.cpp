/*
 * Gives the fuzz targets one scratch folder per process under TMPDIR (or /tmp), removed when the
 * process exits, and data folders inside it that the environment variables point at and that are
 * emptied on every call to fuzz_data_roots. It also reads and writes whole files and splits a
 * bundle: a run of records, each a slot byte, a three-byte little-endian length and that many
 * bytes, as fuzz_bundle_add builds them.
 */
#include "fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "resources/data.h"

namespace {

char scratch_path[4096];  // plain bytes: still there when the exit handlers run

void remove_scratch() {
  std::error_code ec;
  std::filesystem::remove_all(scratch_path, ec);
}

}  // namespace

const std::string& fuzz_scratch() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    // With no TMPDIR and process id 1234 this gives "/tmp/kv_fuzz_1234/".
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_fuzz_" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(d);
    snprintf(scratch_path, sizeof scratch_path, "%s", d.c_str());
    // A log file named in the environment would be written (and synced) on every input.
    unsetenv("VELK_LOGFILE");
    return d;
  }();
  // The exit handler is registered only on the first call.
  static const bool cleanup = atexit(remove_scratch) == 0;
  (void)cleanup;
  return dir;
}

const std::string& fuzz_data_roots() {
  static const std::string install = [] {
    std::string home = fuzz_scratch() + "home";
    std::string kv = fuzz_scratch() + "install";
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KV_HOME", kv.c_str(), 1);
    std::filesystem::create_directories(home + "/Kelvane");
    std::filesystem::create_directories(kv);
    return kv + "/";
  }();
  // These run on every call, not just the first, so files written for one input are gone before
  // the next; data_reset_for_tests then drops what the data layer kept from them.
  fuzz_empty_folder(fuzz_scratch() + "home/Kelvane");
  fuzz_empty_folder(install);
  data_reset_for_tests();
  return install;
}

std::string fuzz_read_file(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

bool fuzz_write_file(const std::string& path, const void* data, size_t size) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    std::error_code ec;
    std::filesystem::create_directories(path.substr(0, slash), ec);
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty write skips fwrite and counts as done; a failed close still fails the call.
  bool ok = size == 0 || fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

void fuzz_empty_folder(const std::string& path) {
  std::error_code ec;
  // Errors are ignored, so a missing folder just leaves nothing to remove.
  for (const auto& e : std::filesystem::directory_iterator(path, ec)) std::filesystem::remove_all(e.path(), ec);
}

std::vector<FuzzEntry> fuzz_unbundle(const uint8_t* data, size_t size, int slot_count) {
  std::vector<FuzzEntry> out;
  size_t at = 0;
  // Fewer than four bytes left cannot hold a header and are ignored.
  while (slot_count > 0 && at + 4 <= size) {
    FuzzEntry e;
    e.slot = data[at] % slot_count;
    // Bytes 02 10 00 00 with four slots give slot 2 and length 16.
    size_t length = data[at + 1] | (data[at + 2] << 8) | (static_cast<size_t>(data[at + 3]) << 16);
    at += 4;
    // A length past the end is cut to the bytes left, so the last entry may be short.
    if (length > size - at) length = size - at;
    e.data = data + at;
    e.size = length;
    at += length;
    out.push_back(e);
  }
  return out;
}

int fuzz_unbundle_files(const uint8_t* data, size_t size, const char* const* names, int name_count,
                        const std::string& folder) {
  int written = 0;
  for (const FuzzEntry& e : fuzz_unbundle(data, size, name_count))
    written += fuzz_write_file(folder + names[e.slot], e.data, e.size) ? 1 : 0;
  return written;
}

void fuzz_bundle_add(std::vector<uint8_t>* bundle, int slot, const void* data, size_t size) {
  // Both the header and the bytes copied use the cut size, so fuzz_unbundle reads the record back
  // whole.
  if (size > 0xFFFFFF) size = 0xFFFFFF;
  bundle->push_back(static_cast<uint8_t>(slot));
  bundle->push_back(static_cast<uint8_t>(size));
  bundle->push_back(static_cast<uint8_t>(size >> 8));
  bundle->push_back(static_cast<uint8_t>(size >> 16));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bundle->insert(bundle->end(), p, p + size);
}
