// The game with a display and SDL's audio drivers: the mixing thread's log, engine sound in the
// "disk" driver's file, and the same race with sound on and off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Each run first writes a config with a windowed video mode. It then starts the game with the
// chosen SDL audio driver and the disk driver's output file inside the home.
struct SoundDevice : ::testing::Test {
  TempDir home;
  ProcessResult run(std::vector<std::string> args, const std::string& driver) {
    write_file(home.path + ".local/share/Kelvane/config", "video_mode=Windowed\n");
    args.insert(args.begin(), std::string(KV_GAME_DIR) + "/kelvane");
    return run_process(args, {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=",
                              "SDL_AUDIODRIVER=" + driver, "SDL_DISKAUDIOFILE=" + home.file("disk.raw")});
  }
  std::string kelvane(const std::string& name) { return read_file(home.path + ".local/share/Kelvane/" + name); }
};

// One robot on ridgeback in a 96 by 64 window, a recorded demo, and a quit after 384 ticks.
const std::vector<std::string> race = {"--track", "ridgeback", "--robots", "1", "--width", "96", "--height",
                                       "64", "--record-demo", "--quit-after-ticks", "384"};

TEST_F(SoundDevice, TheDiskDriverGetsFragmentsFromOurThread) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ProcessResult r = run(race, "disk");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = strip_time_stamps(kelvane("lastlog.txt"));
  size_t at = 0;
  // Each line is searched for from where the previous one was found, so they have to appear in
  // this order; the thread's begin line is only checked to be present.
  for (const char* line : {"Opening waveOut audio...\n", "Waveout rate: 22050\n", "Audio opened!\n", "Closing audio\n",
                           "Audio thread end\n"}) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " in\n" << log;
    at = found;
  }
  EXPECT_NE(log.find("Audio thread begin\n"), std::string::npos) << log;
  // Three seconds of 22050 stereo frames, the engines idling at the gate in them.
  const std::string disk = read_file(home.file("disk.raw"));
  EXPECT_GT(disk.size(), 22050u * 2);
  EXPECT_NE(disk.find_first_not_of('\x80'), std::string::npos);
}

TEST_F(SoundDevice, SoundOnAndOffRunTheSameRace) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ProcessResult on = run(race, "dummy");
  ASSERT_EQ(on.status, 0) << on.err;
  EXPECT_NE(kelvane("lastlog.txt").find("Audio thread end"), std::string::npos);
  // The demo recorded with sound on. The silent run below overwrites the same file, which must
  // come out byte for byte equal.
  const std::string demo = kelvane("demos/default.kvdemo");
  ASSERT_FALSE(demo.empty());
  std::vector<std::string> silent = race;
  silent.push_back("--nosound");
  ProcessResult off = run(silent, "dummy");
  ASSERT_EQ(off.status, 0) << off.err;
  // With --nosound the log holds no audio opening line at all.
  EXPECT_EQ(kelvane("lastlog.txt").find("Opening waveOut"), std::string::npos);
  EXPECT_EQ(kelvane("demos/default.kvdemo"), demo);
}

}  // namespace
