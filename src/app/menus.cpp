// The game's menu screens: a table of screens whose items are built from the settings, the bike
// setup, the bindings, the track and demo lists and the series, and the actions behind them.
#include "app/menus.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/bindings.h"
#include "app/frontend.h"
#include "app/game.h"
#include "app/menu_hooks.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/track_list.h"
#include "base/console.h"
#include "base/memory.h"
#include "bike/rider.h"
#include "bike/setup_file.h"
#include "demo/demo_race.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_modes.h"
#include "race/race.h"
#include "race/series_menu.h"
#include "render/camera.h"
#include "render/gl_caps.h"
#include "track/track.h"
#include "ui/overlay.h"

// The menu state every function here shares: the open selection, scroll, text and chat cursors,
// the list and series pages, the pointer and joystick readings, the layout of the last draw and
// the changed flag.
MenuState menus;
// Filled by the network client; every use below checks its entry for null first, so a missing
// entry does nothing.
MenuNetHooks menu_net;

namespace {

// The values stored in MenuItem.action: activate() dispatches on them when an item is activated,
// changed() when its value was edited; act_none, being 0, is what a zeroed item carries and falls
// to the default of both switches.
enum Action : int {
  act_none = 0,
  act_open,             // param: the screen
  act_start_race,
  act_start_time_trial,
  act_track,            // the "Track" choices: activation opens "Choose Track"
  act_list_choice,      // bike and gear choices: activation opens their list (param: MenuListKind)
  act_list_cancel,
  act_list_prev,
  act_list_next,
  act_list_entry,       // param: position on the page
  act_demo,             // param: index into the demo list
  act_series_choose,    // param: series index
  act_enter_event,
  act_practice_event,
  act_reset_points,
  act_setup,            // a setup value: the local rider gets the setup
  act_setup_stability,  // "Stability": its preset when the whole part changes, then the rider
  act_preset,           // param: GraphicsPreset
  act_switch_mode,
  act_binding,          // ref: the KeyBinding
  act_connect,
  act_restart,
};

// Every list a screen pages through: the list screen's, the demos and the series.
enum Paged : int { paged_list, paged_demos, paged_series };

// The open screen's items, rebuilt on every use; texts made for them live in the pool.
struct PageStore {
  // The items of the page, count of them used; an item past menu_max_items is dropped by add().
  MenuItem items[menu_max_items];
  int count;
  // Column rows live apart from the items; a label item points at its row through its columns
  // field.
  MenuColumns columns[menu_max_items];
  int column_count;
  // The texts made by pooled() for this page; they stay valid only until the next build_page()
  // resets pool_used.
  char pool[96 * 1024];
  size_t pool_used;
  MenuPage page;
};
// The one page store: each build_page() overwrites it, so a MenuItem pointer or pooled text kept
// from an earlier build points at the new page's data.
PageStore store;

const char* pooled(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text to the pool and returns it. vsnprintf truncates to the room left and
// pool_used moves by the whole text or the room, whichever is less: with 10 bytes left and a
// 20-character text, 9 characters and the terminator are kept and the pool is full, so every later
// call returns "".
const char* pooled(const char* format, ...) {
  char* out = store.pool + store.pool_used;
  size_t room = sizeof store.pool - store.pool_used;
  if (room < 2) return "";
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out, room, format, args);
  va_end(args);
  if (n < 0) return "";
  store.pool_used += std::min(static_cast<size_t>(n) + 1, room);
  return out;
}

// Copies the item onto the page and returns the copy for further edits, or null once
// menu_max_items items are in.
MenuItem* add(const MenuItem& m) {
  if (store.count >= menu_max_items) return nullptr;
  store.items[store.count] = m;
  return &store.items[store.count++];
}

MenuItem* button(const char* label, int action, int param = 0) { return add(menu_button_item(label, action, param)); }

MenuItem* label(const char* text, MenuStyle style = menu_style_plain) { return add(menu_label_item(text, style)); }

// A heading or plain row of columns: takes the next MenuColumns, clears it and hangs it on a new
// empty label. Null when either array is full; column() accepts null, so builders chain without
// checks.
MenuColumns* columns_row(MenuStyle style) {
  if (store.column_count >= menu_max_items) return nullptr;
  MenuColumns* c = &store.columns[store.column_count++];
  *c = MenuColumns{};
  MenuItem* m = label("", style);
  if (!m) return nullptr;
  m->columns = c;
  return c;
}

// One text at x (in the page's layout units); texts past menu_max_columns are dropped.
void column(MenuColumns* c, float x, const char* text) {
  if (!c || c->count >= menu_max_columns) return;
  c->x[c->count] = x;
  c->texts[c->count++] = text;
}

// Linear search of the bike setup table by key; null for an unknown key.
const SettingDef* setup_def(const char* key) {
  int n = 0;
  const SettingDef* defs = setup_table(&n);
  for (int i = 0; i < n; ++i)
    if (strcmp(defs[i].key, key) == 0) return &defs[i];
  return nullptr;
}

// An item editing the global settings; an unknown key adds nothing and yields null.
MenuItem* setting(const char* key) {
  const SettingDef* d = settings_find(key);
  return d ? add(menu_setting_item(d, &settings)) : nullptr;
}

// An item editing settings.setup; the action is overwritten so that changed() (act_setup by
// default) passes a new value on to the rider.
MenuItem* setup_item(const char* key, int action = act_setup) {
  const SettingDef* d = setup_def(key);
  if (!d) return nullptr;
  MenuItem* m = add(menu_setting_item(d, &settings.setup));
  if (m) m->action = action;
  return m;
}

// The rider of the local slot, or null when no slot is local or the slot has no rider.
const Rider* local_rider() {
  int s = local_slot();
  return s >= 0 ? race_slots[s].rider : nullptr;
}

// The local rider takes the setup at once; a moving bike refuses (and says so).
void apply_setup() {
  int s = local_slot();
  if (s >= 0 && race_slots[s].rider) setup_apply(race_slots[s].rider, &settings.setup, session.total_game_time);
}

// --- lists -------------------------------------------------------------------------------------

struct ListDef {
  // The title of the list screen for this kind.
  const char* title;
  int texture_list;  // -1: not a texture list
};
// Indexed by list kind, so the order must match it: the race and trial track lists, the bikes,
// then the four texture lists; screen_title() clamps the kind to these seven entries.
const ListDef list_defs[] = {
    {"Choose Track", -1},        {"Choose Track", -1},
    {"Choose Bike", -1},         {"Choose Riding Gear", texture_list_rider_body},
    {"Choose Helmet", texture_list_rider_head}, {"Choose Bike Graphics", texture_list_bike},
    {"Choose Wheel Graphics", texture_list_wheels},
};

// Tracks and bikes count from their own tables, every other kind from its texture list's choices.
int list_count(int kind) {
  switch (kind) {
    case list_track_race:
    case list_track_trial: return track_list.track_count;
    case list_bike: return bike_menu_count;
    default: return texture_lists[list_defs[kind].texture_list].choices.count;
  }
}

// i must already be in range; callers pass indices below list_count().
const char* list_name(int kind, int i) {
  switch (kind) {
    case list_track_race:
    case list_track_trial: return track_list.tracks[i].name;
    case list_bike: return bike_menu_table[i].name;
    default: return texture_lists[list_defs[kind].texture_list].choices.texts[i];
  }
}

// The value a list edits; any kind past the named ones falls to the wheel texture.
int* list_value(int kind) {
  switch (kind) {
    case list_track_race:
    case list_track_trial: return &track_list.selected;
    case list_bike: return &settings.setup.bike;
    case list_riding_gear: return &settings.setup.rider_texture;
    case list_helmet: return &settings.setup.head_texture;
    case list_bike_graphics: return &settings.setup.bike_texture;
    default: return &settings.setup.wheel_texture;
  }
}

// Pages of 20; an empty list still has its one (empty) page.
int page_count(int entries) { return std::max(1, (entries + menu_list_page_size - 1) / menu_list_page_size); }
// With page size 20: 45 entries make (45 + 19) / 20 = 3 pages, 0 entries still 1, so the clamp's
// upper bound is never below 0.
int page_clamp(int page, int entries) { return std::clamp(page, 0, page_count(entries) - 1); }

// Out-of-range indices are ignored; a bike goes through setup_select_bike rather than a plain
// store into the setup.
void choose_from_list(int kind, int index) {
  if (index < 0 || index >= list_count(kind)) return;
  if (kind == list_bike) {
    setup_select_bike(&settings.setup, index);
    return;
  }
  *list_value(kind) = index;
}

// The caller is read before menus_open() changes session.menu_screen; "Cancel" and every entry
// return there.
void open_list(int kind) {
  const int caller = session.menu_screen;
  menus_open(menu_list);
  menus.list_kind = kind;
  menus.list_caller = caller;
  const int entries = list_count(kind);
  // The list opens on the page of the current value: value 45 opens page 2; a negative value
  // (nothing chosen) opens page 0.
  menus.list_page = page_clamp(std::max(*list_value(kind), 0) / menu_list_page_size, entries);
}

// The track names as a choice, so that "left" and "right" step through them too.
ChoiceList track_choices() {
  // The buffer only grows (to at least 16) and points into track_list, so every call refills the
  // names.
  static const char** names = nullptr;
  static int capacity = 0;
  if (capacity < track_list.track_count) {
    capacity = std::max(16, track_list.track_count);
    names = static_cast<const char**>(xrealloc(names, sizeof(const char*) * static_cast<size_t>(capacity)));
  }
  for (int i = 0; i < track_list.track_count; ++i) names[i] = track_list.tracks[i].name;
  // The returned list points at the static buffer and holds until a later call grows it.
  return ChoiceList{names, track_list.track_count};
}

void track_item(int kind) {
  // Static because the item keeps a pointer to it that must outlive this call.
  static ChoiceList choices;
  choices = track_choices();
  MenuItem m{};
  m.kind = menu_choice;
  m.label = "Track";
  m.choice = &track_list.selected;
  m.choices = &choices;
  m.choice_opens_list = true;
  m.action = act_track;
  m.param = kind;
  add(m);
}

// The paged entries with "Prev Page" and "Next Page" around them.
void paged_entries(int entries, int page, int action_entry, int base_param) {
  // base_param picks the source: list screen, demos or series. Entries of the list screen carry
  // their position on the page (activate adds the page), the others their absolute index: on page
  // 2 the fourth entry carries 3 for a list and 43 for a demo.
  button("Prev Page", act_list_prev, 0);
  const int first = page * menu_list_page_size;
  for (int k = 0; k < menu_list_page_size && first + k < entries; ++k) {
    const int index = first + k;
    // A missing hook or a null series leaves the button with an empty label.
    const Series* series = base_param == paged_series && series_menu.get ? series_menu.get(index) : nullptr;
    const char* name = base_param == paged_demos    ? track_list.demos[index].name
                       : base_param == paged_series ? (series ? series->long_name : nullptr)
                                                    : list_name(menus.list_kind, index);
    button(name ? name : "", action_entry, action_entry == act_list_entry ? k : index);
  }
  button("Next Page", act_list_next, 0);
}

// No series hook means an empty series list.
int series_count() { return series_menu.count ? series_menu.count() : 0; }

// --- screens -----------------------------------------------------------------------------------

void build_main() {
  // Each main-menu button opens its screen through act_open.
  static const struct {
    const char* label;
    int screen;
  } entries[] = {
      {"New Race", menu_new_race},         {"Playback Race", menu_playback},
      {"Points Series", menu_series},      {"Time Trial", menu_time_trial},
      {"Multiplayer", menu_multiplayer},   {"Bike Setup", menu_bike_setup},
      {"Graphics/Sound Setup", menu_graphics}, {"Customize Controls", menu_controls},
      {"Quit", menu_exit},
  };
  for (const auto& e : entries) button(e.label, act_open, e.screen);
  // Below the middle, so that the title picture's name stays in view above the buttons.
  store.page.top_units = 9;
}

void build_new_race() {
  button("Back to Main Menu", act_open, menu_main);
  button("Start", act_start_race)->style = menu_style_start;
  track_item(list_track_race);
  // Each unknown key adds nothing, so a screen lacks only that row.
  for (const char* key : {"record", "skill", "minutes", "laps"}) setting(key);
  char key[8];
  for (int i = 0; i < lineup_gate_count; ++i) {
    // The gate settings are named "slot" plus a two-digit index, "slot00" upward.
    snprintf(key, sizeof key, "slot%02d", i);
    setting(key);
  }
}

void build_list() {
  button("Cancel", act_list_cancel);
  // Clamped on every build because the list may have shrunk since the page was chosen.
  menus.list_page = page_clamp(menus.list_page, list_count(menus.list_kind));
  paged_entries(list_count(menus.list_kind), menus.list_page, act_list_entry, paged_list);
}

void build_playback() {
  button("Back to Main Menu", act_open, menu_main);
  setting("playback_mode");
  // The demo page lives in track_list and is clamped the same way.
  track_list.demo_page = page_clamp(track_list.demo_page, track_list.demo_count);
  paged_entries(track_list.demo_count, track_list.demo_page, act_demo, paged_demos);
}

void build_series() {
  button("Back to Main Menu", act_open, menu_main);
  // The series page is kept in the menu state, clamped to the series count.
  menus.series_page = page_clamp(menus.series_page, series_count());
  paged_entries(series_count(), menus.series_page, act_series_choose, paged_series);
}

// The standings table of the selected series as label rows.
void standings_rows() {
  // Needs both hooks and a filled table; the table is freed at the end, so each text is copied
  // into the pool first and the labels outlive it.
  if (!series_menu.selected || !series_menu.standings_table) return;
  SeriesTable table{};
  if (!series_menu.standings_table(series_menu.selected(), &table)) return;
  label(pooled("%s", table.title), menu_style_heading);
  for (int p = 0; p < table.page_count; ++p) {
    const SeriesTablePage& page = table.pages[p];
    MenuColumns* head = columns_row(menu_style_heading);
    // Columns sit at 0.5 (number), 2.5 (total) and 5.5 + 3r for round r, so the eighth round (r =
    // 7) starts at 26.5 inside the box set by the builder.
    column(head, 0.5f, "No.");
    column(head, 2.5f, "Total");
    for (int r = 0; r < page.round_count && r < series_page_rounds; ++r)
      column(head, 5.5f + 3 * static_cast<float>(r), pooled("%s", page.headings[r]));
    for (int i = 0; i < page.row_count; ++i) {
      const SeriesTableRow& row = page.rows[i];
      // The player's own row is highlighted.
      MenuColumns* c = columns_row(row.player ? menu_style_highlight : menu_style_plain);
      column(c, 0.5f, pooled("%s", row.number));
      column(c, 2.5f, pooled("%lld", row.total));
      for (int r = 0; r < page.round_count && r < series_page_rounds; ++r)
        column(c, 5.5f + 3 * static_cast<float>(r), pooled("%s", row.cells[r]));
    }
  }
  series_table_free(&table);
}

void build_series_event() {
  // "Enter" and "Practice" are refused by series_event_ready() when no event is left.
  button("Back to Points Series List", act_open, menu_series);
  button("Enter Next Event", act_enter_event)->style = menu_style_start;
  button("Practice Next Event", act_practice_event);
  button("Reset Points", act_reset_points);
  standings_rows();
  // Eight rounds of 3 units each after the number and the total.
  store.page.box_left = 0.5f;
  // Wider than the default so the round columns fit.
  store.page.box_right = 30.25f;
}

void build_time_trial() {
  button("Back to Main Menu", act_open, menu_main);
  button("Start", act_start_time_trial)->style = menu_style_start;
  track_item(list_track_trial);
  setting("ghost_fade_distance");
  setting("time_trial_abort");
}

// A setup choice whose activation opens its list of the given kind instead of stepping in place.
void list_choice(const char* key, int kind) {
  MenuItem* m = setup_item(key, act_list_choice);
  if (!m) return;
  m->choice_opens_list = true;
  m->param = kind;
}

void build_bike_setup() {
  button("Back to Main Menu", act_open, menu_main);
  button("Advanced Stability Setup", act_open, menu_stability);
  button("Suspension and Gearing", act_open, menu_suspension);
  list_choice("bike", list_bike);
  // act_none: editing the name or number does not reapply the setup to the rider.
  setup_item("name", act_none);
  setup_item("number", act_none);
  list_choice("rider_texture", list_riding_gear);
  list_choice("head_texture", list_helmet);
  list_choice("bike_texture", list_bike_graphics);
  list_choice("wheel_texture", list_wheel_graphics);
  // Its own action so that changing its whole part also loads the stability preset.
  setup_item("stability", act_setup_stability);
  for (const char* key : {"auto_clutch_rpms", "brake_torque", "rear_brake_torque", "max_dab_speed", "arcade",
                          "front_brake", "rear_brake", "stop_wheelies", "auto_shift", "auto_dab", "sticky_dab",
                          "auto_align", "reverse_steering", "lean_indicator"})
    setup_item(key);
}

void build_suspension() {
  button("Back to Bike Setup Menu", act_open, menu_bike_setup);
  // Read-outs appear only while a local rider exists and setup_readout() produces one; the text is
  // copied into the pool.
  const Rider* r = local_rider();
  for (const char* key : {"fork_compression_adjustment", "fork_rebound_adjustment", "fork_spring_rate_adjustment",
                          "fork_preload_adjustment", "fork_oil_level_adjustment", "shock_compression_adjustment",
                          "shock_rebound_adjustment", "shock_spring_rate_adjustment", "shock_preload_adjustment",
                          "front_sprocket_adjustment", "rear_sprocket_adjustment", "rider_yspring", "rider_ydamping",
                          "rider_zspring", "rider_zdamping", "rider_mass_distribution"}) {
    MenuItem* m = setup_item(key);
    char readout[64];
    if (m && r && setup_readout(&settings.setup, &r->info, key, readout, sizeof readout))
      m->readout = pooled("%s", readout);
  }
  // The read-outs need room beside the values.
  store.page.box_left = 0.5f;
  // Layout widths for the label, slider, value and read-out columns of this screen.
  store.page.box_right = 29.75f;
  store.page.label_units = 12;
  store.page.slider_units = 4.5f;
  store.page.value_units = 3.5f;
  store.page.readout_units = 6.25f;
}

void build_stability() {
  button("Back to Bike Setup Menu", act_open, menu_bike_setup);
  for (const char* key : {"leveling", "roll_damping", "roll_limit_angle", "roll_limit_factor", "steering_damping",
                          "steering_strength", "max_steering_force", "direct_steering", "slow_damping_speed",
                          "slow_damping_factor", "land_damping_falloff", "land_damping_factor", "full_lock_speed",
                          "restricted_lock_speed", "restricted_lock"})
    setup_item(key);
}

// The twenty bindings in the menu's order.
const char* const control_keys[] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key", "upshift_key",
    "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key", "pause_key", "step_key",
    "rewind_key", "skip_key", "prev_key", "next_key", "console_key", "screenshot_key",
};

