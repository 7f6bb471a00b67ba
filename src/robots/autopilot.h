// The auto pilot's planning pieces: personalities, the line pick with its path splice, and the
// traffic rule that slows a robot behind another rider.
#pragma once

#include "base/constants.h"
#include "robots/lines.h"

struct Rider;

struct Personality {
  const char* name;
  int normal_mode;
  int leading_mode;
  float lead_threshold;  // s
  float reaction_min;    // s
  float reaction_max;    // s
};

constexpr int personality_count = 5;
const Personality* personality(int index);  // index clamped to the table
// 1..4 for a known name, else -1.
int personality_find(const char* name);

// The riders a robot paces itself by in traffic; -1 for none.
struct TrafficChoice {
  int pace;     // the nearest rider ahead whose footprint crosses the robot's or stands in its lane
  // The nearest rider ahead that has (nearly) stopped, looked for further on: a robot braked
  // only for the rider it followed, and landed off a table into the queue that rider stopped for.
  int stopped;
  bool operator==(const TrafficChoice&) const = default;
};

// Robot state a slot carries besides its RiderLines.
struct RobotState {
  int personality;  // 0: not a robot
  int plan_segment;
  int last_advance_tick;
  int lost_count;
  float start_time;
  int last_limit_tick;
  float prev_throttle;
  int lying_since;  // tick the robot was last seen on its wheels; -1 before its first ride
  bool relocate;    // put back mid-race: the next pick joins its line where the robot stands
  int put_back_tick;  // tick of its last put-back; long ago before the first
  int rejoin_tick;    // tick it last dropped its path to join a line where it stood
  bool ride_due;      // this tick's step left the riding to auto_pilot_ride_step
  TrafficChoice traffic;  // the riders it paces itself by this tick
  float advanced_at[2];  // x, z where the frame was when the path last counted as advanced
  int waited_tick;       // tick it last waited behind a rider in traffic
  int closest_checkpoint;  // the checkpoint closest_to_gate is measured to
  float closest_to_gate;   // ft, the nearest its frame has come to that checkpoint's gate
  int closer_tick;       // tick it last came 5 ft nearer to it while queueing
  int blocked_since;     // tick since which it has opened the throttle and stood still; -1 when not
  int backing_until;     // it backs up until this tick, turning away from what blocked it
  float backing_steer;   // the steering it backs up with
};

extern RobotState robot_state[max_riders];

// Sets the slot's personality by name; unknown names are logged and get entry 1.
void set_personality(Rider* rider, const char* name);
void robot_state_reset(int slot);

// The cost mode of a personality: its leading mode while leading by more than its threshold.
int auto_pilot_cost_mode(const Personality* p, bool leads, float lead_seconds);

// Picks the next line for slot's plan segment and splices it onto the path. frame and forward
// are the frame body's position and unit forward direction. The picked entry's index in the
// store slot, or -1 when nothing was picked.
int auto_pilot_pick(int slot, int mode, const float frame[3], const float forward[3]);

// Rider footprints of the traffic rule: four corners (x, z) in order.
struct Footprint {
  float corner[4][2];
  float centre[2];
  float forward[2];  // Z of the steering frame (backwards along the velocity), x and z
};
Footprint traffic_footprint(const float position[3], const float velocity[3]);
// Whether other's footprint blocks robot's (the first crossing pair of same-index edges);
// writes the squared centre distance.
bool traffic_blocks(const Footprint& robot, const Footprint& other, float* distance2);
// Whether other's centre lies ahead in robot's lane, within reach of the two footprints; the
// lane reaches half_width ft to either side (traffic_lane_half_width).
// The same-index edge test never sees a rider that travels parallel to the robot, straight
// ahead of it; robots would ride into the back of every rider they catch.
bool traffic_in_lane(const Footprint& robot, const Footprint& other, float half_width, float* distance2);
// Whether other's centre lies in robot's lane beyond the robot's footprint, at most look ft
// further, ahead as the two of them see it, and travelling the same way (within 45 degrees) or
// crawling (below 5 ft/s, whichever way it faces). Over the lip of a table a robot at 50 ft/s
// saw 58 ft ahead, less than it needs to stop: it landed into the back of a queue that crawled
// round the turn below.
bool traffic_far_in_lane(const Footprint& robot, const Footprint& other, float half_width, float look,
                         float* distance2);
