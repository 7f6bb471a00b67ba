// Menu widgets without GL: what keys, clicks and drags do to each kind, the layout in window
// pixels with scrolling, and what a draw sends to an overlay sink.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ui/menu.h"

namespace {

// Key codes the way the platform numbers them (4096 + scan code).
const MenuKeys keys = {4096 + 328, 4096 + 336, 4096 + 331, 4096 + 333, 4096 + 28, 4096 + 284,
                       4096 + 329, 4096 + 337, 4096 + 327, 4096 + 335, 4096 + 338};
constexpr int space_key = 4096 + 57;

const char* const colour_texts[] = {"Red", "Green", "Blue"};
const ChoiceList colours = {colour_texts, 3};

MenuItem choice_item(int* value) {
  MenuItem m{};
  m.kind = menu_choice;
  m.label = "Colour";
  m.choice = value;
  m.choices = &colours;
  return m;
}

MenuItem number_item(double* value, double step, double lo, double hi) {
  MenuItem m{};
  m.kind = menu_number;
  m.label = "Number";
  m.number = value;
  m.step = step;
  m.minimum = lo;
  m.maximum = hi;
  return m;
}

MenuItem text_item(char* text, int capacity) {
  MenuItem m{};
  m.kind = menu_text;
  m.label = "Name";
  m.text = text;
  m.capacity = capacity;
  return m;
}

TEST(MenuWidgets, ChoicesWrapBothWaysAndAKeyWithItsCharacterStepsOnce) {
  struct Case {
    int start;
    std::vector<int> codes;
    int expected;
  };
  const Case cases[] = {
      {2, {keys.right}, 0},              // the last option goes round to the first
      {0, {keys.left}, 2},               // and back
      {1, {keys.enter}, 2},              // activation is the next option
      {1, {keys.keypad_enter}, 2},
      {0, {space_key, ' '}, 1},          // the space bar's key and character: one step
      {0, {keys.enter, 13}, 1},          // enter's key and character: one step
      {7, {keys.right}, 1},              // an index out of range starts from the first
  };
  for (const Case& c : cases) {
    int value = c.start;
    MenuItem m = choice_item(&value);
    MenuTextCursor cursor{0, true};
    for (int code : c.codes) menu_widget_key(&m, &cursor, code, &keys);
    EXPECT_EQ(value, c.expected) << c.start << " " << c.codes.size();
  }
  int value = 0;
  MenuItem list = choice_item(&value);
  list.choice_opens_list = true;
  MenuTextCursor cursor{0, true};
  EXPECT_EQ(menu_widget_key(&list, &cursor, keys.enter, &keys), menu_activated);
  EXPECT_EQ(value, 0);  // the list opens instead
  EXPECT_EQ(menu_widget_key(&list, &cursor, keys.right, &keys), menu_changed);
  EXPECT_EQ(value, 1);  // "left" and "right" still step

  MenuItem b = menu_button_item("Go", 1, 0);
  EXPECT_EQ(menu_widget_key(&b, &cursor, keys.enter, &keys), menu_activated);
  EXPECT_EQ(menu_widget_key(&b, &cursor, ' ', &keys), menu_activated);
  EXPECT_EQ(menu_widget_key(&b, &cursor, space_key, &keys), menu_unused);
  EXPECT_EQ(menu_widget_key(&b, &cursor, 13, &keys), menu_unused);
}

TEST(MenuWidgets, NumbersStepClampAndSnapToTheirGrid) {
  struct Case {
    double start, step, lo, hi;
    int code;
    double expected;
    MenuResult result;
  };
  const Case cases[] = {
      {5, 1, 0, 10, 4096 + 333, 6, menu_changed},
      {5, 1, 0, 10, 4096 + 331, 4, menu_changed},
      {10, 1, 0, 10, 4096 + 333, 10, menu_used},       // at the top nothing moves
      {0, 1, 0, 10, 4096 + 331, 0, menu_used},
      {0.33, 0.01, 0.33, 0.5, 4096 + 333, 0.34, menu_changed},
      {0.49, 0.01, 0.33, 0.5, 4096 + 333, 0.5, menu_changed},
      {9.5, 1, 0, 10, 4096 + 333, 10, menu_changed},   // off the grid: to the nearest step
      {995, 10, 0, 1000, 4096 + 333, 1000, menu_changed},
      {-2, 1, -2, 2, 4096 + 331, -2, menu_used},
  };
  for (const Case& c : cases) {
    double v = c.start;
    MenuItem m = number_item(&v, c.step, c.lo, c.hi);
    MenuTextCursor cursor{};
    EXPECT_EQ(menu_widget_key(&m, &cursor, c.code, &keys), c.result) << c.start;
    EXPECT_NEAR(v, c.expected, 1e-12) << c.start;
  }
  // Fifty steps of a hundredth land exactly where one jump of half a unit does.
  double v = 0;
  MenuItem m = number_item(&v, 0.01, 0, 1);
  MenuTextCursor cursor{};
  for (int i = 0; i < 50; ++i) menu_widget_key(&m, &cursor, keys.right, &keys);
  EXPECT_EQ(v, 0.5);
}

TEST(MenuWidgets, SliderClicksAndDragsTakeTheNearestStepWithinReach) {
  double v = 50;
  MenuItem m = number_item(&v, 10, 0, 100);
  MenuPlace place{};
  place.shown = true;
  place.slider_left = 100;
  place.slider_right = 300;
  struct Case {
    float x;
    bool taken;
    double expected;
  };
  const Case cases[] = {
      {90, true, 0},      // 10 pixels left of the start: the minimum
      {84, false, 0},     // 16 pixels out: not the slider's
      {315, true, 100},   // 15 pixels right of the end: the maximum
      {316, false, 100},
      {200, true, 50},
      {209, true, 50},    // 54.5 snaps down to 50
      {211, true, 60},    // 55.5 snaps up to 60
      {100, true, 0},
  };
  for (const Case& c : cases) {
    bool taken = menu_number_at(&m, &place, c.x);
    EXPECT_EQ(taken, c.taken) << c.x;
    if (taken) {
      EXPECT_DOUBLE_EQ(v, c.expected) << c.x;
    }
  }
  EXPECT_DOUBLE_EQ(menu_slider_value(0, 1, 0.03125, 0, 100, 40), 0.40625);
  EXPECT_EQ(menu_slider_value(5, 40, 1, 10, 10, 10), 5);  // a slider without length
}

TEST(MenuWidgets, TextsInsertOverwriteDeleteAndStopAtTheirCapacity) {
  struct Case {
    const char* start;
    int capacity;
    int cursor;
    bool insert;
    std::vector<int> codes;
    const char* expected;
    int expected_cursor;
  };
  const int L = keys.left, R = keys.right;
  const Case cases[] = {
      {"abc", 10, 1, true, {'x'}, "axbc", 2},
      {"abc", 10, 1, false, {'x'}, "axc", 2},
      {"abc", 10, 3, false, {'x'}, "abcx", 4},
      {"abc", 3, 1, true, {'x'}, "axb", 2},        // full: the last character drops off
      {"abc", 3, 3, true, {'x'}, "abc", 3},        // full with the cursor at the end: ignored
      {"99", 3, 2, true, {'9', '9'}, "999", 3},    // "Number" holds three
      {"abc", 10, 0, true, {8}, "abc", 0},         // backspace at the start
      {"abc", 10, 3, true, {8}, "ab", 2},
      {"abc", 10, 3, true, {127}, "abc", 3},       // delete at the end
      {"abc", 10, 0, true, {127}, "bc", 0},
      {"abc", 10, 3, true, {L, L, L, L, 'x'}, "xabc", 1},
      {"abc", 10, 0, true, {R, R, R, R, 'x'}, "abcx", 4},
      {"ab", 10, 2, true, {13, 27, 9, 10, 128, 159, 0}, "ab", 2},  // enter, esc and controls never land
      {"ab", 10, 2, true, {' ', 160, 255}, "ab \xa0\xff", 5},
      {"", 0, 0, true, {'x'}, "", 0},
      {"abc", 10, 1, true, {keys.insert, 'x', keys.insert, 'y'}, "axyc", 3},
      {"abc", 10, 1, true, {keys.end, 'x', keys.home, 'y'}, "yabcx", 1},
  };
  for (const Case& c : cases) {
    char text[16] = {};
    snprintf(text, sizeof text, "%s", c.start);
    MenuItem m = text_item(text, c.capacity);
    MenuTextCursor cursor{c.cursor, c.insert};
    for (int code : c.codes) menu_widget_key(&m, &cursor, code, &keys);
    EXPECT_STREQ(text, c.expected) << c.start << " " << c.codes.size();
    EXPECT_EQ(cursor.position, c.expected_cursor) << c.start << " " << c.codes.size();
  }
}

std::vector<MenuItem> items(int n) {
  std::vector<MenuItem> v;
  for (int i = 0; i < n; ++i) v.push_back(menu_button_item("Item", 1, i));
  return v;
}

TEST(MenuLayout, MenuSpaceIsAFourByThreeAreaCentredInTheWindow) {
  std::vector<MenuItem> v = items(3);
  MenuPage p = menu_page("Title", v.data(), 3);
  static MenuLayout L;
  menu_layout(&p, 0, 1280, 960, &L);  // 4:3 exactly
  EXPECT_FLOAT_EQ(L.unit, 40);
  EXPECT_FLOAT_EQ(L.origin_x, 0);
  EXPECT_FLOAT_EQ(L.origin_y, 0);
  menu_layout(&p, 0, 1600, 900, &L);  // wider: centred across
  EXPECT_FLOAT_EQ(L.unit, 1200.0f / 32);
  EXPECT_FLOAT_EQ(L.origin_x, 200);
  EXPECT_FLOAT_EQ(L.origin_y, 0);
  menu_layout(&p, 0, 800, 1000, &L);  // narrower: centred down
  EXPECT_FLOAT_EQ(L.unit, 25);
  EXPECT_FLOAT_EQ(L.origin_y, 200);
  // Boxes of a frame and a line, 1.375 units apart, in the 24 units of the box columns.
  const MenuRect& a = L.places[0].box;
  const MenuRect& b = L.places[1].box;
  EXPECT_FLOAT_EQ(a.bottom - a.top, 1.25f * 25);
  EXPECT_FLOAT_EQ(b.top - a.top, 1.375f * 25);
  EXPECT_FLOAT_EQ(a.top - L.title_box.top, 1.375f * 25);
  EXPECT_FLOAT_EQ(a.right - a.left, 25 * 25);
  const float x = (a.left + a.right) / 2;
  EXPECT_EQ(menu_item_at(&L, 3, x, (b.top + b.bottom) / 2), 1);
  EXPECT_EQ(menu_item_at(&L, 3, x, b.top), -1);  // strictly inside
  EXPECT_EQ(menu_item_at(&L, 3, a.left, (a.top + a.bottom) / 2), -1);
  EXPECT_EQ(menu_item_at(&L, 3, x, (a.bottom + b.top) / 2), -1);  // the gap between boxes
  L.valid = false;
  EXPECT_EQ(menu_item_at(&L, 3, x, (b.top + b.bottom) / 2), -1);
}

TEST(MenuLayout, LongScreensScrollWithTheSelectionAndMarkWhatIsHidden) {
  std::vector<MenuItem> v = items(47);  // "New Race"
  MenuPage p = menu_page("New Race", v.data(), 47);
  EXPECT_EQ(menu_rows_that_fit(&p), 16);
  MenuPage untitled = menu_page(nullptr, v.data(), 47);
  EXPECT_EQ(menu_rows_that_fit(&untitled), 17);
  EXPECT_EQ(menu_scroll_follow(&p, 0, 15), 0);
  EXPECT_EQ(menu_scroll_follow(&p, 0, 16), 1);   // one past the bottom: the view moves one
  EXPECT_EQ(menu_scroll_follow(&p, 20, 5), 5);   // above the view: it comes up to it
  EXPECT_EQ(menu_scroll_follow(&p, 0, 46), 31);  // the last item at the bottom row
  EXPECT_EQ(menu_scroll_clamp(&p, 40), 31);
  EXPECT_EQ(menu_scroll_clamp(&p, -3), 0);
  static MenuLayout L;
  menu_layout(&p, 0, 640, 480, &L);
  EXPECT_FALSE(L.up_mark);
  EXPECT_TRUE(L.down_mark);
  EXPECT_TRUE(L.places[15].shown);
  EXPECT_FALSE(L.places[16].shown);
  menu_layout(&p, 10, 640, 480, &L);
  EXPECT_TRUE(L.up_mark);
  EXPECT_TRUE(L.down_mark);
  EXPECT_FALSE(L.places[9].shown);
  EXPECT_TRUE(L.places[10].shown);
  EXPECT_FLOAT_EQ(L.places[10].box.top, L.title_box.top + 1.375f * L.unit);
  EXPECT_FLOAT_EQ(L.up_rect.top, L.places[10].box.top);
  EXPECT_FLOAT_EQ(L.down_rect.top, L.places[25].box.top);
  menu_layout(&p, 31, 640, 480, &L);
  EXPECT_FALSE(L.down_mark);
  // The marks stand beside the boxes, where no item is.
  EXPECT_EQ(menu_item_at(&L, 47, (L.up_rect.left + L.up_rect.right) / 2, (L.up_rect.top + L.up_rect.bottom) / 2), -1);
}

TEST(MenuLayout, SelectionSkipsLabelsAndStopsAtTheEnds) {
  std::vector<MenuItem> v = items(5);
  v[0] = menu_label_item("Note", menu_style_plain);
  v[3] = menu_label_item("Row", menu_style_plain);
  MenuPage p = menu_page("T", v.data(), 5);
  EXPECT_EQ(menu_step_selection(&p, 1, -1), 1);  // nothing selectable above: stays
  EXPECT_EQ(menu_step_selection(&p, 2, 1), 4);
  EXPECT_EQ(menu_step_selection(&p, 4, 1), 4);   // the last stays the last
  EXPECT_EQ(menu_first_selectable(&p, 0), 1);
  EXPECT_EQ(menu_first_selectable(&p, 3), 4);
  v[4] = menu_label_item("Row", menu_style_plain);
  EXPECT_EQ(menu_first_selectable(&p, 3), 2);
}

struct Drawn {
  bool text;
  float x0, y0, x1, y1;  // text: position and size
  float rgba[4];
  std::string s;
};

struct Recorder {
  std::vector<Drawn> items;
  OverlaySink sink() {
    return {this,
            [](void* c, const OverlayText& t) {
              static_cast<Recorder*>(c)->items.push_back(
                  {true, t.x, t.y, t.size, 0, {t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3]}, t.text});
            },
            [](void* c, float x0, float y0, float x1, float y1, const float rgba[4]) {
              static_cast<Recorder*>(c)->items.push_back({false, x0, y0, x1, y1, {rgba[0], rgba[1], rgba[2], rgba[3]}, ""});
            },
            nullptr};
  }
  const Drawn* text(const std::string& s) const {
    for (const Drawn& d : items)
      if (d.text && d.s == s) return &d;
    return nullptr;
  }
  // The last rectangle drawn before the text.
  const Drawn* box_of(const std::string& s) const {
    const Drawn* box = nullptr;
    for (const Drawn& d : items) {
      if (!d.text) box = &d;
      if (d.text && d.s == s) return box;
    }
    return nullptr;
  }
  int count_text(const std::string& s) const {
    int n = 0;
    for (const Drawn& d : items) n += d.text && d.s == s;
    return n;
  }
};

