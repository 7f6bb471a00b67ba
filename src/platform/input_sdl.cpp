// VELK input on SDL2: scan codes to set-1 keys, text, mouse, joysticks and the pointer axes.
#include "platform/input_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/clock.h"
#include "platform/input.h"
#include "platform/input_script.h"
#include "base/log.h"
#include "platform/window_sdl.h"

namespace {

// Pairs an SDL scancode with a set-1 key code; extended keys add 256, so left Ctrl is 29 and right
// Ctrl is 256 + 29 = 285.
struct ScanKey {
  SDL_Scancode scancode;
  int key;  // set-1 code, + 256 for an extended key
};

// Searched linearly in both directions (velk_sdl_scancode_to_key, sdl_key_name, key_scancode).
// Backslash and NONUSHASH both give 43, and the reverse lookups return the first match, so 43 maps
// back to backslash. A scancode missing here produces no key event.
const ScanKey scan_keys[] = {
    {SDL_SCANCODE_ESCAPE, 1}, {SDL_SCANCODE_1, 2}, {SDL_SCANCODE_2, 3}, {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5}, {SDL_SCANCODE_5, 6}, {SDL_SCANCODE_6, 7}, {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9}, {SDL_SCANCODE_9, 10}, {SDL_SCANCODE_0, 11}, {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16}, {SDL_SCANCODE_W, 17}, {SDL_SCANCODE_E, 18}, {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20}, {SDL_SCANCODE_Y, 21}, {SDL_SCANCODE_U, 22}, {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24}, {SDL_SCANCODE_P, 25}, {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27}, {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30}, {SDL_SCANCODE_S, 31}, {SDL_SCANCODE_D, 32}, {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34}, {SDL_SCANCODE_H, 35}, {SDL_SCANCODE_J, 36}, {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38}, {SDL_SCANCODE_SEMICOLON, 39}, {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41}, {SDL_SCANCODE_LSHIFT, 42}, {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_NONUSHASH, 43}, {SDL_SCANCODE_Z, 44}, {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46}, {SDL_SCANCODE_V, 47}, {SDL_SCANCODE_B, 48}, {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50}, {SDL_SCANCODE_COMMA, 51}, {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53}, {SDL_SCANCODE_RSHIFT, 54}, {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56}, {SDL_SCANCODE_SPACE, 57}, {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59}, {SDL_SCANCODE_F2, 60}, {SDL_SCANCODE_F3, 61}, {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63}, {SDL_SCANCODE_F6, 64}, {SDL_SCANCODE_F7, 65}, {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67}, {SDL_SCANCODE_F10, 68}, {SDL_SCANCODE_PAUSE, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70}, {SDL_SCANCODE_KP_7, 71}, {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73}, {SDL_SCANCODE_KP_MINUS, 74}, {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76}, {SDL_SCANCODE_KP_6, 77}, {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79}, {SDL_SCANCODE_KP_2, 80}, {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82}, {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87}, {SDL_SCANCODE_F12, 88}, {SDL_SCANCODE_KP_EQUALS, 89},
    {SDL_SCANCODE_F13, 100}, {SDL_SCANCODE_F14, 101}, {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_F16, 103}, {SDL_SCANCODE_F17, 104}, {SDL_SCANCODE_F18, 105},
    {SDL_SCANCODE_F19, 106}, {SDL_SCANCODE_F20, 107}, {SDL_SCANCODE_F21, 108},
    {SDL_SCANCODE_F22, 109}, {SDL_SCANCODE_F23, 110}, {SDL_SCANCODE_INTERNATIONAL2, 112},
    {SDL_SCANCODE_INTERNATIONAL1, 115}, {SDL_SCANCODE_F24, 118},
    {SDL_SCANCODE_INTERNATIONAL4, 121}, {SDL_SCANCODE_INTERNATIONAL5, 123},
    {SDL_SCANCODE_INTERNATIONAL3, 125},
    // Extended keys.
    {SDL_SCANCODE_AUDIOPREV, 256 + 16}, {SDL_SCANCODE_AUDIONEXT, 256 + 25},
    {SDL_SCANCODE_KP_ENTER, 256 + 28}, {SDL_SCANCODE_RCTRL, 256 + 29},
    {SDL_SCANCODE_MUTE, 256 + 32}, {SDL_SCANCODE_AUDIOPLAY, 256 + 34},
    {SDL_SCANCODE_AUDIOSTOP, 256 + 36}, {SDL_SCANCODE_VOLUMEDOWN, 256 + 46},
    {SDL_SCANCODE_VOLUMEUP, 256 + 48}, {SDL_SCANCODE_KP_DIVIDE, 256 + 53},
    {SDL_SCANCODE_PRINTSCREEN, 256 + 55}, {SDL_SCANCODE_RALT, 256 + 56},
    {SDL_SCANCODE_NUMLOCKCLEAR, 256 + 69}, {SDL_SCANCODE_HOME, 256 + 71},
    {SDL_SCANCODE_UP, 256 + 72}, {SDL_SCANCODE_PAGEUP, 256 + 73}, {SDL_SCANCODE_LEFT, 256 + 75},
    {SDL_SCANCODE_RIGHT, 256 + 77}, {SDL_SCANCODE_END, 256 + 79}, {SDL_SCANCODE_DOWN, 256 + 80},
    {SDL_SCANCODE_PAGEDOWN, 256 + 81}, {SDL_SCANCODE_INSERT, 256 + 82},
    {SDL_SCANCODE_DELETE, 256 + 83}, {SDL_SCANCODE_LGUI, 256 + 91}, {SDL_SCANCODE_RGUI, 256 + 92},
    {SDL_SCANCODE_APPLICATION, 256 + 93},
};

// SDL sends no text for these keys; the menus and the chat line need them as characters.
struct ControlChar {
  SDL_Scancode scancode;
  int character;
};
// Pushed as characters only on a press, right after the key's own event; Return and keypad Enter
// both give 13.
const ControlChar control_chars[] = {
    {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27}, {SDL_SCANCODE_DELETE, 127},
};

// The slot's address is the device's user pointer, so the ops reach the SDL joystick through it.
// The instance id matches joystick events to the slot, and a null device marks a stick whose
// device was destroyed.
struct SdlJoystick {
  SDL_Joystick* joystick;
  SDL_JoystickID id;
  VelkDevice* device;
};
// Filled in enumeration order up to velk_max_devices; slots are never compacted, and
// joystick_count only returns to 0 on close.
SdlJoystick joysticks[velk_max_devices];
int joystick_count = 0;
// True only when this file started SDL's joystick subsystem, so close quits the subsystem only in
// that case.
bool joystick_subsystem = false;
// Set when the "Mouse" device is added and cleared by its destroy op and on close; event handling
// records into it only while it is non-null.
VelkDevice* mouse_device = nullptr;
// Receives the events that velk_input_sdl_pump does not consume as input.
VelkSdlWindowHandler window_handler = nullptr;

// SDL stamps events with the low 32 bits of its tick clock.
uint64_t event_time(uint32_t stamp) {
  // The stamp supplies the low 32 bits and the current time the high ones; this relies on
  // velk_input_sdl_open making SDL's tick clock the clock source.
  uint64_t now = velk_time_ms();
  uint64_t t = (now & ~uint64_t{0xFFFFFFFF}) | stamp;
  // A stamp taken just before a 32-bit wrap looks like the future: now 0x1_0000_0010 and stamp
  // 0xFFFF_FFF0 give 0x1_FFFF_FFF0, so one wrap is taken off, giving 0xFFFF_FFF0. Any time still
  // later than now is clamped to now.
  if (t > now && t >= (uint64_t{1} << 32)) t -= uint64_t{1} << 32;
  return t > now ? now : t;
}

// Installed as the key name source; a key code missing from the table gives null.
const char* sdl_key_name(int k) {
  for (const ScanKey& s : scan_keys)
    if (s.key == k) return SDL_GetScancodeName(s.scancode);
  return nullptr;
}

// SDL reports the pointer in window points; it is scaled to drawable pixels, so with an 800-point
// window and a 1600-pixel drawable, x 100 becomes 200. The 64-bit product avoids overflow, and
// without a window or with any zero size the coordinates stay unscaled.
void sdl_read_pointer(VelkInput*, int* x, int* y) {
  int mx = 0, my = 0;
  SDL_GetMouseState(&mx, &my);
  SDL_Window* window = SDL_GetMouseFocus();
  if (!window) window = SDL_GetKeyboardFocus();
  if (window) {
    // Menus hit-test in drawable pixels, which differ from window points on HiDPI screens.
    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GL_GetDrawableSize(window, &dw, &dh);
    if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
      mx = static_cast<int>(static_cast<long long>(mx) * dw / ww);
      my = static_cast<int>(static_cast<long long>(my) * dh / wh);
    }
  }
  *x = mx;
  *y = my;
}

