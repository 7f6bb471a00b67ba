// The main loop's window and GL entries on SDL2, with SDL's clock and message box.
#include <SDL.h>

#include <initializer_list>

#include "app/frontend.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "base/clock.h"
#include "base/log.h"
#include "bike/bike_assets.h"
#include "platform/window_sdl.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "render/camera.h"
#include "render/gl_caps.h"
#include "render/shaders.h"
#include "render/model_gl.h"
#include "resources/texture.h"
#include "render/texture_gl.h"
#include "track/track.h"
#include "track/track_assets.h"
#include "ui/font.h"
#include "ui/hud.h"
#include "ui/plate.h"
#include "ui/title_screen.h"

VelkWindow* game_window = nullptr;

namespace {

bool sdl_message_box(const char* title, const char* text) {
  // Fails without a display; the log layer then writes to standard error.
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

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
  return true;
}

bool fe_end_frame() {
  return velk_end_frame(game_window);
}

// A frame of its own while a race starts: the title picture with a line of text, shown at once.
void present_loading(const char* text) {
  FrameSize size{};
  if (!game_window || !fe_begin_frame(&size)) return;
  projection_set(static_cast<float>(size.width), static_cast<float>(size.height), static_cast<float>(settings.fov));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  title_screen_draw(text);
  fe_end_frame();
}

void loading_track_screen() { present_loading("Loading track..."); }

bool fe_init_gl() {
  if (!gl_startup(settings.use_shader == 1, options.fugly)) return false;
  // Textures and models loaded before the context existed get their GL names now, under the
  // ids they already have.
  texture_gl_install();
  model_gl_install();
  fonts_load();
  for (const char* name : {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.png"}) texture_load(name);
  // Riders made from now on get their number plates.
  static BikeAssetLoader plates{};
  plates.number_plate = number_plate_make;
  plates.number_plate_delete = texture_text_delete;
  plates.shaders = shaders_active();
  bike_set_asset_loader(&plates);
  track_graphics.loading_screen = loading_track_screen;
  race_hooks.loading_text = present_loading;
  return true;
}

FpsMeter fps_meter;

// Until the world renderer exists the world is the clear colour; the HUD and the pause text go
// over it.
void fe_draw_frame(const FrameSize* size) {
  projection_set(static_cast<float>(size->width), static_cast<float>(size->height), static_cast<float>(settings.fov));
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (session.view_mode == title_view) {
    title_screen_draw("");
    return;
  }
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
  hud.track_name = session.loaded_track ? track_display_name : nullptr;
  overlay_gl_begin();
  if (!options.hidden_hud) hud_draw(&hud, &overlay_gl);
  if (session.paused && !options.hidden_pause) hud_draw_paused(&hud, &overlay_gl);
  const bool local = session.view_slot >= 0 && session.view_slot < max_riders &&
                     session.slots[session.view_slot].kind == slot_local;
  if (local && session.connected && race.client_slot < 0) hud_draw_warmup(&hud, &overlay_gl);
  overlay_gl_end();
}

bool fe_read_frame(int width, int height, unsigned char* rgb) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return glGetError() == GL_NO_ERROR;
}

void fe_pump_events() {
  velk_window_dispatch(game_window);
}

}  // namespace

bool frontend_sdl_install(Frontend* f) {
  if (!f) return false;
  velk_set_clock_source(velk_sdl_ticks);
  velk_set_message_box_handler(sdl_message_box);
  velk_sdl_install_mode_source();
  f->window_create = fe_window_create;
  f->window_destroy = fe_window_destroy;
  f->begin_frame = fe_begin_frame;
  f->end_frame = fe_end_frame;
  f->init_gl = fe_init_gl;
  f->pump_events = fe_pump_events;
  f->draw_frame = fe_draw_frame;
  f->read_frame = fe_read_frame;
  return true;
}