// A key binding shows its key; an axis binding its axis name, with " -" when the range runs
// backwards (end below start); an unbound one nothing.
const char* binding_text(const KeyBinding* b) {
  if (b->key_name) return b->key_name;
  if (b->axis_name) return b->range_end < b->range_start ? pooled("%s -", b->axis_name) : b->axis_name;
  return "";
}

void build_controls() {
  button("Back to Main Menu", act_open, menu_main);
  for (const char* key : control_keys) {
    KeyBinding* b = bindings_find(&session, key);
    // A binding the session does not have is left out of the screen.
    if (!b) continue;
    MenuItem m{};
    m.kind = menu_binding;
    m.label = b->label;
    m.action = act_binding;
    // ref points at the session's binding itself, so a capture started from this item rewrites it.
    m.ref = b;
    m.value = binding_text(b);
    add(m);
  }
}

void build_graphics() {
  button("Back to Main Menu", act_open, menu_main);
  button("Advanced Graphics Setup", act_open, menu_advanced_graphics);
  button("Use Compatibility Settings", act_preset, preset_compatibility);
  button("Use High FPS Settings", act_preset, preset_high_fps);
  button("Use Normal Settings", act_preset, preset_normal);
  button("Use High Detail Settings", act_preset, preset_high_detail);
  setting("video_mode");
  button("Switch To Selected Mode Now", act_switch_mode);
  for (const char* key : {"hide_rider", "rigid_camera", "fov", "first_person_height", "first_person_angle",
                          "third_person_height", "third_person_distance", "volume", "comp_volume"})
    setting(key);
  label(graphics_preset_label(&settings));
  label("Some settings will not take effect until next restart");
  label("Driver info:");
  // The driver lines appear only once a vendor string is known.
  if (gl_caps.vendor) {
    label(gl_caps.vendor);
    label(gl_caps.renderer ? gl_caps.renderer : "");
    label(gl_caps.version ? gl_caps.version : "");
  }
}

