// One rider's drawing from a copy of its bodies: the tilt and the pose never reach the simulation.
#include "render/bike_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "bike/rider.h"
#include "bike/rider_bind.h"
#include "render/gl_caps.h"
#include "render/model_gl.h"
#include "render/rider_pose.h"
#include "render/shaders.h"
#include "resources/model.h"
#include "track/track_objects.h"

namespace {


}  // namespace

// Builds the list from a fixed table of eleven rows in drawing order, each with one flag for the
// main pass and one for the reflection pass, and copies out the rows whose flag for the requested
// pass is set; out must hold bike_draw_item_max entries.
int bike_draw_items(int mode, int down_ticks, bool has_first_person_body, bool reflection_pass,
                    BikeDrawItem out[bike_draw_item_max]) {
  // In either first-person mode this is true while down_ticks is 0. The swingarm and rear wheel
  // then leave both passes, and the lower fork and front wheel leave the reflection pass. Example:
  // draw_first_person_hidden with down_ticks 0 gives six main items (frame, upper fork, lower
  // fork, front wheel, two plates) and four reflection items.
  const bool hide_rear = mode != draw_complete && down_ticks == 0;
  const bool body = mode == draw_complete || mode == draw_first_person_body;
  // The first-person body model is used only when its slot is loaded; otherwise the ordinary rider
  // body takes its place.
  const int body_model = mode == draw_first_person_body && has_first_person_body ? model_rider_body_fp : model_rider_body;
  struct Row {
    BikeDrawItem item;
    bool main, reflection;
  };
  // The last two fields of each item are skinned and head: the rider body and rider plate deform
  // with the posed bones, the head sits on the head frame, and every other model takes its body's
  // position and rotation.
  const Row rows[bike_draw_item_max] = {
      {{model_frame, body_frame, texture_bike, false, false}, true, true},
      {{model_fork_upper, body_steering, texture_bike, false, false}, true, true},
      {{model_fork_lower, body_fork_lower, texture_bike, false, false}, true, !hide_rear},
      {{model_swingarm, body_swingarm, texture_bike, false, false}, !hide_rear, !hide_rear},
      {{model_front_wheel, body_front_wheel, texture_wheels, false, false}, true, !hide_rear},
      {{model_rear_wheel, body_rear_wheel, texture_wheels, false, false}, !hide_rear, !hide_rear},
      {{body_model, body_rider, texture_rider, true, false}, body, body},
      {{model_head, body_rider, texture_head, false, true}, mode == draw_complete, mode == draw_complete},
      {{model_front_plate, body_steering, bike_plate_texture, false, false}, true, true},
      {{model_side_plates, body_frame, bike_plate_texture, false, false}, true, true},
      {{model_rider_plate, body_rider, bike_plate_texture, true, false}, mode == draw_complete, mode == draw_complete},
  };
  int n = 0;
  for (const Row& r : rows)
    if (reflection_pass ? r.reflection : r.main) out[n++] = r.item;
  return n;
}

// With shader programs active, puts the normal map on unit 1 and the specular map on unit 2 and
// picks the program from which maps are present; the colour texture goes to unit 0 in either case.
void texture_set_bind(const TextureSet* set) {
  if (shaders_active()) {
    const TextureId normal = set->normal;
    // A specular map counts only together with a normal map, so a set with specular but no normal
    // map gets the plain lit program and unit 2 unbound.
    const TextureId specular = normal ? set->specular : 0;
    gl_unit_texture(2, specular);
    gl_unit_texture(1, normal);
    // Unit 0 is made active again so the colour bind below lands on it.
    gl_active_unit(0);
    shader_use(normal && specular ? shader_norm_spec_lit : normal ? shader_norm_lit : shader_lit);
  }
  glBindTexture(GL_TEXTURE_2D, set->colour);
}

// Without shaders nothing changes, and the reflection draws use whatever texture the caller left
// on unit 0.
void texture_set_bind_reflection(TextureId normal_map) {
  if (!shaders_active()) return;
  gl_unit_texture(1, normal_map);
  gl_active_unit(0);
  shader_use(normal_map ? shader_norm_env : shader_env);
}

