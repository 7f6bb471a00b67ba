// Fuzz target for racing-line files: loaded into a store sized by the first two bytes, pruned
// as at a race start, its chains built, then written, read back and written again; the two
// writings must be the same.
// Input: the first-lap and normal-lap switch point counts (one byte each, modulo 40), then the
// line file.
// Seeds (rule "lines" in seeds.cpp): the generated line files of the default track for each
// skill, cut to a few short lines per slot, with the track's own switch point counts.
// Test command runs: 1500
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "robots/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz_scratch() + "lines";
  static const std::string again = fuzz_scratch() + "lines.out";
  static const std::string third = fuzz_scratch() + "lines.third";
  if (size < 2) return 0;
  if (!fuzz_write_file(path, data + 2, size - 2)) return 0;
  lines_create(data[0] % 40, data[1] % 40);
  if (lines_load_file(path.c_str())) {
    lines_prune();
    if (lines_save_file(again.c_str()) && lines_load_file(again.c_str()) && lines_save_file(third.c_str()) &&
        fuzz_read_file(again) != fuzz_read_file(third))
      abort();
  }
  lines_destroy();
  return 0;
}
