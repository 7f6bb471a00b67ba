// Menu widgets over setting records: the items of a screen, their layout in menu space (window
// pixels, no GL, so hits are known headless), drawing through an overlay sink, and what keys,
// clicks and drags do to each widget kind.
#pragma once
#include "resources/settings_file.h"
#include "ui/overlay.h"

enum MenuItemKind : int {
  menu_button,
  menu_choice,   // label, option texts, current index
  menu_number,   // label, value with step, minimum and maximum
  menu_text,     // label, text buffer of a capacity
  menu_binding,  // label and the bound key or axis name (value)
  menu_label,    // a line of text that cannot be selected (notes, table rows)
};

enum MenuStyle : int {
  menu_style_plain = 0,
  menu_style_start,      // the green "Start" buttons
  menu_style_heading,    // label rows: a table heading
  menu_style_highlight,  // label rows: the player's row, light blue
};

constexpr int menu_max_columns = 10;
// Table cells of a label row, each at an x in units from the item box's left edge.
struct MenuColumns {
  int count;
  const char* texts[menu_max_columns];
  float x[menu_max_columns];
};

// One item of a screen. The screen builds its items every time from the records they edit, so
// a widget shows the record's value as it is now.
struct MenuItem {
  MenuItemKind kind;
  MenuStyle style;
  const char* label;
  int action;                  // the screen's own code for what activating or changing it does
  int param;                   // and its argument
  void* ref;                   // and a record it needs (a binding)
  int* choice;                 // choice: the current index
  const ChoiceList* choices;
  bool choice_opens_list;      // activation opens a list; "left" and "right" still step
  double* number;              // number
  double step, minimum, maximum;
  char* text;                  // text: capacity + 1 bytes
  int capacity;
  const char* value;           // binding: the bound name; label rows: unused
  const char* readout;         // shown beside the value (metric read-outs, availability)
  const MenuColumns* columns;  // label rows: table cells instead of the label
};

// An item that edits a setting record inside `record` (Settings or BikeSetup).
MenuItem menu_setting_item(const SettingDef* def, void* record);
MenuItem menu_button_item(const char* label, int action, int param);
MenuItem menu_label_item(const char* text, MenuStyle style);
bool menu_item_selectable(const MenuItem* item);

// Menu space: a screen is width units wide, mapped onto a 4:3 area centred in the window (on
// wider windows centred horizontally, on narrower ones vertically); text is 1 unit high, item
// boxes have a frame of 0.125 units and stand 1.375 units apart.
constexpr float menu_frame = 0.125f;
constexpr float menu_spacing = 1.375f;
constexpr float menu_number_reach = 15;  // pixels a click may miss a slider's ends by

// A screen's items and where its columns stand, in units.
struct MenuPage {
  const char* title;      // null: none
  float width_units;      // 32 for most screens
  float box_left, box_right;
  float label_units;      // label column of choices, numbers, texts and bindings
  float slider_units;     // the number's slider
  float value_units;      // the "%.2f" value, right-aligned after the slider
  float readout_units;    // read-outs after the value; 0 for none
  bool centred;           // a short screen stands in the middle of the area
  float top_units;        // where the first row starts; 0 for the rule above
  MenuItem* items;
  int count;
};
// A page of width 32 with the common columns and no items.
MenuPage menu_page(const char* title, MenuItem* items, int count);

struct MenuRect {
  float left, top, right, bottom;  // window pixels, y down
};
// Strictly inside.
bool menu_rect_hit(const MenuRect& r, float x, float y);

struct MenuPlace {
  bool shown;
  MenuRect box;
  float slider_left, slider_right;  // numbers
  float field_left, field_right;    // texts, choices, bindings: where the value is drawn
};

constexpr int menu_max_items = 400;

// Where everything of a screen stands in the window. Valid from a layout pass until the screen
// or its scroll changes, so that a click never lands on an item that was not drawn.
struct MenuLayout {
  bool valid;
  int width, height;           // the window, pixels
  float origin_x, origin_y;    // top-left of the menu area, pixels
  float unit;                  // pixels per unit
  int first;                   // the first item shown
  int rows;                    // item rows that fit under the title
  bool has_title;
  MenuRect title_box;
  bool up_mark, down_mark;     // items hidden above / below
  MenuRect up_rect, down_rect;
  MenuPlace places[menu_max_items];
};

