// The game's menu screens without a window: navigation, lists in pages, scrolling, clicks, hover
// and drags against the layout pass, the chat screen, captures, the stick, the exit screen, and
// the races "Start" begins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/bindings.h"
#include "app/menu_hooks.h"
#include "app/menus.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/track_list.h"
#include "bike/bike.h"
#include "bike/setup_file.h"
#include "platform/input.h"
#include "race/race.h"
#include "race/series_menu.h"
#include "race_on_game_data.h"
#include "render/gl_caps.h"
#include "test_support.h"

namespace {

int pointer_x = 0, pointer_y = 0;

// What the network hooks were asked.
struct NetCalls {
  static inline std::string server, chat;
  static inline int disconnects = 0, restarts = 0, leaves = 0, chat_capacity = 0;
};

struct MenusTest : ::testing::Test {
  DataRootsFixture roots;
  VelkInput input;
  TrackList saved_tracks{};
  std::vector<TrackEntry> tracks;
  std::vector<std::string> names;
  SeriesMenuHooks saved_series{};

  void SetUp() override {
    options_set_defaults(&options);
    memset(&session, 0, sizeof session);
    session_init_bindings(&session);
    bindings_reset_defaults(&session);
    settings_set_defaults(&settings);
    texture_lists_build_all(&settings.setup);
    velk_input_reset_for_tests();
    velk_input_init(&input);
    input.read_pointer = [](VelkInput*, int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
    };
    saved_tracks = track_list;
    saved_series = series_menu;
    set_tracks(3);
    menu_net = MenuNetHooks{};
    resolve();
    menus_reset();
    menus_open(menu_main);
    menus_tick_begin();
  }
  void TearDown() override {
    binding_capture_cancel();
    bindings_close_axes(&session);
    fixed_keys_close();
    velk_input_shutdown(&input);
    velk_input_reset_for_tests();
    game_input = nullptr;
    track_list = saved_tracks;
    series_menu = saved_series;
    menu_net = MenuNetHooks{};
    session.menu_screen = -1;
    options_set_defaults(&options);
  }
  void resolve() {
    game_input = &input;
    bindings_resolve(&session, &input);
    fixed_keys_resolve(&input);
  }
  void set_tracks(int n) {
    tracks.clear();
    names.clear();
    for (int i = 0; i < n; ++i) names.push_back("Track " + std::to_string(i));
    for (int i = 0; i < n; ++i) tracks.push_back({names[i].c_str(), names[i].c_str()});
    track_list = TrackList{};
    track_list.tracks = tracks.data();
    track_list.track_count = n;
    track_list.selected = 0;
  }
  // One key in a tick of its own.
  bool press(int code) {
    menus_tick_begin();
    return menu_key(code);
  }
  void press_n(int code, int n) {
    for (int i = 0; i < n; ++i) press(code);
  }
  std::string selected() const {
    const MenuPage* p = menus_page();
    return menus.item >= 0 && menus.item < p->count && p->items[menus.item].label ? p->items[menus.item].label : "";
  }
  int index_of(const char* label) const {
    const MenuPage* p = menus_page();
    for (int i = 0; i < p->count; ++i)
      if (p->items[i].label && strcmp(p->items[i].label, label) == 0) return i;
    return -1;
  }
  // Moves the selection onto the item with this label with "down" and "up".
  void go_to(const char* label) {
    int target = index_of(label);
    ASSERT_GE(target, 0) << label;
    for (int guard = 0; guard < 200 && menus.item != target; ++guard)
      press(menus.item < target ? fixed_keys.down : fixed_keys.up);
    ASSERT_EQ(menus.item, target) << label;
  }
  void choose(const char* label) {
    go_to(label);
    press(fixed_keys.enter);
  }
  // The centre of a shown item in window pixels.
  void point_at(int item, float dx = 0) {
    const MenuPlace& p = menus.layout.places[item];
    ASSERT_TRUE(p.shown);
    pointer_x = static_cast<int>((p.box.left + p.box.right) / 2 + dx);
    pointer_y = static_cast<int>((p.box.top + p.box.bottom) / 2);
  }
};

TEST_F(MenusTest, TheMainMenuOpensItsScreensAndStopsAtItsEnds) {
  const int expected[] = {menu_new_race, menu_playback, menu_series, menu_time_trial, menu_multiplayer,
                          menu_bike_setup, menu_graphics, menu_controls, menu_exit};
  for (int k = 0; k < 9; ++k) {
    menus_open(menu_main);
    press_n(fixed_keys.down, k);
    press(fixed_keys.enter);
    EXPECT_EQ(session.menu_screen, expected[k]) << k;
    EXPECT_EQ(menus.item, 0);
  }
  menus_open(menu_main);
  press(fixed_keys.up);
  EXPECT_EQ(menus.item, 0);  // "up" on the first item keeps it
  press_n(fixed_keys.down, 12);
  EXPECT_EQ(selected(), "Quit");  // "down" on the last item keeps it
  // "esc" closes, and opens the main menu again on item 0.
  menus_escape();
  EXPECT_EQ(session.menu_screen, menu_closed);
  menus_escape();
  EXPECT_EQ(session.menu_screen, menu_main);
  EXPECT_EQ(menus.item, 0);
}

TEST_F(MenusTest, TheKeyThatOpensAScreenDoesNotActOnIt) {
  EXPECT_TRUE(menu_key(fixed_keys.enter));  // "New Race"
  EXPECT_EQ(session.menu_screen, menu_new_race);
  // Enter's character in the same tick is ignored, and so is anything else until the next tick.
  EXPECT_FALSE(menu_key(13));
  EXPECT_FALSE(menu_key(fixed_keys.enter));
  EXPECT_EQ(session.menu_screen, menu_new_race);
  press(fixed_keys.enter);  // "Back to Main Menu"
  EXPECT_EQ(session.menu_screen, menu_main);
}

TEST_F(MenusTest, ListsPageByTwentyAndHandBackPageTimesTwentyPlusPosition) {
  set_tracks(43);
  track_list.selected = 5;
  menus_open(menu_new_race);
  choose("Track");
  ASSERT_EQ(session.menu_screen, menu_list);
  EXPECT_STREQ(menus_page()->title, "Choose Track");
  EXPECT_EQ(menus_page()->count, 23);  // "Cancel", "Prev Page", 20 entries, "Next Page"
  choose("Next Page");
  EXPECT_EQ(menus.list_page, 1);
  EXPECT_EQ(selected(), "Next Page");  // the button stays selected on the new page
  press(fixed_keys.enter);
  EXPECT_EQ(menus.list_page, 2);
  press(fixed_keys.enter);
  EXPECT_EQ(menus.list_page, 2);  // no page after the last
  // The last page holds three entries; the empty positions are skipped.
  const MenuPage* p = menus_page();
  ASSERT_EQ(p->count, 6);
  EXPECT_STREQ(p->items[4].label, "Track 42");
  press(fixed_keys.up);
  EXPECT_EQ(selected(), "Track 42");
  press(fixed_keys.down);
  EXPECT_EQ(selected(), "Next Page");
  press(fixed_keys.up);
  press(fixed_keys.up);
  press(fixed_keys.enter);  // "Track 41": page 2, position 1
  EXPECT_EQ(track_list.selected, 41);
  EXPECT_EQ(session.menu_screen, menu_new_race);

  // "Cancel" goes back with nothing chosen; the list opens on the page of the current choice.
  choose("Track");
  EXPECT_EQ(menus.list_page, 2);
  choose("Prev Page");
  EXPECT_EQ(menus.list_page, 1);
  choose("Cancel");
  EXPECT_EQ(session.menu_screen, menu_new_race);
  EXPECT_EQ(track_list.selected, 41);
  // "left" and "right" on "Track" step through the tracks without the list.
  go_to("Track");
  press(fixed_keys.right);
  EXPECT_EQ(track_list.selected, 42);
  press(fixed_keys.right);
  EXPECT_EQ(track_list.selected, 0);
}

TEST_F(MenusTest, AnEmptyListHasOneEmptyPage) {
  track_list.demos = nullptr;
  track_list.demo_count = 0;
  track_list.demo_page = 7;
  menus_open(menu_playback);
  const MenuPage* p = menus_page();
  EXPECT_EQ(track_list.demo_page, 0);
  ASSERT_EQ(p->count, 4);  // "Back to Main Menu", "Playback Mode", "Prev Page", "Next Page"
  choose("Prev Page");
  choose("Next Page");
  EXPECT_EQ(track_list.demo_page, 0);
  EXPECT_EQ(session.menu_screen, menu_playback);
  // The series list likewise, with no series at all.
  series_menu = SeriesMenuHooks{};
  menus.series_page = 3;
  menus_open(menu_series);
  EXPECT_EQ(menus_page()->count, 3);
  choose("Next Page");
  EXPECT_EQ(menus.series_page, 0);
}

TEST_F(MenusTest, LongScreensScrollWithTheSelectionAndPageKeys) {
  menus_open(menu_new_race);
  EXPECT_EQ(menus_page()->count, 47);
  press_n(fixed_keys.down, 15);
  EXPECT_EQ(menus.scroll, 0);
  press(fixed_keys.down);
  EXPECT_EQ(menus.item, 16);
  EXPECT_EQ(menus.scroll, 1);  // the view follows the selection
  press(fixed_keys.page_down);
  EXPECT_EQ(menus.scroll, 17);
  EXPECT_EQ(menus.item, 17);  // the selection comes along into view
  press(fixed_keys.page_down);
  press(fixed_keys.page_down);
  EXPECT_EQ(menus.scroll, 31);  // the last page ends at the last item
  EXPECT_EQ(menus.item, 31);
  press(fixed_keys.page_up);
  EXPECT_EQ(menus.scroll, 15);
  EXPECT_EQ(menus.item, 30);
  // The marks scroll a page too.
  menus_layout(640, 480);
  ASSERT_TRUE(menus.layout.up_mark);
  pointer_x = static_cast<int>((menus.layout.up_rect.left + menus.layout.up_rect.right) / 2);
  pointer_y = static_cast<int>((menus.layout.up_rect.top + menus.layout.up_rect.bottom) / 2);
  EXPECT_TRUE(press(fixed_keys.cursor_left));
  EXPECT_EQ(menus.scroll, 0);
  EXPECT_FALSE(menus.layout.valid);  // a new scroll drops the rectangles until the next layout
  menus_layout(640, 480);
  EXPECT_FALSE(menus.layout.up_mark);
  pointer_x = static_cast<int>((menus.layout.down_rect.left + menus.layout.down_rect.right) / 2);
  pointer_y = static_cast<int>((menus.layout.down_rect.top + menus.layout.down_rect.bottom) / 2);
  press(fixed_keys.cursor_left);
  EXPECT_EQ(menus.scroll, 16);
}

TEST_F(MenusTest, ClicksHitOnlyWhatWasLaidOut) {
  menus_layout(800, 600);
  const int playback = index_of("Playback Race");
  point_at(playback);
  EXPECT_TRUE(menu_hit(playback));
  EXPECT_FALSE(menu_hit(playback + 1));
  // "New Race" by its key; a click later in the same frame lands where the main menu stood.
  press(fixed_keys.enter);
  ASSERT_EQ(session.menu_screen, menu_new_race);
  EXPECT_FALSE(press(fixed_keys.cursor_left));
  EXPECT_EQ(session.menu_screen, menu_new_race);
  EXPECT_EQ(menus.item, 0);
  // Once drawn, the same spot is the new screen's item.
  menus_layout(800, 600);
  const int there = menu_item_at(&menus.layout, menus_page()->count, static_cast<float>(pointer_x),
                                 static_cast<float>(pointer_y));
  ASSERT_GT(there, 0);
  EXPECT_TRUE(press(fixed_keys.cursor_left));
  EXPECT_EQ(menus.item, there);
}

TEST_F(MenusTest, HoverSelectsClicksActivateAndDragsMoveSliders) {
  menus_open(menu_graphics);
  menus_layout(800, 600);
  const int fov = index_of("Field Of View");
  point_at(fov);
  menus_pointer(static_cast<float>(pointer_x), static_cast<float>(pointer_y), false);
  EXPECT_EQ(menus.item, fov);
  EXPECT_EQ(settings.fov, 110);  // hovering changes nothing
  // A click 10 pixels left of the slider's start gives the minimum.
  const MenuPlace& place = menus.layout.places[fov];
  pointer_x = static_cast<int>(place.slider_left) - 10;
  EXPECT_TRUE(press(fixed_keys.cursor_left));
  EXPECT_EQ(settings.fov, 10);
  // A drag with the button held follows the pointer to the slider's end.
  pointer_x = static_cast<int>(std::ceil(place.slider_right));
  menus_pointer(static_cast<float>(pointer_x), static_cast<float>(pointer_y), true);
  EXPECT_EQ(settings.fov, 170);
  // A click on a choice is its next option; on a button its action.
  const int hide = index_of("Hide 1st Person Rider");
  point_at(hide);
  press(fixed_keys.cursor_left);
  EXPECT_EQ(settings.hide_rider, 1);
  point_at(index_of("Use High FPS Settings"));
  press(fixed_keys.cursor_left);
  EXPECT_EQ(settings.ground_detail, 50);
  // Hover never selects a note.
  menus_open(menu_graphics);
  menus_layout(800, 600);
  press(fixed_keys.page_down);
  menus_layout(800, 600);
  const int note = index_of("Driver info:");
  point_at(note);
  const int before = menus.item;
  menus_pointer(static_cast<float>(pointer_x), static_cast<float>(pointer_y), false);
  EXPECT_EQ(menus.item, before);
}

TEST_F(MenusTest, GraphicsPresetsAndLiveSettings) {
  menus_open(menu_graphics);
  choose("Use High FPS Settings");
  EXPECT_EQ(settings.ground_detail, 50);
  EXPECT_EQ(settings.render_texture, 2);
  EXPECT_GE(index_of("Current Settings: High FPS"), 0);
  go_to("Field Of View");
  press_n(fixed_keys.right, 3);
  EXPECT_EQ(settings.fov, 113);
  go_to("Video Mode");
  press(fixed_keys.right);
  EXPECT_EQ(settings.video_mode, 1);
  choose("Switch To Selected Mode Now");  // without a window: nothing to switch
  choose("Advanced Graphics Setup");
  ASSERT_EQ(session.menu_screen, menu_advanced_graphics);
  EXPECT_EQ(menus_page()->count, 13);
  gl_caps.framebuffer_object = false;
  gl_caps.shader_objects = true;
  go_to("Terrain Rendering Method");
  const char* expected[5] = {"Available", "Available", "Not Available", "Available", "Not Available"};
  for (int method = 0; method < 5; ++method) {
    settings.render_texture = method;
    EXPECT_STREQ(menus_page()->items[menus.item].readout, expected[method]) << method;
  }
  gl_caps = GlCapabilities{};
}

TEST_F(MenusTest, TextItemsTakePrintableCharactersUpToTheirCapacity) {
  menus_open(menu_bike_setup);
  go_to("Number");
  EXPECT_EQ(menus.cursor.position, 3);  // at the end of "999"
  press(8);
  press(8);
  for (int c : {13, 27, int{'x'}, int{'y'}, int{'z'}}) press(c);
  EXPECT_STREQ(settings.setup.number, "9xy");
  go_to("Name");
  for (int i = 0; i < 70; ++i) press('a');
  EXPECT_EQ(strlen(settings.setup.name), 63u);
  menus_open(menu_multiplayer);
  go_to("Server");
  for (int i = 0; i < 140; ++i) press('b');
  EXPECT_EQ(strlen(settings.server_name), 127u);
}

TEST_F(MenusTest, StabilityAppliesItsPresetWhenItsWholePartChanges) {
  menus_open(menu_bike_setup);
  EXPECT_EQ(menus_page()->count, 25);
  settings.setup.roll_damping = 3;  // overridden by the preset
  go_to("Stability");
  press(fixed_keys.left);
  EXPECT_EQ(settings.setup.stability, 99);
  BikeSetup expected = settings.setup;
  setup_stability_preset(&expected, 99);
  EXPECT_EQ(settings.setup.roll_damping, expected.roll_damping);
  EXPECT_NEAR(settings.setup.direct_steering, 0.05, 1e-12);  // between 0 at 100 and 1 at 80
  // Advanced values edited afterwards stay until the next change of Stability.
  choose("Advanced Stability Setup");
  ASSERT_EQ(session.menu_screen, menu_stability);
  EXPECT_EQ(menus_page()->count, 16);
  go_to("Roll Damping");
  press(fixed_keys.right);
  EXPECT_EQ(settings.setup.roll_damping, std::round(expected.roll_damping) + 1);
  choose("Back to Bike Setup Menu");
  EXPECT_EQ(session.menu_screen, menu_bike_setup);
  choose("Suspension and Gearing");
  EXPECT_EQ(menus_page()->count, 17);
  // No rider: no read-outs.
  for (int i = 0; i < menus_page()->count; ++i) EXPECT_EQ(menus_page()->items[i].readout, nullptr);
}

TEST_F(MenusTest, BikeAndGearChoicesOpenTheirListsAndStepInPlace) {
  menus_open(menu_bike_setup);
  choose("Bike");
  ASSERT_EQ(session.menu_screen, menu_list);
  EXPECT_STREQ(menus_page()->title, "Choose Bike");
  choose("Next Page");
  choose("Next Page");
  go_to("rs50yz");
  press(fixed_keys.enter);  // the 45th bike: page 2, position 4
  EXPECT_EQ(settings.setup.bike, 44);
  EXPECT_EQ(session.menu_screen, menu_bike_setup);
  go_to("Bike");
  press(fixed_keys.right);
  EXPECT_EQ(settings.setup.bike, 0);
  for (const char* gear : {"Riding Gear", "Helmet", "Bike Graphics", "Wheel Graphics"}) {
    menus_open(menu_bike_setup);
    choose(gear);
    EXPECT_EQ(session.menu_screen, menu_list) << gear;
    EXPECT_EQ(menus_page()->count, 4) << gear;  // "default" alone without texture files
    choose("Cancel");
  }
}

TEST_F(MenusTest, ControlsCaptureAKeyAndAVirtualStickAxis) {
  VelkDevice* pad = velk_input_add_device(&input, "Joystick 1", "test", 3, 2, false, nullptr, nullptr);
  ASSERT_TRUE(pad);
  menus_open(menu_controls);
  EXPECT_EQ(menus_page()->count, 21);
  KeyBinding* throttle = bindings_find(&session, "throttle_key");
  choose("Throttle");
  EXPECT_EQ(binding_capture_target(), throttle);
  EXPECT_FALSE(press('x'));  // the capture's, not the menu's
  const int q = velk_bind_key(&input, "q");
  EXPECT_TRUE(binding_capture_event(&input, q, 1));
  EXPECT_STREQ(throttle->key_name, "Q");
  EXPECT_EQ(std::string(menus_page()->items[menus.item].value), "Q");

  KeyBinding* clutch = bindings_find(&session, "clutch_key");
  choose("Clutch");
  EXPECT_EQ(binding_capture_target(), clutch);
  pad->axis_values[2] = -20000;
  EXPECT_TRUE(binding_capture_watch(&input));
  EXPECT_STREQ(clutch->axis_name, "Joystick1 axis 2");
  EXPECT_EQ(std::string(menus_page()->items[menus.item].value), "Joystick1 axis 2 -");
}

TEST_F(MenusTest, TheStickMovesThroughTheMenuAndItsButtonsAreEnterAndEsc) {
  VelkDevice* pad = velk_input_add_device(&input, "Joystick 1", "test", 2, 2, false, nullptr, nullptr);
  ASSERT_TRUE(pad);
  velk_register_controller_aliases();
  resolve();
  ASSERT_TRUE(fixed_keys.joystick_y);
  ASSERT_NE(fixed_keys.joystick_1, 0);
  auto tick = [] {
    menus_tick_begin();
    menus_joystick_tick();
  };
  pad->axis_values[1] = 12000;  // less than half: nothing
  tick();
  EXPECT_EQ(menus.item, 0);
  pad->axis_values[1] = 20000;
  tick();
  EXPECT_EQ(menus.item, 1);  // at once
  for (int i = 0; i < menu_joystick_repeat_ticks - 1; ++i) tick();
  EXPECT_EQ(menus.item, 1);
  tick();
  EXPECT_EQ(menus.item, 2);  // then every quarter second
  pad->axis_values[1] = 0;
  tick();
  pad->axis_values[1] = -30000;
  tick();
  EXPECT_EQ(menus.item, 1);
  pad->axis_values[1] = 0;
  tick();
  // Across on a choice steps it.
  menus_open(menu_new_race);
  tick();
  go_to("Robot Skill");
  pad->axis_values[0] = 30000;
  tick();
  EXPECT_EQ(settings.skill, 1);
  pad->axis_values[0] = 0;
  // The buttons while a menu is open; nothing of the kind without one.
  EXPECT_EQ(menus_event_code(fixed_keys.joystick_1), fixed_keys.enter);
  EXPECT_EQ(menus_event_code(fixed_keys.joystick_2), fixed_keys.esc);
  menus_open(menu_closed);
  EXPECT_EQ(menus_event_code(fixed_keys.joystick_1), fixed_keys.joystick_1);
  pad->axis_values[1] = 30000;
  tick();
  EXPECT_EQ(session.menu_screen, menu_closed);
  // Nor while a capture runs: the stick may be what is being bound.
  menus_open(menu_controls);
  choose("Throttle");
  ASSERT_TRUE(binding_capture_active());
  EXPECT_EQ(menus_event_code(fixed_keys.joystick_1), fixed_keys.joystick_1);
}

TEST_F(MenusTest, TheExitScreenQuitsOnAnyKeyOrReturnsOnEsc) {
  menus_open(menu_main);
  go_to("Quit");
  press(fixed_keys.enter);
  ASSERT_EQ(session.menu_screen, menu_exit);
  EXPECT_FALSE(menu_key(13));  // enter's character, same tick
  EXPECT_FALSE(session.quit);
  menus_escape();
  EXPECT_EQ(session.menu_screen, menu_closed);
  EXPECT_FALSE(session.quit);
  menus_open(menu_exit);
  press('a');
  EXPECT_TRUE(session.quit);
}

TEST_F(MenusTest, TheChatScreenKeepsTheChatKeysCharacterOutOfTheLine) {
  menus_open_chat("t");
  ASSERT_EQ(session.menu_screen, menu_console);
  EXPECT_FALSE(menu_key('t'));  // the same tick
  press('t');                   // or a later one: still the key's own character
  EXPECT_STREQ(menus.chat_line, "");
  press('t');
  press('o');
  EXPECT_STREQ(menus.chat_line, "to");
  // A Chat key without a character of its own keeps nothing out.
  menus.chat_line[0] = 0;
  menus_open_chat("F1");
  press('h');
  EXPECT_STREQ(menus.chat_line, "h");
  // The chat module takes what it wants first; the line holds 119 characters.
  menu_net.chat_line_key = [](int code, char* line, int capacity) {
    if (code != fixed_keys.enter) return false;
    NetCalls::chat = line;
    NetCalls::chat_capacity = capacity;
    line[0] = 0;
    return true;
  };
  for (int i = 0; i < 130; ++i) press('x');
  EXPECT_EQ(strlen(menus.chat_line), 119u);
  press(fixed_keys.enter);
  EXPECT_EQ(NetCalls::chat.size(), 119u);
  EXPECT_EQ(NetCalls::chat_capacity, chat_line_capacity);
  EXPECT_STREQ(menus.chat_line, "");
  EXPECT_EQ(menus.chat_cursor.position, 0);
}

// Two series of the series module's shape, the first with one event done.
struct FakeSeries {
  static inline Series list[2];
  static inline int selected = -1, entered = 0, practised = 0, resets = 0, active = -1;
  static void install() {
    list[0] = Series{};
    list[1] = Series{};
    static char first[] = "Sprint Cup", second[] = "Long Season";
    list[0].long_name = first;
    list[1].long_name = second;
    list[0].events.count = 3;
    list[0].events_done = 1;
    list[1].events.count = 2;
    list[1].events_done = 2;  // finished: nothing left to enter
    selected = -1;
    entered = practised = resets = 0;
    active = -1;
    series_menu.count = [] { return 2; };
    series_menu.get = [](int i) -> const Series* { return i >= 0 && i < 2 ? &list[i] : nullptr; };
    series_menu.selected = [] { return selected; };
    series_menu.select = [](int i) { selected = i; };
    series_menu.active = [] { return active; };
    series_menu.enter_next_event = [] { entered++; };
    series_menu.practice_next_event = [] { practised++; };
    series_menu.reset_points = [] { resets++; };
    series_menu.standings_table = [](int, SeriesTable* out) {
      *out = SeriesTable{};
      snprintf(out->title, sizeof out->title, "Next Event: Moto 2");
      out->page_count = 1;
      out->pages = static_cast<SeriesTablePage*>(calloc(1, sizeof(SeriesTablePage)));
      SeriesTablePage& page = out->pages[0];
      page.round_count = 1;
      snprintf(page.headings[0], sizeof page.headings[0], "Rd 1");
      page.row_count = 2;
      page.rows = static_cast<SeriesTableRow*>(calloc(2, sizeof(SeriesTableRow)));
      page.rows[0] = SeriesTableRow{0, false, "12", 25, {"25 (1-1)"}};
      page.rows[1] = SeriesTableRow{1, true, "999", 22, {"22 (2-2)"}};
      return true;
    };
  }
};

TEST_F(MenusTest, PointsSeriesListTheSeriesAndTheirStandings) {
  FakeSeries::install();
  menus_open(menu_series);
  ASSERT_EQ(menus_page()->count, 5);
  choose("Sprint Cup");
  EXPECT_EQ(FakeSeries::selected, 0);
  ASSERT_EQ(session.menu_screen, menu_series_event);
  const MenuPage* p = menus_page();
  EXPECT_STREQ(p->title, "Sprint Cup");
  ASSERT_EQ(p->count, 8);  // four buttons, the table's title, heading and two rows
  EXPECT_STREQ(p->items[4].label, "Next Event: Moto 2");
  EXPECT_STREQ(p->items[5].columns->texts[2], "Rd 1");
  EXPECT_STREQ(p->items[7].columns->texts[0], "999");
  EXPECT_EQ(p->items[7].style, menu_style_highlight);
  EXPECT_STREQ(p->items[6].columns->texts[2], "25 (1-1)");
  choose("Reset Points");
  EXPECT_EQ(FakeSeries::resets, 1);
  choose("Practice Next Event");
  EXPECT_EQ(FakeSeries::practised, 1);
  EXPECT_EQ(session.menu_screen, menu_closed);
  // Entering is refused while the series already runs its event.
  FakeSeries::active = 0;
  menus_open(menu_series_event);
  choose("Enter Next Event");
  EXPECT_EQ(FakeSeries::entered, 0);
  EXPECT_EQ(session.menu_screen, menu_series_event);
  FakeSeries::active = -1;
  choose("Enter Next Event");
  EXPECT_EQ(FakeSeries::entered, 1);
  EXPECT_EQ(session.menu_screen, menu_closed);
  // A finished series has nothing to enter or practise.
  menus_open(menu_series);
  choose("Long Season");
  choose("Enter Next Event");
  choose("Practice Next Event");
  EXPECT_EQ(FakeSeries::entered, 1);
  EXPECT_EQ(FakeSeries::practised, 1);
  choose("Back to Points Series List");
  EXPECT_EQ(session.menu_screen, menu_series);
}

TEST_F(MenusTest, MultiplayerGoesThroughTheNetworkHooks) {
  menus_open(menu_multiplayer);
  choose("Connect");  // no client: nothing happens
  choose("Request Restart");
  menu_net.connect = [](const char* s) { NetCalls::server = s; };
  menu_net.disconnect = [] { NetCalls::disconnects++; };
  menu_net.request_restart = [] { NetCalls::restarts++; };
  menu_net.rider_rows = [](MenuRiderRow* rows, int capacity) {
    EXPECT_GE(capacity, 2);
    rows[0] = MenuRiderRow{3, 45, "12", "kx125", "Ada"};
    rows[1] = MenuRiderRow{7, 80, "7", "cr250(2007)", "Bo"};
    return 2;
  };
  choose("Connect");
  EXPECT_EQ(NetCalls::server, "localhost");
  choose("Request Restart");
  EXPECT_EQ(NetCalls::restarts, 1);
  session.connected = true;
  EXPECT_GE(index_of("Disconnect"), 0);
  choose("Disconnect");
  EXPECT_EQ(NetCalls::disconnects, 1);
  const MenuPage* p = menus_page();
  ASSERT_EQ(p->count, 7);  // four items, the heading and two riders
  ASSERT_TRUE(p->items[4].columns);
  EXPECT_STREQ(p->items[4].columns->texts[0], "Slot");
  EXPECT_STREQ(p->items[6].columns->texts[4], "Bo");
  EXPECT_STREQ(p->items[6].columns->texts[3], "cr250(2007)");
}

struct MenuRaces : MenusTest {
  void SetUp() override {
    MenusTest::SetUp();
    reset_race_on_game_data();
    tracks = {{"ridgeback", "Ridgeback MX"}};
    track_list.tracks = tracks.data();
    track_list.track_count = 1;
    track_list.selected = 0;
  }
  void TearDown() override {
    race_shutdown();
    physics_shutdown();
    shape_cache_clear();
    MenusTest::TearDown();
  }
};

TEST_F(MenuRaces, StartRacesTheGatesAndStoresTheRotatedLineup) {
  NetCalls::leaves = 0;
  menu_net.leave_now = [] { NetCalls::leaves++; };
  settings.slots[0] = lineup_local;
  settings.slots[1] = lineup_robot;
  settings.laps = 3;
  options.rotate_lineup = 1;
  session.view_mode = title_view;  // started from the title screen
  menus_open(menu_new_race);
  choose("Start");
  EXPECT_EQ(session.menu_screen, menu_closed);
  EXPECT_EQ(session.view_mode, rider_view);
  EXPECT_EQ(NetCalls::leaves, 1);
  ASSERT_TRUE(race.started);
  EXPECT_STREQ(race.def.track, "ridgeback");
  EXPECT_EQ(race.race_laps, 3);
  EXPECT_FALSE(race.hot_lap_mode);
  EXPECT_EQ(race_slots[0].kind, slot_local);
  EXPECT_EQ(race_slots[1].kind, slot_robot);
  EXPECT_EQ(race_slots[2].rider, nullptr);
  // Entry i moved to position i + 1.
  EXPECT_EQ(settings.slots[0], lineup_empty);
  EXPECT_EQ(settings.slots[1], lineup_local);
  EXPECT_EQ(settings.slots[2], lineup_robot);
  // A negative rotation goes round the other way.
  options.rotate_lineup = -1;
  settings.minutes = 2;
  menus_open(menu_new_race);
  choose("Start");
  EXPECT_EQ(race.time_limit_ticks, 2 * 60 * 128);
  EXPECT_EQ(settings.slots[0], lineup_local);
  EXPECT_EQ(settings.slots[1], lineup_robot);
  EXPECT_EQ(settings.slots[39], lineup_empty);
  // With a rider of the player's the suspension shows its metric read-outs.
  menus_open(menu_suspension);
  EXPECT_NE(menus_page()->items[index_of("Fork Spring Rate")].readout, nullptr);
  const char* teeth = menus_page()->items[index_of("Rear Sprocket")].readout;
  ASSERT_TRUE(teeth);
  EXPECT_NE(strstr(teeth, " teeth"), nullptr);
}

TEST_F(MenuRaces, TimeTrialStartsHotLapsOnTheChosenTrack) {
  menus_open(menu_time_trial);
  EXPECT_EQ(menus_page()->count, 5);
  choose("Start");
  EXPECT_EQ(session.menu_screen, menu_closed);
  ASSERT_TRUE(race.started);
  EXPECT_TRUE(race.hot_lap_mode);
  EXPECT_EQ(race.def.laps, 1000);
  EXPECT_EQ(race.time_limit_ticks, 0);
  EXPECT_FALSE(race.def.record_demo);
  EXPECT_FALSE(race.def.load_demo);
  EXPECT_EQ(local_slot(), 0);
}

TEST(InputScriptOption, ABadLineOrFileIsABadArgument) {
  TempDir home;
  write_file(home.file("bad"), "10 key enter\n20 squeeze a\n");
  write_file(home.file("good"), "10 key enter\n");
  const std::vector<std::string> env = {"XDG_DATA_HOME=" + home.path, "KV_HOME=", "VELK_LOGFILE="};
  for (const char* file : {"bad", "missing"}) {
    ProcessResult r = run_process({std::string(KV_GAME_DIR) + "/kelvane", "--headless", "--input-script", home.file(file)}, env);
    EXPECT_EQ(r.status, 1) << file;
    EXPECT_EQ(r.err, "Bad arg for --input-script\n") << file;
  }
  // A good script in a run without a window is read and goes unplayed.
  ProcessResult r = run_process({std::string(KV_GAME_DIR) + "/kelvane", "--headless", "--input-script",
                                 home.file("good"), "--quit-after-ticks", "32"},
                                env);
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