// Run after both passes so later drawing starts with units 1 and 2 cleared and the fixed program
// in use.
void texture_units_reset() {
  if (!shaders_active()) return;
  gl_unit_texture(2, 0);
  gl_unit_texture(1, 0);
  gl_active_unit(0);
  shader_use(shader_fixed);
}

// Works on a snapshot of the rider: tilt, bone pose and head frame are computed into locals. The
// main pass draws the listed models lit and alpha blended; the reflection pass then adds the sky
// texture over the models that reflect.
void bike_draw(const Rider* rider, RiderGraphics* graphics, int mode, const float camera[3], float alpha) {
  if (!rider || !graphics) return;
  RiderSnapshot snap;
  rider_snapshot(rider, &snap);
  torso_tilt(&snap);
  RiderBones bones;
  rider_pose(&snap, &bones);
  float neck[3], head[9];
  head_frame(&snap, neck, head);
  const bool has_fp = graphics->models[model_rider_body_fp] != nullptr;
  // The plate set has only a colour texture, so binding it selects the plain lit program.
  const TextureSet plate = {graphics->number_plate_texture, 0, 0};
  // bike_plate_texture is one past the last rider texture, so it has to be redirected to the plate
  // set instead of indexing graphics->textures.
  auto set_of = [&](int s) { return s == bike_plate_texture ? &plate : &graphics->textures[s]; };

  // Main pass, lit and alpha blended.
  glEnable(GL_LIGHTING);
  // The alpha sits in the material, so with the blend function below it fades the whole rider.
  const GLfloat material[4] = {1, 1, 1, alpha};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  BikeDrawItem items[bike_draw_item_max];
  int n = bike_draw_items(mode, snap.down_ticks, has_fp, false, items);
  // Last bound set; consecutive items sharing a set (frame, forks and swingarm all use
  // texture_bike) bind it once. -1 matches no set.
  int bound = -1;
  for (int i = 0; i < n; ++i) {
    const BikeDrawItem& it = items[i];
    Model* m = graphics->models[it.model];
    // A missing model is skipped and the rest of the list is still drawn.
    if (!m) continue;
    if (it.texture_set != bound) {
      texture_set_bind(set_of(it.texture_set));
      bound = it.texture_set;
    }
    const BodyPlacement& b = snap.body[it.body];
    if (it.skinned)
      model_draw_skinned_world(m, camera, b.position, rider_bind_joints, bones.joints, bones.frames, rider_bone_count);
    else if (it.head)
      model_draw(m, camera, neck, head);
    else
      model_draw(m, camera, b.position, b.rotation);
  }

  // Reflection pass: the sky added on top.
  glDisable(GL_LIGHTING);
  // Additive blending: the reflection can only brighten what the main pass drew.
  glBlendFunc(GL_ONE, GL_ONE);
  // Unit 2 may still hold a specular map from the main pass.
  if (shaders_active()) gl_unit_texture(2, 0);
  gl_active_unit(0);
  // The sky texture is bound once on unit 0 for every reflection draw; texture_set_bind_reflection
  // only changes unit 1 and the program.
  glBindTexture(GL_TEXTURE_2D, lighting.sky[sky_env]);
  n = bike_draw_items(mode, snap.down_ticks, has_fp, true, items);
  for (int i = 0; i < n; ++i) {
    const BikeDrawItem& it = items[i];
    Model* m = graphics->models[it.model];
    if (!m || !model_reflects(m)) continue;
    texture_set_bind_reflection(set_of(it.texture_set)->normal);
    const BodyPlacement& b = snap.body[it.body];
    if (it.skinned)
      model_draw_reflection_skinned_world(m, camera, b.position, rider_bind_joints, bones.joints, bones.frames,
                                          rider_bone_count);
    else if (it.head)
      model_draw_reflection(m, camera, neck, head);
    else
      model_draw_reflection(m, camera, b.position, b.rotation);
  }
  texture_units_reset();
  // Restores the usual alpha blend for later drawing.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
