// Text and rectangles through GL: glyph batches as indexed triangles from vertex arrays, the
// shadowed and aligned forms, and the GL overlay sink.
#include <GL/gl.h>

#include <cstdint>

#include "render/shaders.h"
#include "ui/font.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

// Client-side arrays for one batch, 4 vertices per quad. text_draw points GL at them before the
// walk, and draw_batch refills them for each batch, so their size must follow text_batch_quads.
struct GlyphArrays {
  float xy[text_batch_quads * 4 * 2];
  float st[text_batch_quads * 4 * 2];
  float rgba[text_batch_quads * 4 * 4];
};

// Built on the first call, then reused. With 256 quads the largest index is 1023, which fits in
// uint16_t.
const uint16_t* quad_indices() {
  static uint16_t indices[text_batch_quads * 6];
  static bool made = false;
  if (!made) {
    // Two counter-clockwise triangles per quad, so that face culling never hides text.
    for (int q = 0; q < text_batch_quads; ++q) {
      // For example, quad 2 uses vertices 8 to 11, with indices 8, 9, 10, 8, 10, 11.
      const uint16_t v = static_cast<uint16_t>(q * 4);
      const uint16_t tri[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                               v, static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3)};
      for (int k = 0; k < 6; ++k) indices[q * 6 + k] = tri[k];
    }
    made = true;
  }
  return indices;
}

// ctx must be the GlyphArrays that text_draw handed to the pointer calls. count never exceeds
// text_batch_quads, so the index list covers it.
void draw_batch(void* ctx, const TextQuad* quads, int count) {
  GlyphArrays* a = static_cast<GlyphArrays*>(ctx);
  for (int i = 0; i < count; ++i) {
    const TextQuad& q = quads[i];
    // Corners run bottom-left, bottom-right, top-right, top-left with y up, giving the
    // counter-clockwise order that quad_indices assumes. Texture coordinates follow the same
    // corners.
    const float xy[8] = {q.x0, q.y0, q.x1, q.y0, q.x1, q.y1, q.x0, q.y1};
    const float st[8] = {q.s0, q.t0, q.s1, q.t0, q.s1, q.t1, q.s0, q.t1};
    for (int k = 0; k < 8; ++k) {
      a->xy[i * 8 + k] = xy[k];
      a->st[i * 8 + k] = st[k];
    }
    for (int v = 0; v < 4; ++v)
      for (int k = 0; k < 4; ++k) a->rgba[i * 16 + v * 4 + k] = q.rgba[k];
  }
  // Drawn at once, because the next batch overwrites the same arrays.
  glDrawElements(GL_TRIANGLES, count * 6, GL_UNSIGNED_SHORT, quad_indices());
}

// Overlay images and glyphs: unlit, both faces, blended with their alpha, modulated by the colour.
void blended_texturing() {
  // Callers push the enable, colour-buffer and texture attributes first, so these changes are
  // undone afterwards.
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

}  // namespace

void text_draw(float red, float green, float blue, float alpha, const char* text, int flags) {
  // Blank text, or a font with no texture, returns before any GL state is touched.
  if (text_is_blank(text) || !text_font.texture) return;
  // Static keeps the large arrays off the stack. Their addresses stay fixed for the pointer calls
  // below.
  static GlyphArrays arrays;
  shader_use(shader_fixed);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  blended_texturing();
  glBindTexture(GL_TEXTURE_2D, text_font.texture);
  // The arrays carry only positions, texture coordinates and colours.
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, arrays.xy);
  glTexCoordPointer(2, GL_FLOAT, 0, arrays.st);
  glColorPointer(4, GL_FLOAT, 0, arrays.rgba);
  const float rgba[4] = {red, green, blue, alpha};
  // text_layout calls draw_batch once for each full batch and once for the remainder.
  text_layout(&text_font, text, flags, rgba, draw_batch, &arrays);
  glPopClientAttrib();
  glPopAttrib();
}

void text_draw_colour(float red, float green, float blue, float alpha, const char* text) {
  text_draw(red, green, blue, alpha, text, text_default_colour);
}

void text_draw_white(const char* text) { text_draw(1, 1, 1, 1, text, text_default_colour); }

namespace {

// Background codes 40-47 colour the shadow; the text goes over it at the unshifted place.
void shadowed(float red, float green, float blue, float alpha, float shadow_alpha, const char* text, int extra) {
  // The shadow goes first so the text covers it. It is offset 1/16 of a line height right and
  // down.
  glPushMatrix();
  glTranslatef(1.0f / 16, -1.0f / 16, 0);
  text_draw(0, 0, 0, shadow_alpha, text, text_default_colour | text_shadow_mode | extra);
  glPopMatrix();
  text_draw(red, green, blue, alpha, text, text_default_colour | extra);
}

}  // namespace