// A terrain method needs framebuffer objects for "Direct" and shader objects for "Shaders".
bool terrain_method_available(int method) {
  // Methods 2 and 4 need framebuffer objects, methods 3 and up shader objects: method 4 needs
  // both, method 1 neither.
  const bool direct = method == 2 || method == 4, shaders = method >= 3;
  return (!direct || gl_caps.framebuffer_object) && (!shaders || gl_caps.shader_objects);
}

void build_advanced_graphics() {
  button("Back to Graphics/Sound Menu", act_open, menu_graphics);
  for (const char* key : {"ground_detail", "ground_texture_detail", "ground_texture_dim", "ground_mipmaps",
                          "texture_compress", "render_texture", "use_shader", "model_detail", "model_texture_detail",
                          "roost_density", "lens_flare", "reflections"}) {
    MenuItem* m = setting(key);
    // The read-out reports the value chosen now, so it follows the setting as it changes.
    if (m && strcmp(key, "render_texture") == 0)
      m->readout = terrain_method_available(settings.render_texture) ? "Available" : "Not Available";
  }
  store.page.readout_units = 6;
}

void build_multiplayer() {
  button("Back to Main Menu", act_open, menu_main);
  button(session.connected ? "Disconnect" : "Connect", act_connect);
  button("Request Restart", act_restart);
  setting("server_name");
  // Static buffer the hook fills; the count is clamped to 0..max_riders so a wrong count never
  // reads past it.
  static MenuRiderRow rows[max_riders];
  const int n = menu_net.rider_rows ? std::clamp(menu_net.rider_rows(rows, max_riders), 0, max_riders) : 0;
  const float x[5] = {0.5f, 3, 6, 9, 17};
  MenuColumns* head = columns_row(menu_style_heading);
  const char* const headings[5] = {"Slot", "Ping", "No.", "Bike", "Name"};
  for (int k = 0; k < 5; ++k) column(head, x[k], headings[k]);
  for (int i = 0; i < n; ++i) {
    const MenuRiderRow& r = rows[i];
    MenuColumns* c = columns_row(menu_style_plain);
    column(c, x[0], pooled("%d", r.slot));
    column(c, x[1], pooled("%d", r.ping_ms));
    // Each precision is one less than its field's size, so a field without a terminator is not
    // read past its end.
    column(c, x[2], pooled("%.7s", r.number));
    column(c, x[3], pooled("%.31s", r.bike));
    column(c, x[4], pooled("%.63s", r.name));
  }
}

