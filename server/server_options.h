// The race server's command line and its track catalogue.
#pragma once
#include <cstdint>

#include "base/array.h"
#include "net/trackinfo.h"
#include "race_server.h"

struct ServerOptions {
  ServerConfig config;
  char bind[64];        // dotted address; default 0.0.0.0
  int port;             // 0: ephemeral; default 19800
  char tracks[1024];    // folder of ".trackinfo" files; empty: "tracks/" beside the executable
  bool has_seed;
  uint32_t seed;
};

// False with a message for a bad option or value.
bool server_parse_options(int argc, const char* const* argv, ServerOptions* out, char* err, int err_size);
// Every readable ".trackinfo" of the folder, sorted by folder name; unreadable or malformed ones
// are reported on standard error and skipped.
void server_load_catalogue(const char* folder, Array<TrackInfo>* out);
