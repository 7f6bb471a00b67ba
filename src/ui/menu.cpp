// Menu widgets: layout in menu space, keys, clicks and drags, and drawing through an overlay sink.
#include "ui/menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/text.h"

namespace {

// Colours (red, green, blue, alpha).
constexpr float title_box[4] = {0, 0, 0, 0.25f};
constexpr float title_text[4] = {0.9f, 0.9f, 0.9f, 1};
constexpr float button_box[4] = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr float button_text[4] = {0, 0, 0, 1};
constexpr float selected_box[4] = {0.5f, 0.5f, 0.5f, 0.25f};
constexpr float selected_text[4] = {0.9f, 0.9f, 0.9f, 0.8f};
constexpr float start_box[4] = {0, 1, 0, 0.3f};
constexpr float start_selected_box[4] = {0, 1, 0, 0.8f};
constexpr float heading_text[4] = {1, 0.85f, 0.45f, 1};
constexpr float highlight_text[4] = {0.55f, 0.8f, 1, 1};
constexpr float slider_back[4] = {0, 0, 0, 0.3f};
constexpr float slider_fill[4] = {0.15f, 0.45f, 0.9f, 0.9f};
constexpr float field_back[4] = {1, 1, 1, 0.55f};
constexpr float field_back_selected[4] = {0, 0, 0, 0.35f};
constexpr float cursor_block[4] = {0.5f, 0.5f, 0.5f, 0.8f};

// Names and numbers others chose are drawn without colour escapes.
constexpr int plain_flags = text_default_colour | text_no_escapes;

// The 4:3 area of a width in units, in window pixels.
void menu_space(float width_units, int width, int height, float* origin_x, float* origin_y, float* unit) {
  // Each side is at least one pixel, so the unit is never zero. For 1920×1080, w·3 = 5760 > h·4 =
  // 4320, so the area is 1440×1080 at (240, 0), and 32 units give 45 pixels per unit.
  float w = static_cast<float>(std::max(width, 1)), h = static_cast<float>(std::max(height, 1));
  float area_w, area_h;
  if (w * 3 > h * 4) {
    area_h = h;
    area_w = h * 4 / 3;
  } else {
    area_w = w;
    area_h = w * 3 / 4;
  }
  *origin_x = (w - area_w) / 2;
  *origin_y = (h - area_h) / 2;
  *unit = area_w / width_units;
}

// Window pixels to the overlay plane.
struct Canvas {
  const MenuDrawContext* c;
  float width, height;
  // Pixel x 0..width maps to -tx..tx, and pixel y 0..height maps to ty..-ty, because pixels run
  // down and the overlay plane runs up. Sizes scale by the vertical mapping.
  float x(float px) const { return -c->tx + 2 * c->tx * px / width; }
  float y(float py) const { return c->ty - 2 * c->ty * py / height; }
  float size(float pixels) const { return pixels * 2 * c->ty / height; }
  void rect(const MenuRect& r, const float rgba[4]) const {
    // After the y flip, the pixel bottom is the lower overlay y, so the rectangle goes to
    // overlay_rect as its lower-left then upper-right corners.
    overlay_rect(c->sink, x(r.left), y(r.bottom), x(r.right), y(r.top), rgba);
  }
  void rect(float left, float top, float right, float bottom, const float rgba[4]) const {
    rect(MenuRect{left, top, right, bottom}, rgba);
  }
  // Text of a height in pixels with its line's bottom at py; shrunk to fit max_width when wider.
  void text(float px, float py, float pixels, const float rgba[4], int flags, bool shadow, const char* t,
            float max_width = 0) const {
    // A null or empty text draws nothing and is never measured.
    if (!t || !t[0]) return;
    float w = text_width(t) * pixels;
    // Too wide a text is scaled down and lowered by half the height it lost, so it stays centred
    // on its line. With 20 pixels, a width of 400 and a maximum of 200, it is drawn 10 pixels high
    // and 5 pixels lower.
    if (max_width > 0 && w > max_width) {
      float smaller = pixels * max_width / w;
      py -= (pixels - smaller) / 2;
      pixels = smaller;
    }
    overlay_text(c->sink, x(px), y(py), size(pixels), rgba, flags, shadow, t);
  }
  void text_right(float right, float py, float pixels, const float rgba[4], int flags, const char* t) const {
    // The start x is chosen so that the text ends at right; it is never shrunk.
    text(right - text_width(t) * pixels, py, pixels, rgba, flags, false, t);
  }
  void text_centred(float left, float right, float py, float pixels, const float rgba[4], int flags,
                    bool shadow, const char* t) const {
    // Capping w at the span makes too wide a text start at left, where text then shrinks it to the
    // span.
    float w = std::min(text_width(t) * pixels, right - left);
    text((left + right - w) / 2, py, pixels, rgba, flags, shadow, t, right - left);
  }
};

// The area is 4:3, so a page 32 units wide is 24 units high.
float area_height_units(const MenuPage* p) { return p->width_units * 0.75f; }

// The part of a text field's text to show: from start so that the cursor stays in view, cut to
// the field's width.
void field_window(const char* text, int cursor, float unit, float field, int* start, int* end) {
  // Widths are measured on a copy of at most 511 characters. start moves right until the text from
  // it through the cursor's character fits the field. end then moves left from the text's end
  // until start..end fits.
  int len = static_cast<int>(strlen(text));
  char buf[512];
  auto width = [&](int a, int b) {
    int n = std::min(b - a, static_cast<int>(sizeof buf) - 1);
    memcpy(buf, text + a, static_cast<size_t>(n));
    buf[n] = 0;
    return text_width(buf) * unit;
  };
  int s = 0;
  // The character under the cursor counts, so its block stays in view too. A cursor at the end
  // gives through = len.
  int through = std::min(cursor + 1, len);
  while (s < cursor && width(s, through) > field) s++;
  int e = len;
  while (e > s && width(s, e) > field) e--;
  *start = s;
  *end = e;
}

// A text with its cursor block over the character it stands on.
void draw_field_text(const Canvas& cv, float left, float right, float py, float unit, const float rgba[4],
                     const char* text, const MenuTextCursor* cursor) {
  // A stale cursor beyond the text is drawn at its end. Without a cursor, the window starts at 0
  // and only the end is cut.
  int pos = cursor ? std::clamp(cursor->position, 0, static_cast<int>(strlen(text))) : 0;
  int start = 0, end = static_cast<int>(strlen(text));
  field_window(text, cursor ? pos : 0, unit, right - left, &start, &end);
  char shown[512];
  int n = std::min(end - start, static_cast<int>(sizeof shown) - 1);
  memcpy(shown, text + start, static_cast<size_t>(n));
  shown[n] = 0;
  if (cursor) {
    char before[512];
    // The cursor's offset inside the shown window, kept within the shown characters.
    int b = std::clamp(pos - start, 0, n);
    memcpy(before, shown, static_cast<size_t>(b));
    before[b] = 0;
    // At the end of the text the block is a letter wide.
    char under[2] = {pos < static_cast<int>(strlen(text)) ? text[pos] : 'n', 0};
    if (under[0] == ' ') under[0] = '-';  // a blank's advance is the hyphen's
    // The block runs from the width of the shown text before the cursor over the width of the
    // character under it, one text line high above py.
    float x0 = left + text_width(before) * unit;
    float x1 = x0 + text_width(under) * unit;
    cv.rect(x0, py - unit, x1, py, cursor_block);
  }
  cv.text(left, py, unit, rgba, plain_flags, false, shown);
}

}  // namespace