// SDL axes run from -32768 to 32767; clamping the low end keeps the range symmetric around 0.
int joystick_read_axis(VelkDevice* device, int axis) {
  const SdlJoystick* j = static_cast<const SdlJoystick*>(device->user);
  int v = SDL_JoystickGetAxis(j->joystick, axis);
  return v < -32767 ? -32767 : v;
}

int joystick_read_button(VelkDevice* device, int button) {
  const SdlJoystick* j = static_cast<const SdlJoystick*>(device->user);
  return SDL_JoystickGetButton(j->joystick, button);
}

// Clearing the slot's device makes joystick_device ignore later events for this stick; the slot
// itself is not reused.
void joystick_destroy(VelkDevice* device) {
  SdlJoystick* j = static_cast<SdlJoystick*>(device->user);
  SDL_JoystickClose(j->joystick);
  j->joystick = nullptr;
  j->device = nullptr;
}

// Only the axis read, button read and destroy entries are filled.
const VelkDeviceOps joystick_ops = {nullptr, nullptr, joystick_read_axis, joystick_read_button,
                                    joystick_destroy};

// The mouse has no read ops; its axes and buttons change only through the record calls in
// velk_input_sdl_event.
void mouse_destroy(VelkDevice*) { mouse_device = nullptr; }
const VelkDeviceOps mouse_ops = {nullptr, nullptr, nullptr, nullptr, mouse_destroy};

