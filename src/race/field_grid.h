// Riders on a uniform grid of square cells over the ground (x and z): the riders near a point
// are looked up in the cells around it instead of among every rider of the field. A lookup
// gives every entry whose cell the square around the point touches, so it may give more than
// the riders within reach, never fewer; the caller measures the distances itself.
#pragma once

#include "base/constants.h"

constexpr int field_grid_max_cells = 4096;

struct FieldGrid {
  float cell;        // ft, the side of a cell
  float x0, z0;      // the low corner of cell (0, 0)
  int columns, rows;
  int count;         // entries
  int ids[max_riders];                 // the caller's ids in cell order, then in the order given
  int first[field_grid_max_cells + 1]; // the first entry of each cell in ids
  // Entries whose position is not a finite number: every lookup gives them.
  int lost[max_riders];
  int lost_count;
};

// Sorts count entries (id, x, z) into cells of at least min_cell ft; more cells than the grid
// holds make the cells larger.
void field_grid_build(FieldGrid* grid, const int* ids, const float* x, const float* z, int count, float min_cell);
// The ids of the entries in the cells that the square of half-side reach around (x, z) touches;
// at most max_out of them. Returns how many it wrote.
int field_grid_near(const FieldGrid* grid, float x, float z, float reach, int* out, int max_out);