MenuItem menu_setting_item(const SettingDef* def, void* record) {
  MenuItem m{};
  // Without a label, the setting's key is shown.
  m.label = def->label ? def->label : def->key;
  // The field points into the record. It is cast to the type that matches the setting kind, and
  // the widget edits the record in place.
  void* field = setting_value(record, def);
  switch (def->kind) {
    case setting_choice:
      m.kind = menu_choice;
      m.choice = static_cast<int*>(field);
      m.choices = def->choices;
      break;
    case setting_number:
      m.kind = menu_number;
      m.number = static_cast<double*>(field);
      m.step = def->step;
      m.minimum = def->minimum;
      m.maximum = def->maximum;
      break;
    case setting_text:
      m.kind = menu_text;
      m.text = static_cast<char*>(field);
      // The capacity excludes the terminator; the buffer holds capacity + 1 bytes.
      m.capacity = def->max_length;
      break;
    case setting_integer:
    case setting_track:
      // Integer and track settings appear as plain labels and cannot be edited here.
      m.kind = menu_label;
      break;
  }
  return m;
}

MenuItem menu_button_item(const char* label, int action, int param) {
  MenuItem m{};
  m.kind = menu_button;
  m.label = label;
  m.action = action;
  m.param = param;
  return m;
}

MenuItem menu_label_item(const char* text, MenuStyle style) {
  MenuItem m{};
  m.kind = menu_label;
  m.style = style;
  m.label = text;
  return m;
}

