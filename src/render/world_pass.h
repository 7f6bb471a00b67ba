// The world pass: one frame of the 3-D scene from one camera, in its fixed order.
#pragma once

struct Terrain;

// camera rotation row-major with the columns right, up and back; first_person_slot or -1.
void world_pass(const float position[3], const float rotation[9], float fov, int first_person_slot);
// The terrain the pass draws (null: nothing but the clear).
extern Terrain* world_terrain;
// The camera of the last pass, kept for the rest of the frame.
extern float world_camera_position[3];
extern float world_camera_rotation[9];
