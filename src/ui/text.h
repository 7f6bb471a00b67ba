// Text with ANSI colour escapes: the layout walk shared by drawing and measuring, the GL drawing
// forms, filled rectangles, and digits drawn into images for the number plates.
#pragma once
#include <cstddef>
#include <cstdint>

struct Font;

// Text state while drawing: colour index in bits 0-2, then these.
enum TextFlags : int {
  text_bold = 8,
  text_default_colour = 16,  // use the caller's colour
  text_shadow_mode = 32,     // background codes 40-47 select the colour
  text_no_escapes = 64,      // colour sequences are skipped without effect
};

constexpr int text_batch_quads = 256;
constexpr int text_max_escape_parameters = 64;
constexpr int text_escape_parameter_limit = 65535;  // larger parameters saturate here

// One glyph: a unit-high box on its line (the first line from y = 0 to 1, each further one a unit
// lower) with its texture coordinates (top of the glyph at y1) and colour.
struct TextQuad {
  float x0, y0, x1, y1;
  float s0, t0, s1, t1;
  float rgba[4];
};

// Receives the glyphs of a walk in batches of at most text_batch_quads.
using TextBatch = void (*)(void* ctx, const TextQuad* quads, int count);

// The walk over a text: escapes, spaces, tabs, carriage returns and line feeds; glyph quads go to
// batch (null: only measure). Characters without a glyph make no quad but advance the pen. Stops
// at the terminating zero even inside an escape sequence. Returns the pen's x at the end (in line
// heights from the start of the last line).
float text_layout(const Font* font, const char* text, int flags, const float rgba[4], TextBatch batch, void* ctx);

// Width in line heights of the text's last line with the text font, escapes skipped.
float text_width(const char* text);
// True for a text of blanks only (space, tab, carriage return, line feed, vertical tab, form feed).
bool text_is_blank(const char* text);
// A copy without control characters (bytes below 32 and 127), for names that others chose.
void text_strip_controls(const char* text, char* out, size_t size);

// GL drawing at the current model-view origin with the text font; each leaves texturing, client
// arrays, blending and matrices as it found them.
void text_draw(float red, float green, float blue, float alpha, const char* text, int flags);
void text_draw_colour(float red, float green, float blue, float alpha, const char* text);
void text_draw_white(const char* text);
void text_draw_shadowed(float red, float green, float blue, float alpha, const char* text);
void text_draw_grey_shadowed(const char* text);
void text_draw_centred(float red, float green, float blue, float alpha, float left, float right, const char* text);
void text_draw_centred_shadowed(float red, float green, float blue, float alpha, float left, float right,
                                const char* text);
void text_draw_right_shadowed(float red, float green, float blue, float alpha, float right, const char* text);
// An untextured quad in the current model-view, blended with source alpha.
void rect_fill(float x0, float y0, float x1, float y1, float red, float green, float blue, float alpha);

// Draws the digits of text centred into a width x height RGBA image (rows from the top) with the
// numbers font, or the condensed one when the number would be wider than 9/8 of the image.
void text_to_image(uint8_t* image, int width, int height, float red, float green, float blue, float alpha,
                   const char* text);
