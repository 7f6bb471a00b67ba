// Billboard ordering for drawing; no GL here.
#include "render/billboard_sort.h"

#include <cmath>
#include <cstring>

// Projects the camera-to-position offset onto the back axis, adds w, and scales by 1024 before
// flooring. Example: back (0,0,1), camera at the origin, position z = -10, w = 0 gives d = -10 and
// a depth of -10240.
int64_t billboard_depth(const float back[3], const float camera[3], const float position[3], float w) {
  double d = 0;
  for (int k = 0; k < 3; ++k) d += double(back[k]) * (double(position[k]) - double(camera[k]));
  const double scaled = std::floor((d + double(w)) * 1024.0);
  // Far beyond any track in either direction: kept within what the key can tell apart.
  if (!(scaled > -2147483648.0)) return INT64_C(-2147483648);
  if (scaled > 2147483647.0) return INT64_C(2147483647);
  return static_cast<int64_t>(scaled);
}

// Adding 2^31 maps -2^31..2^31-1 onto 0..2^32-1 in the same order, so the farthest point in front
// gets the smallest key. Example: depth -10240 gives key 2147473408.
uint32_t billboard_key(int64_t depth) { return static_cast<uint32_t>(depth + INT64_C(2147483648)); }

void billboard_list_build(BillboardDrawList* list, const Billboard* boards, int count, int particle_count,
                          const float back[3], const float camera[3]) {
  array_clear(&list->entries);
  array_reserve(&list->entries, count + 1);
  for (int i = 0; i < count; ++i) {
    const Billboard& b = boards[i];
    if (!b.texture || b.a == 0) continue;
    const float pos[3] = {b.x, b.y, b.z};
    // Only particles get a width. A particle whose centre lies less than its width in front ends
    // up at depth 0 or more and is dropped.
    const float w = i < particle_count ? b.aspect * b.height : 0.0f;
    const int64_t depth = billboard_depth(back, camera, pos, w);
    // Depth 0 or more is on or behind the camera plane.
    if (depth >= 0) continue;
    array_push(&list->entries, BillboardEntry{billboard_key(depth), i});
  }
}

// scratch must hold count entries. Each pass counts byte values, turns the counts into bucket
// offsets and scatters entries in their current order, which keeps the sort stable; from and to
// swap after every pass.
void billboard_radix_sort(BillboardEntry* entries, int count, BillboardEntry* scratch) {
  BillboardEntry* from = entries;
  BillboardEntry* to = scratch;
  for (int pass = 0; pass < 4; ++pass) {
    const int shift = pass * 8;
    int counts[257];
    memset(counts, 0, sizeof counts);
    // Counts are stored one slot up so that after the prefix sum counts[b] is the first position
    // of bucket b.
    for (int i = 0; i < count; ++i) ++counts[((from[i].key >> shift) & 255) + 1];
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (int i = 0; i < count; ++i) to[counts[(from[i].key >> shift) & 255]++] = from[i];
    BillboardEntry* t = from;
    from = to;
    to = t;
  }
  // Four passes end where they began.
}

// Right is (back.z, 0, -back.x) normalised. Example: back (0,0,1) gives (1,0,0).
void billboard_right(const float back[3], float h[3]) {
  const double x = back[2], z = -back[0];
  const double len = std::sqrt(x * x + z * z);
  if (!(len > 1e-9)) {
    h[0] = h[1] = h[2] = 0;
    return;
  }
  h[0] = static_cast<float>(x / len);
  h[1] = 0;
  h[2] = static_cast<float>(z / len);
}

namespace {

// Bottom corners of a sprite relative to the camera, as (x, z).
void corners(const Billboard* b, const float h[3], const float camera[3], double left[2], double right[2]) {
  // The bottom edge extends half the sprite's width to each side of its base along h.
  const double half = 0.5 * double(b->aspect) * double(b->height);
  const double bx = double(b->x) - camera[0], bz = double(b->z) - camera[2];
  left[0] = bx - h[0] * half;
  left[1] = bz - h[2] * half;
  right[0] = bx + h[0] * half;
  right[1] = bz + h[2] * half;
}

double cross2(const double a[2], const double b[2]) { return a[0] * b[1] - a[1] * b[0]; }

}  // namespace

bool billboards_apart(const Billboard* a, const Billboard* b, const float h[3], const float camera[3]) {
  double la[2], ra[2], lb[2], rb[2];
  corners(a, h, camera, la, ra);
  corners(b, h, camera, lb, rb);
  // True when one sprite's right corner does not wind negatively against the other's left corner,
  // in either order; touching edges (cross product zero) count as apart.
  return cross2(ra, lb) >= 0 || cross2(rb, la) >= 0;
}

// One forward scan: for each entry, finds the nearest later entry with the same texture within
// lookahead - 1 places and pulls it up next to it if every entry in between is apart from it.
// Example: lookahead 4 with textures A B C A becomes A A B C when B and C are apart from the
// second A.
void billboard_group(BillboardEntry* entries, int count, const Billboard* boards, int lookahead, const float h[3],
                     const float camera[3]) {
  if (lookahead <= 1) return;
  for (int i = 0; i + 1 < count; ++i) {
    const TextureId tex = boards[entries[i].index].texture;
    int j = -1;
    for (int d = 1; d < lookahead && i + d < count; ++d) {
      if (boards[entries[i + d].index].texture == tex) {
        j = i + d;
        break;
      }
    }
    // No match (-1) or a match already adjacent leaves the order unchanged.
    if (j <= i + 1) continue;
    const Billboard* jb = &boards[entries[j].index];
    bool apart = true;
    for (int k = i + 1; k < j && apart; ++k) apart = billboards_apart(&boards[entries[k].index], jb, h, camera);
    if (!apart) continue;
    const BillboardEntry moved = entries[j];
    // Shifts the entries between i and j up by one to close the gap left at j.
    memmove(entries + i + 2, entries + i + 1, sizeof(BillboardEntry) * static_cast<size_t>(j - i - 1));
    entries[i + 1] = moved;
  }
}

// Frees the scratch array as well as the entries.
void billboard_list_free(BillboardDrawList* list) {
  array_free(&list->entries);
  array_free(&list->scratch);
}
