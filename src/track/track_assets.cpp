// Track loading's doors into the texture and model caches: a null or empty name gives none.
#include "track/track_assets.h"

#include "resources/model.h"
#include "resources/texture.h"

TrackGraphics track_graphics;
// Defaults in field order: ground method 1, texture level 2 (32 * 2^2 = 128), no shader terrain,
// no active shaders, detail threshold 0.02, no editor, and graphics off, so every loader below
// returns none until graphics is set.
TrackSettings track_settings = {1, 2, false, false, 0.02f, false, false};

TextureId track_texture_load(const char* name) {
  if (!name || !*name || !track_settings.graphics) return 0;
  return texture_load(name);
}

bool track_texture_pixels_load(const char* name, const uint8_t** pixels, int* width, int* height) {
  *pixels = nullptr;
  *width = *height = 0;
  if (!name || !*name || !track_settings.graphics) return false;
  // The outputs are zeroed first, so any failure leaves null pixels and a 0 x 0 size. Success
  // needs both the cache's true and non-null pixels.
  return texture_pixels_load(name, pixels, width, height) && *pixels;
}

Model* track_model_load(const char* name) {
  if (!name || !*name || !track_settings.graphics) return nullptr;
  return model_load(name);
}

// A count that is not positive reads as 0 rather than wrapping into a huge size_t.
size_t track_texture_memory() { return texture_memory > 0 ? static_cast<size_t>(texture_memory) : 0; }
