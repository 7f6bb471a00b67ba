// Fuzz target for the ".scram" and ".gz.scram" layers: the descrambler alone and under gzip
// inflation, for loose files found by path and by data name, and for archive members read
// within their length; and a round trip in which the input, scrambled here, must read back as
// it was.
// Input: one byte of mode (modulo 6: loose ".scram", loose ".gz.scram", ".scram" by data name,
// ".scram" member, ".gz.scram" member, round trip), then the file as stored (as read for the
// round trip).
// Seeds (rule "scram" in seeds.cpp): data files of the default data set scrambled, and
// compressed and scrambled, and plain for the round trip.
// Test command runs: 7000
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resources/stream.h"
#include "resources/stream_internal.h"

namespace {

// Everything the stream gives, by bounded reads, lines and the scanner in turn.
std::vector<uint8_t> read_all(Stream* s) {
  std::vector<uint8_t> out;
  uint8_t buf[300];
  for (;;) {
    size_t got = stream_read(s, buf, sizeof buf);
    if (got == 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

void scan_all(Stream* s) {
  char word[32], line[64];
  for (int guard = 0; guard < 4096; ++guard) {
    if (stream_scanf(s, " %31s", word) != 1 && !stream_gets(s, line, sizeof line)) break;
  }
}

// An archive holding one member of the given name, with another member after it that a
// reader must not run into.
std::string archive(const char* member, const uint8_t* data, size_t size) {
  std::string a = std::to_string(size) + " " + member + "\n4 after\n-\n";
  a.append(reinterpret_cast<const char*>(data), size);
  return a + "TAIL";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int mode = data[0] % 6;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  const std::string& root = fuzz_data_roots();
  std::string name;
  switch (mode) {
    case 0: fuzz_write_file(root + "x.scram", body, n); name = root + "x"; break;
    case 1: fuzz_write_file(root + "x.gz.scram", body, n); name = root + "x"; break;
    case 2: fuzz_write_file(root + "d/x.scram", body, n); name = "@d/x"; break;
    case 3:
    case 4: {
      const std::string a = archive(mode == 3 ? "m.scram" : "m.gz.scram", body, n);
      fuzz_write_file(root + "a.saf", a.data(), a.size());
      name = "@m";
      break;
    }
    default: {
      std::vector<uint8_t> stored(body, body + n);
      uint32_t state = scramble_seed;
      scramble_bytes(stored.data(), stored.size(), &state);
      fuzz_write_file(root + "x.scram", stored.data(), stored.size());
      Stream* s = stream_open((root + "x").c_str(), "rb");
      if (!s || read_all(s) != std::vector<uint8_t>(body, body + n)) __builtin_trap();
      stream_close(s);
      return 0;
    }
  }
  if (Stream* s = stream_open(name.c_str(), "rb")) {
    if (stream_seek(s, 0)) __builtin_trap();  // no seeking in a scrambled stream
    const std::vector<uint8_t> all = read_all(s);
    if (mode == 3 && all.size() != n) __builtin_trap();  // exactly the member, nothing after it
    stream_close(s);
  }
  if (Stream* s = stream_open(name.c_str(), "rb")) {
    scan_all(s);
    stream_close(s);
  }
  return 0;
}
