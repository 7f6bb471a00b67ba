// The menus in the game under a display, driven by "--input-script" like a person at the keyboard:
// a second track chosen and raced, settings and a binding changed and kept, and the recorded
// frames showing the main menu until "esc".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"
#include "video_frames.h"

namespace {

// Lines "key NAME" / "text ..." / "wait N" into a script whose lines stand `spacing` ticks apart.
std::string script(const std::vector<std::string>& steps, int first = 16, int spacing = 6) {
  std::string out;
  int tick = first;
  for (const std::string& s : steps) {
    if (s.rfind("wait ", 0) == 0) {
      tick += std::stoi(s.substr(5));
      continue;
    }
    out += std::to_string(tick) + " " + s + "\n";
    tick += spacing;
  }
  return out;
}

std::vector<std::string> repeat(const std::string& s, int n) { return std::vector<std::string>(n, s); }

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct MenusInGame : ::testing::Test {
  TempDir home;
  std::string data;  // the user's data folder
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
    data = home.path + "Kelvane/";
    write_file(data + "config", "video_mode=Windowed\n");
  }
  ProcessResult run(const std::string& script_text, std::vector<std::string> args) {
    write_file(home.file("script"), script_text);
    std::vector<std::string> argv = {std::string(KV_GAME_DIR) + "/kelvane", "--nosound", "--lock-fps", "64",
                                     "--input-script", home.file("script")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {"XDG_DATA_HOME=" + home.path, "KV_HOME=", "VELK_LOGFILE="});
  }
  std::string config() const { return read_file(data + "config"); }
};

TEST_F(MenusInGame, AScriptChoosesASecondTrackAndRacesIt) {
  // A copy of the default track in the home folder, listed first by its name.
  const std::string copy = data + "aaa_copy/";
  std::filesystem::create_directories(copy);
  for (const auto& e : std::filesystem::directory_iterator(std::string(KV_GAME_DIR) + "/ridgeback"))
    if (e.path().filename() != "desc") std::filesystem::create_symlink(e.path(), copy + e.path().filename().string());
  write_file(copy + "desc", "Aardvark Hill\n");
  const std::string steps = script(join({
      {"key enter"},                                      // "New Race"
      repeat("key down", 2), {"key enter"},               // "Track": "Choose Track"
      repeat("key down", 2), {"key enter"},               // the first entry
      repeat("key down", 7), {"key right"},               // "Gate 1": "Human"
      repeat("key up", 6), {"key enter"},                 // "Start"
      {"wait 64", "key esc"},                             // the main menu over the race
      repeat("key down", 8), {"key enter", "key a"},      // "Quit", then any key
  }));
  ProcessResult r = run(steps, {"--debug", "--record-video", "--width", "96", "--height", "64",
                                "--quit-after-ticks", "4000"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = read_file(data + "lastlog.txt");
  EXPECT_NE(log.find("Loading '@aaa_copy'"), std::string::npos);
  EXPECT_EQ(log.find("Loading '@ridgeback'"), std::string::npos);
  std::string c = config();
  EXPECT_NE(c.find("\ntrack=aaa_copy\n"), std::string::npos) << c;
  EXPECT_NE(c.find("\nslot00=Human\n"), std::string::npos) << c;
  // The race ran until the script quit it, far from the safety net of 4000 ticks (2000 frames).
  std::vector<Frame> frames = frames_of(r.out);
  EXPECT_GT(frames.size(), 10u);
  EXPECT_LT(frames.size(), 200u);
}

TEST_F(MenusInGame, AScriptChangesSettingsAndABindingThatAreKept) {
  const std::string steps = script(join({
      repeat("key down", 6), {"key enter"},               // "Graphics/Sound Setup"
      repeat("key down", 3), {"key enter"},               // "Use High FPS Settings"
      repeat("key down", 7), repeat("key right", 3),      // "Field Of View" three steps up
      {"key esc", "key esc"},                             // closed, and the main menu again
      repeat("key down", 7), {"key enter"},               // "Customize Controls"
      {"key down", "key enter", "key q"},                 // "Throttle" captures "q"
      {"key esc", "key esc"},
      repeat("key down", 8), {"key enter", "key a"},
  }));
  ProcessResult r = run(steps, {"--quit-after-ticks", "4000"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string c = config();
  EXPECT_NE(c.find("\nground_detail=50.000000\n"), std::string::npos) << c;
  EXPECT_NE(c.find("\nfov=113.000000\n"), std::string::npos) << c;
  EXPECT_NE(c.find("\nthrottle_key=(k)Q\n"), std::string::npos) << c;
}

// The light grey box of the main menu's second button ("New Race" is selected, and dim).
bool shows_a_button(const Frame& f) {
  // "Playback Race" spans 10.375..11.625 of the 24 units the window is high, and its box starts
  // 3.5 of 32 units from the left; its text is in the middle.
  const int y = f.height * 11 / 24;
  int light = 0;
  for (int x = f.width * 4 / 32; x < f.width * 8 / 32; ++x) {
    const unsigned char* p = f.at(x, y);
    if (p[0] > 150 && p[1] > 150 && p[2] > 150) light++;
  }
  return light == f.width * 8 / 32 - f.width * 4 / 32;
}

TEST_F(MenusInGame, RecordedFramesShowTheMainMenuUntilEsc) {
  // 64 frames a second of 2 ticks: the esc of tick 40 goes in with frame 20.
  ProcessResult r = run("40 key esc\n", {"--track", "ridgeback", "--record-video", "--width", "160", "--height",
                                         "120", "--quit-after-ticks", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Frame> frames = frames_of(r.out);
  ASSERT_EQ(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i <= 20) {
      EXPECT_TRUE(shows_a_button(frames[i])) << i;
    } else if (i >= 22) {
      EXPECT_FALSE(shows_a_button(frames[i])) << i;
    }
  }
}

}  // namespace
