// The field's uniform grid: a counting sort of the riders into cells, and lookups of the cells
// around a point.
#include "race/field_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// Measures v from origin in whole cells and clamps the result to 0..cells-1, so a point off the
// grid counts in the edge cell. A NaN fails c >= 0 and gives 0. Example: origin 0, cell 10, cells
// 8: v 25 gives 2, v -3 gives 0, v 200 gives 7.
int cell_of(const FieldGrid* g, float v, float origin, int cells) {
  const float c = std::floor((v - origin) / g->cell);
  if (!(c >= 0)) return 0;
  if (c >= static_cast<float>(cells - 1)) return cells - 1;
  return static_cast<int>(c);
}

}  // namespace

// The bounds come from finite entries only. With none, all four stay 0 and the grid is a single
// cell.
void field_grid_build(FieldGrid* g, const int* ids, const float* x, const float* z, int count, float min_cell) {
  count = std::clamp(count, 0, max_riders);
  g->count = 0;
  g->lost_count = 0;
  float lo_x = 0, hi_x = 0, lo_z = 0, hi_z = 0;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(z[i])) continue;
    if (!any) {
      lo_x = hi_x = x[i];
      lo_z = hi_z = z[i];
      any = true;
    }
    lo_x = std::min(lo_x, x[i]);
    hi_x = std::max(hi_x, x[i]);
    lo_z = std::min(lo_z, z[i]);
    hi_z = std::max(hi_z, z[i]);
  }
  // A min_cell that is not finite, or is 1 or less, gives 1 ft cells.
  g->cell = std::isfinite(min_cell) && min_cell > 1 ? min_cell : 1;
  g->x0 = lo_x;
  g->z0 = lo_z;
  // Counts the cells along one axis, capped at one above the limit so the product cannot overflow.
  // Example: lo 0, hi 95, cell 10 gives floor(9.5) + 1 = 10.
  auto span = [&](float lo, float hi) {
    const double n = std::floor((static_cast<double>(hi) - lo) / g->cell) + 1;
    return n > field_grid_max_cells ? field_grid_max_cells + 1.0 : n;
  };
  while (span(lo_x, hi_x) * span(lo_z, hi_z) > field_grid_max_cells) g->cell *= 2;
  // The doubling loop above leaves columns * rows at or below field_grid_max_cells, so first has
  // room for cells + 1 values.
  g->columns = static_cast<int>(span(lo_x, hi_x));
  g->rows = static_cast<int>(span(lo_z, hi_z));
  const int cells = g->columns * g->rows;
  int cell_index[max_riders];
  // first[c + 1] counts cell c, and the prefix sum below turns first[c] into the start of cell c.
  // Example: counts 2, 0, 3 give 0, 2, 2, 5.
  std::fill(g->first, g->first + cells + 1, 0);
  for (int i = 0; i < count; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(z[i])) {
      g->lost[g->lost_count++] = ids[i];
      cell_index[i] = -1;
      continue;
    }
    cell_index[i] = cell_of(g, z[i], g->z0, g->rows) * g->columns + cell_of(g, x[i], g->x0, g->columns);
    g->first[cell_index[i] + 1]++;
  }
  for (int c = 0; c < cells; ++c) g->first[c + 1] += g->first[c];
  // fill holds each cell's next free index. Placing entries in input order keeps them in that
  // order within each cell.
  int fill[field_grid_max_cells];
  std::copy(g->first, g->first + cells, fill);
  for (int i = 0; i < count; ++i)
    if (cell_index[i] >= 0) g->ids[fill[cell_index[i]]++] = ids[i];
  // Lost entries are not counted.
  g->count = g->first[cells];
}

// Lost entries come first and do not depend on the point. Anything past max_out is dropped without
// notice.
int field_grid_near(const FieldGrid* g, float x, float z, float reach, int* out, int max_out) {
  int n = 0;
  auto put = [&](int id) {
    if (n < max_out) out[n++] = id;
  };
  for (int k = 0; k < g->lost_count; ++k) put(g->lost[k]);
  if (g->count == 0) return n;
  int c0 = 0, c1 = g->columns - 1, r0 = 0, r1 = g->rows - 1;
  // Anything not a plain number looks everywhere.
  if (std::isfinite(x) && std::isfinite(z) && std::isfinite(reach)) {
    c0 = cell_of(g, x - reach, g->x0, g->columns);
    c1 = cell_of(g, x + reach, g->x0, g->columns);
    r0 = cell_of(g, z - reach, g->z0, g->rows);
    r1 = cell_of(g, z + reach, g->z0, g->rows);
  }
  // In one row, cells c0..c1 are adjacent in ids, so the span from first[row * columns + c0] up to
  // first[row * columns + c1 + 1] covers them all.
  for (int r = r0; r <= r1; ++r)
    for (int k = g->first[r * g->columns + c0]; k < g->first[r * g->columns + c1 + 1]; ++k) put(g->ids[k]);
  return n;
}