// Only labels are skipped by selection; every other kind can be selected.
bool menu_item_selectable(const MenuItem* item) { return item->kind != menu_label; }

MenuPage menu_page(const char* title, MenuItem* items, int count) {
  MenuPage p{};
  p.title = title;
  // The columns fill the 32-unit width: boxes from 3.5 to 28.5, a 13-unit label, a 6-unit slider
  // and a 4-unit value. Read-outs, centring and a top offset stay zero.
  p.width_units = 32;
  p.box_left = 3.5f;
  p.box_right = 28.5f;
  p.label_units = 13;
  p.slider_units = 6;
  p.value_units = 4;
  p.items = items;
  p.count = count;
  return p;
}

bool menu_rect_hit(const MenuRect& r, float x, float y) {
  // Strict bounds, so a point on an edge hits nothing.
  return x > r.left && x < r.right && y > r.top && y < r.bottom;
}

int menu_rows_that_fit(const MenuPage* p) {
  // At width 32, the area is 24 units high. With a title, (24 - 1.375) / 1.375 = 16.45 gives 16
  // rows; without one, 17. There is always at least one row.
  float available = area_height_units(p) - (p->title ? menu_spacing : 0);
  return std::max(1, static_cast<int>(std::floor(available / menu_spacing)));
}

int menu_scroll_clamp(const MenuPage* p, int first) {
  // The last scroll still shows a full page: 20 items in 16 rows allow first 0..4.
  int most = std::max(0, p->count - menu_rows_that_fit(p));
  return std::clamp(first, 0, most);
}

int menu_scroll_follow(const MenuPage* p, int first, int item) {
  int rows = menu_rows_that_fit(p);
  if (item >= 0 && item < p->count) {
    if (item < first) first = item;
    // An item below the last shown row becomes the last row. With 16 rows, first 0 and item 20,
    // first becomes 5. An out-of-range item only clamps.
    if (item >= first + rows) first = item - rows + 1;
  }
  return menu_scroll_clamp(p, first);
}