// Maps the instance id of a joystick event to its device; null for unknown or destroyed sticks,
// whose events are then dropped.
VelkDevice* joystick_device(SDL_JoystickID id) {
  for (int i = 0; i < joystick_count; i++)
    if (joysticks[i].device && joysticks[i].id == id) return joysticks[i].device;
  return nullptr;
}

// A stick that fails to open is logged and skipped but keeps its number, so names follow SDL's
// index and can have gaps. The slot is filled before the device is added so the user pointer is
// valid at once; if adding fails the slot is not counted and the next stick overwrites it.
void enumerate_joysticks(VelkInput* in) {
  int n = SDL_NumJoysticks();
  for (int i = 0; i < n && joystick_count < velk_max_devices; i++) {
    SDL_Joystick* joy = SDL_JoystickOpen(i);
    if (!joy) {
      velk_log("Can't create \"Joystick %d\"\n", i + 1);
      continue;
    }
    // Instance names follow the enumeration order so that "Joystick1.axis[0]" and the other
    // aliases find the first stick whatever its product name.
    char instance[32];
    std::snprintf(instance, sizeof instance, "Joystick %d", i + 1);
    const char* product = SDL_JoystickName(joy);
    SdlJoystick* slot = &joysticks[joystick_count];
    *slot = SdlJoystick{joy, SDL_JoystickInstanceID(joy), nullptr};
    VelkDevice* d = velk_input_add_device(in, instance, product ? product : "", SDL_JoystickNumAxes(joy),
                                          SDL_JoystickNumButtons(joy), false, &joystick_ops, slot);
    if (!d) {
      SDL_JoystickClose(joy);
      continue;
    }
    slot->device = d;
    joystick_count++;
  }
}

