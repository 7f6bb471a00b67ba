// Track info files: what a race server knows of a track without loading it. Plain text, one
// "key=value" per line: dir, longname, firstlap, normallap, gatecount and the digest as hash.
#pragma once
#include <cstdint>

struct TrackInfo {
  char dir[64];         // the track's folder name
  char longname[128];   // its display name
  int first_lap_count;  // checkpoints of the first lap
  int normal_lap_count; // checkpoints of every further lap
  int gate_count;       // start-gate slots
  uint8_t hash[20];     // the track digest
};

// The file's text; returns its length (cut to size - 1).
int trackinfo_format(const TrackInfo* info, char* out, int size);
// False unless dir (a plain folder name), firstlap >= 1, normallap >= 1 and a 40-digit hash are
// there; longname defaults to dir, gatecount to 0. Unknown keys are skipped.
bool trackinfo_parse(const char* text, int length, TrackInfo* out);
// The index of the checkpoint that ends lap n (n >= 1).
int trackinfo_lap_end(const TrackInfo* info, int n);
bool trackinfo_ends_lap(const TrackInfo* info, int index);
