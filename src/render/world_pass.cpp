// The world pass in its fixed order: flaggers and animations, camera, ground textures, sky, sun,
// terrain, riders, statues, billboards, fading riders, racing lines and the lens flares.
#include "render/world_pass.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "bike/bike.h"
#include "bike/rider.h"
#include "race/race.h"
#include "render/bike_draw.h"
#include "render/billboard_sort.h"
#include "render/camera.h"
#include "render/flaggers.h"
#include "render/gl_caps.h"
#include "render/model_gl.h"
#include "render/rider_graphics.h"
#include "render/shaders.h"
#include "render/terrain_render.h"
#include "render/world_math.h"
#include "resources/model.h"
#include "resources/texture.h"
#include "robots/lines.h"
#include "track/timing_gates.h"
#include "track/track_objects.h"

// Null means no track: world_pass then skips riders, statues, billboards, racing lines and flares.
Terrain* world_terrain = nullptr;
// Copies of the camera given to the latest world_pass, refreshed at its start.
float world_camera_position[3];
float world_camera_rotation[9];
WorldSettings world_settings = {10.0f, 8, true, false, false, false, 50.0, 0};
// Zeroed at the start of each pass; the billboard count is set during the pass and the others at
// its end.
int world_counts[world_counter_count];
// Updated only when the debug level is 1 or more.
int world_state_differences = 0;

namespace {

// Counts only binds made through bind_counted; the sky, sky-reflection and flare binds go straight
// to GL and are not counted.
int texture_binds = 0;
// Kept across passes and rebuilt from the track's billboards on each draw.
BillboardDrawList draw_list;

// The statues' camera-facing orientations belong to the drawing, not to the track's records; a
// new generation of track data starts them from the statues' own.
struct StatueFacing {
  Array<float> rows;  // 9 per statue
  int generation = -1;
  int count = 0;
};
StatueFacing facing;

// Rebuilds the copies whenever the texture generation or the statue count changes, seeding each
// statue's nine values from its track record, then returns statue i's block. The pointer is only
// good until the next rebuild.
const float* statue_orientation(int i) {
  if (facing.generation != texture_generation || facing.count != track_objects.statues.count) {
    facing.generation = texture_generation;
    facing.count = track_objects.statues.count;
    array_clear(&facing.rows);
    array_reserve(&facing.rows, 9 * facing.count);
    for (int k = 0; k < facing.count; ++k)
      for (int j = 0; j < 9; ++j) array_push(&facing.rows, track_objects.statues.items[k].orientation[j]);
  }
  return facing.rows.items + 9 * i;
}

void bind_counted(TextureId id) {
  glBindTexture(GL_TEXTURE_2D, id);
  ++texture_binds;
}

// A map on unit 1 or 2 (or that unit off), leaving unit 0 active.
void map_texture(int unit, TextureId id) {
  gl_unit_texture(unit, id);
  gl_active_unit(0);
}

// ---- Sky ----

void sky_draw() {
  // A flat colour replaces the box, and colour and depth are cleared together.
  if (world_settings.fugly) {
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  } else {
    glClear(GL_DEPTH_BUFFER_BIT);
    // With depth writes off, everything drawn later covers the sky whatever its distance.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    // At this point only the camera rotation is loaded, and the translation comes after, so the
    // box stays centred on the eye.
    glPushMatrix();
    const float s = sky_half_size(lighting.far_plane);
    glScalef(s, s, s);
    // Five faces and no floor; face f uses lighting.sky[f].
    static const float faces[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},  // north
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},      // east
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},      // south
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},  // west
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},      // up
    };
    // Coordinates are inset by 1/128 from each edge rather than running from 0 to 1.
    static const float uv[4][2] = {{1.0f / 128, 1.0f / 128}, {1.0f / 128, 127.0f / 128}, {127.0f / 128, 127.0f / 128},
                                   {127.0f / 128, 1.0f / 128}};
    for (int f = 0; f < 5; ++f) {
      glBindTexture(GL_TEXTURE_2D, lighting.sky[f]);
      glBegin(GL_QUADS);
      for (int c = 0; c < 4; ++c) {
        glTexCoord2fv(uv[c]);
        glVertex3fv(faces[f][c]);
      }
      glEnd();
    }
    glPopMatrix();
    glDepthMask(GL_TRUE);
  }
  // The pass ends with fog off, so the sky is never fogged; fog is switched on here for everything
  // after it.
  if (lighting.fog_density > 0) glEnable(GL_FOG);
  else glDisable(GL_FOG);
}

