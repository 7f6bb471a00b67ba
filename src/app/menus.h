// The game's menu screens: their items, what they start and change, the keys, clicks, drags,
// hover and joystick that move through them, and their drawing over the frame.
#pragma once
#include "ui/menu.h"

// Values of session.menu_screen (indices 14, 15 and 17 are unused).
enum MenuScreenIndex : int {
  menu_closed = -1,
  menu_main = 0,
  menu_new_race = 1,
  menu_list = 2,
  menu_playback = 3,
  menu_series = 4,
  menu_series_event = 5,
  menu_time_trial = 6,
  menu_bike_setup = 7,
  menu_suspension = 8,
  menu_stability = 9,
  menu_controls = 10,
  menu_graphics = 11,
  menu_advanced_graphics = 12,
  menu_multiplayer = 13,
  menu_console = 16,
  menu_exit = 18,
};

// What the list screen (2) is choosing.
enum MenuListKind : int {
  list_track_race,    // "Track" of "New Race"
  list_track_trial,   // "Track" of "Time Trial"
  list_bike,
  list_riding_gear,
  list_helmet,
  list_bike_graphics,
  list_wheel_graphics,
};

constexpr int menu_list_page_size = 20;
constexpr int chat_line_capacity = 119;
constexpr int menu_joystick_repeat_ticks = 32;  // 1/4 s

// The menus' own state beside session.menu_screen.
struct MenuState {
  int item;                 // the selected item; every change of screen sets it to 0
  int scroll;               // the first item shown
  bool changed;             // an event changed the screen this tick: the rest of the tick's events are ignored
  MenuTextCursor cursor;    // of the selected text item
  int cursor_item;          // the item the cursor belongs to, -1 for none
  MenuLayout layout;        // item rectangles of the last layout pass
  int list_kind;            // MenuListKind
  int list_caller;          // the screen the list returns to
  int list_page;
  int series_page;
  char chat_line[chat_line_capacity + 1];
  MenuTextCursor chat_cursor;
  int swallow_character;    // the Chat key's character, kept out of the line it opened; 0 for none
  bool pointer_known;
  float pointer_x, pointer_y;  // drawable pixels
  int joystick_x, joystick_y;  // -1, 0, +1: the direction held
  int joystick_x_ticks, joystick_y_ticks;
};

extern MenuState menus;

// Back to the start: main menu state, nothing selected or typed.
void menus_reset();
// Opens a screen (or closes with -1): item 0, scroll 0, the rectangles dropped, the flag set.
void menus_open(int screen);
// "esc": opens the main menu, or closes the open screen.
void menus_escape();
// The Chat key: opens the chat screen, keeping the key's own character out of the line.
void menus_open_chat(const char* key_name);
// Start of a tick's event processing.
void menus_tick_begin();
// While a menu is open and no capture runs, "joystick-a-1" is "enter" and "joystick-a-2" "esc".
int menus_event_code(int code);

// One pressed event for the open screen (and 16 for a drag with the left button held). Returns
// whether it was used.
bool menu_key(int code);
// The cursor strictly inside an item's rectangle of the last layout.
bool menu_hit(int item);
// The pointer moved to (x, y) drawable pixels: a drag with the left button held, else hover.
void menus_pointer(float x, float y, bool left_held);
// Main loop step 11: reads the pointer axes and tells the menus when it moved.
void menus_pointer_step();
// The stick as arrow keys while a menu is open and no capture runs, repeating every 1/4 s.
void menus_joystick_tick();

// The items of the open screen as they are now (tests and the drawing). The page and its items
// live until the next call.
const MenuPage* menus_page();
// Layout pass for a window of width x height pixels: the rectangles clicks are tested against.
void menus_layout(int width, int height);
// Draws the open screen over the frame (the projection for the window is set here).
void menu_draw(int width, int height);