void menu_layout(const MenuPage* p, int first, int width, int height, MenuLayout* out) {
  MenuLayout& L = *out;
  L.valid = true;
  L.width = width;
  L.height = height;
  menu_space(p->width_units, width, height, &L.origin_x, &L.origin_y, &L.unit);
  const float u = L.unit;
  L.rows = menu_rows_that_fit(p);
  L.first = menu_scroll_clamp(p, first);
  L.has_title = p->title != nullptr;
  // Never negative, because first is clamped to at most count - rows (or 0).
  const int shown = std::min(p->count - L.first, L.rows);
  const int title_rows = L.has_title ? 1 : 0;
  // Long screens stand where a full screen stands; short ones may stand in the middle.
  const int block_rows = (p->centred ? std::max(shown, 0) : L.rows) + title_rows;
  // Rows times spacing, less the gap after the last box (1.375 - 1.25 = 0.125). With 16 rows and a
  // title: 17 × 1.375 - 0.125 = 23.25 units, so top = (24 - 23.25) / 2 = 0.375.
  const float block = static_cast<float>(block_rows) * menu_spacing - (menu_spacing - 1 - 2 * menu_frame);
  // A positive top_units overrides the centring.
  const float top = p->top_units > 0 ? p->top_units : std::max(0.0f, (area_height_units(p) - block) / 2);
  const float box_h = 1 + 2 * menu_frame;
  const float left = L.origin_x + p->box_left * u, right = L.origin_x + p->box_right * u;
  // Row 0 is the title's row when there is one, so item rows are offset by title_rows.
  auto row_top = [&](int row) { return L.origin_y + (top + static_cast<float>(row) * menu_spacing) * u; };
  if (L.has_title) L.title_box = MenuRect{left, row_top(0), right, row_top(0) + box_h * u};
  // The label column starts 0.5 units inside the box: 3.5 + 0.5 + 13 = 17. The slider then runs
  // from 17.5 to 23.5.
  const float label_end = p->box_left + 0.5f + p->label_units;
  const float slider_left = label_end + 0.5f;
  for (int i = 0; i < p->count && i < menu_max_items; ++i) {
    MenuPlace& place = L.places[i];
    // Every place is reset, so an item scrolled out of view keeps no box from an earlier layout.
    // Items past menu_max_items get no place.
    place = MenuPlace{};
    int row = i - L.first;
    if (row < 0 || row >= L.rows) continue;
    place.shown = true;
    float y0 = row_top(row + title_rows);
    place.box = MenuRect{left, y0, right, y0 + box_h * u};
    place.slider_left = L.origin_x + slider_left * u;
    place.slider_right = L.origin_x + (slider_left + p->slider_units) * u;
    place.field_left = place.slider_left;
    float field_right = p->box_right - 0.5f;
    // A read-out takes its width plus a 0.5-unit gap from the value field's right end.
    if (p->items[i].readout && p->readout_units > 0) field_right -= p->readout_units + 0.5f;
    place.field_right = L.origin_x + field_right * u;
  }
  L.up_mark = L.first > 0;
  L.down_mark = L.first + L.rows < p->count;
  // The marks stand 0.25 units right of the boxes, but never closer than 1.5 units to the area's
  // right edge: at width 32, that is min(28.75, 30.5) = 28.75.
  float mark_left = std::min(p->box_right + 0.25f, p->width_units - 1.5f);
  auto mark = [&](int row) {
    float y0 = row_top(row + title_rows);
    return MenuRect{L.origin_x + mark_left * u, y0, L.origin_x + (mark_left + 1.5f) * u, y0 + box_h * u};
  };
  L.up_rect = mark(0);
  // The down mark sits beside the last shown row.
  L.down_rect = mark(std::max(0, std::min(shown, L.rows) - 1));
}

int menu_item_at(const MenuLayout* L, int count, float x, float y) {
  if (!L->valid) return -1;
  for (int i = 0; i < count && i < menu_max_items; ++i)
    if (L->places[i].shown && menu_rect_hit(L->places[i].box, x, y)) return i;
  return -1;
}

int menu_step_selection(const MenuPage* p, int item, int dir) {
  // Labels are stepped over. At either end of the list, the item itself comes back, without
  // wrapping.
  for (int i = item + dir; i >= 0 && i < p->count; i += dir)
    if (menu_item_selectable(&p->items[i])) return i;
  return item;
}

int menu_first_selectable(const MenuPage* p, int item) {
  // The forward search starts at 0 for a negative item. The backward search starts below item,
  // capped at the last index.
  for (int i = std::max(item, 0); i < p->count; ++i)
    if (menu_item_selectable(&p->items[i])) return i;
  for (int i = std::min(item, p->count) - 1; i >= 0; --i)
    if (menu_item_selectable(&p->items[i])) return i;
  return -1;
}

// Control codes, 127 and 128..159 are refused.
bool menu_printable(int code) { return (code >= 32 && code <= 126) || (code >= 160 && code <= 255); }