// A screen's index, its fixed title (null where screen_title() computes it or there is none) and
// the builder of its items.
struct ScreenDef {
  int index;
  const char* title;
  void (*build)();
};

// Screens missing here (the console, the exit message, the closed menu) have no entry, and
// build_page() gives them an empty page.
const ScreenDef screens[] = {
    {menu_main, nullptr, build_main},
    {menu_new_race, "New Race", build_new_race},
    {menu_list, nullptr, build_list},
    {menu_playback, "Playback Race", build_playback},
    {menu_series, "Points Series", build_series},
    {menu_series_event, nullptr, build_series_event},
    {menu_time_trial, "Time Trial", build_time_trial},
    {menu_bike_setup, "Bike Setup", build_bike_setup},
    {menu_suspension, "Suspension and Gearing", build_suspension},
    {menu_stability, "Advanced Stability Setup", build_stability},
    {menu_controls, "Customize Controls", build_controls},
    {menu_graphics, "Graphics/Sound Setup", build_graphics},
    {menu_advanced_graphics, "Advanced Graphics Setup", build_advanced_graphics},
    {menu_multiplayer, "Multiplayer", build_multiplayer},
};

// Null for a screen without an entry.
const ScreenDef* screen_def(int screen) {
  for (const ScreenDef& s : screens)
    if (s.index == screen) return &s;
  return nullptr;
}