// How far beyond its footprint a robot at speed s looks for slower riders in its lane: what it
// needs to stop at half a g's braking, up to 80 ft.
float traffic_look(float s);
// The lane's half width for a rider that has passed the given number of checkpoints. Riders
// whose lines are 4 ft apart keep a 4 ft lane: the one behind drops back where the lines meet.
// Off the grid, before the first checkpoint, the field rides its gates' lanes 3.4 ft apart, side
// by side: a lane there reaches only as far as two handlebars (2.6 ft) could touch, or a whole
// gate waits for its neighbours and crawls.
float traffic_lane_half_width(int checkpoints_passed);
// Feet a bike flies off a take-off at speed s (ft/s): the line's own flight (line_air, ft) or,
// faster than the line, a throw off the ramp's steepest rise (rise, its slope); never further
// than any throw at s carries over level ground. Lines mark a run of humps skimmed in the air as
// one flight: at 41 ft/s a robot counted 119 ft of it as flown, and braked at full grip on the
// face of a hump for a rider 90 ft ahead.
float jump_air(float line_air, float s, float rise);
// Target speed T adjusted for the chosen rider ahead; clears picks through clear_picks.
// airborne: ft of the way to the other rider the robot will fly, where no brake works.
float traffic_speed(const float p[3], const float v[3], float r0, float target, const float other_p[3],
                    const float other_v[3], float seconds_since_drop, float airborne, bool* clear_picks);

// Path progress: advances the path index while the frame is within the capture radius of the
// sample it heads for (not when that sample lies behind a robot facing the other way); the
// path is emptied once its end is reached.
void auto_pilot_advance(int slot, const float frame[3], const float forward[3]);
// True, with lost_count 3, when more than 3 s passed since the last advance and since the
// robot last joined a line where it stood.
bool auto_pilot_watchdog(int slot);

struct SpeedControl {
  float throttle, front_brake, rear_brake, clutch;
};
// Throttle, brakes and clutch toward target speed T at speed v; the front brake only while the
// front tyre touches. front_minus_rear: height of the front axle above the rear (ft); pitch in
// radians and pitch_rate in rad/s, nose up positive.
SpeedControl auto_pilot_speed_control(float v, float target, bool rear_on_ground, bool front_on_ground, int gear,
                                      float rpm, float rpm_limit, float pitch, float front_minus_rear,
                                      bool knocked_down, float pitch_rate);

// The start: staging with throttle blips for 5 s, a hold, then the personal reaction to the
// gate drop. Writes the held controls and returns true while the robot must stay put.
bool auto_pilot_start(Rider* rider, int slot);

// Steps before the riding controller, in order: assists, path progress, the line pick, the
// stop without a path, the start procedure and the watchdog. True when the robot should ride
// (the controller then turns the path ahead into controls); false when the controls are set
// or must keep their values. Does nothing and returns false for personality 0.
bool auto_pilot_plan_step(Rider* rider, int slot);

// The riding controller: turns the path ahead into throttle, brakes, clutch and steering.
// traffic: the riders it paces itself by (auto_pilot_traffic_choice).
void auto_pilot_ride(Rider* rider, int slot, TrafficChoice traffic);
// A robot that has not advanced along its path for 10 s is put back at the last checkpoint it
// passed, facing the next one, and picks its line again. True when it was put back.
bool auto_pilot_stuck_reset(Rider* rider, int slot);
// A robot whose bike lies on its side after a fall, its rider back on it, is stood up where it
// lies, facing along its path, after 2 s. True when it was stood up.
bool auto_pilot_pick_up(Rider* rider, int slot);
// After the world step, before any robot's tick: what every robot's tick will need from the
// field, worked out for all robots at once (on the workers). Each robot's tick uses its share,
// or works it out itself when a bike has been moved since.
void auto_pilot_prepare();
// The riders a robot paces itself by in traffic this tick: what auto_pilot_prepare found when no
// bike has moved since, else auto_pilot_traffic_scan.
TrafficChoice auto_pilot_traffic_choice(int slot);
// The same looked up among every slot of the field, from the bodies as they are now.
TrafficChoice auto_pilot_traffic_scan(int slot);
// One tick of a robot in two parts. The step runs in slot order: put-backs and stand-ups, the
// plan, and the traffic choice, which may move bikes or read the field as the robots before it
// left it. The ride step then runs the riding controller when the step left the robot riding;
// it reads the field as the world step left it and writes only its own rider, so the robots'
// ride steps may run side by side.
void auto_pilot_step(Rider* rider, int slot);
void auto_pilot_ride_step(Rider* rider, int slot);
