// The world pass: one frame of the 3-D scene from one camera, in its fixed order.
#pragma once

struct Terrain;

// camera rotation row-major with the columns right, up and back; first_person_slot or -1.
void world_pass(const float position[3], const float rotation[9], float fov, int first_person_slot);
// The terrain the pass draws (null: nothing but the sky).
extern Terrain* world_terrain;
// The camera of the last pass, kept for the rest of the frame.
extern float world_camera_position[3];
extern float world_camera_rotation[9];

// What the pass reads of the settings and options; the front end fills it every frame.
struct WorldSettings {
  float ghost_fade_distance;    // "ghost_fade_distance"
  int billboard_lookahead;      // "billboard_optimize_lookahead"
  bool lens_flare;              // "lens_flare"
  bool hide_rider;              // "hide_rider": first person without the body
  bool fugly;                   // "--fugly": a plain clear instead of the sky
  bool online;                  // connected to a race server
  double model_detail;          // "model_detail": statues beyond 20 v^2 ft go at 10 or less
  int debug_level;              // 2 draws the racing lines; 1 and up check the GL state left
};
extern WorldSettings world_settings;

// The render statistics of the last pass, in the HUD's order.
enum WorldCounter : int {
  world_ground_polygons,
  world_model_polygons,
  world_billboards,
  world_decals,
  world_texture_changes,
  world_shader_changes,
  world_counter_count
};
extern int world_counts[world_counter_count];

// The GL state the pass promises to leave for the overlays; each difference is written as one
// line into out (may be null) and counted.
int world_state_check(char* out, int size);
// Lines logged by the last "--debug" check (0 when it held).
extern int world_state_differences;