const char* screen_title(const ScreenDef* d) {
  // The list screen takes the title of its list kind, clamped to the seven defined.
  if (d->index == menu_list) return list_defs[std::clamp(menus.list_kind, 0, 6)].title;
  if (d->index == menu_series_event) {
    // The event screen is titled by the selected series' long name, else "Points Series".
    const Series* s = series_menu.selected && series_menu.get ? series_menu.get(series_menu.selected()) : nullptr;
    return s && s->long_name ? s->long_name : "Points Series";
  }
  return d->title;
}

// Starts from an empty store, so every earlier item pointer and pooled text is replaced. The title
// is set before the builder so a builder can adjust the page's other fields; the count is set
// after it.
MenuPage* build_page() {
  store.count = 0;
  store.column_count = 0;
  store.pool_used = 0;
  store.page = menu_page(nullptr, store.items, 0);
  const ScreenDef* d = screen_def(session.menu_screen);
  if (d) {
    store.page.title = screen_title(d);
    d->build();
  }
  store.page.count = store.count;
  return &store.page;
}

// The menu widgets' keys, taken from the fixed keys.
MenuKeys menu_keys() {
  const FixedKeys& f = fixed_keys;
  return MenuKeys{f.up, f.down, f.left, f.right, f.enter, f.keypad_enter, f.page_up, f.page_down,
                  f.home, f.end, f.insert};
}

// Until menus_layout() runs again, clicks are ignored (click() checks valid).
void drop_layout() { menus.layout.valid = false; }

// A real scroll change invalidates the layout; the same value keeps it.
void set_scroll(int scroll) {
  if (scroll != menus.scroll) drop_layout();
  menus.scroll = scroll;
}

// The selection moves; a text item's cursor starts at the end of its text.
void select_item(const MenuPage* p, int item) {
  // The cursor is reset only when the selection moves onto a different text item, so reselecting
  // one keeps its cursor where it was.
  menus.item = item;
  if (item >= 0 && item < p->count && p->items[item].kind == menu_text && menus.cursor_item != item) {
    menus.cursor.position = static_cast<int>(strlen(p->items[item].text ? p->items[item].text : ""));
    menus.cursor_item = item;
  }
}

// Keeps the selection on a selectable item of the page and the view on it.
void settle_selection(const MenuPage* p) {
  // Clamps into the page, then moves off an unselectable item via menu_first_selectable(); a
  // negative result falls back to item 0.
  int item = std::clamp(menus.item, 0, std::max(p->count - 1, 0));
  if (p->count > 0 && !menu_item_selectable(&p->items[item])) item = menu_first_selectable(p, item);
  select_item(p, std::max(item, 0));
}

// "page up" / "page down" and the scroll marks: the view moves a page and the selection comes
// along when it would be left out of view.
void scroll_page(const MenuPage* p, int dir) {
  // With 10 rows fitting and scroll 0, page down scrolls to the clamped 10; a selection at 3 is
  // then out of view, so the first selectable item from the top of the view (from the bottom when
  // paging up) is taken. With none selectable the selection stays where it was.
  const int rows = menu_rows_that_fit(p);
  const int first = menu_scroll_clamp(p, menus.scroll + dir * rows);
  set_scroll(first);
  if (menus.item >= first && menus.item < first + rows) return;
  const int from = dir > 0 ? first : first + rows - 1;
  for (int i = from; i >= first && i < first + rows && i < p->count; i -= dir > 0 ? -1 : 1)
    if (menu_item_selectable(&p->items[i])) {
      select_item(p, i);
      return;
    }
}

// --- actions -----------------------------------------------------------------------------------

void leave_server() {
  // Called before a race of our own starts.
  if (menu_net.leave_now) menu_net.leave_now();
}

// A race started from the title screen is watched from the rider (as the frame's view-mode
// adjustment would have it).
void race_started() {
  // Leaves other views as they are.
  if (track_name && session.view_mode == title_view) session.view_mode = rider_view;
}

// At a 1/128 s tick, 5 minutes is 300 * 128 = 38400 ticks, rounded to the nearest.
int time_limit_ticks(double minutes) { return static_cast<int>(std::lround(minutes * 60 / tick_seconds)); }

// "Start" of "New Race": the gates' lineup, the menu's race rules, then the lineup as the grid
// rotation left it back into the gates.
void start_new_race() {
  // The menu closes first; the gates' settings fill the first slots, every later slot is empty.
  menus_open(menu_closed);
  RaceDef def = game_race_def();
  for (int s = 0; s < max_riders; ++s) def.lineup[s] = s < lineup_gate_count ? settings.slots[s] : lineup_empty;
  leave_server();
  def.load_demo = false;
  def.record_demo = settings.record != 0;
  def.time_limit_ticks = time_limit_ticks(settings.minutes);
  def.laps = static_cast<int>(settings.laps);
  def.skill = settings.skill;
  start_race(&def);
  race_started();
  // The option is brought into 0..max_riders-1 even when negative: -1 becomes max_riders-1. Entry
  // i then goes to position i + rotation (wrapping), and each gate setting is clamped to 0..4.
  const int rotation = ((options.rotate_lineup % max_riders) + max_riders) % max_riders;
  int rotated[max_riders];
  for (int i = 0; i < max_riders; ++i) rotated[(i + rotation) % max_riders] = def.lineup[i];
  for (int k = 0; k < lineup_gate_count; ++k) settings.slots[k] = std::clamp(rotated[k], 0, 4);
}

// A hot lap: never recorded, no time limit, 1000 laps.
void start_time_trial() {
  menus_open(menu_closed);
  leave_server();
  RaceDef def = game_race_def();
  def.hot_lap = true;
  def.load_demo = false;
  def.record_demo = false;
  def.time_limit_ticks = 0;
  def.laps = 1000;
  def.skill = settings.skill;
  start_race(&def);
  race_started();
}