MenuResult menu_text_key(char* text, int capacity, MenuTextCursor* cursor, int code, const MenuKeys* k) {
  if (!text || capacity < 0) return menu_unused;
  // The length is read no further than capacity + 1, so an unterminated or overlong text is cut to
  // capacity below.
  int len = static_cast<int>(strnlen(text, static_cast<size_t>(capacity) + 1));
  if (len > capacity) {
    len = capacity;
    text[len] = 0;
  }
  int& pos = cursor->position;
  pos = std::clamp(pos, 0, len);
  // A key code of 0 means unbound and never matches.
  auto is = [](int code, int key) { return key != 0 && code == key; };
  if (is(code, k->left)) {
    pos = std::max(pos - 1, 0);
    return menu_used;
  }
  if (is(code, k->right)) {
    pos = std::min(pos + 1, len);
    return menu_used;
  }
  if (is(code, k->home)) {
    pos = 0;
    return menu_used;
  }
  if (is(code, k->end)) {
    pos = len;
    return menu_used;
  }
  if (is(code, k->insert)) {
    cursor->insert = !cursor->insert;
    return menu_used;
  }
  if (code == 8) {  // backspace: the character before the cursor
    if (pos == 0) return menu_used;
    // len - pos + 1 bytes move, taking the terminator along.
    memmove(text + pos - 1, text + pos, static_cast<size_t>(len - pos + 1));
    pos--;
    return menu_changed;
  }
  if (code == 127) {  // delete: the character at the cursor
    if (pos >= len) return menu_used;
    // Moving len - pos bytes from pos + 1 includes the terminator.
    memmove(text + pos, text + pos + 1, static_cast<size_t>(len - pos));
    return menu_changed;
  }
  if (!menu_printable(code)) return menu_unused;
  // Enter's 13 and Esc's 27 are not printable and never land here; a full field takes nothing.
  if (pos >= capacity) return menu_used;
  const char c = static_cast<char>(static_cast<unsigned char>(code));
  if (cursor->insert) {
    // In a full field, the last character falls off. For capacity 5, "abcde", cursor 2 and 'x':
    // "cd" moves one right over 'e', then text[2] = 'x' gives "abxcd".
    int new_len = std::min(len + 1, capacity);
    memmove(text + pos + 1, text + pos, static_cast<size_t>(new_len - pos - 1));
    text[pos] = c;
    text[new_len] = 0;
  } else {
    text[pos] = c;
    // Overwriting at the end lengthens the text. Because pos < capacity, the new terminator stays
    // within the buffer.
    if (pos == len) text[len + 1] = 0;
  }
  pos++;
  return menu_changed;
}

double menu_slider_value(double minimum, double maximum, double step, float left, float right, float x) {
  // A slider without width, including one with NaN ends, gives the minimum and avoids a division
  // by zero.
  if (!(right > left)) return minimum;
  double f = (static_cast<double>(x) - left) / (static_cast<double>(right) - left);
  // With a step, the value is rounded to a whole number of steps from the minimum. For 0..1 by 0.1
  // at fraction 0.44, round(4.4) = 4 gives 0.4.
  double v = step > 0 ? minimum + std::round(f * (maximum - minimum) / step) * step : minimum + f * (maximum - minimum);
  // The clamp is needed because x may lie outside the ends, within the reach.
  return std::clamp(v, minimum, maximum);
}

bool menu_number_at(MenuItem* item, const MenuPlace* place, float x) {
  if (item->kind != menu_number || !item->number || !place->shown) return false;
  // A click up to menu_number_reach pixels beyond either end still sets the value, clamped to the
  // nearest end.
  if (x < place->slider_left - menu_number_reach || x > place->slider_right + menu_number_reach) return false;
  *item->number = menu_slider_value(item->minimum, item->maximum, item->step, place->slider_left,
                                    place->slider_right, x);
  return true;
}

namespace {

MenuResult step_choice(MenuItem* item, int step) {
  if (!item->choice || !item->choices || item->choices->count <= 0) return menu_unused;
  const int n = item->choices->count;
  int v = *item->choice;
  // An index outside the list counts as 0.
  v = v < 0 || v >= n ? 0 : v;
  *item->choice = ((v + step) % n + n) % n;
  return menu_changed;
}

}  // namespace

MenuResult menu_widget_activate(MenuItem* item) {
  switch (item->kind) {
    case menu_button:
    case menu_binding:
      return menu_activated;
    case menu_choice:
      return item->choice_opens_list ? menu_activated : step_choice(item, 1);
    default:
      return menu_unused;
  }
}