// Unmapped scancodes push no key event. On release only the key code goes out; on press a control
// character follows with the same time.
void queue_key(VelkInput* in, const SDL_KeyboardEvent& key, bool pressed) {
  int k = velk_sdl_scancode_to_key(key.keysym.scancode);
  uint64_t t = event_time(key.timestamp);
  if (k >= 0) velk_input_push(in, velk_code_key + k, pressed ? 1 : 0, t);
  if (!pressed) return;
  for (const ControlChar& c : control_chars)
    if (c.scancode == key.keysym.scancode) velk_input_push(in, c.character, 1, t);
}

// Decodes UTF-8 and pushes code points 32 to 255 except 127. "é" (C3 A9) gives 0x03, then (0x03 <<
// 6) | 0x29 = 0xE9 = 233; "€" decodes to 0x20AC and is dropped. An invalid lead byte is skipped
// alone, and a bad continuation byte, including the terminator, ends that character and is read
// again as the next lead.
void queue_text(VelkInput* in, const SDL_TextInputEvent& text) {
  uint64_t t = event_time(text.timestamp);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.text);
  while (*p) {
    unsigned cp;
    int extra;
    if (*p < 0x80) cp = *p, extra = 0;
    else if ((*p & 0xE0) == 0xC0) cp = *p & 0x1F, extra = 1;
    else if ((*p & 0xF0) == 0xE0) cp = *p & 0x0F, extra = 2;
    else if ((*p & 0xF8) == 0xF0) cp = *p & 0x07, extra = 3;
    else {
      p++;
      continue;
    }
    p++;
    bool ok = true;
    for (int i = 0; i < extra; i++, p++) {
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
    }
    // Control characters come with their keys; text only brings printable ones.
    if (ok && cp <= 255 && cp >= 32 && cp != 127) velk_input_push(in, static_cast<int>(cp), 1, t);
  }
}

// With a window, pumping means dispatching its events, which come back through hook_event into
// velk_input_sdl_event.
void pump_window(VelkInput* in) { velk_window_dispatch(static_cast<VelkWindow*>(in->pump_context)); }

// The pump is set before velk_input_sdl_open, which installs velk_input_sdl_pump only when no pump
// is set. The new input belongs to the window until hook_close deletes it.
void hook_open(VelkWindow* window) {
  VelkInput* in = new VelkInput();
  velk_input_init(in);
  in->pump = pump_window;
  in->pump_context = window;
  velk_input_sdl_open(in);
  velk_window_set_input(window, in);
  game_input = in;
}

// game_input is cleared only when it still points at this window's input.
void hook_close(VelkWindow* window) {
  VelkInput* in = static_cast<VelkInput*>(velk_window_input(window));
  if (!in) return;
  velk_input_sdl_close(in);
  velk_window_set_input(window, nullptr);
  if (game_input == in) game_input = nullptr;
  delete in;
}

void hook_event(VelkWindow* window, const SDL_Event* e) {
  if (VelkInput* in = static_cast<VelkInput*>(velk_window_input(window))) velk_input_sdl_event(in, e);
}

const VelkInputHooks input_hooks = {hook_open, hook_close, hook_event};

}  // namespace

// velk_window_open calls the open hook only when hooks are set, so this must run before the window
// opens.
void velk_input_sdl_install() { velk_set_input_hooks(&input_hooks); }

int velk_sdl_scancode_to_key(int scancode) {
  for (const ScanKey& s : scan_keys)
    if (s.scancode == scancode) return s.key;
  return -1;
}

