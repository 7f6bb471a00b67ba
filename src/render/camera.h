// Cameras and projection: what a camera is, the projection built from the view angle and the
// window, the first-person and trackside cameras, and the overlays' frustum tangents.
#pragma once

struct Rider;

// A camera: position in feet and a row-major rotation whose columns are the right, up and
// back axes (it looks along -back); the view angle in degrees.
struct Camera {
  float position[3];
  float rotation[9];
  float fov;
};

// The active trackside or free camera as Part of the spectator views places it.
struct ViewCamera {
  float position[3];
  float yaw, pitch;  // radians
  float fov;         // degrees
};

// What the cameras read from the settings and the command line; the front end fills it.
struct CameraSettings {
  float fov;                  // degrees, "fov"
  float first_person_height;  // 0..1
  float first_person_angle;   // degrees, 0..40
  bool print_orientation;     // "--print-orientation": lines on standard error
  int width, height;          // the drawable
};
extern CameraSettings camera_settings;

// Frustum tangents of the last projection: overlays draw on z = -1 within -tx..tx, -ty..ty.
extern float frustum_tx, frustum_ty;
// The tangents for a window and view angle; angles are kept within 1..179 degrees and sizes
// at least 1.
void frustum_tangents(float width, float height, float angle, float* tx, float* ty);
// Viewport, projection with the lighting's near and far planes, model-view identity.
void projection_set(float width, float height, float angle);

void camera_from_yaw_pitch(float yaw, float pitch, float rotation[9]);
// rotation holds the previous camera on entry: straight above the target its right axis stays.
void camera_from_look_at(const float eye[3], const float target[3], float rotation[9]);
void camera_from_quaternion(float x, float y, float z, float w, float rotation[9]);

// The first-person camera of a rider body pose: eye and rotation, with the view tilted down by
// angle degrees about the right axis. unturned gets the rotation before the tilt (may be null).
void rider_camera(const float body_position[3], const float body_rotation[9], float height, float angle,
                  float eye[3], float rotation[9], float unturned[9]);
// The viewed rider in first person (view mode rider_view).
void rider_view_render(const Rider* rider, int slot);
// The active trackside or free camera (view mode track_camera_view).
void trackside_view_render(const ViewCamera* camera);
