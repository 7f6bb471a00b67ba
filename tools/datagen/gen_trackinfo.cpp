// The race server's catalogue: one ".trackinfo" per installed track, made by loading the track
// the way the game does, so that its digest is the one every client computes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datagen.h"
#include "net/trackinfo.h"
#include "track/timing_gates.h"
#include "track/track.h"

void gen_track_infos(GenContext* ctx, const std::string& folder) {
  namespace fs = std::filesystem;
  // The game's data roots: the generated folder, and an empty home so that nothing of the
  // user's own data changes a digest.
  char home[] = "/tmp/kelvane_datagen_XXXXXX";
  if (!mkdtemp(home)) {
    fprintf(stderr, "kelvane_datagen: track info: no temporary folder\n");
    exit(1);
  }
  setenv("XDG_DATA_HOME", home, 1);
  setenv("KV_HOME", ctx->out_dir.c_str(), 1);
  std::vector<std::string> tracks;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(ctx->out_dir, ec))
    if (e.is_directory() && fs::exists(e.path() / "terrain.hf") && fs::exists(e.path() / "timing_gates"))
      tracks.push_back(e.path().filename().string());
  fs::create_directories(folder, ec);
  for (const std::string& name : tracks) {
    if (!track_load(name.c_str())) {
      fprintf(stderr, "kelvane_datagen: track info: can't load %s\n", name.c_str());
      exit(1);
    }
    TrackInfo info{};
    snprintf(info.dir, sizeof info.dir, "%s", name.c_str());
    snprintf(info.longname, sizeof info.longname, "%s", track_display_name);
    info.first_lap_count = timing.first_lap_count;
    info.normal_lap_count = timing.normal_lap_count;
    info.gate_count = timing.start_slot_count;
    for (int i = 0; i < 20; ++i) info.hash[i] = track_digest.bytes[i];
    track_free();
    char text[1024];
    int n = trackinfo_format(&info, text, sizeof text);
    std::string path = folder + "/" + name + ".trackinfo";
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f || fwrite(text, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n) || fclose(f) != 0 ||
        rename(tmp.c_str(), path.c_str()) != 0) {
      fprintf(stderr, "kelvane_datagen: can't write %s\n", path.c_str());
      exit(1);
    }
  }
  fs::remove_all(home, ec);
}
