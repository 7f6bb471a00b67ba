// The billboard draw list: depth keys from the camera, a stable radix sort far to near, and the
// regrouping of equal textures within a lookahead where sprites do not overlap on screen.
#pragma once
#include <cstdint>

#include "base/array.h"
#include "track/track_objects.h"

struct BillboardEntry {
  uint32_t key;  // ascending = farthest first
  int index;     // into the billboard list
};

struct BillboardDrawList {
  Array<BillboardEntry> entries;
  Array<BillboardEntry> scratch;
};

// The depth of a point against the camera plane in 1/1024 ft, rounded toward minus infinity,
// computed in double relative to the camera: negative in front of the camera. w pushes the
// point back (a particle must lie its width in front).
int64_t billboard_depth(const float back[3], const float camera[3], const float position[3], float w);
// The depth as an unsigned key; only depths below 0 are keyed (the rest are not drawn).
uint32_t billboard_key(int64_t depth);

// Fills the list with every billboard that has a texture and some alpha and lies in front of the
// camera plane; the first particle_count billboards are particles (w = their width).
void billboard_list_build(BillboardDrawList* list, const Billboard* boards, int count, int particle_count,
                          const float back[3], const float camera[3]);
// Stable least-significant-byte radix sort by key: four counting passes over 256 buckets.
void billboard_radix_sort(BillboardEntry* entries, int count, BillboardEntry* scratch);
// The camera's horizontal right direction from its back axis; zero looking straight down or up.
void billboard_right(const float back[3], float h[3]);
// Whether sprites a and b do not overlap as seen from the camera (their bottom edges as 2-D
// segments in x, z relative to the camera).
bool billboards_apart(const Billboard* a, const Billboard* b, const float h[3], const float camera[3]);
// Moves a later entry of the same texture next to each entry when nothing between overlaps it.
void billboard_group(BillboardEntry* entries, int count, const Billboard* boards, int lookahead, const float h[3],
                     const float camera[3]);
void billboard_list_free(BillboardDrawList* list);