// Items rows that fit on the page (under its title, when it has one).
int menu_rows_that_fit(const MenuPage* page);
// The scroll (first item shown) that keeps item visible, moved as little as possible from first.
int menu_scroll_follow(const MenuPage* page, int first, int item);
// The first item shown, kept within the page.
int menu_scroll_clamp(const MenuPage* page, int first);
void menu_layout(const MenuPage* page, int first, int width, int height, MenuLayout* out);
// The shown item strictly under (x, y), or -1.
int menu_item_at(const MenuLayout* layout, int count, float x, float y);

// The next selectable item from item in direction dir (+1 down, -1 up); item itself when there
// is none that way (no wrapping).
int menu_step_selection(const MenuPage* page, int item, int dir);
// The first selectable item at or after item (or before it when none follows); -1 when none.
int menu_first_selectable(const MenuPage* page, int item);

// The fixed keys the widgets know; characters arrive as codes 0..255.
struct MenuKeys {
  int up, down, left, right, enter, keypad_enter, page_up, page_down;
  int home, end, insert;
};

// The text cursor of the selected text item.
struct MenuTextCursor {
  int position;  // 0..length
  bool insert;   // the rest shifts right; otherwise characters are overwritten
};

enum MenuResult : int {
  menu_unused = 0,
  menu_used,       // handled, nothing changed that others care about
  menu_changed,    // the item's value changed
  menu_activated,  // a button, binding or list-opening choice was activated
};

// True for the characters a text item takes: 32..126 and 160..255.
bool menu_printable(int code);
// One event for the selected item: activation is "enter", "keypad enter" (keys) or the space
// character, never the space key, so a key and its character act once.
MenuResult menu_widget_key(MenuItem* item, MenuTextCursor* cursor, int code, const MenuKeys* keys);
// Activation by a click: a button or binding is activated, a choice steps to its next option
// (or opens its list); the others do nothing.
MenuResult menu_widget_activate(MenuItem* item);
// A click or drag at x on a number inside its place: true when x lies within the reach of the
// slider's ends (the value is then set to the nearest step, clamped).
bool menu_number_at(MenuItem* item, const MenuPlace* place, float x);
// The value a slider gives at x between its ends.
double menu_slider_value(double minimum, double maximum, double step, float left, float right, float x);
// Text editing on a buffer of a capacity (also the chat line's).
MenuResult menu_text_key(char* text, int capacity, MenuTextCursor* cursor, int code, const MenuKeys* keys);

// What a draw needs besides the page and its layout.
struct MenuDrawContext {
  const OverlaySink* sink;
  float tx, ty;                  // the overlay plane's tangents
  int selected;                  // the selected item
  const MenuTextCursor* cursor;  // of the selected text item
  const void* capturing;         // the binding being captured (its item's ref), or null
};
void menu_draw_page(const MenuPage* page, const MenuLayout* layout, const MenuDrawContext* c);

// The console: black at alpha 0.75 over the window, the lines (lines[0] the newest) bottom-up in a
// 53-unit-wide area, "^    ^    ^    ^    ^" on the bottom line when scrolled back, then the
// input line "> " and its text with the cursor.
void menu_draw_console(const MenuDrawContext* c, int width, int height, const char* const* lines, int count,
                       bool scrolled, const char* input, const MenuTextCursor* cursor);
// Console lines that fit above the input line (the scroll mark takes one of them): 38.
int menu_console_rows();
// A screen of two lines in a 25-unit area (the exit screen).
void menu_draw_message(const MenuDrawContext* c, int width, int height, const char* title, const char* text);
// Lines at the bottom of a 32-unit area at an alpha (the main menu's notice).
void menu_draw_notice(const MenuDrawContext* c, int width, int height, const char* const* lines, int count,
                      float alpha);
