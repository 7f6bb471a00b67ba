// A hand-made pose and the records packed from it, shared by the state record and history tests.
#pragma once
#include <cstdint>

#include "base/constants.h"
#include "bike/state_record.h"

// One fixed packing range for every record the tests build, so records from different tests are
// packed alike and their bytes can be compared directly.
inline PackRange test_range() { return {1024.0f, 0.0f, 100.0f, 1.0f, 0.5f}; }

inline StatePose hand_made_pose() {
  StatePose p = {};
  p.position[0] = 512;
  p.position[1] = 25;
  p.position[2] = 0;
  p.orientation[0] = 1;
  p.steering = 0;
  p.swingarm = -0.25;
  p.fork = 0;
  p.rider_offset[1] = 2;
  p.rider_orientation[2] = 1;
  p.wheel_angle[0] = 0;
  p.wheel_angle[1] = pi / 2;
  p.gear = 3;
  p.dab = true;
  p.throttle_level = 10;
  p.down_level = -1;
  p.rpm = 8192;
  return p;
}

// Joins three bytes starting at index at into one value, lowest byte first; at + 2 must still lie
// inside bytes.
inline uint32_t u24(const StateRecord& r, int at) {
  return r.bytes[at] | (r.bytes[at + 1] << 8) | (r.bytes[at + 2] << 16);
}

// Only x and z differ from the hand-made pose, so any change between two such records comes from
// position alone.
inline StateRecord record_at(double x, double z) {
  StatePose p = hand_made_pose();
  p.position[0] = x;
  p.position[2] = z;
  PackRange range = test_range();
  StateRecord r;
  state_encode(&p, &range, &r);
  return r;
}

