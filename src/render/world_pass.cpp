// The world pass. Built so far: the camera globals and the terrain's camera copy, the ground
// texture update, projection and camera transform, a clear standing in for the sky, the sun
// light and the terrain.
#include "render/world_pass.h"

#include <GL/gl.h>

#include "render/camera.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "track/track_objects.h"

Terrain* world_terrain = nullptr;
float world_camera_position[3];
float world_camera_rotation[9];

void world_pass(const float position[3], const float rotation[9], float fov, int first_person_slot) {
  (void)first_person_slot;
  for (int k = 0; k < 3; ++k) world_camera_position[k] = position[k];
  for (int k = 0; k < 9; ++k) world_camera_rotation[k] = rotation[k];
  Terrain* t = world_terrain && world_terrain->heights && world_terrain->ground ? world_terrain : nullptr;
  if (t) {
    const float view[3] = {-rotation[2], -rotation[5], -rotation[8]};
    terrain_set_camera(t, position, view);
    // Before anything is cleared: the copy method draws into the back buffer.
    terrain_textures_update(t);
  }

  projection_set(static_cast<float>(camera_settings.width), static_cast<float>(camera_settings.height), fov);
  // World to camera: the transpose of the rotation, no translation yet.
  const GLfloat m[16] = {rotation[0], rotation[1], rotation[2], 0.0f, rotation[3], rotation[4], rotation[5], 0.0f,
                         rotation[6], rotation[7], rotation[8], 0.0f, 0.0f,        0.0f,        0.0f,        1.0f};
  glLoadMatrixf(m);
  if (shaders_active()) shader_set_env_matrix(rotation);

  // The sky comes later; a clear of colour and depth stands in for it.
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (lighting.fog_density > 0.0f) glEnable(GL_FOG);
  else glDisable(GL_FOG);

  glTranslatef(-position[0], -position[1], -position[2]);

  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  const GLfloat global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  const GLfloat sun[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0.0f};
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  const GLfloat ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  const GLfloat colour[4] = {lighting.sun_color[0], lighting.sun_color[1], lighting.sun_color[2], 1.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);

  // The ground is drawn front to back: the nearest surface must win.
  glDepthFunc(GL_LEQUAL);
  if (t) terrain_draw(t);

  // What follows the terrain comes with the objects, riders and effects; the pass leaves the
  // state the overlays expect.
  glDisable(GL_FOG);
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glLoadIdentity();
}
