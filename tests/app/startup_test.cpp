// The game as a process: exit statuses and messages of start-up, and a short headless run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The binary lives in the build's game folder; every test runs it as a separate process.
const std::string game = std::string(KV_GAME_DIR) + "/kelvane";

// Each test gets a fresh HOME, so nothing a run writes under it can reach another test.
struct StartupTest : ::testing::Test {
  TempDir home;
  std::vector<std::string> env() const {
    // Blanking XDG_DATA_HOME and KV_HOME makes the game fall back to HOME, which the tests below
    // read as home.path + ".local/share/Kelvane". A blank VELK_LOGFILE leaves the log where the
    // game puts it, and the dummy video driver needs no display.
    return {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=", "SDL_VIDEODRIVER=dummy"};
  }
  // The game path becomes argv[0]. Extra entries go after the defaults, and the missing-data test
  // counts on its KV_HOME taking the place of the blank one.
  ProcessResult run(std::vector<std::string> args, std::vector<std::string> extra = {}) {
    args.insert(args.begin(), game);
    std::vector<std::string> e = env();
    e.insert(e.end(), extra.begin(), extra.end());
    return run_process(args, e);
  }
};

// Each bad command line must end with status 1 and exactly one message on stderr, with nothing
// else printed.
TEST_F(StartupTest, BadCommandLinesExitWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "bad option '--bogus'\n"},
      {{"--lock-fps", "abc"}, "Bad arg for --lock-fps\n"},
      {{"one.kvdemo", "two.kvdemo"}, "Too many files!\n"},
      {{"--headless", "--quit-after-ticks"}, "Bad arg for --quit-after-ticks\n"},
      // Nothing could ever start its race: it waited on the title screen for ever.
      {{"--headless", "--robots", "2", "--quit-after-race"},
       "--quit-after-race with --headless needs --track, a demo, --series or --connect\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run(c.args);
    // The first argument names the failing case in the test output.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message) << c.args[0];
  }
}

TEST_F(StartupTest, MissingGameDataIsReportedWithStatusOne) {
  TempDir empty;
  // An empty folder as the game's data root gives it nothing to load.
  ProcessResult r = run({"--headless"}, {"KV_HOME=" + empty.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Problem starting Kelvane"), std::string::npos);
  EXPECT_NE(r.err.find("Can't find game data"), std::string::npos);
}

TEST_F(StartupTest, OpenHomeCreatesTheFolderAndExits) {
  // With PATH pointing nowhere, no outside program can be found, yet the folder must still be made
  // and the exit must still be 0.
  ProcessResult r = run({"--open-home"}, {"PATH=/nonexistent"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(file_exists(home.path + ".local/share/Kelvane"));
}

TEST_F(StartupTest, HeadlessRunLeavesATimeStampedLog) {
  // At 128 ticks a second (8 ticks a frame at 16 frames a second), 1280 ticks is ten seconds of
  // race.
  ProcessResult r = run({"--headless", "--track", "ridgeback", "--quit-after-ticks", "1280"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string log = read_file(home.path + ".local/share/Kelvane/lastlog.txt");
  EXPECT_TRUE(lines_have_time_stamps(log)) << log;
  // Once the stamps are stripped, the file must begin with the log's opening line, so nothing was
  // written before it.
  EXPECT_EQ(strip_time_stamps(log).rfind("Logfile \"", 0), 0u) << log;
  // Each stamp ends in "] ", so these searches also prove the banner and the shutdown line carry
  // one.
  EXPECT_NE(log.find("] VELK 0.31\n"), std::string::npos);
  EXPECT_NE(log.find("] Finished deallocating bikes\n"), std::string::npos);
}

// Nothing is drawn headless, so neither the track nor the riders load a texture or a model.
TEST_F(StartupTest, HeadlessRaceLoadsNoGraphics) {
  ProcessResult r = run({"--headless", "--track", "ridgeback", "--robots", "4", "--quit-after-ticks", "256", "--debug"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The stamps are stripped so that the lines can be matched by their text alone.
  std::string log = strip_time_stamps(read_file(home.path + ".local/share/Kelvane/lastlog.txt"));
  EXPECT_NE(log.find("0 bytes texture memory used after statue creation\n"), std::string::npos) << log;
  EXPECT_NE(log.find("0 MB texture memory used\n"), std::string::npos) << log;
}

}  // namespace

namespace {

TEST_F(StartupTest, SettingsSurviveAStartAndQuit) {
  std::string config = home.path + ".local/share/Kelvane/config";
  // A config file already in place before start-up; the run must keep its values.
  write_file(config, "laps=7\nthrottle_key=(30)a\nfov=95\n");
  ProcessResult r = run({"--headless", "--track", "ridgeback", "--quit-after-ticks", "16", "--width", "800"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = read_file(config);
  // Numeric settings are written back with six decimals, so 7 comes back as 7.000000.
  EXPECT_NE(text.find("laps=7.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("fov=95.000000\n"), std::string::npos) << text;
  // Only the key is checked here, since the key's stored form may be rewritten.
  EXPECT_NE(text.find("throttle_key="), std::string::npos) << text;
  EXPECT_NE(text.find("xres=800\n"), std::string::npos) << text;  // an option that stores into a setting
  EXPECT_NE(text.find("track=ridgeback\n"), std::string::npos) << text;
  // A leftover temporary file would mean the save never finished.
  EXPECT_FALSE(file_exists(config + ".tmp"));
}

}  // namespace
