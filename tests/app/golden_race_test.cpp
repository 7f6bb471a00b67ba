// The pinned golden race: a fixed headless race on the default track, recorded, whose demo bytes
// must not change. A new value is a deliberate commit that says why the race changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/digest.h"
#include "test_support.h"

namespace {

// 8 robots, 2 laps on ridgeback, recorded into "@demos/default.kvdemo".
constexpr const char* golden_demo_digest = "76b42647ca6a9295ff0f62fd736536b0e9bfa10e";

// The worker threads share the per-rider work of a tick; the race is the same on any number.
TEST(GoldenRace, EightRobotsTwoLapsRecordTheSameBytesOnOneAndTwoThreads) {
  for (const char* threads : {"1", "2"}) {
    TempDir home;
    const std::string game = std::string(KV_GAME_DIR) + "/kelvane";
    ProcessResult r = run_process(
        {game, "--headless", "--track", "ridgeback", "--robots", "8", "--laps", "2", "--quit-after-race",
         "--record-demo", "--threads", threads},
        {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=", "SDL_VIDEODRIVER=dummy"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string demo = read_file(home.path + ".local/share/Kelvane/demos/default.kvdemo");
    ASSERT_FALSE(demo.empty());
    Digest d = digest_of(demo.data(), demo.size());
    char hex[41];
    digest_hex(&d, hex);
    EXPECT_STREQ(hex, golden_demo_digest) << threads << " threads\n" << r.out;
    // The run ends with its incidents on standard error.
    EXPECT_NE(r.err.find("Incidents: "), std::string::npos) << r.err;
  }
}

// An expert coming off the west straight fast held that speed into the rhythm section (a coming
// jump used to forbid braking), flew the humps too far, landed nose first and went over the
// bars. Alone on the track it now rides its laps clean.
TEST(GoldenRace, AnExpertAloneRidesTwoLapsWithoutFalling) {
  TempDir home;
  const std::string game = std::string(KV_GAME_DIR) + "/kelvane";
  ProcessResult r = run_process({game, "--headless", "--track", "ridgeback", "--robots", "1", "--laps", "2", "--skill",
                                 "expert", "--quit-after-race", "--threads", "1"},
                                {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=", "SDL_VIDEODRIVER=dummy"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Incidents: 0 falls, 0 put-backs"), std::string::npos) << r.err;
}

}  // namespace
