// "--record-audio" in a headless race: one chunk of the mix per tick, the race unchanged by it,
// and a recording that cannot be written ends with a console line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The game binary that each test runs as a separate process.
const std::string game = std::string(KV_GAME_DIR) + "/kelvane";

struct RecordAudio : ::testing::Test {
  TempDir home;
  ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), game);
    // HOME points at a temporary directory and the other data-path variables are emptied, so all
    // the game's files land under it. The SDL dummy drivers let the game run without a display or
    // sound device.
    return run_process(args, {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=",
                              "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  }
  // home.path is joined without a separator, so it must end in '/'.
  std::string kelvane(const std::string& name) { return read_file(home.path + ".local/share/Kelvane/" + name); }
};

// The same race is run with and without recording. The demo files must match byte for byte, which
// shows that recording leaves the race unchanged.
TEST_F(RecordAudio, OneChunkPerTickAndTheSameRace) {
  const std::vector<std::string> race = {"--headless", "--track", "ridgeback", "--robots", "1", "--laps", "1",
                                         "--record-demo", "--quit-after-ticks", "2400"};
  ProcessResult plain = run(race);
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string demo = kelvane("demos/default.kvdemo");
  ASSERT_FALSE(demo.empty());

  std::vector<std::string> recording = race;
  recording.push_back("--record-audio");
  recording.push_back(home.file("a.raw"));
  ProcessResult r = run(recording);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kelvane("demos/default.kvdemo"), demo);
  const std::string audio = read_file(home.file("a.raw"));
  // 2400 ticks at 1380 bytes each.
  ASSERT_EQ(audio.size(), 2400u * 1380);
  // The robot's engine is heard once the gate has dropped.
  const size_t last_second = audio.size() - 128 * 1380;
  EXPECT_NE(audio.find_first_not_of('\x80', last_second), std::string::npos);
  const std::string log = strip_time_stamps(kelvane("lastlog.txt"));
  EXPECT_NE(log.find("Opening readback audio...\nAudio opened!\n"), std::string::npos) << log;
  // No waveOut output may appear in the log.
  EXPECT_EQ(log.find("waveOut"), std::string::npos) << log;
}

// Every write to /dev/full fails. Exactly one "Can't write" line must appear, and the game must
// still exit with 0.
TEST_F(RecordAudio, AFailedWriteEndsTheRecording) {
  ProcessResult r = run({"--headless", "--track", "ridgeback", "--robots", "1", "--quit-after-ticks", "256",
                         "--record-audio", "/dev/full"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string log = kelvane("lastlog.txt");
  const size_t at = log.find("Can't write '/dev/full'");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("Can't write", at + 1), std::string::npos) << log;
}

}  // namespace
