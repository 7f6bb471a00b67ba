// Fuzz target for bike setup files: any bytes read over the default setup (the bike aliases,
// the stability preset, texture choices, clamped numbers), written, and read and written twice
// more; from the second writing on the file must not change.
// Input: the setup file.
// Seeds (rule "setup" in seeds.cpp): setup files the setup writer makes for the bikes of the
// menu with the texture choices of the default data set, and one at the edges of the ranges.
// Test command runs: 10000
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bike/setup_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    // Texture choices come from the data file list: a few files of each kind.
    const std::string& root = fuzz_data_roots();
    for (const char* name : {"rider_body-blue.png", "rider_head-red.png", "wheels-gold.png", "crf250-red.png",
                             "450sxfv2013-orange.png", "crf250-red_norm.png", "kx125-green.png.scram"})
      fuzz_write_file(root + name, "x", 1);
    return fuzz_scratch();
  }();
  const std::string in = dir + "in.setup", first = dir + "first.setup", second = dir + "second.setup",
                    third = dir + "third.setup";
  if (!fuzz_write_file(in, data, size)) return 0;
  // The first pass may still drop what the format cannot keep: a name cut to its length whose
  // last kept characters are carriage returns loses them when read back, as every line does.
  const std::string* from = &in;
  for (const std::string* to : {&first, &second, &third}) {
    BikeSetup setup;
    setup_set_defaults(&setup);
    texture_lists_build_all(&setup);
    setup_file_read(&setup, from->c_str());
    if (!setup_file_write(&setup, to->c_str())) return 0;
    from = to;
  }
  if (fuzz_read_file(second) != fuzz_read_file(third)) abort();
  return 0;
}
