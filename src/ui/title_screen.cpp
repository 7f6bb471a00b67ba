// The title and loading screen: black, the title picture at 2:1, a message and the build stamp.
#include "ui/title_screen.h"

#include "base/log.h"
#include "render/camera.h"
#include "ui/text.h"

void build_stamp_draw(const OverlaySink* sink, float tx, float ty) {
  const char* stamp = build_stamp();
  const float size = ty / 16;
  static const float grey[4] = {0.75f, 0.75f, 0.75f, 1};
  overlay_text(sink, tx - text_width(stamp) * size, -ty, size, grey, text_default_colour, false, stamp);
}

void title_screen_layout(const OverlaySink* sink, float tx, float ty, TextureId title, const char* message) {
  static const float black[4] = {0, 0, 0, 1};
  overlay_rect(sink, -tx, -ty, tx, ty, black);
  // The picture is 2:1: as wide as the window when that leaves it within the height.
  if (sink->image) {
    if (tx > 2 * ty) sink->image(sink->ctx, title, -tx, -tx / 2, tx, tx / 2);
    else sink->image(sink->ctx, title, -2 * ty, -ty, 2 * ty, ty);
  }
  if (message && message[0]) {
    static const float white[4] = {1, 1, 1, 1};
    const float size = ty / 25;
    overlay_text(sink, -text_width(message) * size / 2, -15 * size, size, white, text_default_colour, true, message);
  }
  build_stamp_draw(sink, tx, ty);
}

void title_screen_draw(const char* message) {
  if (message && message[0]) velk_log("%s\n", message);
  overlay_gl_begin();
  title_screen_layout(&overlay_gl, frustum_tx, frustum_ty, texture_load("!@title.png"), message);
  overlay_gl_end();
}