// Makes SDL's tick clock the time source so event stamps and velk_time_ms agree. Text input starts
// only when SDL video is already up.
void velk_input_sdl_open(VelkInput* in) {
  velk_set_clock_source(velk_sdl_ticks);
  velk_set_key_name_source(sdl_key_name);
  in->read_pointer = sdl_read_pointer;
  if (!in->pump) in->pump = velk_input_sdl_pump;
  if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StartTextInput();

  // When disabled, no joysticks, mouse device or aliases are set up; keys, text and the pointer
  // still work.
  if (!velk_option_bool("dinput", 1)) {
    velk_log("DirectInput disabled\n");
    return;
  }
  // A joystick subsystem started elsewhere is used but not flagged, so close leaves it running.
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
      velk_log("Can't open direct input library\n");
      return;
    }
    joystick_subsystem = true;
  }
  SDL_JoystickEventState(SDL_ENABLE);
  velk_log("DirectInput roll call...\n");
  enumerate_joysticks(in);
  // The mouse as a device of its own (relative axes) only when every device kind is wanted.
  if (!velk_option_bool("dinputsticksonly", 1))
    mouse_device = velk_input_add_device(in, "Mouse", "System mouse", 2, 3, true, &mouse_ops, nullptr);
  velk_log("End of DirectInput roll call\n");
  velk_register_controller_aliases();
}

// The pump is cleared only when it is the SDL pump, so a window's pump_window stays. The clock
// source is not reset.
void velk_input_sdl_close(VelkInput* in) {
  velk_input_shutdown(in);
  joystick_count = 0;
  mouse_device = nullptr;
  if (joystick_subsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  joystick_subsystem = false;
  velk_set_key_name_source(nullptr);
  if (in->pump == velk_input_sdl_pump) in->pump = nullptr;
  in->read_pointer = nullptr;
}

// True means the event was taken as input; false lets the pump hand it to the window handler. A
// quit queues the close code and still returns false so the window sees it too.
bool velk_input_sdl_event(VelkInput* in, const SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
      queue_key(in, e->key, true);
      return true;
    case SDL_KEYUP:
      queue_key(in, e->key, false);
      return true;
    case SDL_TEXTINPUT:
      queue_text(in, e->text);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL numbers left 1, middle 2, right 3; the input codes follow that order from
      // velk_code_mouse_left.
      int b = e->button.button;
      bool down = e->type == SDL_MOUSEBUTTONDOWN;
      uint64_t t = event_time(e->button.timestamp);
      if (b >= SDL_BUTTON_LEFT && b <= SDL_BUTTON_RIGHT)
        velk_input_push(in, velk_code_mouse_left + (b - SDL_BUTTON_LEFT), down ? 1 : 0, t);
      if (mouse_device) {
        // The mouse device numbers its buttons left, right, middle.
        static const int device_button[] = {0, 0, 2, 1};
        // SDL's index 1, 2, 3 maps to device buttons 0, 2, 1; index 0 is never used.
        if (b >= SDL_BUTTON_LEFT && b <= SDL_BUTTON_RIGHT)
          velk_device_record_button(mouse_device, device_button[b], down ? 1 : 0, t);
      }
      return true;
    }
    // Only the relative motion is recorded; the absolute position is read on demand through
    // sdl_read_pointer.
    case SDL_MOUSEMOTION:
      if (mouse_device) {
        velk_device_record_axis(mouse_device, 0, e->motion.xrel);
        velk_device_record_axis(mouse_device, 1, e->motion.yrel);
      }
      return true;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (VelkDevice* d = joystick_device(e->jbutton.which))
        velk_device_record_button(d, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN ? 1 : 0,
                                  event_time(e->jbutton.timestamp));
      return true;
    // Consumed but unused: axes are polled through joystick_read_axis, and hot-plugging does not
    // change the device list.
    case SDL_JOYAXISMOTION:
    case SDL_JOYHATMOTION:
    case SDL_JOYBALLMOTION:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      return true;
    case SDL_QUIT:
      velk_input_push(in, velk_code_close, 1, event_time(e->quit.timestamp));
      return false;
    default:
      return false;
  }
}

// Drains SDL's queue; installed only when no other pump was set.
void velk_input_sdl_pump(VelkInput* in) {
  SDL_Event e;
  while (SDL_PollEvent(&e))
    if (!velk_input_sdl_event(in, &e) && window_handler) window_handler(&e);
}

void velk_input_sdl_set_window_handler(VelkSdlWindowHandler handler) { window_handler = handler; }

