// The views in the game under a display: the first-person arms, keys played in by
// "--input-script" switching the view modes and cameras and pausing the race, and "Paused" on
// the screen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "resources/data.h"
#include "test_support.h"
#include "video_frames.h"

namespace {

// The share of pixels that differ by more than a little in any channel.
double changed(const Frame& a, const Frame& b) {
  if (a.width != b.width || a.height != b.height) return 1;
  long n = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int k = 0; k < 3; ++k)
        if (std::abs(a.at(x, y)[k] - b.at(x, y)[k]) > 24) {
          ++n;
          break;
        }
  return static_cast<double>(n) / (static_cast<double>(a.width) * a.height);
}

// The attract race of the command line: eight robots at the gate, the first of them followed, so
// every view mode is open to the keys. The script's first line closes the main menu.
struct ViewsInGame : ::testing::Test {
  TempDir home;
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  }
  std::vector<Frame> frames;
  std::string out;
  // fps 0: "--warp".
  ProcessResult run(const std::string& config, const std::string& script, int fps, int ticks, int robots = 8) {
    write_file(home.path + "Kelvane/config", "video_mode=Windowed\n" + config);
    write_file(home.file("script"), "16 key esc\n" + script);
    std::vector<std::string> argv = {std::string(KV_GAME_DIR) + "/kelvane", "--track", "ridgeback", "--robots",
                                     std::to_string(robots), "--nosound", "--hidden-hud", "--record-video", "--width",
                                     "160", "--height", "120", "--quit-after-ticks", std::to_string(ticks),
                                     "--input-script", home.file("script")};
    // A locked frame rate keeps pace with the clock; "--warp" runs 100 ticks a frame unpaced.
    if (fps > 0) argv.insert(argv.end(), {"--lock-fps", std::to_string(fps)});
    else argv.push_back("--warp");
    ProcessResult r = run_process(argv, {"XDG_DATA_HOME=" + home.path, "KV_HOME=", "VELK_LOGFILE="});
    out = r.out;
    frames = frames_of(out);
    return r;
  }
};