MenuResult menu_widget_key(MenuItem* item, MenuTextCursor* cursor, int code, const MenuKeys* k) {
  auto is = [](int code, int key) { return key != 0 && code == key; };
  // The space key is not activation: its character is, so one press acts once.
  const bool activate = is(code, k->enter) || is(code, k->keypad_enter) || code == ' ';
  switch (item->kind) {
    case menu_button:
    case menu_binding:
      return activate ? menu_widget_activate(item) : menu_unused;
    case menu_choice:
      if (activate) return menu_widget_activate(item);
      if (is(code, k->right)) return step_choice(item, 1);
      if (is(code, k->left)) return step_choice(item, -1);
      return menu_unused;
    case menu_number: {
      if (!item->number) return menu_unused;
      double dir = is(code, k->right) ? 1 : is(code, k->left) ? -1 : 0;
      if (dir == 0) return menu_unused;
      double v = *item->number + dir * item->step;
      // Steps stay on the grid from the minimum, so repeated tenths do not drift.
      if (item->step > 0) v = item->minimum + std::round((v - item->minimum) / item->step) * item->step;
      v = std::clamp(v, item->minimum, item->maximum);
      // A step against a limit reports menu_used, not menu_changed.
      if (v == *item->number) return menu_used;
      *item->number = v;
      return menu_changed;
    }
    case menu_text:
      return menu_text_key(item->text, item->capacity, cursor, code, k);
    case menu_label:
      return menu_unused;
  }
  return menu_unused;
}

