// The rider's pose for drawing: torso tilt on a copy of the bodies, arms and legs by two-bone
// inverse kinematics, the feet on the pegs or the ground, and the head looking where the bike goes.
#include "render/rider_pose.h"

#include <cmath>
#include <cstring>

#include "base/vec3.h"
#include "bike/bike.h"
#include "track/terrain.h"

namespace {

// Rotations are row-major, so column c is r[c], r[3 + c], r[6 + c]: the image of axis c.
Vec3 column(const float r[9], int c) { return {r[c], r[3 + c], r[6 + c]}; }

// Row-major product r times v, turning a body-local vector into world orientation.
Vec3 apply(const float r[9], Vec3 v) {
  return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
          r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// A body-local point in world coordinates: rotate it, then add the body's position.
Vec3 world_point(const BodyPlacement& b, Vec3 local) { return vec3_of(b.position) + apply(b.rotation, local); }

// Reads three consecutive floats of pose_points starting at offset.
Vec3 pose(const RiderSnapshot* s, int offset) { return vec3_of(s->pose_points + offset); }

void store(Vec3 v, float out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Some unit vector square to u (u unit).
Vec3 perpendicular(Vec3 u) {
  // Crosses with x unless |u.x| reaches 0.9, where u lies too close to x for a well-conditioned
  // product; z is used then.
  Vec3 p = std::fabs(u.x) < 0.9f ? cross(u, Vec3{1, 0, 0}) : cross(u, Vec3{0, 0, 1});
  return normalise(p);
}

// The bone frame from its three axes; a degenerate one (a limb folded onto itself) takes the
// body's axes so that nothing non-finite reaches the skinning.
void set_frame(float out[9], Vec3 first, Vec3 second, Vec3 third, const float fallback[9]) {
  // Axes are expected to have unit length, so a squared length under 0.5 marks a degenerate input.
  // Axes are written as columns, matching column().
  if (!finite(first) || !finite(second) || !finite(third) || length2(first) < 0.5f || length2(second) < 0.5f ||
      length2(third) < 0.5f) {
    memcpy(out, fallback, sizeof(float) * 9);
    return;
  }
  const Vec3 c[3] = {first, second, third};
  for (int k = 0; k < 3; ++k) {
    out[k] = c[k].x;
    out[3 + k] = c[k].y;
    out[6 + k] = c[k].z;
  }
}

}  // namespace

void rider_snapshot(const Rider* rider, RiderSnapshot* out) {
  // Zeroing first leaves every field not copied below at 0. The snapshot holds everything the
  // posing functions read from the rider.
  memset(out, 0, sizeof *out);
  for (int b = 0; b < bike_body_count; ++b) {
    bike_body_position(rider, b, out->body[b].position);
    bike_body_rotation(rider, b, out->body[b].rotation);
  }
  bike_body_velocity(rider, body_rider, out->rider_velocity);
  bike_body_velocity(rider, body_frame, out->frame_velocity);
  memcpy(out->pose_points, rider->info.pose_points, sizeof out->pose_points);
  out->throttle = rider->control.throttle;
  out->down_ticks = rider->down_ticks;
  out->dab_extension = rider->dab_extension;
  out->lean_angle = rider->lean_angle;
  memcpy(out->foot_points, rider->foot_points, sizeof out->foot_points);
  out->terrain = rider->terrain;
}

void body_point(const BodyPlacement* b, const float local[3], float out[3]) {
  store(world_point(*b, vec3_of(local)), out);
}

float torso_tilt_factor(const RiderSnapshot* s) {
  const Vec3 hc = (pose(s, pose_shoulder_left) + pose(s, pose_shoulder_right)) * 0.5f;
  const Vec3 gc = (pose(s, pose_grip_left) + pose(s, pose_grip_right)) * 0.5f;
  const Vec3 sw = world_point(s->body[body_rider], hc);
  const Vec3 gw = world_point(s->body[body_steering], gc);
  // Compares the shoulder centre on the rider body with the grip centre on the steering body. A
  // gap of 0.75 gives 0.5, a gap of 1.25 or more gives 0, and 0.25 or less gives 1.
  return clampf(1.25f - length(sw - gw), 0.0f, 1.0f);
}

bool torso_tilt(RiderSnapshot* s) {
  const float f = torso_tilt_factor(s);
  // Factors of 1/32 or less, and NaN, leave the body untouched.
  if (!(f > 0.03125f)) return false;
  BodyPlacement& b = s->body[body_rider];
  const Vec3 hip = pose(s, pose_hip_left);
  const Vec3 hip_world = world_point(b, hip);
  const Vec3 x = column(b.rotation, 0), y = column(b.rotation, 1), z = column(b.rotation, 2);
  // Tilts the y axis toward z by up to 0.375 of z, then rebuilds z and y from the kept x so the
  // frame stays orthonormal. At f = 1, y1 = normalise(y + 0.375 z).
  const Vec3 y1 = normalise(y + z * (0.375f * f));
  const Vec3 z1 = normalise(cross(x, y1));
  const Vec3 y2 = cross(z1, x);
  const Vec3 axes[3] = {x, y2, z1};
  for (int k = 0; k < 3; ++k) {
    b.rotation[k] = axes[k].x;
    b.rotation[3 + k] = axes[k].y;
    b.rotation[6 + k] = axes[k].z;
  }
  // The left hip stays where it was.
  store(hip_world - apply(b.rotation, hip), b.position);
  return true;
}

void two_bone_ik(const float a_in[3], const float t_in[3], float l1, float l2, const float pole_in[3],
                 float out[3]) {
  const Vec3 a = vec3_of(a_in), t = vec3_of(t_in), p = vec3_of(pole_in);
  const Vec3 reach = t - a;
  const float dist = length(reach);
  // A target on the root gives no direction: the limb hangs down.
  const Vec3 u = dist > 1e-6f ? reach * (1.0f / dist) : Vec3{0, -1, 0};
  // The working distance is clamped to [|l1 - l2|, 0.95 (l1 + l2)], so a triangle with sides l1,
  // l2 and d always exists and the limb never locks straight.
  const float lo = std::fabs(l1 - l2), hi = 0.95f * (l1 + l2);
  float d = dist < hi ? dist : hi;
  if (d < lo) d = lo;
  if (!(d > 1e-6f)) d = 1e-6f;
  // Law of cosines: along is the joint's distance along u, and h its distance off that line. With
  // l1 = l2 = 1 and a reach of 1, along = 0.5 and h ≈ 0.866; with a reach of 3, d becomes 1.9,
  // along 0.95 and h ≈ 0.31.
  const float along = (d * d + l1 * l1 - l2 * l2) / (2 * d);
  const float h = std::sqrt(std::fmax(0.0f, l1 * l1 - along * along));
  // The pole is projected off the root–target line to give the bend direction. When it lies on
  // that line (the threshold scales with its distance), any perpendicular is used.
  Vec3 v = (p - a) - u * dot(p - a, u);
  const float vl = length(v);
  v = vl > 1e-6f * (1.0f + length(p - a)) ? v * (1.0f / vl) : perpendicular(u);
  store(a + u * along + v * h, out);
}

void foot_targets(const RiderSnapshot* s, float left[3], float* w_left, float right[3], float* w_right) {
  const BodyPlacement& frame = s->body[body_frame];
  Vec3 peg[2] = {pose(s, pose_peg_left), pose(s, pose_peg_right)};
  const int down = s->down_ticks;
  if (down > 0) {
    // Ramps over 128 ticks with t = down / 128, at least 1/128. The lift b completes by t = 0.5
    // and the shift c along z by t = 0.75; the spread a starts after t = 0.5 and reaches 0.5. At
    // 64 ticks the pegs move 1.75 up and about 0.67 along z.
    const float t = clampf(static_cast<float>(down), 1, 128) / 128;
    const float a = 0.5f * clampf(2 * t - 1, 0, 1), b = clampf(2 * t, 0, 1), c = clampf(1.3333334f * t, 0, 1);
    peg[0] = peg[0] + Vec3{-a, 1.75f * b, c};
    peg[1] = peg[1] + Vec3{a, 1.75f * b, c};
  }
  Vec3 foot[2] = {world_point(frame, peg[0]), world_point(frame, peg[1])};
  float w[2] = {0, 0};
  const float e = s->dab_extension;
  // A dab applies only while the fall ramp is incomplete, that is, down of 127 or less.
  if (e != 0 && down <= 127) {
    const BodyPlacement& body = s->body[body_rider];
    const Vec3 hl = world_point(body, pose(s, pose_hip_left)), hr = world_point(body, pose(s, pose_hip_right));
    const Vec3 hd = hr - hl;
    const Vec3 fwd = -column(frame.rotation, 2);
    const float lean = s->lean_angle;
    // Forward speed in units of 15, clamped to [0, 1]; fwd is the frame's -z axis.
    const float speed = clampf(dot(fwd, vec3_of(s->frame_velocity)) / 15, 0, 1);
    // k reaches 1 at a lean of about 0.785 (1 / 1.2732395).
    const float k = clampf(1.2732395f * std::fabs(lean), 0, 1);
    // Moves the foot back when slow and forward when fast: the push is -0.625 k along fwd at speed
    // 0 and 2.5 k at full speed.
    const Vec3 push = fwd * ((1.25f * speed - 0.25f) * k * 2.5f);
    for (int side = 0; side < 2; ++side) {
      // The left foot dabs only if lean > -0.1 and the right only if lean < 0.1, so near upright
      // both can.
      if (side == 0 ? !(lean > -0.1f) : !(lean < 0.1f)) continue;
      // k = 0 puts the foot half a hip width outside its own hip; k = 1 puts it under the hip.
      Vec3 q = side == 0 ? hl + hd * (0.5f * k - 0.5f) + push : hr + hd * (0.5f - 0.5f * k) + push;
      // With terrain, the target sits 0.125 above the ground; without it, the computed height is
      // kept.
      if (s->terrain) q.y = terrain_height(s->terrain, q.x, q.z) + 0.125f;
      w[side] = e;
      // e blends between the peg and the dab point and also becomes the foot's weight.
      foot[side] = foot[side] + (q - foot[side]) * e;
    }
  }
  if (down > 0) {
    // Once fallen, the feet move toward the rider's foot_points by r = (2 down - 128) / 128,
    // clamped to [1/128, 1]: 1/128 up to 64 ticks, 0.5 at 96, and all the way from 128.
    const float r = clampf(static_cast<float>(2 * down - 128), 1, 128) / 128;
    for (int side = 0; side < 2; ++side) {
      foot[side] = foot[side] + (vec3_of(s->foot_points[side]) - foot[side]) * r;
      w[side] = 1;
    }
  }
  store(foot[0], left);
  store(foot[1], right);
  *w_left = w[0];
  *w_right = w[1];
}

// Joints 0–3 are the elbows then the shoulders (left first), 4–7 the knees then the hips, and 8
// the hip centre. Frames 0–1 are the forearms, 2–3 the upper arms, 4–5 the shins, 6–7 the thighs
// and 8 the torso; each falls back to the body rotation when degenerate.
void rider_pose(const RiderSnapshot* s, RiderBones* out) {
  const BodyPlacement& body = s->body[body_rider];
  const BodyPlacement& steer = s->body[body_steering];
  const float* own = body.rotation;
  const Vec3 sl_local = pose(s, pose_shoulder_left), sr_local = pose(s, pose_shoulder_right);
  const Vec3 hl_local = pose(s, pose_hip_left), hr_local = pose(s, pose_hip_right);
  const Vec3 sc_local = (sl_local + sr_local) * 0.5f, hc_local = (hl_local + hr_local) * 0.5f;
  const Vec3 sl = world_point(body, sl_local), sr = world_point(body, sr_local);
  const Vec3 gl = world_point(steer, pose(s, pose_grip_left)), gr = world_point(steer, pose(s, pose_grip_right));
  // The shoulder-minus-hip offset without its sideways part, in world orientation; the upper-arm
  // frames take their side axis square to it.
  const Vec3 torso = apply(own, Vec3{0, sc_local.y - hc_local.y, sc_local.z - hc_local.z});
  // A higher right shoulder lowers the left elbow's pole, and a higher left shoulder lowers the
  // right one.
  const float delta = sr.y - sl.y;
  const Vec3 gd = gr - gl;
  const float upper = s->pose_points[pose_upper_arm], fore = s->pose_points[pose_forearm];

  // Arms: the elbows bend down and back, the right one lower as the throttle opens.
  const Vec3 pole_l =
      world_point(body, Vec3{sl_local.x - 0.5f, sl_local.y - (1.5f * std::fmax(delta, 0.0f) + 1.0f), sl_local.z + 2}) - gd;
  // Poles lie 2 along body z from the shoulders and half a unit outward, shifted by gd away from
  // the other grip so the elbows splay. The right pole drops 0.125 per unit of throttle.
  const Vec3 pole_r = world_point(body, Vec3{sr_local.x + 0.5f,
                                             sr_local.y - (0.125f * s->throttle + 1.5f * std::fmax(-delta, 0.0f) + 0.9f),
                                             sr_local.z + 2}) +
                      gd;
  float tmp[3], pole[3], root[3], target[3];
  store(sl, root);
  store(gl, target);
  store(pole_l, pole);
  // tmp receives the elbow; the root, target and pole buffers are then reused for the right arm.
  two_bone_ik(root, target, upper, fore, pole, tmp);
  const Vec3 el = vec3_of(tmp);
  store(sr, root);
  store(gr, target);
  store(pole_r, pole);
  two_bone_ik(root, target, upper, fore, pole, tmp);
  const Vec3 er = vec3_of(tmp);

  store(el, out->joints[0]);
  store(er, out->joints[1]);
  store(sl, out->joints[2]);
  store(sr, out->joints[3]);
  {
    // Forearm frames take their first axis along the forearm and their second square to it and to
    // the line between the grips.
    Vec3 first = normalise(el - gl), second = normalise(cross(gl - gr, first));
    set_frame(out->frames[0], first, second, cross(first, second), own);
    first = normalise(gr - er);
    second = normalise(cross(gd, first));
    set_frame(out->frames[1], first, second, cross(first, second), own);
    first = normalise(sl - el);
    Vec3 third = normalise(cross(first, torso));
    set_frame(out->frames[2], first, cross(third, first), third, own);
    first = normalise(er - sr);
    third = normalise(cross(first, torso));
    set_frame(out->frames[3], first, cross(third, first), third, own);
  }

  // Legs: knees forward and outward.
  float fl[3], fr[3], wl, wr;
  foot_targets(s, fl, &wl, fr, &wr);
  const Vec3 hl = world_point(body, hl_local), hr = world_point(body, hr_local), hd = hr - hl;
  const float thigh = s->pose_points[pose_thigh], shin = s->pose_points[pose_shin];
  store(hl, root);
  // Leg poles lie 2 toward body -z from each hip and half a unit outward, which bends the knees
  // that way.
  store(world_point(body, Vec3{hl_local.x - 0.5f, hl_local.y, hl_local.z - 2}), pole);
  two_bone_ik(root, fl, thigh, shin, pole, tmp);
  const Vec3 kl = vec3_of(tmp);
  store(hr, root);
  store(world_point(body, Vec3{hr_local.x + 0.5f, hr_local.y, hr_local.z - 2}), pole);
  two_bone_ik(root, fr, thigh, shin, pole, tmp);
  const Vec3 kr = vec3_of(tmp);
  store(kl, out->joints[4]);
  store(kr, out->joints[5]);
  store(hl, out->joints[6]);
  store(hr, out->joints[7]);
  const Vec3 hips[2] = {hl, hr}, knees[2] = {kl, kr}, feet[2] = {vec3_of(fl), vec3_of(fr)};
  const float weights[2] = {wl, wr};
  for (int side = 0; side < 2; ++side) {
    Vec3 second = normalise(hips[side] - knees[side]);
    Vec3 third = normalise(cross(hd, second));
    set_frame(out->frames[6 + side], cross(second, third), second, third, own);
    const Vec3 n = cross(hips[side] - knees[side], feet[side] - knees[side]);
    // The shin's side axis turns from the hip direction toward the leg-plane normal by the foot
    // weight. A foot on the peg (weight 0) keeps hd, and a dab or fall follows the knee's bend. A
    // nearly straight leg gives a small n and also keeps hd.
    const Vec3 r = length2(n) >= 0.001f ? hd + (n - hd) * weights[side] : hd;
    second = normalise(knees[side] - feet[side]);
    third = normalise(cross(r, second));
    set_frame(out->frames[4 + side], cross(second, third), second, third, own);
  }

  // Torso at the hip centre along the spine.
  store(world_point(body, hc_local), out->joints[8]);
  const Vec3 first = column(own, 0);
  // The spine runs from the hip centre to the shoulder centre; the first axis is the body's x as
  // it stands.
  const Vec3 second = normalise(world_point(body, sc_local) - world_point(body, hc_local));
  set_frame(out->frames[8], first, second, cross(first, second), own);
}

void head_frame(const RiderSnapshot* s, float neck[3], float rotation[9]) {
  const BodyPlacement& body = s->body[body_rider];
  store(world_point(body, pose(s, pose_neck)), neck);
  memcpy(rotation, body.rotation, sizeof(float) * 9);
  const Vec3 by = column(body.rotation, 1), bz = column(body.rotation, 2);
  Vec3 v = vec3_of(s->rider_velocity);
  // A velocity component along +bz is dropped, so only motion toward -bz or sideways turns the
  // head.
  if (dot(v, bz) >= 0) v = v - bz * dot(v, bz);
  Vec3 l = bz - v;
  // Below a length of 32, the velocity's pull is scaled by length(l) / 32; a still rider gets l =
  // bz.
  if (length2(l) < 1024) l = bz - v * (length(l) / 32);
  const float hl = std::sqrt(l.x * l.x + l.z * l.z);
  // Nothing to look along (a still rider whose back axis stands vertical): the body's own axes.
  if (!(hl > 1e-6f) || !std::isfinite(hl)) return;
  // The upward tilt grows with the horizontal length hl, and its first term vanishes from hl = 60
  // on.
  const float lift = std::fmax((60 - hl) * hl * 0.0058333334f, 0.0f) + 0.25f * hl;
  const Vec3 k0 = normalise(Vec3{l.x, lift, l.z});
  // u and vb come out of unit length because by and bz are orthonormal: (1.5² + 1) × 0.5547002² ≈
  // 1.
  const Vec3 u = (by * 1.5f - bz) * 0.5547002f, vb = (by * 1.5f + bz) * 0.5547002f;
  const Vec3 q = Vec3{0, 1, 0} - u;
  const float ql = length(q);
  // The up reference is moved from straight up toward u by at most 0.5.
  const Vec3 p = ql > 0.5f ? u + q * (0.5f / ql) : Vec3{0, 1, 0};
  // Adds twice k0's component along u, then keeps the result within 0.75 of vb, which limits how
  // far the head turns.
  Vec3 m = k0 + u * (2 * dot(k0, u));
  const float mv = length(m - vb);
  if (mv > 0.75f) m = vb + (m - vb) * (0.75f / mv);
  // The component along u is cut to a third, keeping the rest of m.
  const Vec3 k = m - u * dot(m, u) + u * (dot(m, u) / 3);
  const Vec3 pk = cross(p, k);
  // A degenerate look or up direction keeps the body rotation already copied into rotation.
  if (length2(pk) < 1e-12f || length2(k) < 1e-12f) return;
  // The third axis points along k, and the second is square to both k and p × k.
  const Vec3 first = normalise(pk), second = normalise(cross(k, pk)), third = normalise(k);
  set_frame(rotation, first, second, third, body.rotation);
}
