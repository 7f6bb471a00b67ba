// Engine, gearbox, clutch and brakes: the torque curves, the clutch spring and the axle motors.
#include "bike/engine.h"

#include <cmath>

#include "base/constants.h"
#include "bike/bike.h"
#include "bike/bike_internal.h"

namespace {

// Tick length as a float: the step for the explicit Euler updates of engine_speed and drive_angle
// in bike_engine_step.
constexpr float h = static_cast<float>(tick_length);

// A NaN depth fails the comparison and counts as not touching.
bool touches(const WheelContact& w) { return w.depth > 0; }

// Speed of the wheel body at its contact point; the antilocks and the auto shift compare it with 2
// ft/s.
float contact_speed(const WheelContact& w) {
  const float* v = w.point_velocity;
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

float rear_wheel_rate(const Rider* r) {
  return static_cast<float>(dJointGetHingeAngleRate(r->joint[joint_rear_axle]));
}

// Steps down until the gear has a ratio above 0. A zero or NaN ratio counts as missing. Gear 0 is
// kept even without a ratio, and bike_engine_step then does nothing.
void lower_to_existing(Rider* r) {
  while (r->gear > 0 && !(r->info.gear_ratio[r->gear] > 0)) --r->gear;
}

}  // namespace

// std::remainder wraps into [-pi, pi], so 3pi/2 comes back as -pi/2; the clutch windup and
// drive_angle stay bounded this way.
float wrap_angle(float a) { return static_cast<float>(std::remainder(a, 2 * static_cast<double>(pi_f))); }

// Clamps to 0..gear_count-1 first, so a request of -1 lands in gear 0 before any missing ratio
// lowers it further.
void bike_set_gear(Rider* r, int g) {
  r->gear = g < 0 ? 0 : (g > gear_count - 1 ? gear_count - 1 : g);
  lower_to_existing(r);
}

// Edge-triggered: a held +1 shifts once, and the request must change before the next shift.
// Out-of-range values and requests made while knocked down are dropped without touching
// shift_memory.
void shift_request(Rider* r, int s) {
  if (s < -1 || s > 1 || r->down_ticks > 0) return;
  if (s == r->shift_memory) return;
  r->shift_memory = s;
  bike_set_gear(r, r->gear + s);
}

// Engine revolutions per rear wheel revolution: wheel rate times this gives the engine-side speed.
float gear_ratio_total(const Rider* r) {
  return r->info.gear_ratio[r->gear] * r->info.primary_reduction * r->final_drive;
}

// The curve has one point per 500 rpm (rpm * 0.002). Example: 3750 rpm gives x = 7.5, so the
// torque lies halfway between points 7 and 8, and throttle then blends the closed and open curves.
// The wheelie guard acts when only the rear wheel touches: unless the frame pitches about its x
// axis below -0.03125 rad/s, it cuts positive torque and keeps negative (braking) torque.
float engine_torque(const Rider* r) {
  const float x = clampf(r->engine_speed * rad_per_s_to_rpm * 0.002f, 0, torque_points - 1);
  const int i = static_cast<int>(std::floor(x));
  const float f = x - static_cast<float>(i);
  const int j = i + 1 < torque_points ? i + 1 : torque_points - 1;
  const BikeInfo& b = r->info;
  const float closed = b.closed_torque[i] + (b.closed_torque[j] - b.closed_torque[i]) * f;
  const float open = b.open_torque[i] + (b.open_torque[j] - b.open_torque[i]) * f;
  const float t = closed + (open - closed) * r->control.throttle;
  if (r->assists.wheelie_guard && !touches(r->wheel[0]) && touches(r->wheel[1])) {
    const Vec3 w = v3(dBodyGetAngularVel(r->body[body_frame]));
    const float pitch = dot(w, body_axis(r->body[body_frame], 0));
    if (pitch > -0.03125f) return t < 0 ? t : 0;
  }
  return t;
}

// The clutch can engage only from auto_clutch_rpm up, ramping over 2000 rpm. Example: auto 5000
// and 6000 rpm give a cap of 0.5, so the result is min(input, 0.5). Above 7000 rpm the rider's
// input passes unchanged.
float effective_clutch(const Rider* r) {
  const float rpm = r->engine_speed * rad_per_s_to_rpm;
  const float auto_rpm = r->assists.auto_clutch_rpm;
  const float input = r->control.clutch;
  if (rpm > auto_rpm + 2000) return input;
  const float c = clampf((rpm - auto_rpm) / 2000, 0, 1);
  return input < c ? input : c;
}

// Checks once every 32 race ticks, and only with the swingarm hinge below -0.01 rad (NaN fails).
// It skips the check while the rear touches and moves faster than 2 ft/s. Each check moves at most
// one gear, compared against the record's shift rpms.
void bike_auto_shift(Rider* r) {
  if (!r->assists.auto_shift) return;
  if (!(dJointGetHingeAngle(r->joint[joint_swingarm_pivot]) < -0.01)) return;
  if (r->race_tick % 32 != 0) return;
  const WheelContact& rear = r->wheel[1];
  if (touches(rear) && contact_speed(rear) > 2) return;
  const float wheel_rpm = rear_wheel_rate(r) * gear_ratio_total(r) * rad_per_s_to_rpm;
  int g = r->gear;
  if (wheel_rpm < r->info.shift_down_rpm)
    g -= 1;
  else if (wheel_rpm > r->info.shift_up_rpm)
    g += 1;
  bike_set_gear(r, g);
}

// The clutch is a torsional spring-damper between drive_angle (engine side) and the rear axle
// angle.
void bike_engine_step(Rider* r) {
  // A non-finite engine is reset with the bike after the next world step; until then it must
  // not push anything.
  if (!std::isfinite(r->engine_speed) || !std::isfinite(r->drive_angle)) return;
  const float g = gear_ratio_total(r);
  if (!(g > 0)) return;  // the database never gives a first gear without a ratio
  const BikeInfo& b = r->info;
  const float clutch = effective_clutch(r);
  const float wheel_angle = static_cast<float>(dJointGetHingeAngle(r->joint[joint_rear_axle]));
  const float windup = wrap_angle(r->drive_angle - wheel_angle);
  float v = clampf((r->engine_speed - rear_wheel_rate(r) * g) * b.clutch_damping, -500, 500) +
            windup * b.clutch_stiffness;
  v = clampf(v, -1e6f, 1e6f);
  // Driving torque uses the rpm-limited clutch, while engine braking (v < 0) uses the raw input.
  const float e = v >= 0 ? clutch : r->control.clutch;
  // Windup beyond e*pi/4 slips away: with e = 0.5, drive_angle is held within pi/8 of the wheel.
  const float slip = e * pi_f / 4;
  if (windup > slip)
    r->drive_angle = wheel_angle + slip;
  else if (windup < -slip)
    r->drive_angle = wheel_angle - slip;
  // Equal and opposite torques on wheel and frame, scaled by e squared. The engine feels d/g
  // through the ratio, and engine_torque is read before engine_speed changes.
  const float d = e * e * v;
  dBodyAddRelTorque(r->body[body_rear_wheel], -d, 0, 0);
  dBodyAddRelTorque(r->body[body_frame], d, 0, 0);
  const float alpha = (engine_torque(r) - d / g) / b.engine_inertia;
  r->engine_speed += h * alpha;
  r->drive_angle = wrap_angle(r->drive_angle + h * r->engine_speed / g);
}

// Antilock releases the brake whenever the touching front contact point moves faster than 2 ft/s.
// The stoppie guard releases it while the front wheel touches and the rear does not.
float front_brake_torque(const Rider* r) {
  const WheelContact& front = r->wheel[0];
  if (r->assists.front_antilock && touches(front) && contact_speed(front) > 2) return 0;
  if (r->assists.stoppie_guard && touches(front) && !touches(r->wheel[1])) return 0;
  return r->assists.front_brake_torque * r->control.front_brake;
}

float rear_brake_torque(const Rider* r) {
  const WheelContact& rear = r->wheel[1];
  if (r->assists.rear_antilock && touches(rear) && contact_speed(rear) > 2) return 0;
  return r->assists.rear_brake_torque * r->control.rear_brake;
}

// Brakes are the axle hinges' motors: a target rate of 0 held with at most the brake torque, so a
// torque of 0 leaves the wheel free.
void bike_brakes(Rider* r) {
  dJointID front = r->joint[joint_front_axle];
  dJointSetHingeParam(front, dParamVel, 0);
  dJointSetHingeParam(front, dParamFMax, front_brake_torque(r));
  dJointID rear = r->joint[joint_rear_axle];
  dJointSetHingeParam(rear, dParamVel, 0);
  dJointSetHingeParam(rear, dParamFMax, rear_brake_torque(r));
}
