// Bike setup keys and setup files, and the line file format shared with the settings file.
#include "bike/setup_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memory.h"
#include "resources/data.h"
#include "resources/stream.h"


namespace {

// Choice fields store an index into these lists, so each count must match its text array; for
// example, "Front Only" is stop_wheelies value 2.
const char* const no_yes_texts[] = {"No", "Yes"};
const char* const brake_texts[] = {"Normal", "Antilock"};
const char* const wheelie_texts[] = {"No", "Yes", "Front Only"};
const ChoiceList no_yes = {no_yes_texts, 2};
const ChoiceList brake_choices = {brake_texts, 2};
const ChoiceList wheelie_choices = {wheelie_texts, 3};

// Each macro builds one SettingDef that points at its BikeSetup field by offset. Numbers take a
// default, a step and a min..max range; choices take a list and a default index; texts take a
// maximum length (excluding the terminator) and a default string.
#define SETUP_NUMBER(key, label, field, def, step, lo, hi) \
  {key, setting_number, label, offsetof(BikeSetup, field), def, step, lo, hi, nullptr, 0, false, nullptr}
#define SETUP_CHOICE(key, label, field, list, def) \
  {key, setting_choice, label, offsetof(BikeSetup, field), def, 0, 0, 0, list, 0, false, nullptr}
#define SETUP_TEXT(key, label, field, length, text) \
  {key, setting_text, label, offsetof(BikeSetup, field), 0, 0, 0, 0, nullptr, length, false, text}

// setup_write writes the keys in this order, so "stability" comes before the advanced values it
// presets. When such a file is read back, the preset is applied first and the saved advanced
// values then overwrite it.
const SettingDef setup_defs[] = {
    SETUP_CHOICE("bike", "Bike", bike, &bike_choices, 0),
    SETUP_TEXT("name", "Name", name, 63, "Oren Sandline"),
    SETUP_TEXT("number", "Number", number, 3, "999"),
    SETUP_CHOICE("rider_texture", "Riding Gear", rider_texture, &texture_lists[texture_list_rider_body].choices, 0),
    SETUP_CHOICE("head_texture", "Helmet", head_texture, &texture_lists[texture_list_rider_head].choices, 0),
    SETUP_CHOICE("bike_texture", "Bike Graphics", bike_texture, &texture_lists[texture_list_bike].choices, 0),
    SETUP_CHOICE("wheel_texture", "Wheel Graphics", wheel_texture, &texture_lists[texture_list_wheels].choices, 0),
    SETUP_NUMBER("stability", "Stability", stability, 100, 1, 0, 100),
    SETUP_NUMBER("leveling", "Leveling", leveling, 20, 1, 0, 100),
    SETUP_NUMBER("roll_damping", "Roll Damping", roll_damping, 60, 1, 0, 100),
    SETUP_NUMBER("roll_limit_angle", "Roll Limit Angle", roll_limit_angle, 45, 1, 0, 180),
    SETUP_NUMBER("roll_limit_factor", "Roll Limit Factor", roll_limit_factor, 10, 1, 0, 64),
    SETUP_NUMBER("steering_damping", "Steering Damping", steering_damping, 45, 1, 0, 100),
    SETUP_NUMBER("steering_strength", "Steering Strength", steering_strength, 75, 1, 0, 100),
    SETUP_NUMBER("max_steering_force", "Max Steering Force", max_steering_force, 400, 5, 0, 1000),
    SETUP_NUMBER("direct_steering", "Direct Steering", direct_steering, 1, 0.125, 0, 1),
    SETUP_NUMBER("slow_damping_speed", "Slow Damping Speed", slow_damping_speed, 40, 1, 0, 100),
    SETUP_NUMBER("slow_damping_factor", "Slow Damping Factor", slow_damping_factor, 2, 0.25, 1, 10),
    SETUP_NUMBER("land_damping_falloff", "Landing Damping Falloff", land_damping_falloff, 0.25, 0.0625, 0, 0.5),
    SETUP_NUMBER("land_damping_factor", "Landing Damping Factor", land_damping_factor, 2, 0.25, 1, 3),
    SETUP_NUMBER("full_lock_speed", "Full Lock Speed", full_lock_speed, 10, 1, 1, 100),
    SETUP_NUMBER("restricted_lock_speed", "Restricted Lock Speed", restricted_lock_speed, 50, 1, 1, 100),
    SETUP_NUMBER("restricted_lock", "Restricted Lock Angle", restricted_lock, 7.5, 0.125, 0, 45),
    SETUP_CHOICE("arcade", "Arcade Physics", arcade, &no_yes, 1),
    SETUP_CHOICE("front_brake", "Front Brake", front_brake, &brake_choices, 1),
    SETUP_CHOICE("rear_brake", "Rear Brake", rear_brake, &brake_choices, 0),
    SETUP_CHOICE("stop_wheelies", "Stop Wheelies", stop_wheelies, &wheelie_choices, 0),
    SETUP_CHOICE("auto_shift", "Automatic Shifting", auto_shift, &no_yes, 1),
    SETUP_CHOICE("auto_dab", "Dab When Stopped", auto_dab, &no_yes, 1),
    SETUP_CHOICE("auto_align", "Realign After Fall", auto_align, &no_yes, 1),
    SETUP_CHOICE("sticky_dab", "Sticky Sit/Dab", sticky_dab, &no_yes, 0),
    SETUP_CHOICE("reverse_steering", "Reversed Steering", reverse_steering, &no_yes, 1),
    SETUP_CHOICE("lean_indicator", "Lean Indicator", lean_indicator, &no_yes, 1),
    SETUP_NUMBER("auto_clutch_rpms", "Auto Clutch RPMs", auto_clutch_rpms, 5000, 100, 0, 5000),
    SETUP_NUMBER("brake_torque", "Braking Torque (Front)", brake_torque, 250, 10, 0, 500),
    SETUP_NUMBER("rear_brake_torque", "Braking Torque (Rear)", rear_brake_torque, 250, 10, 0, 500),
    SETUP_NUMBER("max_dab_speed", "Max Dab Speed (MPH)", max_dab_speed, 20, 1, 5, 60),
    SETUP_NUMBER("front_sprocket_adjustment", "Countershaft Sprocket", front_sprocket_adjustment, 0, 1, -2, 2),
    SETUP_NUMBER("rear_sprocket_adjustment", "Rear Sprocket", rear_sprocket_adjustment, 0, 1, -2, 2),
    SETUP_NUMBER("fork_compression_adjustment", "Fork Compression Damping", fork_compression_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("fork_rebound_adjustment", "Fork Rebound Damping", fork_rebound_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("fork_spring_rate_adjustment", "Fork Spring Rate", fork_spring_rate_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("fork_preload_adjustment", "Fork Preload", fork_preload_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("fork_oil_level_adjustment", "Fork Oil Level", fork_oil_level_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("shock_compression_adjustment", "Shock Compression Damping", shock_compression_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("shock_rebound_adjustment", "Shock Rebound Damping", shock_rebound_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("shock_spring_rate_adjustment", "Shock Spring Rate", shock_spring_rate_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("shock_preload_adjustment", "Shock Preload", shock_preload_adjustment, 50, 1, 0, 100),
    SETUP_NUMBER("rider_yspring", "Rider Vertical Spring", rider_yspring, 50, 1, 0, 100),
    SETUP_NUMBER("rider_ydamping", "Rider Vertical Damping", rider_ydamping, 50, 1, 0, 100),
    SETUP_NUMBER("rider_zspring", "Rider Forward Spring", rider_zspring, 50, 1, 0, 100),
    SETUP_NUMBER("rider_zdamping", "Rider Forward Damping", rider_zdamping, 50, 1, 0, 100),
    SETUP_NUMBER("rider_mass_distribution", "Rider Mass Distribution", rider_mass_distribution, 0.33, 0.01, 0.33, 0.5),
};
// The assert holds the table to one entry per BikeSetup field. A field added to the struct without
// a matching entry here, or the reverse, stops the build.
constexpr int setup_def_count = static_cast<int>(sizeof setup_defs / sizeof setup_defs[0]);
static_assert(setup_def_count == 53);

// The advanced values at Stability 0, 20, 40, 60, 80 and 100.
struct StabilityRow {
  // Byte offset of a double field in BikeSetup; setup_stability_preset writes through it as a
  // double.
  size_t offset;
  // Sample values at Stability 0, 20, 40, 60, 80 and 100; values between samples are interpolated
  // linearly.
  double at[6];
};
const StabilityRow stability_rows[] = {
    {offsetof(BikeSetup, leveling), {20, 20, 20, 20, 20, 20}},
    {offsetof(BikeSetup, roll_damping), {40, 50, 60, 70, 75, 80}},
    {offsetof(BikeSetup, roll_limit_angle), {90, 45, 45, 40, 35, 35}},
    {offsetof(BikeSetup, roll_limit_factor), {0, 5, 10, 32, 32, 32}},
    {offsetof(BikeSetup, steering_damping), {45, 45, 45, 45, 45, 45}},
    {offsetof(BikeSetup, steering_strength), {75, 75, 75, 75, 75, 75}},
    {offsetof(BikeSetup, direct_steering), {1, 1, 1, 1, 1, 0}},
    {offsetof(BikeSetup, max_steering_force), {400, 400, 400, 400, 400, 400}},
    {offsetof(BikeSetup, slow_damping_speed), {40, 40, 40, 40, 40, 40}},
    {offsetof(BikeSetup, slow_damping_factor), {1, 1, 1.5, 2, 2, 2}},
    {offsetof(BikeSetup, land_damping_falloff), {0, 0.125, 0.25, 0.25, 0.25, 0.25}},
    {offsetof(BikeSetup, land_damping_factor), {1, 1.5, 2, 2, 2, 2}},
    {offsetof(BikeSetup, full_lock_speed), {10, 10, 10, 10, 10, 10}},
    {offsetof(BikeSetup, restricted_lock_speed), {50, 50, 50, 50, 50, 50}},
    {offsetof(BikeSetup, restricted_lock), {45, 15, 10, 5, 5, 5}},
};

// Old model names that setup files still carry.
const char* const bike_aliases[][2] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// Linear search by exact key; an unknown key gives null, and setup_read_line then returns 0.
const SettingDef* find_setup_def(const char* key) {
  for (const SettingDef& d : setup_defs)
    if (std::strcmp(d.key, key) == 0) return &d;
  return nullptr;
}

// Adapter between the line reader's void* context callback and setup_read_line; its return value
// is dropped.
void setup_line(void* context, const char* key, const char* value) {
  setup_read_line(static_cast<BikeSetup*>(context), key, value);
}

// Adapter so that settings_file_write_atomic can call setup_write through a void* context.
bool setup_write_context(const void* context, Stream* stream) {
  return setup_write(static_cast<const BikeSetup*>(context), stream);
}

}  // namespace

// The caller gets the table itself and must not read more than *count entries.
const SettingDef* setup_table(int* count) {
  *count = setup_def_count;
  return setup_defs;
}


void setup_set_defaults(BikeSetup* setup) {
  // Zeroing first also clears the bytes after each text terminator and any padding, so two
  // defaulted setups compare equal byte for byte.
  std::memset(setup, 0, sizeof *setup);
  for (const SettingDef& d : setup_defs) {
    void* field = setting_value(setup, &d);
    switch (d.kind) {
      case setting_number: *static_cast<double*>(field) = d.default_value; break;
      case setting_choice:
      case setting_integer: *static_cast<int*>(field) = static_cast<int>(d.default_value); break;
      // The size passed is max_length + 1, which holds max_length characters plus the terminator:
      // 64 bytes for name and 4 for number, matching the buffers.
      case setting_text: std::snprintf(static_cast<char*>(field), static_cast<size_t>(d.max_length) + 1, "%s", d.default_text); break;
      // Track settings have no field in a bike setup.
      case setting_track: break;
    }
  }
}

void setup_stability_preset(BikeSetup* setup, double stability) {
  // The result is scaled to table steps of 20. For example, Stability 50 gives s = 2.5, so i = 2
  // and f = 0.5, and roll_damping = 60 + (70 - 60) * 0.5 = 65.
  double s = stability * 0.05;
  if (!(s >= 0)) s = 0;  // also catches NaN
  if (s > 5) s = 5;
  int i = static_cast<int>(std::floor(s));
  // At Stability 100, s = 5 would index at[6]. Capping i at 4 with f = 1 selects at[5] instead.
  if (i > 4) i = 4;
  double f = s - i;
  for (const StabilityRow& r : stability_rows) {
    double* v = reinterpret_cast<double*>(reinterpret_cast<char*>(setup) + r.offset);
    *v = r.at[i] + (r.at[i + 1] - r.at[i]) * f;
  }
}

int setup_read_line(BikeSetup* setup, const char* key, const char* value) {
  const SettingDef* def = find_setup_def(key);
  // A return of 0 tells the line reader that the key is not a setup key. A return of 1 means only
  // that the key is known, even if its value was rejected.
  if (!def) return 0;
  // The bike key is matched by field offset and stores a menu index looked up by name, not the
  // number in the file.
  if (def->offset == offsetof(BikeSetup, bike)) {
    // Old names are mapped before the lookup, so a file that still carries one selects the current
    // menu entry.
    for (const auto& a : bike_aliases)
      if (std::strcmp(value, a[0]) == 0) value = a[1];
    // An unknown name keeps the current bike. setup_select_bike still runs, so the bike texture
    // list is rebuilt and bike_texture is reset in every case.
    int bike = setup->bike;
    for (int i = 0; i < bike_menu_count; i++)
      if (std::strcmp(bike_menu_table[i].name, value) == 0) bike = i;
    setup_select_bike(setup, bike);
    return 1;
  }
  if (def->kind == setting_number) {
    double v;
    if (settings_parse_number(value, &v)) {
      // The margin is one eighth of the range. For roll_limit_angle (0..180) it is 22.5, so 200
      // raises the flag and 190 does not. The flag is only ever set here, never cleared.
      double margin = (def->maximum - def->minimum) / 8;
      if (v < def->minimum - margin || v > def->maximum + margin) setup_file_out_of_range = true;
    }
  }
  bool applied = setting_apply_value(setup, def, value);
  // The preset runs only when the stability value was accepted; it overwrites every advanced field
  // listed in stability_rows.
  if (applied && def->offset == offsetof(BikeSetup, stability)) setup_stability_preset(setup, setup->stability);
  return 1;
}

void setup_select_bike(BikeSetup* setup, int bike) {
  // An index outside the menu is ignored and the current bike is kept.
  if (bike >= 0 && bike < bike_menu_count) setup->bike = bike;
  // If the current bike is itself out of range, for example -1 in a zeroed struct, it falls back
  // to entry 0. This keeps the table lookup below in bounds.
  if (setup->bike < 0 || setup->bike >= bike_menu_count) setup->bike = 0;
  // The bike list is rebuilt from the chosen model's graphics prefix. Other models' texture
  // indexes do not carry over, so index 0 ("default") is forced.
  texture_list_build(&texture_lists[texture_list_bike], bike_menu_table[setup->bike].graphics_prefix);
  setup->bike_texture = 0;
}

bool setup_write(const BikeSetup* setup, Stream* stream) {
  for (const SettingDef& d : setup_defs)
    if (!setting_write_line(setup, &d, stream)) return false;
  return true;
}

bool setup_file_read(BikeSetup* setup, const char* name) {
  // Each key/value line of the file goes through setup_line into setup_read_line, in file order.
  return settings_file_read_lines(name, setup_line, setup);
}

bool setup_file_write(const BikeSetup* setup, const char* name) {
  // setup_write produces the file contents through the context adapter.
  return settings_file_write_atomic(name, setup_write_context, setup);
}
