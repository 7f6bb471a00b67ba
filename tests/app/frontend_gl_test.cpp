// The game's front end under Xvfb: its window and GL entries, and quitting when the window closes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "app/frontend.h"
#include "app/session.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

// Needs a real X display because the window is actually opened, so the test is skipped when
// DISPLAY is unset.
TEST(Frontend, EntriesAndQuitOnClose) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Frontend f = {};
  ASSERT_TRUE(frontend_install(&f));
  ASSERT_NE(f.window_create, nullptr);
  ASSERT_NE(f.window_destroy, nullptr);
  ASSERT_NE(f.begin_frame, nullptr);
  ASSERT_NE(f.end_frame, nullptr);
  ASSERT_NE(f.init_gl, nullptr);
  ASSERT_NE(f.pump_events, nullptr);
  EXPECT_EQ(f.audio_open, nullptr) << "audio is not the window's";

  // Cleared first, so the later check on session.quit can only pass because of the close event
  // pumped below.
  session.quit = false;
  ASSERT_TRUE(f.window_create("Kelvane", 320, 240, 16, false, 16));
  ASSERT_NE(game_window, nullptr);
  FrameSize size = {0, 0};
  bool drawn = false;
  // begin_frame may report nothing to draw until the window is ready, so events are pumped and the
  // loop waits up to 200 × 10 ms, about two seconds.
  for (int i = 0; i < 200 && !drawn; ++i) {
    f.pump_events();
    drawn = f.begin_frame(&size);
    if (!drawn) SDL_Delay(10);
  }
  ASSERT_TRUE(drawn);
  EXPECT_EQ(size.width, 320);
  EXPECT_EQ(size.height, 240);
  EXPECT_TRUE(f.init_gl());
  EXPECT_TRUE(f.end_frame());

  SDL_Event e = {};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  // The close event must carry this window's SDL id, taken from the SDL window behind game_window.
  e.window.windowID = SDL_GetWindowID(velk_window_sdl(game_window));
  SDL_PushEvent(&e);
  f.pump_events();
  EXPECT_TRUE(session.quit);
  session.quit = false;
  f.window_destroy();
  EXPECT_EQ(game_window, nullptr);
  f.window_destroy();  // twice is harmless
}

}  // namespace
