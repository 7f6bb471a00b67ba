// Fuzz target for the data layer: the same bytes as a ".saf" archive (its header and members
// through the file index) and as a gzip variant, with every member and the inflated file read
// by the text scanners, the line reader and bounded reads and seeks.
// Input: the archive (also the compressed file).
// Seeds (rule "stream" in seeds.cpp): archives packed from files of the default data set,
// plain and with compressed members, and gzip files of data files; regressions/stream holds
// the input that once overflowed this target's own scan buffer.
// Test command runs: 3000
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "resources/data.h"
#include "resources/stream.h"

namespace {

void read_through(Stream* s) {
  char word[64], rest[64];
  int n;
  float x;
  for (int guard = 0; guard < 4096; ++guard) {
    if (stream_scanf(s, " %63s %d %f %63[^\n]", word, &n, &x, rest) <= 0) break;
  }
}

void read_lines(Stream* s) {
  char line[100];
  for (int guard = 0; guard < 4096; ++guard) {
    stream_skip_comments(s);
    if (stream_read_int(s) == INT32_MIN && !stream_gets(s, line, sizeof line)) break;
    stream_peekc(s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_data_roots();
  fuzz_write_file(root + "a.saf", data, size);
  fuzz_write_file(root + "b.gz", data, size);
  for (const char* const* p = data_file_list(); *p; ++p) {
    const std::string name = std::string("@") + *p;
    if (Stream* s = stream_open(name.c_str(), "rb")) {
      read_through(s);
      stream_close(s);
    }
    if (Stream* s = stream_open(name.c_str(), "rb")) {
      read_lines(s);
      if (stream_seek(s, 1)) {
        char buf[16];
        stream_read(s, buf, sizeof buf);
      }
      stream_close(s);
    }
  }
  if (Stream* s = stream_open((root + "b").c_str(), "rb")) {
    char buf[512];
    while (stream_read(s, buf, sizeof buf) > 0) {
    }
    stream_error(s);
    stream_close(s);
  }
  return 0;
}
