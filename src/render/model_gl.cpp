// Model drawing with GL: level of detail, materials, processor or program skinning, display
// lists, vertex arrays and immediate mode.
#include "render/model_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

#include "render/gl_caps.h"
#include "render/shaders.h"

namespace {

float light_global_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
float light_ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Selects the texture unit that the following client-array calls address. Without the extension
// every call stays on unit 0, and draw_arrays then skips the units above 0.
void client_set(int set) {
  if (gl_procs.ClientActiveTextureARB) gl_procs.ClientActiveTextureARB(GL_TEXTURE0_ARB + set);
}

// Binds the mesh's per-vertex arrays and draws its indexed triangles. With a program, unit 1
// carries the tangents; for a skinned mesh, unit 2 carries the four weights and unit 3 the four
// bone indices as integers. All client state is disabled afterwards with unit 0 left selected, so
// later drawing and compiled lists start from the default state.
void draw_arrays(const Model* m, bool with_program) {
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, m->positions);
  glEnableClientState(GL_NORMAL_ARRAY);
  glNormalPointer(GL_FLOAT, 0, m->normals);
  client_set(0);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glTexCoordPointer(2, GL_FLOAT, 0, m->uvs);
  const bool extra = with_program && gl_procs.ClientActiveTextureARB;
  if (extra) {
    client_set(1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(3, GL_FLOAT, 0, m->tangents);
    if (m->bone_count > 0) {
      client_set(2);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, m->weights);
      client_set(3);
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_INT, 0, m->bones);
    }
  }
  // Each triangle takes three indices, so 10 triangles read 30 entries of m->triangles.
  glDrawElements(GL_TRIANGLES, m->triangle_count * 3, GL_UNSIGNED_INT, m->triangles);
  if (extra) {
    // Units 3 and 2 are disabled even for a rigid mesh that never enabled them; in GL, disabling
    // an already disabled array has no effect.
    for (int set = 3; set >= 1; set--) {
      client_set(set);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
  }
  // Unit 0 must be selected again before its array is turned off, and so that later
  // texture-coordinate pointers go to it.
  client_set(0);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Sends the same attributes as draw_arrays, one vertex at a time. The extra units are used only
// when both multi-texture entry points exist.
void draw_immediate(const Model* m, bool with_program) {
  const bool extra = with_program && gl_procs.MultiTexCoord3fvARB && gl_procs.MultiTexCoord4fvARB;
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < m->triangle_count * 3; i++) {
    const size_t v = size_t(m->triangles[i]);
    // Normal and coordinates are current state that glVertex3fv picks up, so they must be set
    // before it.
    glNormal3fv(m->normals + v * 3);
    glTexCoord2fv(m->uvs + v * 2);
    if (extra) {
      gl_procs.MultiTexCoord3fvARB(GL_TEXTURE1_ARB, m->tangents + v * 3);
      if (m->bone_count > 0) {
        gl_procs.MultiTexCoord4fvARB(GL_TEXTURE2_ARB, m->weights + v * 4);
        // Bone indices go through as floats because this entry point takes only floats, unlike the
        // integer array in draw_arrays.
        const float b[4] = {float(m->bones[v * 4]), float(m->bones[v * 4 + 1]), float(m->bones[v * 4 + 2]),
                            float(m->bones[v * 4 + 3])};
        gl_procs.MultiTexCoord4fvARB(GL_TEXTURE3_ARB, b);
      }
    }
    glVertex3fv(m->positions + v * 3);
  }
  glEnd();
}

// A compiled list is preferred; otherwise the global switch chooses immediate mode over vertex
// arrays. The counters grow by the mesh's totals on every draw, whichever path sends it.
void draw_mesh(const Model* m) {
  if (m->display_list) glCallList(m->display_list);
  else if (gl_vertex_arrays_disabled) draw_immediate(m, shaders_active());
  else draw_arrays(m, shaders_active());
  model_drawn_vertices += m->vertex_count;
  model_drawn_triangles += m->triangle_count;
}