// ---- Statues ----

void statue_draw(int i, const float camera[3], bool reflection) {
  // Culls by squared distance, writes the camera-facing orientation into this statue's copy
  // (unchanged when facing does not apply), and draws the model with the transposed rows. Relies
  // on statues_draw having sized the copies through statue_orientation.
  const Statue& s = track_objects.statues.items[i];
  const double dx = double(camera[0]) - s.x, dy = double(camera[1]) - s.y, dz = double(camera[2]) - s.z;
  if (statue_culled(world_settings.model_detail, dx * dx + dy * dy + dz * dz)) return;
  float* rows = facing.rows.items + 9 * i;
  const float where[3] = {s.x, s.y, s.z};
  statue_facing(s.face_distance, where, camera, model_lod_bias, model_lod_scale, rows);
  // The rows as stored are the model's axes: the placement's columns.
  const float rotation[9] = {rows[0], rows[3], rows[6], rows[1], rows[4], rows[7], rows[2], rows[5], rows[8]};
  glColor4f(1, 1, 1, 1);
  if (reflection) model_draw_reflection(s.model, camera, where, rotation);
  else model_draw(s.model, camera, where, rotation);
}

// Draws each statue that has a model and texture, in track order, skipping repeated binds. When
// reflections are on, it then adds a second, additive pass of sky reflections over the reflecting
// statues.
void statues_draw(const float camera[3]) {
  const int n = track_objects.statues.count;
  if (n == 0) return;
  // Must come before statue_draw writes into facing.rows, because it rebuilds the copies for a new
  // track or count.
  statue_orientation(0);  // facing records for this track
  const bool shaders = shaders_active();
  if (shaders) shader_use(shader_lit);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const GLfloat white[4] = {1, 1, 1, 1};
  glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Zero means nothing is bound yet, so the first textured statue always binds.
  TextureId last = 0, last_normal = 0, last_specular = 0;
  for (int i = 0; i < n; ++i) {
    const Statue& s = track_objects.statues.items[i];
    if (!s.model || !s.texture) continue;
    if (s.texture != last) {
      bind_counted(s.texture);
      last = s.texture;
    }
    if (shaders) {
      if (s.normal_texture != last_normal) {
        map_texture(1, s.normal_texture);
        last_normal = s.normal_texture;
      }
      if (s.specular_texture != last_specular) {
        map_texture(2, s.specular_texture);
        last_specular = s.specular_texture;
      }
      // Normal plus specular maps select the combined program and a normal map alone selects the
      // normal program. Anything else, including a specular map alone, uses the plain lit program.
      shader_use(s.normal_texture && s.specular_texture ? shader_norm_spec_lit
                 : s.normal_texture                     ? shader_norm_lit
                                                        : shader_lit);
    }
    statue_draw(i, camera, false);
  }
  if (shaders) {
    // Units 2 and 1 are switched off so that later drawing sees only unit 0.
    map_texture(2, 0);
    map_texture(1, 0);
  }
  // Reflections of the sky, added.
  if (!model_reflections) return;
  if (shaders) shader_use(shader_env);
  glDisable(GL_LIGHTING);
  // Additive blending, so the reflection brightens the lit statue already drawn.
  glBlendFunc(GL_ONE, GL_ONE);
  glBindTexture(GL_TEXTURE_2D, lighting.sky[sky_env]);
  for (int i = 0; i < n; ++i) {
    const Statue& s = track_objects.statues.items[i];
    if (!s.model || !s.texture || !model_reflects(s.model)) continue;
    if (shaders) {
      map_texture(1, s.normal_texture);
      shader_use(s.normal_texture ? shader_norm_env : shader_env);
    }
    statue_draw(i, camera, true);
  }
  if (shaders) map_texture(1, 0);
  // Restores the usual blend for the billboards that follow.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---- Billboards ----

void billboards_draw(const float camera[3], const float rotation[9]) {
  // The rotation's third column; world_pass uses its negation as the view direction, so this
  // points back toward the viewer.
  const float back[3] = {rotation[2], rotation[5], rotation[8]};
  float h[3];
  billboard_right(back, h);
  const Billboard* boards = track_objects.billboards.items;
  const int count = track_objects.billboards.count;
  // Roost particles are included only if they fit in the array: with first 100, 20 particles and a
  // count of 110, none are drawn.
  const int particles = track_objects.roost_billboard_first + roost_particle_count <= count ? roost_particle_count : 0;
  billboard_list_build(&draw_list, boards, count, particles, back, camera);
  const int n = draw_list.entries.count;
  // Reserves scratch space for the radix sort before sorting, since the sort writes into it.
  array_reserve(&draw_list.scratch, n + 1);
  billboard_radix_sort(draw_list.entries.items, n, draw_list.scratch.items);
  billboard_group(draw_list.entries.items, n, boards, world_settings.billboard_lookahead, h, camera);
  world_counts[world_billboards] = n;
  if (n == 0) return;
  // Sprites are plain textured quads: the statues' programs would light them and lose their alpha.
  if (shaders_active()) shader_use(shader_fixed);
  glDisable(GL_LIGHTING);
  // Culling is off, so each quad shows whichever way it is wound.
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  // Depth writes are off so translucent sprites do not hide those drawn after them; the depth test
  // still applies.
  glDepthMask(GL_FALSE);
  TextureId bound = 0;
  bool open = false;
  for (int e = 0; e < n; ++e) {
    const Billboard& b = boards[draw_list.entries.items[e].index];
    if (b.texture != bound) {
      // glBindTexture is not allowed between glBegin and glEnd, so the open batch is closed before
      // each texture change.
      if (open) glEnd();
      bind_counted(b.texture);
      bound = b.texture;
      glBegin(GL_QUADS);
      open = true;
    }
    const float half = 0.5f * b.aspect * b.height;
    // Each board is a vertical quad centred on (x, z). Its width, aspect × height, runs along h in
    // x and z only, and it rises height units from y.
    const float lx = b.x - h[0] * half, lz = b.z - h[2] * half, rx = b.x + h[0] * half, rz = b.z + h[2] * half;
    glColor4ub(b.r, b.g, b.b, b.a);
    glTexCoord2f(0, 1);
    glVertex3f(lx, b.y, lz);
    glTexCoord2f(1, 1);
    glVertex3f(rx, b.y, rz);
    glTexCoord2f(1, 0);
    glVertex3f(rx, b.y + b.height, rz);
    glTexCoord2f(0, 0);
    glVertex3f(lx, b.y + b.height, lz);
  }
  if (open) glEnd();
  glDepthMask(GL_TRUE);
  glEnable(GL_CULL_FACE);
}

// ---- Riders ----

float visibility[max_riders];

// Finds the first local rider and sets each slot's visibility: 0 with no rider, a distance fade
// for replayed riders in an offline race with a local rider, 0 for other ghosts, and 1 otherwise.
void riders_visibility() {
  int local = -1;
  for (int s = 0; s < max_riders && local < 0; ++s)
    if (race_slots[s].rider && race_slots[s].kind == slot_local) local = s;
  float local_frame[3] = {0, 0, 0};
  if (local >= 0) bike_body_position(race_slots[local].rider, body_frame, local_frame);
  for (int s = 0; s < max_riders; ++s) {
    visibility[s] = 0;
    const Rider* r = race_slots[s].rider;
    if (!r) continue;
    visibility[s] = 1;
    // This branch is tested first, so a replayed rider gets the distance fade even where is_ghost
    // would hide it.
    if (!world_settings.online && local >= 0 && race_slots[s].kind == slot_replayed) {
      float p[3];
      bike_body_position(r, body_frame, p);
      const float d = std::sqrt((p[0] - local_frame[0]) * (p[0] - local_frame[0]) +
                                (p[1] - local_frame[1]) * (p[1] - local_frame[1]) +
                                (p[2] - local_frame[2]) * (p[2] - local_frame[2]));
      visibility[s] = ghost_visibility(d, world_settings.ghost_fade_distance);
    } else if (is_ghost(s)) {
      visibility[s] = 0;
    }
  }
}

void riders_draw(const float camera[3], int first_person_slot, bool faded) {
  for (int s = 0; s < max_riders; ++s) {
    const Rider* r = race_slots[s].rider;
    if (!r || !rider_graphics[s].loaded) continue;
    const float v = visibility[s];
    // The solid pass draws v ≥ 1 and the faded pass draws 0 < v < 1, so a rider at 0 is drawn in
    // neither.
    if (faded ? !(v < 1 && v > 0) : !(v >= 1)) continue;
    const int mode = s == first_person_slot ? (world_settings.hide_rider ? draw_first_person_hidden : draw_first_person_body)
                                            : draw_complete;
    bike_draw(r, &rider_graphics[s], mode, camera, faded ? v : 1.0f);
  }
  if (faded) {
    // Leaves the material white after the faded riders.
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
  }
}

// ---- Racing lines (debug) ----

void racing_lines_draw(const float camera[3]) {
  if (!line_store.slots) return;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  for (int slot = 0; slot < line_store.slot_count; ++slot) {
    for (int l = 0; l < lines_per_slot; ++l) {
      const RacingLine& line = line_store.slots[slot][l];
      if (line.sample_count <= 0 || !line.samples) continue;
      glBegin(GL_LINE_STRIP);
      for (int i = 0; i < line.sample_count; ++i) {
        const LineSample& p = line.samples[i];
        const float dx = p.x - camera[0], dy = p.y - camera[1], dz = p.z - camera[2];
        // Alpha falls with squared distance: 10 units gives 0.9, and from about 30.6 units (d² =
        // 937.5) on it stays at the 0.0625 floor.
        float a = 1 - 0.001f * (dx * dx + dy * dy + dz * dz);
        a = a < 0.0625f ? 0.0625f : a > 1 ? 1 : a;
        glColor4f(1, 1, 1, a);
        glVertex3f(p.x, p.y, p.z);
      }
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
}

// ---- Lens flares ----

void flares_draw(const float camera[3], const float rotation[9]) {
  // Projects each flare anchor to the screen. Its elements are drawn only when the pixel there is
  // near white and no nearer depth covers the anchor, and their brightness fades toward the screen
  // edges.
  if (!world_settings.lens_flare || lighting.flares.count == 0) return;
  const int w = camera_settings.width, h = camera_settings.height;
  // Fallbacks keep the depth conversion defined when the planes are unset or the far plane is not
  // beyond the near one.
  const double n = lighting.near_plane > 0 ? lighting.near_plane : 0.25;
  const double f = lighting.far_plane > n ? lighting.far_plane : 5000.0;
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  // Additive, so the elements brighten what lies behind them.
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glDepthMask(GL_FALSE);
  for (int i = 0; i < lighting.flares.count; ++i) {
    const Flare& fl = lighting.flares.items[i];
    float e[3], sx, sy;
    int column, row;
    flare_eye(fl.anchor, fl.at_infinity, camera, rotation, e);
    if (!flare_screen(e, frustum_tx, frustum_ty, w, h, &sx, &sy, &column, &row)) continue;
    GLubyte rgb[4] = {0, 0, 0, 0};
    // Reads what this pass has drawn so far, in window coordinates counted from the bottom left.
    glReadPixels(column, row, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    if (!(rgb[0] > 223 && rgb[1] > 223 && rgb[2] > 223)) continue;
    GLfloat depth = 0;
    glReadPixels(column, row, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    if (!flare_unblocked(flare_linear_depth(depth, n, f), fl.at_infinity, e[2], n, f)) continue;
    const float intensity = flare_edge_fade(sx, sy, frustum_tx, frustum_ty);
    if (intensity == 0) continue;
    for (int k = 0; k < fl.element_count; ++k) {
      const FlareElement& el = fl.elements[k];
      // Each element's centre is the anchor's screen point rotated and scaled by (a, b). a = 0, b
      // = 1 puts it on the anchor, and a = 0, b = -1 mirrors it through the screen centre.
      const float cx = el.a * sy + el.b * sx, cy = -el.a * sx + el.b * sy, r = el.size;
      glBindTexture(GL_TEXTURE_2D, el.texture);
      glColor4f(el.colour[0] * intensity, el.colour[1] * intensity, el.colour[2] * intensity, 1);
      glBegin(GL_QUADS);
      glTexCoord2f(0, 1);
      // The quads lie on z = -1, the plane flare_screen projects to, so sx and sy can be used
      // directly under the identity modelview.
      glVertex3f(cx - r, cy + r, -1);
      glTexCoord2f(0, 0);
      glVertex3f(cx - r, cy - r, -1);
      glTexCoord2f(1, 0);
      glVertex3f(cx + r, cy - r, -1);
      glTexCoord2f(1, 1);
      glVertex3f(cx + r, cy + r, -1);
      glEnd();
    }
  }
  glDepthMask(GL_TRUE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void report_state() {
  char text[1024];
  world_state_differences = world_state_check(text, sizeof text);
  // The text is cut off at 1024 bytes, but the count still includes every difference.
  if (world_state_differences) velk_log("World pass left GL state: %s", text);
}

}  // namespace

// Counts each way the current GL state differs from what the world pass leaves behind and appends
// one line per difference to out. The count also includes notes that no longer fit, or that were
// not written because out is null.
int world_state_check(char* out, int size) {
  int n = 0;
  if (out && size > 0) out[0] = 0;
  auto note = [&](const char* what) {
    ++n;
    if (!out || size <= 0) return;
    const size_t used = strlen(out);
    // Once the buffer is full, strlen equals size - 1 and snprintf writes only the terminator, so
    // later notes add no text.
    snprintf(out + used, static_cast<size_t>(size) - used, "%s\n", what);
  };
  GLint func = 0;
  glGetIntegerv(GL_DEPTH_FUNC, &func);
  if (func != GL_ALWAYS) note("depth function is not GL_ALWAYS");
  if (glIsEnabled(GL_LIGHTING)) note("lighting is on");
  if (glIsEnabled(GL_ALPHA_TEST)) note("alpha test is on");
  if (shader_current() != 0) note("a shader program is current");
  if (gl_caps.version_major >= 2) {
    GLint program = 0;
    glGetIntegerv(0x8B8D /* GL_CURRENT_PROGRAM */, &program);
    if (program != 0) note("GL has a program current");
  }
  if (gl_procs.ActiveTextureARB) {
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    if (unit != GL_TEXTURE0_ARB) note("texture unit 0 is not active");
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &unit);
    if (unit != GL_TEXTURE0_ARB) note("client texture unit 0 is not active");
  }
  GLfloat m[16];
  glGetFloatv(GL_TEXTURE_MATRIX, m);
  for (int k = 0; k < 16; ++k)
    if (m[k] != ((k % 5 == 0) ? 1.0f : 0.0f)) {
      note("the texture matrix is not the identity");
      break;
    }
  const GLenum arrays[] = {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY};
  const char* names[] = {"vertex array is on", "normal array is on", "colour array is on", "texture coordinate array is on"};
  for (int k = 0; k < 4; ++k)
    if (glIsEnabled(arrays[k])) note(names[k]);
  return n;
}

// Draws one frame's world for the given camera. It ends in the state that world_state_check
// expects: depth function ALWAYS, lighting and alpha test off, and the fixed pipeline in use.
void world_pass(const float position[3], const float rotation[9], float fov, int first_person_slot) {
  // 1.-2. Statistics, flaggers, animations.
  texture_binds = 0;
  for (int& c : world_counts) c = 0;
  // Snapshots of running totals; they are subtracted at the end to give this pass's counts.
  const long shader_switches = shader_switch_count();
  const int64_t triangles = model_drawn_triangles;
  const bool has_track = world_terrain != nullptr;
  // Flaggers only run on tracks that have laps.
  if (has_track && timing.first_lap_count + timing.normal_lap_count != 0) flaggers_update();
  texture_anim_update(race.race_tick);

  // 3.-4. Camera globals, the terrain's copy of the camera, the ground textures.
  for (int k = 0; k < 3; ++k) world_camera_position[k] = position[k];
  for (int k = 0; k < 9; ++k) world_camera_rotation[k] = rotation[k];
  // Terrain takes part only when both its heights and its ground are present.
  Terrain* t = world_terrain && world_terrain->heights && world_terrain->ground ? world_terrain : nullptr;
  if (t) {
    const float view[3] = {-rotation[2], -rotation[5], -rotation[8]};
    terrain_set_camera(t, position, view);
    // Before anything is cleared: the copy method draws into the back buffer.
    terrain_textures_update(t);
  }

  // 5.-6. Projection and the camera's rotation.
  projection_set(static_cast<float>(camera_settings.width), static_cast<float>(camera_settings.height), fov);
  // The rotation's rows go into the matrix columns because GL matrices are column-major; flare_eye
  // applies the same transform.
  const GLfloat m[16] = {rotation[0], rotation[1], rotation[2], 0.0f, rotation[3], rotation[4], rotation[5], 0.0f,
                         rotation[6], rotation[7], rotation[8], 0.0f, 0.0f,        0.0f,        0.0f,        1.0f};
  glLoadMatrixf(m);
  if (shaders_active()) shader_set_env_matrix(rotation);

  // 7. The sky around the eye (it clears the depth buffer).
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  sky_draw();

  // 8.-9. The camera's position and the sun.
  glTranslatef(-position[0], -position[1], -position[2]);
  glEnable(GL_LIGHT0);
  glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
  const GLfloat global[4] = {lighting.global_ambient[0], lighting.global_ambient[1], lighting.global_ambient[2], 1.0f};
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
  const GLfloat sun[4] = {lighting.sun_vector[0], lighting.sun_vector[1], lighting.sun_vector[2], 0.0f};
  // w = 0 makes the sun directional; because it is set after the translation, the current
  // modelview transforms it.
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  const GLfloat ambient[4] = {lighting.ambient[0], lighting.ambient[1], lighting.ambient[2], 1.0f};
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  const GLfloat colour[4] = {lighting.sun_color[0], lighting.sun_color[1], lighting.sun_color[2], 1.0f};
  glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
  glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
  model_gl_set_light_keys(lighting.global_ambient, lighting.ambient);

  // 10. The ground, front to back: the nearest surface must win.
  glDepthFunc(GL_LEQUAL);
  if (t) terrain_draw(t);

  if (has_track) {
    // 11.-12. Riders drawn whole.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha below 0.75 are discarded for riders and statues; billboards rely on
    // blending instead and draw with the test off.
    glAlphaFunc(GL_GEQUAL, 0.75f);
    riders_visibility();
    riders_draw(position, first_person_slot, false);
    // 13.-14. Statues, then the sorted billboards.
    statues_draw(position);
    glDisable(GL_ALPHA_TEST);
    billboards_draw(position, rotation);
    // 15. Fading riders over the billboards.
    riders_draw(position, first_person_slot, true);
  }
  // 16.-17. Back to the fixed pipeline; the racing lines when debugging.
  if (shaders_active()) shader_use(shader_fixed);
  if (has_track && world_settings.debug_level >= 2) racing_lines_draw(position);

  // 18. Fog off, eye space, the flares.
  glDisable(GL_FOG);
  // Eye space for the flares: under the identity modelview, their z = -1 quads sit directly in
  // front of the eye.
  glLoadIdentity();
  glDepthFunc(GL_ALWAYS);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  if (has_track) flares_draw(position, rotation);
  glColor4f(1, 1, 1, 1);

  // These counts are taken after all drawing is done.
  world_counts[world_ground_polygons] = t ? terrain_rim_vertex_count(t) : 0;
  world_counts[world_model_polygons] = static_cast<int>(model_drawn_triangles - triangles);
  world_counts[world_decals] = t ? ground_composition_count(t) : 0;
  world_counts[world_texture_changes] = texture_binds;
  world_counts[world_shader_changes] = static_cast<int>(shader_switch_count() - shader_switches);
  if (world_settings.debug_level >= 1) report_state();
}