namespace {

// Reverse lookup; the first match wins (43 gives backslash), and an unlisted code gives
// SDL_SCANCODE_UNKNOWN.
SDL_Scancode key_scancode(int k) {
  for (const ScanKey& s : scan_keys)
    if (s.key == k) return s.scancode;
  return SDL_SCANCODE_UNKNOWN;
}

void push_text(uint32_t window_id, const char* text) {
  // SDL's text events hold 31 bytes; longer texts go in pieces cut between characters.
  const size_t room = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
  size_t n = strlen(text);
  while (n > 0) {
    // When the rest does not fit, the cut moves back off continuation bytes: 40 bytes of two-byte
    // characters cut at 31 land on a continuation byte, so the first piece is 30 bytes and the
    // second 10. If only continuation bytes remain, it cuts at the full room.
    size_t take = n < room ? n : room;
    while (take < n && take > 0 && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80) take--;
    if (take == 0) take = n < room ? n : room;
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id;
    memcpy(e.text.text, text, take);
    e.text.text[take] = 0;
    SDL_PushEvent(&e);
    text += take;
    n -= take;
  }
}

// The synthetic click carries the pointer's current position and goes through SDL's queue, so the
// next dispatch handles it like a real click.
void push_mouse_button(SDL_Window* window, int button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = SDL_GetWindowID(window);
  e.button.button = static_cast<Uint8>(button);
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  SDL_GetMouseState(&e.button.x, &e.button.y);
  SDL_PushEvent(&e);
}

}  // namespace

// False for a missing window or line and for a key code with no scancode. Pushed events are
// handled at the next dispatch, not here.
bool velk_input_script_play(VelkWindow* window, const VelkScriptLine* line) {
  SDL_Window* w = window ? velk_window_sdl(window) : nullptr;
  if (!w || !line) return false;
  const uint32_t id = SDL_GetWindowID(w);
  switch (line->kind) {
    case velk_script_key: {
      // A key line naming a mouse code becomes a press and release; velk_code_mouse_left + 2 gives
      // SDL_BUTTON_RIGHT (3).
      if (line->code >= velk_code_mouse_left && line->code <= velk_code_mouse_right) {
        const int button = SDL_BUTTON_LEFT + (line->code - velk_code_mouse_left);
        push_mouse_button(w, button, true);
        push_mouse_button(w, button, false);
        return true;
      }
      const SDL_Scancode sc = key_scancode(line->code - velk_code_key);
      if (sc == SDL_SCANCODE_UNKNOWN) return false;
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = id;
      e.key.state = SDL_PRESSED;
      e.key.keysym.scancode = sc;
      e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
      SDL_PushEvent(&e);
      // A key types its character right after it goes down, as a keyboard does.
      if (line->text[0]) push_text(id, line->text);
      e.type = SDL_KEYUP;
      e.key.state = SDL_RELEASED;
      SDL_PushEvent(&e);
      return true;
    }
    case velk_script_text:
      push_text(id, line->text);
      return true;
    case velk_script_move: {
      // The script speaks in drawable pixels; the pointer is placed in window points.
      int ww = 0, wh = 0, dw = 0, dh = 0;
      SDL_GetWindowSize(w, &ww, &wh);
      SDL_GL_GetDrawableSize(w, &dw, &dh);
      // The inverse of sdl_read_pointer's scaling: with a 1600-pixel drawable and an 800-point
      // window, x 400 becomes 200, which reads back as 400.
      int x = line->x, y = line->y;
      if (ww > 0 && wh > 0 && dw > 0 && dh > 0) {
        x = static_cast<int>(static_cast<long long>(x) * ww / dw);
        y = static_cast<int>(static_cast<long long>(y) * wh / dh);
      }
      SDL_WarpMouseInWindow(w, x, y);
      return true;
    }
    // The click lands wherever the pointer is, so a move line must come first to aim it.
    case velk_script_click:
      push_mouse_button(w, SDL_BUTTON_LEFT, true);
      push_mouse_button(w, SDL_BUTTON_LEFT, false);
      return true;
  }
  // Reached only for a kind outside the enum.
  return false;
}
