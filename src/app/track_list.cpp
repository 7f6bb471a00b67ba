// Track and demo lists from the file index.
#include "app/track_list.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/array.h"
#include "base/memory.h"
#include "base/log.h"
#include "resources/data.h"
#include "resources/stream.h"
#include "track/track.h"

// The list that track_list.h exports; track_list_build fills it and track_list_free empties it.
TrackList track_list;

namespace {

// The length check comes before the pointer arithmetic, so a suffix longer than the string is
// refused. For example, ends_with("a.kvdemo", ".kvdemo") compares the last 7 characters.
bool ends_with(const char* s, const char* suffix) {
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

// The first line of "desc", at most 255 characters; null when the file is missing.
const char* read_display_name(const char* folder) {
  // For folder "x" this opens "@x/desc".
  std::string name = std::string("@") + folder + "/desc";
  Stream* s = stream_open(name.c_str(), "rb");
  if (!s) return nullptr;
  char text[256];
  int n = 0;
  // The cap of 255 leaves room for the terminator. Reading stops at end of stream, CR, LF or NUL,
  // so an empty first line gives "" rather than null.
  while (n < 255) {
    int c = stream_getc(s);
    if (c < 0 || c == '\r' || c == '\n' || c == 0) break;
    text[n++] = static_cast<char>(c);
  }
  text[n] = 0;
  stream_close(s);
  // The text lives on the stack, so it is interned before returning and callers may keep the
  // pointer.
  return intern_string(text);
}

}  // namespace

void track_list_build(TrackList* list, int debug_level) {
  // Freeing first lets a rebuild reuse the same list without keeping the previous arrays.
  track_list_free(list);
  Array<TrackEntry> tracks;
  Array<DemoEntry> demos;
  for (const char* const* p = data_file_list(); *p; ++p) {
    const char* file = *p;
    // The break after the first matching suffix means one file adds at most one track.
    for (const char* suffix : terrain_file_suffixes) {
      if (!ends_with(file, suffix)) continue;
      // The folder is everything before the matched suffix.
      std::string folder(file, strlen(file) - strlen(suffix));
      const char* interned = intern_string(folder.c_str());
      // "terrain.hf" and "terrain.hf.gz" in one folder are one track.
      bool seen = false;
      // The duplicate check compares case-insensitively and scans every track so far.
      for (int i = 0; i < tracks.count; ++i)
        if (strcasecmp(tracks.items[i].folder, interned) == 0) seen = true;
      if (seen) break;
      const char* display = read_display_name(interned);
      // A folder without a desc file shows its folder name.
      array_push(&tracks, TrackEntry{interned, display ? display : interned});
      break;
    }
    // For example, "demos/run1.kvdemo" becomes a demo named "run1".
    if (strncmp(file, "demos/", 6) == 0 && ends_with(file, ".kvdemo")) {
      // The "demos/" prefix guarantees a slash and the ".kvdemo" suffix guarantees a dot, so
      // neither search returns null here.
      const char* base = strrchr(file, '/') + 1;
      const char* dot = strrchr(base, '.');
      std::string name(base, static_cast<size_t>(dot - base));
      array_push(&demos, DemoEntry{intern_string(file), intern_string(name.c_str())});
    }
  }
  // A simple exchange sort keeps the order of equal names as the index gave them.
  for (int i = 0; i < tracks.count; ++i)
    for (int j = i + 1; j < tracks.count; ++j)
      if (strcasecmp(tracks.items[j].name, tracks.items[i].name) < 0) {
        TrackEntry t = tracks.items[i];
        tracks.items[i] = tracks.items[j];
        tracks.items[j] = t;
      }
  if (debug_level >= 1) {
    for (int i = 0; i < tracks.count; ++i) velk_log("%s -> %s\n", tracks.items[i].folder, tracks.items[i].name);
    for (int i = 0; i < demos.count; ++i) velk_log("%s -> %s\n", demos.items[i].file, demos.items[i].name);
  }
  // The arrays' storage passes to the list, and track_list_free releases it.
  list->tracks = tracks.items;
  list->track_count = tracks.count;
  // After sorting, index 0 is the alphabetically first name; an empty list selects nothing.
  list->selected = tracks.count ? 0 : -1;
  list->demos = demos.items;
  list->demo_count = demos.count;
  list->demo_page = 0;
}

void track_list_free(TrackList* list) {
  free(list->tracks);
  free(list->demos);
  *list = TrackList{};
  // Zeroing alone would leave 0, which reads as a valid index, so -1 marks no selection.
  list->selected = -1;
}

int track_list_find(const TrackList* list, const char* folder) {
  // This compares exactly and case-sensitively, unlike the build's duplicate check.
  if (!folder) return -1;
  for (int i = 0; i < list->track_count; ++i)
    if (strcmp(list->tracks[i].folder, folder) == 0) return i;
  return -1;
}

void track_list_select(TrackList* list, const char* folder) {
  int i = track_list_find(list, folder);
  // An unknown or null folder keeps the previous selection.
  if (i >= 0) list->selected = i;
}