// A demo plays as a race. It never records: the recording would truncate the very file that is
// playing when that is the normal demo.
void play_demo(int index) {
  // Out-of-range indices do nothing.
  if (index < 0 || index >= track_list.demo_count) return;
  menus_open(menu_closed);
  leave_server();
  // Interned so the name stays valid after the temporary string is gone.
  demo_selected_name = intern_string(("@" + std::string(track_list.demos[index].file)).c_str());
  RaceDef def = game_race_def();
  // Every slot starts empty; the demo fills them.
  for (int& code : def.lineup) code = lineup_empty;
  // "Race Against" puts the player on the first slot; the demo's riders fill the others.
  if (settings.playback_mode == 1) def.lineup[0] = lineup_local;
  def.load_demo = true;
  def.record_demo = false;
  def.time_limit_ticks = 0;
  def.laps = 1000;
  start_race(&def);
  race_started();
}

// False without the hooks, without the series, or once all its events are done. Practice is always
// allowed; entering is refused when the selected series is the one already active.
bool series_event_ready(bool practice) {
  if (!series_menu.selected || !series_menu.get) return false;
  const int index = series_menu.selected();
  const Series* s = series_menu.get(index);
  if (!s || s->events_done >= s->events.count) return false;
  return practice || !series_menu.active || series_menu.active() != index;
}

// Does nothing without a window. Choice 1 asks for a window of the settings' size; a listed choice
// for full screen at its size, an unlisted one for full screen with size 0 by 0.
void switch_video_mode() {
  if (!game_window) return;
  int n = 0;
  const VelkVideoModeChoice* modes = velk_video_mode_list(&n);
  const int choice = settings.video_mode;
  const int depth = options.depth & velk_depth_mask;
  if (choice == 1) {
    velk_request_mode(game_window, settings.xres, settings.yres, depth);
  } else {
    const bool listed = choice > 1 && choice < n;
    velk_request_mode(game_window, listed ? modes[choice].width : 0, listed ? modes[choice].height : 0,
                      depth | velk_flag_fullscreen);
  }
}

// Runs the item's action; most actions close or change the screen, which rebuilds the page.
void activate(const MenuItem* m) {
  switch (m->action) {
    case act_open:
      menus_open(m->param);
      break;
    case act_start_race:
      start_new_race();
      break;
    case act_start_time_trial:
      start_time_trial();
      break;
    case act_track:
      open_list(m->param);
      break;
    case act_list_choice:
      open_list(m->param);
      break;
    case act_list_cancel:
      menus_open(menus.list_caller);
      break;
    case act_list_prev:
    case act_list_next: {
      // The page is rebuilt below, and m with it.
      const int action = m->action;
      const int dir = action == act_list_next ? 1 : -1;
      // Each paged screen keeps its own page: the demos', the series' or the list screen's.
      int* page = session.menu_screen == menu_playback ? &track_list.demo_page
                  : session.menu_screen == menu_series ? &menus.series_page
                                                       : &menus.list_page;
      const int entries = session.menu_screen == menu_playback ? track_list.demo_count
                          : session.menu_screen == menu_series ? series_count()
                                                               : list_count(menus.list_kind);
      const int next = page_clamp(*page + dir, entries);
      // At the first or last page the press does nothing.
      if (next == *page) break;
      *page = next;
      drop_layout();
      // The same button stays selected on the new page.
      const MenuPage* fresh = build_page();
      for (int i = 0; i < fresh->count; ++i)
        if (fresh->items[i].action == action) {
          select_item(fresh, i);
          set_scroll(menu_scroll_follow(fresh, menus.scroll, i));
        }
      break;
    }
    case act_list_entry: {
      const int kind = menus.list_kind;
      // The entry's position on the page plus the page's first index gives the list index.
      choose_from_list(kind, menus.list_page * menu_list_page_size + m->param);
      menus_open(menus.list_caller);
      break;
    }
    case act_demo:
      play_demo(m->param);
      break;
    case act_series_choose:
      // The series is selected even when the hook is missing; the event screen opens either way.
      if (series_menu.select) series_menu.select(m->param);
      menus_open(menu_series_event);
      break;
    case act_enter_event:
    case act_practice_event: {
      const bool practice = m->action == act_practice_event;
      // Neither the menu nor the series changes when the event cannot be run.
      if (!series_event_ready(practice)) break;
      menus_open(menu_closed);
      if (practice && series_menu.practice_next_event) series_menu.practice_next_event();
      if (!practice && series_menu.enter_next_event) series_menu.enter_next_event();
      race_started();
      break;
    }
    case act_reset_points:
      if (series_menu.reset_points) series_menu.reset_points();
      break;
    case act_preset:
      graphics_preset_apply(&settings, m->param);
      break;
    case act_switch_mode:
      switch_video_mode();
      break;
    case act_binding:
      // Without a window there is nothing to press.
      if (game_input) binding_capture_start(static_cast<KeyBinding*>(m->ref), game_input);
      break;
    case act_connect:
      // The same button disconnects while connected and connects to the "Server" text otherwise.
      if (session.connected) {
        if (menu_net.disconnect) menu_net.disconnect();
      } else if (menu_net.connect) {
        menu_net.connect(settings.server_name);
      }
      break;
    case act_restart:
      if (menu_net.request_restart) menu_net.request_restart();
      break;
    default:
      break;
  }
}

// After a value changed: the setup goes to the rider, a new bike brings its graphics list.
void changed(const MenuItem* m, double before) {
  // before is the value from just before the edit.
  switch (m->action) {
    case act_setup:
      apply_setup();
      break;
    case act_setup_stability:
      // The preset loads only when the whole part changes: 2.7 to 3.1 loads it, 2.2 to 2.9 does
      // not. The setup then goes to the rider either way.
      if (m->number && std::floor(before) != std::floor(*m->number)) setup_stability_preset(&settings.setup, *m->number);
      apply_setup();
      break;
    case act_list_choice:
      // A new bike brings its own setup and graphics lists.
      if (m->param == list_bike) setup_select_bike(&settings.setup, settings.setup.bike);
      break;
    default:
      break;
  }
}

// Reads the cursor axes when both are bound, else reports the last position menus_pointer()
// stored; false until any position is known.
bool pointer_position(float* x, float* y) {
  if (fixed_keys.cursor_x && fixed_keys.cursor_y) {
    menus.pointer_x = static_cast<float>(velk_read_axis(fixed_keys.cursor_x));
    menus.pointer_y = static_cast<float>(velk_read_axis(fixed_keys.cursor_y));
    menus.pointer_known = true;
  }
  *x = menus.pointer_x;
  *y = menus.pointer_y;
  return menus.pointer_known;
}