// Installed as the compile hook through gl_ops; 0 means the mesh is drawn directly each time. GL
// reads vertex arrays while a list is compiled, so the list keeps the data as it was then. With a
// program active, skinning happens in the program, so skinned meshes can be compiled.
uint32_t compile(const Model* m) {
  const bool program = shaders_active();
  // Meshes whose data changes per draw (processor skinning, environment coordinates) stay out.
  if (!program && (m->bone_count > 0 || m->mode < 0)) return 0;
  const GLuint list = glGenLists(1);
  // glGenLists returns 0 when it cannot make a list, which callers read as no list.
  if (!list) return 0;
  glNewList(list, GL_COMPILE);
  draw_arrays(m, program);
  glEndList();
  return list;
}

void release(uint32_t list) { glDeleteLists(list, 1); }

const ModelGpuOps gl_ops = {compile, release};

// Differences are taken in double, so close points far from the origin lose less precision.
double distance_to(const float a[3], const float b[3]) {
  const double dx = double(a[0]) - b[0], dy = double(a[1]) - b[1], dz = double(a[2]) - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// GL reads matrices column by column, so listing r[0], r[3], r[6] first puts the row-major
// rotation's first column in GL's first column: the applied matrix is r itself. The caller must
// pop the pushed matrix, as both passes do.
void push_transform(const float position[3], const float r[9]) {
  glPushMatrix();
  glTranslatef(position[0], position[1], position[2]);
  const GLfloat m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
  glMultMatrixf(m);
}

// The bone arrays as passed to the skinned draws, each with bone_count entries. They feed either
// the program or processor skinning.
struct Skin {
  const float (*bind_joints)[3];
  const float (*joints)[3];
  const float (*rotations)[9];
  int bone_count;
};

// Only a program receives bones here; without one, skin_on_processor rewrites the mesh instead.
void send_bones(const Skin* skin) {
  if (!skin || !shaders_active()) return;
  shader_set_bones(skin->bone_count, &skin->bind_joints[0][0], &skin->joints[0][0], &skin->rotations[0][0]);
}

// The bones stay with the program: a rigid model drawn after a skinned one must not inherit them.
void clear_bones(const Skin* skin) {
  if (skin && shaders_active()) shader_set_bones(0, nullptr, nullptr, nullptr);
}

const float origin[3] = {0, 0, 0};
const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Runs only when the skin's bone count equals the mesh's; otherwise the mesh is drawn from its
// stored positions.
void skin_on_processor(Model* mesh, const Skin* skin) {
  if (skin && !shaders_active() && skin->bone_count == mesh->bone_count)
    model_skin(mesh, skin->bind_joints, skin->joints, skin->rotations, skin->bone_count);
}

// lod_position picks the level of detail (the placement's position when null).
void main_pass(Model* model, const float camera[3], const float position[3], const float rotation[9],
               const Skin* skin, const float* lod_position = nullptr) {
  if (!model) return;
  // The distance to the camera picks one level of detail, and that version's whole mesh chain is
  // walked.
  Model* version =
      const_cast<Model*>(model_choose_lod(model, distance_to(lod_position ? lod_position : position, camera)));
  push_transform(position, rotation);
  send_bones(skin);
  for (Model* mesh = version; mesh; mesh = mesh->next) {
    // Meshes from the first reflection one on are left to reflection_pass, so any ordinary mesh
    // after it is not drawn here.
    if (mesh->mode == model_mode_reflection) break;
    const bool self_lit = mesh->mode == model_mode_self_lit;
    // A self-lit mesh shows its colour through the ambient term alone. The global ambient goes
    // black and light 0's ambient becomes the mesh colour, while diffuse and specular are black.
    if (self_lit) {
      const GLfloat black[4] = {0, 0, 0, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
      glLightfv(GL_LIGHT0, GL_AMBIENT, mesh->colour);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
    } else {
      // For ordinary meshes the mode doubles as the specular exponent: mode 0 gives 0.125, and 200
      // gives 128.
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mesh->colour);
      // GL refuses exponents above 128; below 0.125 highlights would flood the mesh.
      float shininess = mesh->mode < 0.125f ? 0.125f : mesh->mode;
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess > 128 ? 128 : shininess);
    }
    skin_on_processor(mesh, skin);
    draw_mesh(mesh);
    // Restores the ambient terms from the light keys and the white diffuse. Specular and shininess
    // are set anew by the next mesh.
    if (self_lit) {
      const GLfloat white[4] = {1, 1, 1, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, light_global_ambient);
      glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    }
  }
  clear_bones(skin);
  glPopMatrix();
}