void menu_draw_page(const MenuPage* p, const MenuLayout* L, const MenuDrawContext* c) {
  if (!L->valid) return;
  const Canvas cv{c, static_cast<float>(L->width), static_cast<float>(L->height)};
  const float u = L->unit;
  // The text baseline stands a frame plus one text height below a box's top.
  const float text_bottom = (1 + menu_frame) * u;  // from a box's top
  // A darker panel behind the column, so that the light boxes stand out from a bright sky;
  // the scene beside it stays as it is.
  const float dim[4] = {0, 0, 0, 0.3f};
  float panel_right = p->box_right + 0.5f;
  // When scroll marks are shown, the panel widens to cover them; up_rect is converted back to
  // units.
  if (L->up_mark || L->down_mark) panel_right = std::max(panel_right, (L->up_rect.right - L->origin_x) / u + 0.25f);
  cv.rect(L->origin_x + (p->box_left - 0.5f) * u, L->origin_y, L->origin_x + panel_right * u,
          L->origin_y + area_height_units(p) * u, dim);
  if (L->has_title) {
    cv.rect(L->title_box, title_box);
    cv.text_centred(L->title_box.left + 0.5f * u, L->title_box.right - 0.5f * u, L->title_box.top + text_bottom, u,
                    title_text, plain_flags, false, p->title);
  }
  for (int i = 0; i < p->count && i < menu_max_items; ++i) {
    const MenuPlace& place = L->places[i];
    if (!place.shown) continue;
    const MenuItem& m = p->items[i];
    const MenuRect& b = place.box;
    const float base = b.top + text_bottom;
    const bool selected = i == c->selected;
    if (m.kind == menu_label) {
      // Notes and tables sit on a darker box than the title: they are read, not just seen.
      const float label_box[4] = {0, 0, 0, 0.5f};
      cv.rect(b, label_box);
      // Headings and highlighted rows take their own colours; other labels use the title's.
      const float* colour = m.style == menu_style_heading     ? heading_text
                            : m.style == menu_style_highlight ? highlight_text
                                                              : title_text;
      if (m.columns) {
        const MenuColumns& cols = *m.columns;
        for (int k = 0; k < cols.count && k < menu_max_columns; ++k) {
          float x0 = b.left + cols.x[k] * u;
          // Each cell ends 0.3 units before the next column starts, and the last one 0.3 units
          // inside the box. Cells are drawn at 0.75 units and shrunk to fit.
          float x1 = k + 1 < cols.count ? b.left + cols.x[k + 1] * u - 0.3f * u : b.right - 0.3f * u;
          cv.text(x0, base - 0.1f * u, 0.75f * u, colour, plain_flags, false, cols.texts[k], x1 - x0);
        }
      } else {
        // Only the default colour flag is passed here, not text_no_escapes.
        cv.text(b.left + 0.5f * u, base, u, colour, text_default_colour, false, m.label, b.right - b.left - u);
      }
      continue;
    }
    const bool start = m.style == menu_style_start;
    // Start buttons are green and turn brighter when selected; other boxes turn grey when
    // selected.
    const float* box = start ? (selected ? start_selected_box : start_box) : (selected ? selected_box : button_box);
    const float* ink = start ? (selected ? button_text : title_text) : (selected ? selected_text : button_text);
    cv.rect(b, box);
    if (m.kind == menu_button) {
      cv.text_centred(b.left + 0.5f * u, b.right - 0.5f * u, base, u, ink, plain_flags, false, m.label);
      continue;
    }
    // The label may use everything up to one unit before the slider's left end.
    const float label_width = place.slider_left - b.left - u;
    cv.text(b.left + 0.5f * u, base, u, ink, plain_flags, false, m.label, label_width);
    const float readout_left = place.field_right + 0.5f * u;
    switch (m.kind) {
      case menu_choice: {
        const char* v = "";
        // An unset or out-of-range choice shows an empty value.
        if (m.choice && m.choices && *m.choice >= 0 && *m.choice < m.choices->count) v = m.choices->texts[*m.choice];
        cv.text(place.field_left, base, u, ink, plain_flags, false, v, place.field_right - place.field_left);
        break;
      }
      case menu_number: {
        const float y0 = b.top + (menu_frame + 0.3f) * u, y1 = b.bottom - (menu_frame + 0.3f) * u;
        cv.rect(place.slider_left, y0, place.slider_right, y1, slider_back);
        double v = m.number ? *m.number : 0;
        // A range without width shows an empty bar.
        double f = m.maximum > m.minimum ? (v - m.minimum) / (m.maximum - m.minimum) : 0;
        f = std::clamp(f, 0.0, 1.0);
        if (f > 0)
          cv.rect(place.slider_left, y0, place.slider_left + static_cast<float>(f) * (place.slider_right - place.slider_left),
                  y1, slider_fill);
        char value[64];
        snprintf(value, sizeof value, "%.2f", v);
        // The value is right-aligned in its column, 0.5 units after the slider.
        const float value_right = place.slider_right + (0.5f + p->value_units) * u;
        cv.text_right(value_right, base, u, ink, plain_flags, value);
        // A number's read-out follows its value here, which is why numbers are excluded from the
        // read-out drawn below.
        if (m.readout) cv.text(value_right + 0.5f * u, base, u, ink, plain_flags, false, m.readout,
                               b.right - value_right - u);
        break;
      }
      case menu_text: {
        const float y0 = b.top + menu_frame * u, y1 = b.bottom - menu_frame * u;
        // The field's background starts 0.15 units left of the text and darkens when selected.
        cv.rect(place.field_left - 0.15f * u, y0, place.field_right, y1, selected ? field_back_selected : field_back);
        draw_field_text(cv, place.field_left, place.field_right, base, u, ink, m.text ? m.text : "",
                        selected ? c->cursor : nullptr);
        break;
      }
      case menu_binding: {
        // A binding shows the capture prompt while its ref is the one being captured.
        const char* v = c->capturing && c->capturing == m.ref ? "<press a key>" : m.value ? m.value : "";
        cv.text(place.field_left, base, u, ink, plain_flags, false, v, place.field_right - place.field_left);
        break;
      }
      default:
        break;
    }
    if (m.readout && m.kind != menu_number)
      cv.text(readout_left, base, u, ink, plain_flags, false, m.readout, b.right - readout_left - 0.5f * u);
  }
  // Marks for the items out of view; they scroll a page when clicked.
  if (L->up_mark) {
    cv.rect(L->up_rect, title_box);
    cv.text_centred(L->up_rect.left, L->up_rect.right, L->up_rect.top + text_bottom, u, title_text, plain_flags,
                    false, "^");
  }
  if (L->down_mark) {
    cv.rect(L->down_rect, title_box);
    cv.text_centred(L->down_rect.left, L->down_rect.right, L->down_rect.top + text_bottom, u, title_text,
                    plain_flags, false, "v");
  }
}

