// Bike setup keys and setup files, the texture choices of the setup and the bike list.
#pragma once
#include "bike/setup.h"
#include "resources/settings_file.h"

struct Stream;

// The setup keys in file order.
const SettingDef* setup_table(int* count);

void setup_set_defaults(BikeSetup* setup);
// Writes the interpolated row of the stability table for a Stability value into the setup.
void setup_stability_preset(BikeSetup* setup, double stability);

// Applies one setup key; returns 1 when the key is a setup key. "bike" maps the old model
// names, rebuilds the bike texture list and resets "bike_texture"; "stability" applies its
// preset so that advanced keys after it override the preset.
int setup_read_line(BikeSetup* setup, const char* key, const char* value);
// Selects a bike model (index into the bike menu list; others keep the current one), rebuilds
// its texture list and resets the bike graphics to "default", as the menus need after a change.
void setup_select_bike(BikeSetup* setup, int bike);
// Writes every setup key; false when a write failed.
bool setup_write(const BikeSetup* setup, Stream* stream);
// Setup files on their own (the console's "readsetup" / "writesetup").
bool setup_file_read(BikeSetup* setup, const char* name);
bool setup_file_write(const BikeSetup* setup, const char* name);

// Texture choices for a prefix: "default" (no file) first, then every "<prefix>word.png".
struct TextureList {
  ChoiceList choices;      // the choice names, interned
  const char** files;      // "@" + the data name (null for "default"), parallel to the names
  int capacity;
};
enum TextureListKind : int {
  texture_list_rider_body = 0,
  texture_list_rider_head,
  texture_list_bike,
  texture_list_wheels,
  texture_list_count
};
extern TextureList texture_lists[texture_list_count];
void texture_list_build(TextureList* list, const char* prefix);
// All four lists for the setup's bike (start-up step 7).
void texture_lists_build_all(const BikeSetup* setup);

// The bike choice in menu order with each model's graphics prefix.
struct BikeMenuEntry {
  const char* name;
  const char* graphics_prefix;
};
constexpr int bike_menu_count = 45;
extern const BikeMenuEntry bike_menu_table[bike_menu_count];
extern const ChoiceList bike_choices;
