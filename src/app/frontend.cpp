// The main loop's window and GL entries through the platform's window and the renderer, with
// the platform's clock and message box.
#include <initializer_list>

#include "app/frontend.h"
#include "app/game.h"
#include "app/menus.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/views.h"
#include "base/clock.h"
#include "base/log.h"
#include "platform/audio.h"
#include "platform/audio_sdl.h"
#include "platform/input_script.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/rider_graphics.h"
#include "render/camera.h"
#include "render/frame.h"
#include "render/gl_caps.h"
#include "render/terrain_render.h"
#include "render/world_pass.h"
#include "track/track.h"
#include "track/track_assets.h"
#include "ui/font.h"
#include "ui/hud.h"
#include "ui/plate.h"
#include "ui/title_screen.h"
#include "render/shaders.h"
#include "render/model_gl.h"
#include "resources/texture.h"
#include "render/texture_gl.h"

VelkWindow* game_window = nullptr;

namespace {

// Closing the window from its frame quits like the menu's quit does.
void on_window_close() {
  session.quit = true;
}

bool fe_window_create(const char* title, int width, int height, int depth, bool fullscreen,
                      int depth_bits) {
  if (game_window) return true;
  int flags = (depth & velk_depth_mask) | (fullscreen ? velk_flag_fullscreen : 0);
  game_window = velk_window_open(title, width, height, flags, 0, depth_bits, 0, 0);
  if (!game_window) return false;
  velk_window_set_close_handler(game_window, on_window_close);
  return true;
}

void fe_window_destroy() {
  if (!game_window) return;
  // The programs and the font texture belong to the context: delete them while it is current.
  shaders_free();
  fonts_free();
  velk_window_close(game_window);
  game_window = nullptr;
}

bool fe_begin_frame(FrameSize* size) {
  const VelkFrameSize* s = velk_begin_frame(game_window);
  if (!s) return false;
  size->width = s->width;
  size->height = s->height;
  // The copy method of the ground textures draws into this frame; a track load reads it too.
  terrain_render_settings.window_width = s->width;
  terrain_render_settings.window_height = s->height;
  return true;
}

// The rider the camera follows.
Rider* viewed_rider() {
  int slot = session.view_slot;
  if (slot < 0 || slot >= max_riders) return nullptr;
  return race_slots[slot].rider;
}

// With a context the track loader may ask for every ground texture method and shader lighting.
void track_settings_from_settings() {
  static const int methods[] = {1, 2, 3, 2, 3};
  int choice = settings.render_texture < 0 ? 0 : settings.render_texture > 4 ? 4 : settings.render_texture;
  track_settings.ground_method = methods[choice];
  track_settings.ground_texture_level = settings.ground_texture_dim;
  track_settings.shaders_active = shaders_active();
  track_settings.shader_terrain = shaders_for_terrain(choice >= 3);
}

// The renderer's share of the settings and options, read again every frame (menus change them).
void renderer_settings_update() {
  camera_settings.fov = static_cast<float>(settings.fov);
  camera_settings.first_person_height = static_cast<float>(settings.first_person_height);
  camera_settings.first_person_angle = static_cast<float>(settings.first_person_angle);
  camera_settings.print_orientation = options.print_orientation;
  world_settings.ghost_fade_distance = static_cast<float>(settings.ghost_fade_distance);
  world_settings.billboard_lookahead = settings.billboard_optimize_lookahead;
  world_settings.lens_flare = settings.lens_flare != 0;
  world_settings.hide_rider = settings.hide_rider != 0;
  world_settings.fugly = options.fugly;
  world_settings.online = session.connected;
  world_settings.model_detail = settings.model_detail;
  world_settings.debug_level = options.debug_level;
  track_settings_from_settings();  // menu changes apply at the next track load
}

bool fe_end_frame() {
  return velk_end_frame(game_window);
}

// A frame of its own while a race starts: the title picture with a line of text, shown at once.
void fe_loading_text(const char* text) {
  FrameSize size{};
  if (!game_window || !fe_begin_frame(&size)) return;
  projection_set(static_cast<float>(size.width), static_cast<float>(size.height), static_cast<float>(settings.fov));
  frame_clear(size.width, size.height);
  title_screen_draw(text);
  fe_end_frame();
}

void loading_track_screen() { fe_loading_text("Loading track..."); }

bool fe_init_gl() {
  gl_vertex_arrays_disabled = options.novertexarrays;
  if (!gl_startup(settings.use_shader == 1, options.fugly)) return false;
  // Textures and models loaded before the context existed get their GL names now, under the
  // ids they already have.
  texture_gl_install();
  model_gl_install();
  fonts_load();
  for (const char* name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.png"}) texture_load(name);
  // Riders made from now on get their number plates.
  static RiderGraphicsLoader plates{};
  plates.number_plate = number_plate_make;
  plates.number_plate_delete = texture_text_delete;
  plates.shaders = shaders_active();
  rider_graphics_set_loader(&plates);
  track_graphics.loading_screen = loading_track_screen;
  terrain_render_settings.vertex_arrays = !options.novertexarrays;
  terrain_render_settings.reduction = derived_values.ground_texture_reduction;
  terrain_render_settings.mipmaps = derived_values.ground_mipmaps;
  terrain_render_settings.simd = cpu_has_mmx;
  terrain_render_settings.debug_level = options.debug_level;
  terrain_render_install();
  renderer_settings_update();
  return true;
}

// The world by view mode; the views still to come show the clear colour.
FpsMeter fps_meter;

// The HUD unless hidden, then the main loop's extras: the pause text and the warmup notice.
void draw_overlays(const FrameSize* size) {
  // Overlays draw in eye space of the window's own projection, whatever the view drew with.
  projection_set(static_cast<float>(size->width), static_cast<float>(size->height), static_cast<float>(settings.fov));
  const double wall = static_cast<double>(velk_time_ms()) / 1000.0;
  HudFrame hud{};
  hud.tx = frustum_tx;
  hud.ty = frustum_ty;
  hud.wall_seconds = wall;
  hud.fps = fps_meter_frame(&fps_meter, wall);
  hud.view_slot = session.view_slot;
  hud.rider_panel = session.view_mode == rider_view || session.view_mode == chase_view;
  hud.draw_fps = settings.draw_fps != 0;
  hud.draw_time = settings.draw_time != 0;
  hud.draw_ping = settings.draw_ping != 0;
  hud.render_stats = options.draw_render_stats > 0;
  hud.lean_indicator = settings.setup.lean_indicator != 0;
  hud.track_name = track_name ? track_display_name : nullptr;
  for (int k = 0; k < render_counter_count && k < world_counter_count; ++k) hud.seam.render_counts[k] = world_counts[k];
  overlay_gl_begin();
  if (!options.hidden_hud) hud_draw(&hud, &overlay_gl);
  views_draw_overlays(&hud, &overlay_gl, options.hidden_hud);
  if (session.paused && !options.hidden_pause) hud_draw_paused(&hud, &overlay_gl);
  const bool local = session.view_slot >= 0 && session.view_slot < max_riders &&
                     race_slots[session.view_slot].kind == slot_local;
  if (local && session.connected && race.client_slot < 0) hud_draw_warmup(&hud, &overlay_gl);
  overlay_gl_end();
}

// The world by view mode, then the overlays; the title view shows the title picture alone.
void draw_scene(const FrameSize* size) {
  renderer_settings_update();
  camera_settings.width = size->width;
  camera_settings.height = size->height;
  if (session.view_mode == title_view) {
    projection_set(static_cast<float>(size->width), static_cast<float>(size->height), static_cast<float>(settings.fov));
    frame_clear(size->width, size->height);
    title_screen_draw("");
    return;
  }
  world_terrain = track_name ? &track_terrain : nullptr;
  Rider* rider = viewed_rider();
  if (session.view_mode == rider_view && world_terrain && rider)
    rider_view_render(rider, session.view_slot);
  else if (!world_terrain || !views_draw(size->width, size->height))
    frame_clear(size->width, size->height);
  draw_overlays(size);
}

// The open menu over whatever the view drew.
void fe_draw_frame(const FrameSize* size) {
  draw_scene(size);
  menu_draw(size->width, size->height);
}

bool fe_read_frame(int width, int height, unsigned char* rgb) { return frame_read(width, height, rgb); }

void fe_pump_events() {
  // "--input-script": the frame's line goes into the queue before the window's events are read.
  if (const VelkScriptLine* line = velk_input_script_due(&game_input_script, session.ticks_run))
    velk_input_script_play(game_window, line);
  velk_window_dispatch(game_window);
}

VelkAudioDevice* audio_device = nullptr;

bool fe_audio_open() {
  audio_device = velk_audio_open(game_window);
  return audio_device != nullptr;
}

void fe_audio_close() {
  velk_audio_close(audio_device);
  audio_device = nullptr;
}

void fe_audio_update() { velk_audio_update(audio_device); }

}  // namespace

bool frontend_install(Frontend* f) {
  if (!f) return false;
  velk_set_clock_source(velk_sdl_ticks);
  velk_set_message_box_handler(velk_sdl_message_box);
  velk_sdl_install_mode_source();
  f->window_create = fe_window_create;
  f->window_destroy = fe_window_destroy;
  f->begin_frame = fe_begin_frame;
  f->end_frame = fe_end_frame;
  f->init_gl = fe_init_gl;
  f->pump_events = fe_pump_events;
  f->draw_frame = fe_draw_frame;
  f->loading_text = fe_loading_text;
  f->read_frame = fe_read_frame;
  return true;
}

bool frontend_audio_install(Frontend* f) {
  if (!f) return false;
  velk_audio_sdl_install();
  f->audio_open = fe_audio_open;
  f->audio_close = fe_audio_close;
  f->audio_update = fe_audio_update;
  return true;
}
