// A rider slot's graphics: its bike, wheel, rider and head models, their textures with normal
// and specular maps, and the number plate. Only a front end that draws loads them; the
// simulation's Rider has none.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/constants.h"
#include "resources/texture.h"

struct BikeInfo;
struct Model;

enum RiderModel {
  model_frame,
  model_side_plates,
  model_fork_upper,
  model_front_plate,
  model_fork_lower,
  model_swingarm,
  model_front_wheel,
  model_rear_wheel,
  model_rider_plate,
  model_rider_body,
  model_rider_body_fp,
  model_head,
  rider_model_count
};

// A colour texture with its normal and specular maps, each possibly 0.
struct TextureSet {
  TextureId colour;
  TextureId normal;
  TextureId specular;
};

enum RiderTexture { texture_bike, texture_wheels, texture_rider, texture_head, rider_texture_count };

struct RiderGraphics {
  bool loaded;
  Model* models[rider_model_count];  // from the model cache
  TextureSet textures[rider_texture_count];
  TextureId number_plate_texture;    // owned: made for this rider's number
  uint8_t plate_background[3];
  uint8_t plate_foreground[3];
};

// The graphics of every rider slot, loaded when the race makes a rider and freed with it.
extern RiderGraphics rider_graphics[max_riders];

// What the front end adds to the graphics: the number plate (drawn by text rendering, a later
// layer) and whether shader programs want normal and specular maps. Without it no plate is
// made and no maps are looked for.
struct RiderGraphicsLoader {
  // The 128 x 128 plate texture; 0 when it cannot be made.
  TextureId (*number_plate)(const char* text, const uint8_t background[3],
                            const uint8_t foreground[3]);
  void (*number_plate_delete)(TextureId id);    // also takes it off the texture memory count
  bool shaders;
};

void rider_graphics_set_loader(const RiderGraphicsLoader* loader);  // null: none

// The variant of a model path selected by a chosen texture name ("@a_frame.vm" with
// ".../crf-red-1.png" gives "@a_frame-red.vm"); false when the rule does not apply.
bool model_variant_name(const char* model_path, const char* texture_name, char* out,
                        size_t size);
// Plate colours from "[numberbackground:r,g,b]" and "[numberforeground:r,g,b]" tags in a
// texture name; by default a white background with black digits.
void plate_colours(const char* texture_name, uint8_t background[3], uint8_t foreground[3]);

// Loads the models and textures of a bike record with the chosen textures (body, head, bike,
// wheels; null for the record's own), falling back to the record's where a choice fails.
void rider_graphics_load(RiderGraphics* g, const BikeInfo* info, const char* rider_number,
                         const char* const textures[4]);
void rider_graphics_free(RiderGraphics* g);