void text_draw_shadowed(float red, float green, float blue, float alpha, const char* text) {
  // The shadow is drawn at half the text's alpha.
  shadowed(red, green, blue, alpha, alpha * 0.5f, text, 0);
}

void text_draw_grey_shadowed(const char* text) { shadowed(0.75f, 0.75f, 0.75f, 1, 0.5f, text, 0); }

void text_draw_centred(float red, float green, float blue, float alpha, float left, float right, const char* text) {
  glPushMatrix();
  // Equal margins on both sides: with left 0, right 10 and a text width of 4, the shift is 3. All
  // units are line heights of the current model-view.
  glTranslatef(left + (right - left - text_width(text)) / 2, 0, 0);
  text_draw_colour(red, green, blue, alpha, text);
  glPopMatrix();
}

void text_draw_centred_shadowed(float red, float green, float blue, float alpha, float left, float right,
                                const char* text) {
  glPushMatrix();
  glTranslatef(left + (right - left - text_width(text)) / 2, 0, 0);
  text_draw_shadowed(red, green, blue, alpha, text);
  glPopMatrix();
}

void text_draw_right_shadowed(float red, float green, float blue, float alpha, float right, const char* text) {
  glPushMatrix();
  // Moves the text so it ends exactly at right.
  glTranslatef(right - text_width(text), 0, 0);
  text_draw_shadowed(red, green, blue, alpha, text);
  glPopMatrix();
}

void rect_fill(float x0, float y0, float x1, float y1, float red, float green, float blue, float alpha) {
  shader_use(shader_fixed);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  // With texturing off, the quad takes the flat colour alone.
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(red, green, blue, alpha);
  glBegin(GL_QUADS);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
  glPopAttrib();
}

namespace {

// Moves to (x, y) on the z = -1 plane and scales the unit line height to t.size. The shadow keeps
// only text_no_escapes from the caller's flags.
void gl_text(void*, const OverlayText& t) {
  glPushMatrix();
  glTranslatef(t.x, t.y, -1);
  glScalef(t.size, t.size, 1);
  if (t.shadow) {
    glPushMatrix();
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, t.rgba[3] * 0.5f, t.text, text_default_colour | text_shadow_mode | (t.flags & text_no_escapes));
    glPopMatrix();
  }
  text_draw(t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3], t.text, t.flags);
  glPopMatrix();
}

void gl_rect(void*, float x0, float y0, float x1, float y1, const float rgba[4]) {
  glPushMatrix();
  // rect_fill takes only 2D corners, so the translation puts the rectangle on the overlay plane.
  glTranslatef(0, 0, -1);
  rect_fill(x0, y0, x1, y1, rgba[0], rgba[1], rgba[2], rgba[3]);
  glPopMatrix();
}

// Texture 0 draws nothing. t = 1 at y0 and t = 0 at y1 gives texture coordinate (0, 0) at the
// top-left corner, as the header says.
void gl_image(void*, TextureId texture, float x0, float y0, float x1, float y1) {
  if (!texture) return;
  shader_use(shader_fixed);
  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
  blended_texturing();
  glBindTexture(GL_TEXTURE_2D, texture);
  // White, so GL_MODULATE leaves the texels unchanged.
  glColor4f(1, 1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex3f(x0, y0, -1);
  glTexCoord2f(1, 1);
  glVertex3f(x1, y0, -1);
  glTexCoord2f(1, 0);
  glVertex3f(x1, y1, -1);
  glTexCoord2f(0, 0);
  glVertex3f(x0, y1, -1);
  glEnd();
  glPopAttrib();
}

}  // namespace

// ctx is null because every GL callback works on the current GL context.
const OverlaySink overlay_gl = {nullptr, gl_text, gl_rect, gl_image};

void overlay_gl_begin() {
  // This push must be paired with the glPopAttrib in overlay_gl_end, as must the matrix push
  // below.
  glPushAttrib(GL_ENABLE_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  // The identity makes overlay coordinates eye-space coordinates; the projection is left as it
  // was.
  glLoadIdentity();
}

void overlay_gl_end() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void overlay_text(const OverlaySink* sink, float x, float y, float size, const float rgba[4], int flags, bool shadow,
                  const char* text) {
  // A null sink, a missing callback or null text draws nothing.
  if (!sink || !sink->text || !text) return;
  OverlayText t{x, y, size, {rgba[0], rgba[1], rgba[2], rgba[3]}, flags, shadow, text};
  sink->text(sink->ctx, t);
}

void overlay_rect(const OverlaySink* sink, float x0, float y0, float x1, float y1, const float rgba[4]) {
  // A null sink or a missing rect callback draws nothing.
  if (sink && sink->rect) sink->rect(sink->ctx, x0, y0, x1, y1, rgba);
}