int menu_console_rows() {
  // The input line and half a line of margin stand below them.
  return std::max(1, static_cast<int>(std::floor(53 * 0.75f - 1.5f)));
}

void menu_draw_console(const MenuDrawContext* c, int width, int height, const char* const* lines, int count,
                       bool scrolled, const char* input, const MenuTextCursor* cursor) {
  const Canvas cv{c, static_cast<float>(width), static_cast<float>(height)};
  const float console_back[4] = {0, 0, 0, 0.75f};
  cv.rect(0, 0, static_cast<float>(width), static_cast<float>(height), console_back);
  float ox, oy, u;
  menu_space(53, width, height, &ox, &oy, &u);
  const float left = ox + 0.5f * u, right = ox + 52.5f * u;
  // The console area is 39.75 units high, so the input line's bottom is at 39.5.
  float bottom = oy + (53 * 0.75f - 0.25f) * u;  // the input line's bottom
  const char* prompt = "> ";
  const float prompt_w = text_width(prompt) * u;
  cv.text(left, bottom, u, title_text, plain_flags, false, prompt);
  draw_field_text(cv, left + prompt_w, right, bottom, u, title_text, input ? input : "", cursor);
  float y = bottom - u;
  int rows = menu_console_rows();
  if (scrolled) {
    // When scrolled back, the mark takes the first line above the input, and one fewer history
    // line fits.
    cv.text(left, y, u, title_text, plain_flags, false, "^    ^    ^    ^    ^");
    y -= u;
    rows--;
  }
  // lines[0] stands just above the input (or the mark), and older lines go upward. A null line
  // leaves its row empty.
  for (int i = 0; i < count && i < rows; ++i, y -= u)
    if (lines[i]) cv.text(left, y, u, title_text, text_default_colour, false, lines[i]);
}

void menu_draw_message(const MenuDrawContext* c, int width, int height, const char* title, const char* text) {
  const Canvas cv{c, static_cast<float>(width), static_cast<float>(height)};
  const float dim[4] = {0, 0, 0, 0.6f};
  cv.rect(0, 0, static_cast<float>(width), static_cast<float>(height), dim);
  float ox, oy, u;
  menu_space(25, width, height, &ox, &oy, &u);
  // The vertical middle of the 25-unit area: 25 × 0.75 / 2 = 9.375 units down.
  const float mid = oy + 25 * 0.75f / 2 * u;
  const float box[4] = {0, 0, 0, 0.5f};
  cv.rect(ox, mid - 4.5f * u, ox + 25 * u, mid + 2.5f * u, box);
  const float white[4] = {1, 1, 1, 1};
  // The title is 3 units high with its bottom 1 unit above the middle. The text is one unit high
  // below the middle, in a 24.5-unit span.
  cv.text_centred(ox, ox + 25 * u, mid - 1.0f * u, 3 * u, white, plain_flags, true, title);
  cv.text_centred(ox + 0.25f * u, ox + 24.75f * u, mid + 1.25f * u, u, title_text, plain_flags, true, text);
}

void menu_draw_notice(const MenuDrawContext* c, int width, int height, const char* const* lines, int count,
                      float alpha) {
  // A zero, negative or NaN alpha draws nothing; alpha is capped at 1.
  if (!(alpha > 0)) return;
  const Canvas cv{c, static_cast<float>(width), static_cast<float>(height)};
  float ox, oy, u;
  menu_space(32, width, height, &ox, &oy, &u);
  const float rgba[4] = {1, 1, 1, std::min(alpha, 1.0f)};
  const float size = 0.7f * u;
  // The lines stack upward 1.1 line heights apart, with the last one's bottom 0.3 units above the
  // area's bottom (24 units). For 3 lines of 0.7 units, the first stands at 24 - 2 × 0.77 - 0.3 =
  // 22.16 units.
  float y = oy + 24 * u - static_cast<float>(count - 1) * size * 1.1f - 0.3f * u;
  for (int i = 0; i < count; ++i, y += size * 1.1f)
    cv.text_centred(ox, ox + 32 * u, y, size, rgba, plain_flags, true, lines[i]);
}
