// Number plate textures: digits from the numbers fonts, coloured, bordered and uploaded.
#include "ui/plate.h"

#include <cstdlib>
#include <cstring>

#include "base/array.h"
#include "base/memory.h"
#include "resources/image.h"
#include "ui/text.h"

namespace {

// One entry for each texture made by texture_text that has not been deleted. bytes is the change
// in texture_memory measured around the upload, so deleting takes off exactly that amount.
struct PlateRecord {
  TextureId id;
  int64_t bytes;  // what the upload added to the texture memory
};

// Unordered: removal moves the last entry into the freed slot.
Array<PlateRecord> plates;

// Sets the outermost rows and columns of one w x h RGBA level to white with zero alpha. The
// corners are written twice, and a 1 x 1 level gets its single texel cleared.
void clear_border(uint8_t* level, int w, int h) {
  static const uint8_t clear[4] = {255, 255, 255, 0};
  for (int x = 0; x < w; ++x) {
    memcpy(level + static_cast<size_t>(x) * 4, clear, 4);
    memcpy(level + (static_cast<size_t>(h - 1) * w + x) * 4, clear, 4);
  }
  for (int y = 0; y < h; ++y) {
    memcpy(level + static_cast<size_t>(y) * w * 4, clear, 4);
    memcpy(level + (static_cast<size_t>(y) * w + w - 1) * 4, clear, 4);
  }
}

}  // namespace

TextureId texture_text(const char* text, int w, int h, const uint8_t a[3], const uint8_t b[3]) {
  // Bad sizes return 0 before anything is allocated, the same value as a failed upload.
  if (w < 1 || h < 1 || w > image_max_side || h > image_max_side) return 0;
  const size_t level0 = static_cast<size_t>(w) * h;
  // One block holds level 0 followed by every smaller level. Only level 0 is filled here;
  // mip_chain_build fills the rest.
  uint8_t* chain = static_cast<uint8_t*>(xmalloc(mip_chain_bytes(w, h, 4)));
  // Start fully transparent, so texels that no glyph covers keep alpha 0.
  for (size_t i = 0; i < level0; ++i) {
    uint8_t* p = chain + i * 4;
    p[0] = p[1] = p[2] = 255;
    p[3] = 0;
  }
  // Digits go in white at full alpha, so afterwards each colour byte says how light the drawn
  // texel is.
  text_to_image(chain, w, h, 1, 1, 1, 1, text);
  // Light cells take colour a, dark strokes colour b; alpha stays as drawn.
  for (size_t i = 0; i < level0; ++i) {
    uint8_t* p = chain + i * 4;
    for (int k = 0; k < 3; ++k) {
      // Interpolates from b at 0 to a at 255. The uint8_t difference is promoted to int, so a
      // below b works. For example, a = 200, b = 0 and p = 128 gives 200 * 128 / 255 ≈ 100.4,
      // stored as 100.
      const float v = static_cast<float>(b[k]) + static_cast<float>(a[k] - b[k]) * static_cast<float>(p[k]) / 255.0f;
      p[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v));
    }
  }
  mip_chain_build(chain, w, h, 4, false);
  uint8_t* level = chain;
  // Borders are cleared after the whole chain is built, so the smaller levels cannot average edge
  // colour back in. Each side halves down to a floor of 1: 128 x 32 gives 64 x 16 … 4 x 1, 2 x 1,
  // 1 x 1.
  for (int lw = w, lh = h;;) {
    clear_border(level, lw, lh);
    if (lw == 1 && lh == 1) break;
    level += static_cast<size_t>(lw) * lh * 4;
    lw = lw > 1 ? lw / 2 : 1;
    lh = lh > 1 ? lh / 2 : 1;
  }
  const int64_t before = texture_memory;
  const TextureId id = texture_upload(chain, w, h, 4, 0);
  free(chain);
  // Only successful uploads are recorded; id 0 is never tracked.
  if (id) array_push(&plates, PlateRecord{id, texture_memory - before});
  return id;
}

// An id that is not in the list, including one already deleted, is ignored.
void texture_text_delete(TextureId id) {
  for (int i = 0; i < plates.count; ++i) {
    if (plates.items[i].id != id) continue;
    texture_delete(id);
    texture_memory -= plates.items[i].bytes;
    plates.items[i] = plates.items[--plates.count];
    return;
  }
}

// The background is passed as a, the colour of the light cells, and the foreground as b, the
// colour of the dark strokes.
TextureId number_plate_make(const char* text, const uint8_t background[3], const uint8_t foreground[3]) {
  return texture_text(text, plate_size, plate_size, background, foreground);
}
