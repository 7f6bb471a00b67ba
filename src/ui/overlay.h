// Where overlay drawing goes: the plane z = -1 in eye space, where the window spans x from -tx to
// tx and y from -ty to ty. The game draws through GL; the tests record what would be drawn.
#pragma once
#include "resources/texture.h"

struct OverlayText {
  float x, y;      // bottom-left of the first line
  float size;      // line height
  float rgba[4];
  int flags;       // TextFlags; text_default_colour for the caller's colour
  bool shadow;     // a black shadow at half the alpha under the text
  const char* text;
};

struct OverlaySink {
  void* ctx;
  void (*text)(void* ctx, const OverlayText& t);
  void (*rect)(void* ctx, float x0, float y0, float x1, float y1, const float rgba[4]);
  // Texture coordinate (0, 0) at the top-left corner (x0, y1), (1, 1) at the bottom-right.
  void (*image)(void* ctx, TextureId texture, float x0, float y0, float x1, float y1);
};

// The GL sink. Between begin and end the model-view is the identity and depth test, alpha test,
// lighting, fog and face culling are off; end restores what begin changed.
extern const OverlaySink overlay_gl;
void overlay_gl_begin();
void overlay_gl_end();

// Shorthands for the sinks' callers.
void overlay_text(const OverlaySink* sink, float x, float y, float size, const float rgba[4], int flags,
                  bool shadow, const char* text);
void overlay_rect(const OverlaySink* sink, float x0, float y0, float x1, float y1, const float rgba[4]);
