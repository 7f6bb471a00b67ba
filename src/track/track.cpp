// track_load / track_free: a track folder's files in their fixed order, and the track digest.
#include "track/track.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "resources/shape.h"
#include "base/console.h"
#include "base/memory.h"
#include "base/log.h"
#include "resources/data.h"
#include "resources/stream.h"
#include "track/timing_gates.h"
#include "track/track_assets.h"
#include "track/track_objects.h"

// Only one track is loaded at a time; track_load and track_free replace or clear these globals.
Terrain track_terrain;
const char* track_name = nullptr;
const char* track_display_name = nullptr;
Digest track_digest;
TextureId track_map_texture = 0;

namespace {

// Feeds a whole file to the digest in 1024-byte blocks; a file that won't open adds nothing.
void digest_path(DigestContext* ctx, const char* path) {
  Stream* s = stream_open(path, "rb");
  if (!s) return;
  uint8_t block[1024];
  for (;;) {
    size_t got = stream_read(s, block, sizeof block);
    // A zero-length read ends the loop, so a read error stops digesting just as the end of the
    // file does.
    if (got == 0) break;
    digest_update(ctx, block, got);
  }
  stream_close(s);
}

void digest_file(DigestContext* ctx, const char* folder, const char* name) {
  char path[1100];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  digest_path(ctx, path);
}

void debug_texture_memory(const char* when) {
  if (debug_level >= 1)
    velk_log("%lu bytes texture memory used after %s creation\n", static_cast<unsigned long>(track_texture_memory()),
             when);
}

// The editor is released first, while the terrain it was attached to during load still exists.
void free_everything() {
  if (track_settings.editor && track_graphics.editor_release) track_graphics.editor_release();
  timing_gates_free();
  track_objects_free();
  terrain_free(&track_terrain);
  track_map_texture = 0;
}

}  // namespace

// required only decides whether a message is printed; a missing file gives null either way.
Stream* track_open_file(const char* folder, const char* name, const char* mode, bool required) {
  char path[1100];
  snprintf(path, sizeof path, "%s/%s", folder, name);
  Stream* s = stream_open(path, mode);
  if (!s && required) console_printf("Can't open '%.950s'", path);
  return s;
}

bool track_exists(const char* folder) {
  if (!folder || !*folder) return false;
  size_t n = strlen(folder);
  for (const char* const* p = data_file_list(); *p; ++p) {
    // An entry counts when it starts with folder and the rest is exactly one of the terrain file
    // suffixes.
    if (strncmp(*p, folder, n) != 0) continue;
    for (const char* suffix : terrain_file_suffixes)
      if (strcmp(*p + n, suffix) == 0) return true;
  }
  return false;
}

// Falls back to the plain name. Otherwise it uses the first line of desc, ending at CR, LF, NUL or
// the end of the file and cut to 255 characters; an empty first line keeps the name.
void track_read_display_name(const char* name, char* out, int size) {
  snprintf(out, static_cast<size_t>(size), "%s", name);
  char path[1100];
  snprintf(path, sizeof path, "@%s/desc", name);
  Stream* s = stream_open(path, "rb");
  if (!s) return;
  char line[256];
  int len = 0;
  for (;;) {
    int c = stream_getc(s);
    if (c < 0 || c == '\r' || c == '\n' || c == 0) break;
    if (len + 1 < static_cast<int>(sizeof line)) line[len++] = static_cast<char>(c);
  }
  line[len] = 0;
  stream_close(s);
  if (len > 0) snprintf(out, static_cast<size_t>(size), "%s", line);
}

bool track_load(const char* name) {
  // One track at a time: whatever was loaded before goes first.
  if (track_name || track_terrain.heights) track_free();
  // The 900-character limit keeps "@" + name within the 1000-byte folder buffer.
  if (!name || !*name || strlen(name) > 900) {
    track_name = track_display_name = nullptr;
    return false;
  }
  char folder[1000];
  snprintf(folder, sizeof folder, "@%s", name);
  char display[256];
  track_read_display_name(name, display, sizeof display);
  track_name = intern_string(name);
  track_display_name = intern_string(display);

  DigestContext ctx;
  digest_begin(&ctx);
  track_objects_init();
  if (track_graphics.loading_screen) track_graphics.loading_screen();

  // The digest covers tilemap, terrain.hf, terrain.png, texturelist, tileinfo, timing_gates,
  // statues and the statues' shape files, in that order. The lighting, flaggers, billboards, map
  // and cameras files are not part of it, and reordering these calls changes the digest.
  for (const char* f : {"tilemap", "terrain.hf", "terrain.png", "texturelist", "tileinfo"}) digest_file(&ctx, folder, f);
  if (debug_level >= 1) velk_log("Loading '%s'\n", folder);

  char path[1100];
  snprintf(path, sizeof path, "%s/lighting", folder);
  lighting_read(path);

  // A terrain failure is the only thing that fails the load; missing or bad timing, object or
  // camera files still leave it returning true.
  if (!terrain_load(&track_terrain, folder, track_settings.ground_method)) {
    free_everything();
    track_name = track_display_name = nullptr;
    return false;
  }
  if (debug_level >= 1)
    velk_log("%lu bytes texture memory used after hf creation\n", static_cast<unsigned long>(track_texture_memory()));

  digest_file(&ctx, folder, "timing_gates");
  snprintf(path, sizeof path, "%s/timing_gates", folder);
  timing_gates_load(path);

  // The roost particles draw through billboards of their own at the front of the list.
  track_objects.roost_billboard_first = track_objects.billboards.count;
  for (int k = 0; k < roost_particle_count; ++k) {
    Billboard b{};
    b.height = 1.0f;
    b.aspect = 1.0f;
    b.r = b.g = b.b = b.a = 255;
    array_push(&track_objects.billboards, b);
  }

  snprintf(path, sizeof path, "%s/flaggers", folder);
  flaggers_read(path);
  debug_texture_memory("flagger");
  snprintf(path, sizeof path, "%s/billboards", folder);
  billboards_read(path);
  debug_texture_memory("billboard");
  digest_file(&ctx, folder, "statues");
  snprintf(path, sizeof path, "%s/statues", folder);
  statues_read(path);
  debug_texture_memory("statue");

  snprintf(path, sizeof path, "%s/map.png", folder);
  track_map_texture = track_texture_load(path);
  // Runs after both timing_gates_load and statues_read have added their statues, so the bins hold
  // every statue.
  statue_bins_rebuild();
  if (track_settings.editor && track_graphics.editor_attach) track_graphics.editor_attach(&track_terrain);

  // Every distinct shape file once, in the order the statues first name them.
  for (int k = 0; k < track_objects.statues.count; ++k) {
    const char* shape = track_objects.statues.items[k].shape_name;
    if (!shape) continue;
    bool seen = false;
    // Compares name pointers, not text, so two statues count as naming the same shape only when
    // they share the pointer.
    for (int j = 0; j < k && !seen; ++j) seen = track_objects.statues.items[j].shape_name == shape;
    if (!seen) digest_path(&ctx, shape);
  }
  // Closed before cameras_read, so the cameras file never affects the digest.
  track_digest = digest_end(&ctx);

  snprintf(path, sizeof path, "%s/cameras", folder);
  cameras_read(path);
  return true;
}

void track_free() {
  velk_log("Deallocating track\n");
  free_everything();
  track_name = track_display_name = nullptr;
  velk_log("Finished deallocating track\n");
}
