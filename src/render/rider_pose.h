// The rider's drawn pose from the simulation: a copy of the seven bodies' placements, the torso
// tilt applied to that copy, the nine bones by inverse kinematics, the feet and the head. Nothing
// here touches an ODE body or the race.
#pragma once

#include "bike/rider.h"

struct Terrain;

// Row-major rotations whose columns are the images of the x, y and z axes.
struct BodyPlacement {
  float position[3];
  float rotation[9];
};

// What the pose reads of one rider, taken once per draw.
struct RiderSnapshot {
  BodyPlacement body[bike_body_count];
  float rider_velocity[3];  // rider_body, linear
  float frame_velocity[3];
  float pose_points[pose_point_count];
  float throttle;
  int down_ticks;
  float dab_extension, lean_angle;
  float foot_points[2][3];  // the knock-down pose points
  const Terrain* terrain;   // null: the feet are not put on the ground
};

// The nine bones in their model order: forearms, upper arms, shins, thighs (left, right each),
// then the torso.
struct RiderBones {
  float joints[9][3];
  float frames[9][9];  // columns first, second, third
};

void rider_snapshot(const Rider* rider, RiderSnapshot* out);
// World point of a point given in a body's frame.
void body_point(const BodyPlacement* b, const float local[3], float out[3]);

// The torso tilt's factor f = clamp(1.25 - |Sc - Gc|, 0, 1).
float torso_tilt_factor(const RiderSnapshot* s);
// Leans rider_body of the copy back when f > 1/32, keeping the left hip point in place; true
// when it did.
bool torso_tilt(RiderSnapshot* s);

// The middle joint of a two-bone limb from root a to target t bending toward the pole. The reach
// is kept within |l1 - l2| .. 0.95 (l1 + l2); a target at the root or a pole on the limb's line
// bends in a fixed direction.
void two_bone_ik(const float a[3], const float t[3], float l1, float l2, const float pole[3], float out[3]);

// Left and right foot points (world) and their weights.
void foot_targets(const RiderSnapshot* s, float left[3], float* w_left, float right[3], float* w_right);
void rider_pose(const RiderSnapshot* s, RiderBones* out);
// Neck position and head rotation; a head with no direction to look keeps the body's axes.
void head_frame(const RiderSnapshot* s, float neck[3], float rotation[9]);
