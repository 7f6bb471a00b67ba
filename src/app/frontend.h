// What the main loop needs from the window, GL, sound, menus and the renderer. The headless run
// and the tests leave every entry null; the game fills them when it has a window.
#pragma once

struct FrameSize {
  int width, height;
};

struct Frontend {
  // Creates the window and GL context; false ends start-up with status 1.
  bool (*window_create)(const char* title, int width, int height, int depth, bool fullscreen,
                        int depth_bits);
  void (*window_destroy)();
  bool (*begin_frame)(FrameSize* size);  // false: not drawable now
  bool (*end_frame)();                   // false: the swap failed
  bool (*audio_open)();    // the device output; false leaves the game silent
  void (*audio_close)();
  void (*audio_update)();  // once a frame, after the engine sounds
  bool (*init_gl)();                     // capabilities, shaders, GL state, fonts, HUD textures
  void (*draw_frame)(const FrameSize* size);
  void (*loading_text)(const char* text);  // a frame of the loading screen with one line
  // The frame buffer as RGB bytes, rows from the bottom (as GL reads them back).
  bool (*read_frame)(int width, int height, unsigned char* rgb);
  void (*pump_events)();
};

extern Frontend frontend;

struct VelkWindow;
// The window the front end opened; null before window_create and after window_destroy.
extern VelkWindow* game_window;
// Fills the window and GL entries of the front end (window_create, window_destroy, begin_frame,
// end_frame, init_gl, pump_events, draw_frame, read_frame) and installs the platform's tick
// clock, its message box and its display modes. Call it before anything reads the clock or the
// mode list.
bool frontend_install(Frontend* f);
// The front end's audio entries: the wave output on the platform's audio device.
bool frontend_audio_install(Frontend* f);