bool same_colour(const float* a, std::initializer_list<float> b) {
  int i = 0;
  for (float v : b)
    if (std::fabs(a[i++] - v) > 1e-6f) return false;
  return true;
}

TEST(MenuDraw, TitleButtonsSelectionStartAndValuesInTheirColours) {
  int colour = 1;
  double laps = 5;
  char name[8] = "Pat";
  std::vector<MenuItem> v = {menu_button_item("Back", 1, 0), menu_button_item("Start", 2, 0), choice_item(&colour),
                             number_item(&laps, 1, 0, 50), text_item(name, 7)};
  v[1].style = menu_style_start;
  MenuPage p = menu_page("New Race", v.data(), static_cast<int>(v.size()));
  static MenuLayout L;
  menu_layout(&p, 0, 800, 600, &L);
  Recorder rec;
  OverlaySink sink = rec.sink();
  MenuTextCursor cursor{1, true};
  MenuDrawContext c{&sink, 4.0f / 3, 1, 0, &cursor, nullptr};
  menu_draw_page(&p, &L, &c);
  ASSERT_TRUE(rec.text("New Race"));
  EXPECT_TRUE(same_colour(rec.text("New Race")->rgba, {0.9f, 0.9f, 0.9f, 1}));
  EXPECT_TRUE(same_colour(rec.box_of("New Race")->rgba, {0, 0, 0, 0.25f}));
  // Selected: a dim box with light text; the others light boxes with black text.
  EXPECT_TRUE(same_colour(rec.box_of("Back")->rgba, {0.5f, 0.5f, 0.5f, 0.25f}));
  EXPECT_TRUE(same_colour(rec.text("Back")->rgba, {0.9f, 0.9f, 0.9f, 0.8f}));
  EXPECT_TRUE(same_colour(rec.box_of("Start")->rgba, {0, 1, 0, 0.3f}));
  EXPECT_TRUE(same_colour(rec.box_of("Colour")->rgba, {0.9f, 0.9f, 0.9f, 0.8f}));
  EXPECT_TRUE(same_colour(rec.text("Colour")->rgba, {0, 0, 0, 1}));
  EXPECT_TRUE(rec.text("Green"));
  EXPECT_TRUE(rec.text("5.00"));
  EXPECT_TRUE(rec.text("Pat"));
  // Text sits one unit high on the overlay plane: 1/24 of its height (2 * ty) here.
  EXPECT_NEAR(rec.text("Colour")->x1, 2.0f / 24, 1e-5);
  // Selected "Start" turns bright.
  c.selected = 1;
  rec.items.clear();
  menu_draw_page(&p, &L, &c);
  EXPECT_TRUE(same_colour(rec.box_of("Start")->rgba, {0, 1, 0, 0.8f}));
  // A stale layout draws nothing.
  L.valid = false;
  rec.items.clear();
  menu_draw_page(&p, &L, &c);
  EXPECT_TRUE(rec.items.empty());
}

