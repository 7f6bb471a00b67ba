// The packed state record: golden bytes, round trips, clamping and blending.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/constants.h"
#include "base/console.h"
#include "bike/state_record.h"
#include "state_record_util.h"
#include "track/terrain.h"

namespace {

// Prints each byte as two uppercase hex digits, so a failed comparison shows which byte differs;
// the four-byte buffer holds two digits and the terminator.
std::string hex(const StateRecord& r) {
  std::string s;
  char b[4];
  for (uint8_t v : r.bytes) {
    snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

}  // namespace

// The expected string is fixed. Any change to field order, scaling or rounding in state_encode
// changes these bytes and needs a matching update here.
TEST(StateRecord, HandMadePosePacksToGoldenBytes) {
  PackRange range = test_range();
  StatePose p = hand_made_pose();
  StateRecord r;
  state_encode(&p, &range, &r);
  EXPECT_EQ(hex(r),
            "FFFF7F" "FFFF3F" "000000" "FFFFFF7FFF7FFF7F" "7F" "7F" "FE" "FF7FFF8FFF7F"
            "FF7FFF7FFFFFFF7F" "7F" "BF" "AB" "FF3F");
}

TEST(StateRecord, UnpackThenPackIsByteIdentical) {
  PackRange range = test_range();
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed gives the same 2000 records on every run;
  // the top byte of each step becomes one record byte.
  for (int n = 0; n < 2000; ++n) {
    StateRecord r;
    for (uint8_t& b : r.bytes) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    r.bytes[18] |= 1;  // every record written carries the marker bit
    if (n == 0) memset(r.bytes, 0xFF, sizeof r.bytes);
    if (n == 1) {
      memset(r.bytes, 0, sizeof r.bytes);
      r.bytes[18] = 1;
    }
    StatePose p;
    state_decode(&r, &range, &p);
    StateRecord again;
    state_encode(&p, &range, &again);
    ASSERT_EQ(hex(r), hex(again)) << "record " << n;
  }
}

TEST(StateRecord, OutOfRangeValuesClampAndMarkerBitIsSet) {
  PackRange range = test_range();
  // Steering 2.0 and -2.0 stop at the byte limits 255 and 0. An x of -50 and 5000 stops at 0 and
  // 16777215, the largest 24-bit value. NaN in every field packs as 0.
  struct Case {
    double steering, position_x, wheel;
    int steering_byte;
    uint32_t x;
  } cases[] = {
      {2.0, -50, 0, 255, 0},                // beyond full lock: clamped, not wrapped
      {-2.0, 5000, 0, 0, 16777215},
      {NAN, NAN, NAN, 0, 0},                // a broken state still packs
  };
  for (const Case& c : cases) {
    StatePose p = hand_made_pose();
    p.steering = c.steering;
    p.position[0] = c.position_x;
    p.wheel_angle[0] = c.wheel;
    StateRecord r;
    state_encode(&p, &range, &r);
    EXPECT_EQ(r.bytes[17], c.steering_byte);
    EXPECT_EQ(u24(r, 0), c.x);
    EXPECT_EQ(r.bytes[18] & 1, 1);
  }
  // Knocked down: level in the high bits, 7 in the low bits; the wheel angle wraps.
  StatePose p = hand_made_pose();
  // A level of 20 is more than four bits hold, so it saturates at 15: high nibble F over the low 7
  // gives 0xF7, and decoding returns 15.
  p.down_level = 20;
  p.dab = false;
  p.wheel_angle[0] = 2 * pi;  // a full turn is the same as none
  StateRecord r;
  state_encode(&p, &range, &r);
  EXPECT_EQ(r.bytes[36], 0xF7);
  EXPECT_EQ(r.bytes[34], 127);
  StatePose d;
  state_decode(&r, &range, &d);
  EXPECT_EQ(d.down_level, 15);
}

TEST(StateRecord, FlatTerrainPacksHeightsWithOneFootRange) {
  Terrain t = {};
  t.extent = 512;
  t.min_height = 7;
  t.max_height = 7;
  // Equal minimum and maximum heights would give a zero range, so the range becomes 1 foot. A
  // height of 7.5 is then halfway through 7..8 and packs as 16777215 * 0.5 taken down to 8388607.
  PackRange r = pack_range_for(&t, 1, 1);
  EXPECT_EQ(r.height_range, 1.0f);
  EXPECT_EQ(r.min_height, 7.0f);
  StatePose p = hand_made_pose();
  p.position[1] = 7.5;
  StateRecord rec;
  state_encode(&p, &r, &rec);
  EXPECT_EQ(u24(rec, 3), 8388607u);
}

TEST(StateRecord, InterpolationBlendsAndOnlyPositionsExtrapolate) {
  StateRecord a = record_at(100, 100), b = record_at(200, 100);
  a.bytes[17] = 0;
  b.bytes[17] = 200;
  StateRecord half, twice;
  state_interpolate(&a, &b, 0.5, &half);
  state_interpolate(&a, &b, 2.0, &twice);
  // One unit of x is 1024 / 16777215. So x of 100 and 200 blends to 150 at t = 0.5 and
  // extrapolates to 300 at t = 2, while steering blends 0 and 200 to 100.
  double step = 1024.0 / 16777215;
  EXPECT_NEAR(u24(half, 0) * step, 150, 0.01);
  EXPECT_NEAR(u24(twice, 0) * step, 300, 0.01);
  EXPECT_EQ(half.bytes[17], 100);
  EXPECT_EQ(twice.bytes[17], 200);  // held at the newer record
  EXPECT_EQ(twice.bytes[18] & 1, 1);
}

TEST(StateRecord, QuaternionsBlendTheShortWay) {
  PackRange range = test_range();
  StatePose p = hand_made_pose();
  StateRecord a, b;
  state_encode(&p, &range, &a);
  // A plain component-wise average of q and -q would shrink toward zero. Blending the short way
  // flips one sign first, so the component keeps a magnitude near 1.
  p.orientation[0] = -1;  // the same rotation with the opposite sign
  state_encode(&p, &range, &b);
  StateRecord m;
  state_interpolate(&a, &b, 0.5, &m);
  StatePose d;
  state_decode(&m, &range, &d);
  EXPECT_NEAR(std::fabs(d.orientation[0]), 1.0, 1e-3);
}