// A click: the scroll marks, else the item under the cursor is selected and activated (a number
// takes the value under the cursor).
bool click(MenuPage* p, float x, float y) {
  // Works only on the layout of the last draw; after drop_layout() nothing is hit.
  const MenuLayout& L = menus.layout;
  if (!L.valid) return false;
  if (L.up_mark && menu_rect_hit(L.up_rect, x, y)) {
    scroll_page(p, -1);
    return true;
  }
  if (L.down_mark && menu_rect_hit(L.down_rect, x, y)) {
    scroll_page(p, 1);
    return true;
  }
  const int i = menu_item_at(&L, p->count, x, y);
  if (i < 0 || !menu_item_selectable(&p->items[i])) return false;
  select_item(p, i);
  MenuItem* m = &p->items[i];
  // A number takes the value under the cursor; changed() runs only when menu_number_at() reports a
  // change.
  if (m->kind == menu_number) {
    const double before = m->number ? *m->number : 0;
    if (menu_number_at(m, &L.places[i], x)) changed(m, before);
    return true;
  }
  const double before = m->number ? *m->number : 0;
  MenuResult r = menu_widget_activate(m);
  if (r == menu_changed) changed(m, before);
  if (r == menu_activated) activate(m);
  return true;
}

// Only number items drag; changed() runs only when the value really moved.
bool drag(MenuPage* p, float x, float y) {
  const MenuLayout& L = menus.layout;
  const int i = menu_item_at(&L, p->count, x, y);
  if (i < 0 || p->items[i].kind != menu_number) return false;
  select_item(p, i);
  MenuItem* m = &p->items[i];
  const double before = *m->number;
  if (!menu_number_at(m, &L.places[i], x)) return false;
  if (*m->number != before) changed(m, before);
  return true;
}

// The chat screen: the chat module takes what it wants, the line editor the rest.
bool console_key(int code) {
  // The character of the opening key is swallowed once, in lower or upper case: after key "t" both
  // 't' and 'T' are taken. Any other first key clears it and goes on.
  if (menus.swallow_character) {
    const int c = menus.swallow_character;
    menus.swallow_character = 0;
    if (code == c || (c >= 'a' && c <= 'z' && code == c - 'a' + 'A')) return true;
  }
  const MenuKeys keys = menu_keys();
  if (menu_net.chat_line_key) {
    // The hook may edit the line in place; the copy shows whether it did, and then the cursor goes
    // to the end and the terminator is forced.
    char before[chat_line_capacity + 1];
    memcpy(before, menus.chat_line, sizeof before);
    if (menu_net.chat_line_key(code, menus.chat_line, chat_line_capacity)) {
      menus.chat_line[chat_line_capacity] = 0;
      if (memcmp(before, menus.chat_line, sizeof before) != 0)
        menus.chat_cursor.position = static_cast<int>(strlen(menus.chat_line));
      return true;
    }
  }
  return menu_text_key(menus.chat_line, chat_line_capacity, &menus.chat_cursor, code, &keys) != menu_unused;
}

}  // namespace

// Both cursors start in insert mode; cursor_item -1 means no text item has placed the cursor yet.
void menus_reset() {
  menus = MenuState{};
  menus.cursor.insert = true;
  menus.chat_cursor.insert = true;
  menus.cursor_item = -1;
}

void menus_open(int screen) {
  // The changed flag keeps menu_key() from acting for the rest of the tick, so the key that opened
  // a screen does not also act on it; menus_tick_begin() clears it.
  if (screen != session.menu_screen) menus.changed = true;
  session.menu_screen = screen;
  menus.item = 0;
  menus.scroll = 0;
  menus.cursor_item = -1;
  menus.swallow_character = 0;
  drop_layout();
  // A negative screen (menu closed) builds nothing.
  if (screen >= 0) settle_selection(build_page());
}

void menus_escape() {
  // Any capture in progress ends; the menu opens when closed and closes when open.
  binding_capture_cancel();
  menus_open(session.menu_screen < 0 ? menu_main : menu_closed);
}