void reflection_pass(Model* model, const float camera[3], const float position[3], const float rotation[9],
                     const Skin* skin, const float* lod_position = nullptr) {
  if (!model) return;
  Model* version =
      const_cast<Model*>(model_choose_lod(model, distance_to(lod_position ? lod_position : position, camera)));
  push_transform(position, rotation);
  send_bones(skin);
  for (Model* mesh = version; mesh; mesh = mesh->next) {
    // Unlike main_pass, this pass scans the whole chain and picks out reflection meshes wherever
    // they sit.
    if (mesh->mode != model_mode_reflection) continue;
    const float a = mesh->colour[3];
    // The colour is scaled by its own alpha, with alpha sent as 1: (1, 0.5, 0, 0.5) gives (0.5,
    // 0.25, 0, 1).
    glColor4f(a * mesh->colour[0], a * mesh->colour[1], a * mesh->colour[2], 1);
    skin_on_processor(mesh, skin);
    // Without a program, the environment coordinates are computed on the processor for this camera
    // and placement before drawing.
    if (!shaders_active()) model_environment_uvs(mesh, camera, position, rotation);
    draw_mesh(mesh);
  }
  clear_bones(skin);
  glPopMatrix();
}

}  // namespace

// From here on the model code compiles and releases display lists through gl_ops.
void model_gl_install() { model_set_gpu_ops(&gl_ops); }

void model_gl_uninstall() { model_set_gpu_ops(nullptr); }

void model_gl_set_light_keys(const float global_ambient[3], const float ambient[3]) {
  // Only red, green and blue are copied; alpha keeps its initial 1.
  for (int i = 0; i < 3; i++) {
    light_global_ambient[i] = global_ambient[i];
    light_ambient[i] = ambient[i];
  }
}

void model_draw(Model* model, const float camera[3], const float position[3], const float rotation[9]) {
  main_pass(model, camera, position, rotation, nullptr);
}

void model_draw_skinned(Model* model, const float camera[3], const float position[3], const float rotation[9],
                        const float (*bind_joints)[3], const float (*joints)[3], const float (*rotations)[9],
                        int bone_count) {
  const Skin skin{bind_joints, joints, rotations, bone_count};
  main_pass(model, camera, position, rotation, &skin);
}

void model_draw_reflection(Model* model, const float camera[3], const float position[3], const float rotation[9]) {
  reflection_pass(model, camera, position, rotation, nullptr);
}

void model_draw_reflection_skinned(Model* model, const float camera[3], const float position[3],
                                   const float rotation[9], const float (*bind_joints)[3],
                                   const float (*joints)[3], const float (*rotations)[9], int bone_count) {
  const Skin skin{bind_joints, joints, rotations, bone_count};
  reflection_pass(model, camera, position, rotation, &skin);
}

void model_draw_wireframe(const Model* mesh) {
  // Each triangle gets its own line loop, which closes back to its first vertex, so a shared edge
  // is drawn once for each triangle using it.
  for (int i = 0; i < mesh->triangle_count; i++) {
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 3; k++) glVertex3fv(mesh->positions + size_t(mesh->triangles[i * 3 + k]) * 3);
    glEnd();
  }
}

void model_draw_skinned_world(Model* model, const float camera[3], const float lod_position[3],
                              const float (*bind_joints)[3], const float (*joints)[3], const float (*rotations)[9],
                              int bone_count) {
  const Skin skin{bind_joints, joints, rotations, bone_count};
  // Origin and identity leave the modelview unchanged, since the bones are already in world
  // coordinates. lod_position replaces the placement in the distance.
  main_pass(model, camera, origin, identity, &skin, lod_position);
}

void model_draw_reflection_skinned_world(Model* model, const float camera[3], const float lod_position[3],
                                         const float (*bind_joints)[3], const float (*joints)[3],
                                         const float (*rotations)[9], int bone_count) {
  const Skin skin{bind_joints, joints, rotations, bone_count};
  reflection_pass(model, camera, origin, identity, &skin, lod_position);
}
