// Drawing one rider: the bike's rigid models on the seven bodies, the rider skinned with the
// posed bones, the head, the number plates, then the additive reflection pass.
#pragma once

#include "render/rider_graphics.h"

struct Rider;

// Draw modes: every rider seen from outside; first person with the rider hidden; first person
// with the first-person body.
enum BikeDrawMode : int { draw_complete = 0, draw_first_person_hidden = 1, draw_first_person_body = 2 };

// One model of a rider's drawing, in the fixed order.
struct BikeDrawItem {
  int model;        // RiderModel
  int body;         // BikeBody the model rides on (rider_body for the skinned ones)
  int texture_set;  // RiderTexture, or bike_plate_texture
  bool skinned;
  bool head;        // placed on the head frame
};
constexpr int bike_plate_texture = rider_texture_count;
constexpr int bike_draw_item_max = 11;

// The models a pass draws for a mode; rear parts go in first person unless the rider is down.
// A first-person body slot that is empty falls back to the rider body. Returns the count.
int bike_draw_items(int mode, int down_ticks, bool has_first_person_body, bool reflection_pass,
                    BikeDrawItem out[bike_draw_item_max]);

// Draws one rider with the material alpha the world pass gives (1 unless fading). Reads the
// bodies into a copy: no ODE body is written.
void bike_draw(const Rider* rider, RiderGraphics* graphics, int mode, const float camera[3], float alpha);

// Texture sets on the units (with shader programs the normal and specular maps choose the program).
void texture_set_bind(const TextureSet* set);
void texture_set_bind_reflection(TextureId normal_map);
// Units 1 and 2 unbound and off, unit 0 active, program 0.
void texture_units_reset();