void menus_open_chat(const char* key_name) {
  menus_open(menu_console);
  // Its character follows the key that opened the screen; it is no part of the line.
  if (key_name && key_name[0] && !key_name[1]) {
    int c = static_cast<unsigned char>(key_name[0]);
    menus.swallow_character = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
}

void menus_tick_begin() { menus.changed = false; }

int menus_event_code(int code) {
  // Joystick buttons become enter and escape only while a menu is open and no capture runs; code 0
  // passes unchanged.
  if (session.menu_screen < 0 || binding_capture_active() || code == 0) return code;
  if (code == fixed_keys.joystick_1) return fixed_keys.enter;
  if (code == fixed_keys.joystick_2) return fixed_keys.esc;
  return code;
}

const MenuPage* menus_page() { return build_page(); }

// True when the key was used. Nothing acts on a closed menu or in the tick the screen changed.
bool menu_key(int code) {
  const int screen = session.menu_screen;
  if (screen < 0 || menus.changed) return false;
  // Whatever arrives while a key is being captured is the capture's.
  if (binding_capture_active()) return false;
  if (screen == menu_exit) {
    // On the exit screen any key that reaches here quits.
    session.quit = true;
    return true;
  }
  if (screen == menu_console) return console_key(code);
  MenuPage* p = build_page();
  if (p->count == 0) return false;
  settle_selection(p);
  const MenuKeys keys = menu_keys();
  // A key of 0 (unbound) never matches.
  auto is = [](int code, int key) { return key != 0 && code == key; };
  if (is(code, keys.up) || is(code, keys.down)) {
    select_item(p, menu_step_selection(p, menus.item, is(code, keys.down) ? 1 : -1));
    set_scroll(menu_scroll_follow(p, menus.scroll, menus.item));
    return true;
  }
  if (is(code, keys.page_up) || is(code, keys.page_down)) {
    scroll_page(p, is(code, keys.page_down) ? 1 : -1);
    return true;
  }
  float x = 0, y = 0;
  // The left button clicks at the pointer; 16 is the code menus_pointer() sends while the button
  // is held, which drags a number.
  if (is(code, fixed_keys.cursor_left)) return pointer_position(&x, &y) && click(p, x, y);
  if (code == 16) return pointer_position(&x, &y) && menus.layout.valid && drag(p, x, y);
  // settle_selection() above keeps menus.item inside the non-empty page.
  MenuItem* m = &p->items[menus.item];
  const double before = m->number ? *m->number : 0;
  const MenuResult r = menu_widget_key(m, &menus.cursor, code, &keys);
  if (r == menu_changed) changed(m, before);
  if (r == menu_activated) activate(m);
  return r != menu_unused;
}

bool menu_hit(int item) {
  float x = 0, y = 0;
  // True when the pointer lies in the item's box of the last layout and the item was shown.
  if (!pointer_position(&x, &y) || !menus.layout.valid || item < 0 || item >= menu_max_items) return false;
  const MenuPlace& place = menus.layout.places[item];
  return place.shown && menu_rect_hit(place.box, x, y);
}

// The position is stored for every screen; hovering and dragging need a valid layout of a page
// screen.
void menus_pointer(float x, float y, bool left_held) {
  menus.pointer_x = x;
  menus.pointer_y = y;
  menus.pointer_known = true;
  const int screen = session.menu_screen;
  if (screen < 0 || screen == menu_console || screen == menu_exit || !menus.layout.valid) return;
  if (left_held) {
    menu_key(16);
    return;
  }
  MenuPage* p = build_page();
  const int i = menu_item_at(&menus.layout, p->count, x, y);
  // Hovering selects the item under the pointer.
  if (i >= 0 && menu_item_selectable(&p->items[i])) select_item(p, i);
}

void menus_pointer_step() {
  if (!fixed_keys.cursor_x || !fixed_keys.cursor_y) return;
  const float x = static_cast<float>(velk_read_axis(fixed_keys.cursor_x));
  const float y = static_cast<float>(velk_read_axis(fixed_keys.cursor_y));
  // The first reading is where the pointer happens to rest, not a move.
  if (!menus.pointer_known) {
    menus.pointer_x = x;
    menus.pointer_y = y;
    menus.pointer_known = true;
    return;
  }
  // Only a move reaches menus_pointer(); a resting pointer neither selects nor drags.
  if (x != menus.pointer_x || y != menus.pointer_y) menus_pointer(x, y, session.cursor_left_held);
}

void menus_joystick_tick() {
  // With no menu or during a capture the held directions are cleared, so a stick already held when
  // the menu opens counts as a new press.
  if (session.menu_screen < 0 || binding_capture_active()) {
    menus.joystick_x = menus.joystick_y = 0;
    return;
  }
  auto direction = [](VelkAxis* axis) {
    if (!axis) return 0;
    // Past half the axis range (32768) is a direction.
    const float v = static_cast<float>(velk_read_axis(axis)) / 32768.0f;
    return v < -0.5f ? -1 : v > 0.5f ? 1 : 0;
  };
  auto act = [](int dir, int* held, int* ticks, int negative_key, int positive_key) {
    // A new direction presses its key at once; one held on repeats every
    // menu_joystick_repeat_ticks ticks.
    if (dir != *held) {
      *held = dir;
      *ticks = 0;
      if (dir) menu_key(dir < 0 ? negative_key : positive_key);
      return;
    }
    if (dir && ++*ticks >= menu_joystick_repeat_ticks) {
      *ticks = 0;
      menu_key(dir < 0 ? negative_key : positive_key);
    }
  };
  act(direction(fixed_keys.joystick_y), &menus.joystick_y, &menus.joystick_y_ticks, fixed_keys.up, fixed_keys.down);
  act(direction(fixed_keys.joystick_x), &menus.joystick_x, &menus.joystick_x_ticks, fixed_keys.left,
      fixed_keys.right);
}

void menus_layout(int width, int height) {
  const int screen = session.menu_screen;
  // Screens without a page have no layout, which stops clicks and hovering there.
  if (screen < 0 || screen == menu_console || screen == menu_exit) {
    menus.layout.valid = false;
    return;
  }
  const MenuPage* p = build_page();
  settle_selection(p);
  menus.scroll = menu_scroll_clamp(p, menus.scroll);
  // The scroll is clamped before the layout so the view always lies within the page.
  menu_layout(p, menus.scroll, width, height, &menus.layout);
}

void menu_draw(int width, int height) {
  const int screen = session.menu_screen;
  if (screen < 0 || width <= 0 || height <= 0) return;
  // The layout is rebuilt on every draw, so clicks always use what was last drawn.
  menus_layout(width, height);
  projection_set(static_cast<float>(width), static_cast<float>(height), static_cast<float>(settings.fov));
  MenuDrawContext c{};
  c.sink = &overlay_gl;
  c.tx = frustum_tx;
  c.ty = frustum_ty;
  c.selected = menus.item;
  c.cursor = &menus.cursor;
  c.capturing = binding_capture_target();
  overlay_gl_begin();
  if (screen == menu_console) {
    const char* lines[50];
    // The hook's scroll is clamped to the console ring; 50 lines are drawn from that offset.
    const int scroll = menu_net.console_scroll ? std::clamp(menu_net.console_scroll(), 0, console_ring_size) : 0;
    int n = 0;
    for (int i = 0; i < 50; ++i) lines[n++] = console_line(scroll + i);
    menu_draw_console(&c, width, height, lines, n, scroll > 0, menus.chat_line, &menus.chat_cursor);
  } else if (screen == menu_exit) {
    menu_draw_message(&c, width, height, "Kelvane", "Press any key to exit or ESC to keep playing");
  } else {
    menu_draw_page(&store.page, &menus.layout, &c);
    if (screen == menu_main) {
      static const char* const notice[] = {
          "Although this software depicts real objects and places, it is not",
          "endorsed by or affiliated with any of the subjects depicted."};
      // Game time in seconds: fully shown until 9 s, fading out between 9 and 10 s, gone after.
      const float alpha = static_cast<float>(std::clamp(10 - session.target_time, 0.0, 1.0));
      menu_draw_notice(&c, width, height, notice, 2, alpha);
    }
  }
  overlay_gl_end();
}
