// View modes and the spectator cameras: the rules that adjust the mode each frame, tab, digits
// and the bike keys, the chase camera behind or around the followed bike, the trackside cameras
// with auto-switching and the free camera. Steering runs on the tick, placement on the frame.
#pragma once

#include "app/session.h"
#include "base/array.h"

struct Terrain;
struct TvCamera;

// A trackside or free camera: position, yaw and pitch with their rates, view angle, subject size.
struct CameraRecord {
  float x, y, z;
  float yaw, pitch;            // radians; yaw = atan2(dx, dz)
  float yaw_rate, pitch_rate;  // radians per second
  float fov;                   // degrees
  float subject_size;          // > 0 keeps a subject of this size filling the view
};

struct ViewState {
  float chase_centre[3];  // in the followed bike's frame body
  float orbit_angle, orbit_distance, orbit_height;
  float chase_offset[3];  // the last usable horizontal offset direction
  int camera_index;       // -1: the free camera
  bool auto_switch;
  float previous_dab;
  CameraRecord free_camera;
  float free_speed;
  Array<CameraRecord> track_cameras;  // the loaded track's, refreshed when the track changes
  const void* cameras_of;             // the track list they were taken from
  int cameras_generation;
};
extern ViewState view_state;

// What the rules read besides the session: the editor option and the settings.
struct ViewSettings {
  bool editor;
  bool rigid_camera;
  float third_person_distance, third_person_height;
  float fov;
  int spy;
};

void views_reset(const float* chase_centre);  // null: the default centre
// "--view rider|chase|trackside" as a view mode; false for anything else.
bool views_parse_first(const char* value, ViewMode* mode);
// The first view of the program run ("trackside": first track camera with auto-switch).
void views_set_first(ViewMode mode);

// Start of a frame: the mode fitted to the track and the followed slot.
ViewMode views_adjust(ViewMode mode, bool track_loaded, int view_slot);
// Tab. The editor's re-settle runs when leaving editor_view.
ViewMode views_next(ViewMode mode, bool editor_enabled);
// Digits 0..9: the camera index they select among count cameras.
int views_digit_camera(int digit, int count);
// Previous (-1) or next (+1) rider of the standings; the slot to follow.
int views_step_rider(int view_slot, int direction, const int* standings_slots, int standings_count);

// Smoothed ground height over radius r: samples within r weigh 1, fading over one spacing.
float smoothed_height(const Terrain* t, float x, float z, float r);

// Chase camera for one frame: eye and look-at point from the followed bike.
struct ChaseInput {
  float frame_position[3];
  float frame_rotation[9];
  float frame_velocity[3];
  bool local;  // the followed slot is the player's
};
void chase_place(const ViewState* v, const ViewSettings* s, const ChaseInput* in, const Terrain* t, float eye[3],
                 float target[3], float offset_out[3]);
// One tick of orbit steering from the channels.
void orbit_steer(ViewState* v, const float channels[channel_count]);
// One tick of trackside steering: auto-switch, aim, free camera motion. rider_position and
// rider_velocity are null with no followed rider (only the free camera moves then).
void trackside_steer(ViewState* v, const ViewSettings* s, const float channels[channel_count],
                     const float* rider_position, const float* rider_velocity, int rider_checkpoints,
                     const Terrain* t);
// Aim of one record toward a rider (dt one tick).
void camera_aim(CameraRecord* c, bool tracking, bool just_switched, const float p[3], const float vel[3],
                const float channels[channel_count]);
// The active record (free camera or the track's).
CameraRecord* views_active_camera(ViewState* v);

// ---- The game's calls ----
// Each frame before drawing.
void views_frame_begin();
// handle_event's share: tab, digits and the bike keys; true when the key was theirs.
bool views_handle_key(int code);
// run_one_tick's share when the followed slot is not the player's.
void views_tick();
// The race started: the free camera goes 5 ft above the followed rider.
void views_race_started(int view_slot);
// draw_frame's share for the chase and trackside views; false when the mode is not theirs.
bool views_draw(int width, int height);
struct HudFrame;
struct OverlaySink;
// Over the trackside view: the followed rider's name with auto-switch, the standings ticker on a
// track camera.
void views_draw_overlays(const HudFrame* frame, const OverlaySink* sink, bool hidden_hud);