TEST_F(ViewsInGame, FirstPersonArmsDifferOnlyLowInTheFrame) {
  // The hidden rider and the first-person body differ only where the arms are: low, at both
  // sides, with no head or torso in the view. At the gate the rider sits forward and his hands lie
  // about 74 degrees to either side of his view, a third of a foot ahead of the eye, outside the
  // default 110 degrees: a wide view takes them in. Riding after the gate has dropped (between 13
  // and 15 s), the default view shows them at its lower corners.
  struct Case {
    const char* name;
    const char* config;
    int fps, ticks, robots;
  } cases[] = {
      {"at the gate, a wide view", "fov=160\n", 8, 160, 8},
      {"riding, the default view", "", 0, 2240, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> videos;
    for (const char* hide : {"No", "Yes"}) {
      ProcessResult r = run(std::string(c.config) + "hide_rider=" + hide + "\n", "", c.fps, c.ticks, c.robots);
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(frames.size(), static_cast<size_t>(c.fps ? c.ticks * c.fps / 128 : (c.ticks + 99) / 100))
          << c.name << " " << hide;
      videos.push_back(out);
    }
    const Frame with = frames_of(videos[0]).back(), without = frames_of(videos[1]).back();
    int top = with.height, left = 0, right = 0, total = 0;
    for (int y = 0; y < with.height; ++y)
      for (int x = 0; x < with.width; ++x) {
        const unsigned char *a = with.at(x, y), *b = without.at(x, y);
        if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
        ++total;
        top = std::min(top, y);
        left += x < with.width / 3;
        right += x >= with.width * 2 / 3;
      }
    EXPECT_GT(total, 20) << c.name;
    EXPECT_GE(top, with.height / 2) << c.name << ": more than the arms differs";
    EXPECT_GT(left, 5) << c.name << ": the left hand";
    EXPECT_GT(right, 5) << c.name << ": the right hand";
  }
}

TEST_F(ViewsInGame, InjectedKeysSwitchViewModesAndCameras) {
  // 16 frames a second of 8 ticks; a key due at tick t shows from frame t / 8 + 1 on. The
  // followed robot settles onto its bike in the first frames.
  const std::string script =
      "96 key Tab\n"   // chase
      "160 key Tab\n"  // trackside: the free camera above the rider
      "224 key 1\n"    // the track's first camera
      "288 key 2\n"    // its second
      "352 key 0\n"    // the free camera again
      "416 key Tab\n"; // back to the rider's own view
  ProcessResult r = run("", script, 16, 480);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(frames.size(), 60u);
  // The frames between two keys show one view, steady while the riders wait at the gate; every
  // key changes the picture, and coming back to a view brings its picture back.
  struct Stretch {
    const char* view;
    int first, last;  // frames shown wholly in that view
  };
  const Stretch s[] = {{"rider", 7, 12},     {"chase", 14, 20},      {"free", 22, 28},       {"camera 1", 30, 36},
                       {"camera 2", 38, 44}, {"free again", 46, 52}, {"rider again", 54, 59}};
  for (const Stretch& v : s) EXPECT_LT(changed(frames[v.first], frames[v.last]), 0.1) << v.view;
  for (int i = 0; i + 1 < 7; ++i) EXPECT_GT(changed(frames[s[i].last], frames[s[i + 1].first]), 0.2) << s[i + 1].view;
  EXPECT_LT(changed(frames[s[2].last], frames[s[5].first]), 0.1) << "the free camera stayed where it was";
  EXPECT_LT(changed(frames[s[0].last], frames[s[6].first]), 0.1) << "the rider's view again";
}

TEST_F(ViewsInGame, ThePauseKeyHoldsTheRaceAndItsRecording) {
  // A paused game draws its frames but records none of them: the video holds the race, not the
  // stretch the player stood still. Paused at tick 160 for 160 ticks: 20 of 60 frames go.
  ProcessResult r = run("", "160 key Pause\n320 key Pause\n", 16, 480);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(frames.size(), 40u);
  ProcessResult once = run("", "160 key Pause\n", 16, 480);
  ASSERT_EQ(once.status, 0) << once.err;
  EXPECT_EQ(frames.size(), 21u) << "paused to the end";
}

// "Paused" in the middle of the window over whatever the view drew; the front end in this
// process, with no track, so the picture is the clear colour and the overlays.
struct PausedOnScreen : ::testing::Test {
  static constexpr int width = 960, height = 720;
  DataRootsFixture roots;  // puts the environment back afterwards
  Frontend f{};
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    setenv("KV_HOME", KV_GAME_DIR, 1);
    data_reset_for_tests();
    options_set_defaults(&options);
    options.hidden_hud = true;
    settings_set_defaults(&settings);
    session.view_mode = rider_view;
    session.view_slot = 0;
    session.menu_screen = -1;
    ASSERT_TRUE(frontend_install(&f));
    ASSERT_TRUE(f.window_create("Kelvane", width, height, 24, false, 16));
  }
  void TearDown() override {
    session.paused = false;
    if (f.window_destroy) f.window_destroy();
  }
  // The frame drawn and read back, rows from the bottom.
  std::vector<unsigned char> draw(bool paused) {
    session.paused = paused;
    FrameSize size{};
    bool drawn = false;
    for (int i = 0; i < 200 && !drawn; ++i) {
      f.pump_events();
      drawn = f.begin_frame(&size);
      if (!drawn) SDL_Delay(10);
    }
    EXPECT_TRUE(drawn);
    std::vector<unsigned char> rgb(static_cast<size_t>(size.width) * size.height * 3);
    f.draw_frame(&size);
    EXPECT_TRUE(f.read_frame(size.width, size.height, rgb.data()));
    EXPECT_TRUE(f.end_frame());
    return rgb;
  }
};

TEST_F(PausedOnScreen, TheWordStandsInTheMiddle) {
  ASSERT_TRUE(f.init_gl());
  const std::vector<unsigned char> running = draw(false), paused = draw(true);
  // Light letters over the clear colour in a band around the centre row (a line is a sixtieth of
  // the window high), nothing anywhere else.
  int inside = 0, outside = 0, white = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char *a = &running[(static_cast<size_t>(y) * width + x) * 3],
                          *b = &paused[(static_cast<size_t>(y) * width + x) * 3];
      if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2]) continue;
      const bool centre = std::abs(y - height / 2) < height / 20 && std::abs(x - width / 2) < width / 8;
      (centre ? inside : outside)++;
      white += b[0] > 150 && b[1] > 150 && b[2] > 150;  // the clear colour has little red
    }
  EXPECT_GT(inside, 200);
  EXPECT_EQ(outside, 0);
  EXPECT_GT(white, 50);
}

}  // namespace
