// Rider number plates: the rider's number drawn into a texture of its own.
#pragma once
#include <cstdint>

#include "resources/texture.h"

constexpr int plate_size = 128;  // texels a side

// The digits of text centred on a width x height RGBA texture: where the digit cells are light
// the texture takes colour a, where their strokes are dark colour b; outside them it is
// transparent, and so is every level's outer border. Uploaded mipmapped and clamped; 0 when it
// cannot be made.
TextureId texture_text(const char* text, int width, int height, const uint8_t a[3], const uint8_t b[3]);
// Deletes a texture made by texture_text and takes off the texture memory exactly what it added.
void texture_text_delete(TextureId id);

// The bike asset loader's plate entries: 128 x 128, the background where the cells are light.
TextureId number_plate_make(const char* text, const uint8_t background[3], const uint8_t foreground[3]);
