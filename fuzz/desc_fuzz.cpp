// Fuzz target for the "desc" readers: the track list built from the file index (folders that
// hold a height field under any of its stored names, their display names, the recorded demos)
// and the track loader's own reading of a display name.
// Input: a bundle (see fuzz_support.h) of the data files named in `files` below.
// Seeds (rule "desc" in seeds.cpp): the default and test tracks' "desc" files in folders with
// their height field names, some compressed or scrambled, beside demo names.
// Test command runs: 6000
#include <cstdint>
#include <cstring>
#include <string>

#include "app/track_list.h"
#include "fuzz_support.h"
#include "track/track.h"

namespace {

const char* const files[] = {
    "a/desc",          "a/terrain.hf",          "b/desc",          "b/terrain.hf.gz",  "c/desc.gz",
    "c/terrain.hf.scram", "C/terrain.hf",       "d/desc.scram",    "d/terrain.hf.gz.scram", "e/f/desc",
    "e/f/terrain.hf",  "terrain.hf",            "g/terrain.hf.tmp", "g/desc",          "demos/x.kvdemo",
    "demos/a.b.kvdemo", "demos/.kvdemo",        "demos/sub/y.kvdemo", "h/desc.gz.scram", "h/terrain.hf",
};
constexpr int file_count = sizeof files / sizeof files[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& root = fuzz_data_roots();
  fuzz_unbundle_files(data, size, files, file_count, root);
  TrackList list{};
  track_list_build(&list, 0);
  for (int i = 0; i < list.track_count; ++i) {
    const TrackEntry& t = list.tracks[i];
    if (!t.folder || !t.name || !track_exists(t.folder)) __builtin_trap();
    char display[256];
    track_read_display_name(t.folder, display, sizeof display);
    if (strlen(display) > 255) __builtin_trap();
    if (track_list_find(&list, t.folder) < 0) __builtin_trap();
  }
  for (int i = 0; i < list.demo_count; ++i)
    if (!list.demos[i].file || !list.demos[i].name) __builtin_trap();
  track_list_free(&list);
  char display[8];
  track_read_display_name("a", display, sizeof display);  // a short buffer cuts the name
  return 0;
}