TEST(MenuDraw, ConsoleExitScreenAndNotice) {
  Recorder rec;
  OverlaySink sink = rec.sink();
  MenuDrawContext c{&sink, 4.0f / 3, 1, 0, nullptr, nullptr};
  std::vector<std::string> text(50);
  std::vector<const char*> lines(50);
  for (int i = 0; i < 50; ++i) {
    text[i] = "line " + std::to_string(i);
    lines[i] = text[i].c_str();
  }
  MenuTextCursor cursor{0, true};
  EXPECT_EQ(menu_console_rows(), 38);
  menu_draw_console(&c, 800, 600, lines.data(), 50, false, "hi", &cursor);
  const Drawn& back = rec.items.front();
  EXPECT_FALSE(back.text);
  EXPECT_TRUE(same_colour(back.rgba, {0, 0, 0, 0.75f}));
  EXPECT_FLOAT_EQ(back.x0, -4.0f / 3);
  EXPECT_FLOAT_EQ(back.y1, 1);
  EXPECT_TRUE(rec.text("line 37"));
  EXPECT_FALSE(rec.text("line 38"));
  EXPECT_TRUE(rec.text("> "));
  EXPECT_TRUE(rec.text("hi"));
  EXPECT_LT(rec.text("line 0")->y0, rec.text("line 1")->y0);  // the newest at the bottom
  EXPECT_FALSE(rec.text("^    ^    ^    ^    ^"));
  rec.items.clear();
  menu_draw_console(&c, 800, 600, lines.data(), 50, true, "", &cursor);
  EXPECT_TRUE(rec.text("^    ^    ^    ^    ^"));
  EXPECT_TRUE(rec.text("line 36"));
  EXPECT_FALSE(rec.text("line 37"));  // the mark takes a line

  rec.items.clear();
  menu_draw_message(&c, 800, 600, "Kelvane", "Press any key to exit or ESC to keep playing");
  EXPECT_TRUE(rec.text("Kelvane"));
  EXPECT_TRUE(rec.text("Press any key to exit or ESC to keep playing"));

  const char* const notice[] = {"first", "second"};
  rec.items.clear();
  menu_draw_notice(&c, 800, 600, notice, 2, 0.5f);
  ASSERT_TRUE(rec.text("first"));
  EXPECT_FLOAT_EQ(rec.text("first")->rgba[3], 0.5f);
  EXPECT_GT(rec.text("first")->y0, rec.text("second")->y0);
  rec.items.clear();
  menu_draw_notice(&c, 800, 600, notice, 2, 0);
  EXPECT_TRUE(rec.items.empty());
}

}  // namespace
