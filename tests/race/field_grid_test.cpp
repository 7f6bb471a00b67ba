// The field's grid against looking at every rider: on crafted layouts every rider within the
// square around a point comes back, once, and a rider far outside it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "race/field_grid.h"

namespace {

struct Layout {
  const char* name;
  std::vector<float> x, z;
};

Layout layout(const char* name) { return Layout{name, {}, {}}; }

std::vector<Layout> layouts() {
  std::vector<Layout> all;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0, 1);
  {
    // The starting grid: 24 abreast 3.4 ft apart, rows 10 ft behind each other.
    Layout l = layout("grid");
    for (int k = 0; k < max_riders; ++k) {
      l.x.push_back(669 - 10.0f * static_cast<float>(k / 24));
      l.z.push_back(1580 + 3.4f * static_cast<float>(k % 24));
    }
    all.push_back(l);
  }
  {
    // Strung out along a winding lap of a mile and more.
    Layout l = layout("strung out");
    for (int k = 0; k < max_riders; ++k) {
      const float a = static_cast<float>(k) * 0.05f;
      l.x.push_back(1000 + 900 * std::cos(a) + 30 * u(rng));
      l.z.push_back(1000 + 600 * std::sin(2 * a) + 30 * u(rng));
    }
    all.push_back(l);
  }
  {
    // Everyone on one spot, and a pile-up with a few riders very far away: the cells grow.
    Layout a = layout("one spot");
    Layout b = layout("far apart");
    for (int k = 0; k < 40; ++k) {
      a.x.push_back(512);
      a.z.push_back(512);
      b.x.push_back(k < 3 ? -1e6f * static_cast<float>(k + 1) : 100 + u(rng));
      b.z.push_back(k < 3 ? 1e6f : 100 + u(rng));
    }
    all.push_back(a);
    all.push_back(b);
  }
  {
    // Cell borders: positions exactly on multiples of the cell size, and riders whose
    // position is not a number.
    Layout l = layout("borders and lost riders");
    for (int k = 0; k < 60; ++k) {
      l.x.push_back(16.0f * static_cast<float>(k % 8));
      l.z.push_back(16.0f * static_cast<float>(k / 8));
    }
    l.x[5] = std::numeric_limits<float>::quiet_NaN();
    l.z[9] = std::numeric_limits<float>::infinity();
    all.push_back(l);
  }
  return all;
}

TEST(FieldGrid, FindsEveryRiderInTheSquareOnce) {
  for (const Layout& l : layouts()) {
    const int n = static_cast<int>(l.x.size());
    std::vector<int> ids(n);
    for (int i = 0; i < n; ++i) ids[i] = 1000 + i;  // ids are the caller's, not indices
    for (float cell : {2.0f, 16.0f, 64.0f}) {
      FieldGrid g;
      field_grid_build(&g, ids.data(), l.x.data(), l.z.data(), n, cell);
      ASSERT_LE(g.columns * g.rows, field_grid_max_cells) << l.name;
      for (int q = 0; q < n; ++q) {
        for (float reach : {0.0f, 3.0f, 21.0f, 150.0f}) {
          int out[max_riders];
          const int got = field_grid_near(&g, l.x[q], l.z[q], reach, out, max_riders);
          std::multiset<int> found(out, out + got);
          for (int id : found) EXPECT_EQ(found.count(id), 1u) << l.name << ": " << id << " twice";
          for (int i = 0; i < n; ++i) {
            const bool lost = !std::isfinite(l.x[i]) || !std::isfinite(l.z[i]);
            const bool inside = lost || (std::isfinite(l.x[q]) && std::isfinite(l.z[q]) &&
                                         std::fabs(l.x[i] - l.x[q]) <= reach && std::fabs(l.z[i] - l.z[q]) <= reach);
            if (inside) {
              EXPECT_EQ(found.count(ids[i]), 1u)
                  << l.name << ", cell " << cell << ": rider " << i << " missing near " << q << " within " << reach;
            }
            // Far outside the square and its cells: never given.
            const bool far = !lost && std::isfinite(l.x[q]) && std::isfinite(l.z[q]) &&
                             (std::fabs(l.x[i] - l.x[q]) > reach + 2 * g.cell ||
                              std::fabs(l.z[i] - l.z[q]) > reach + 2 * g.cell);
            if (far) {
              EXPECT_EQ(found.count(ids[i]), 0u) << l.name << ": rider " << i << " near " << q;
            }
          }
        }
      }
    }
  }
}

TEST(FieldGrid, OutputIsCappedAndAQueryFromNowhereSeesAll) {
  std::vector<float> x = {0, 1, 2, 3}, z = {0, 0, 0, 0};
  const int ids[] = {7, 8, 9, 10};
  FieldGrid g;
  field_grid_build(&g, ids, x.data(), z.data(), 4, 8);
  int out[4];
  EXPECT_EQ(field_grid_near(&g, 1, 0, 100, out, 2), 2);
  EXPECT_EQ(field_grid_near(&g, std::numeric_limits<float>::quiet_NaN(), 0, 1, out, 4), 4);
  FieldGrid empty;
  field_grid_build(&empty, ids, x.data(), z.data(), 0, 8);
  EXPECT_EQ(field_grid_near(&empty, 0, 0, 100, out, 4), 0);
}

}  // namespace
