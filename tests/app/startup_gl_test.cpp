// The game under a display: a window opens, GL is logged, and recorded video frames show the
// sky's clear colour above the textured ground seen from the viewed rider.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

TEST(StartupWindow, RecordsVideoFramesOfSkyAndGround) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  TempDir home;
  write_file(home.path + ".local/share/Kelvane/config", "video_mode=Windowed\n");
  std::vector<std::string> args = {std::string(KV_GAME_DIR) + "/kelvane", "--track", "ridgeback",
                                   "--record-video", "--print-orientation", "--nosound", "--width", "96",
                                   "--height", "64", "--quit-after-ticks", "64"};
  ProcessResult r = run_process(args, {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE="});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string log = read_file(home.path + ".local/share/Kelvane/lastlog.txt");
  for (const char* line : {"] GL_VENDOR: ", "] GL_RENDERER: ", "] GL_VERSION: ", "] GL_EXTENSIONS: "})
    EXPECT_NE(log.find(line), std::string::npos) << line;
  // Standard output holds nothing but the frames; the orientation goes to standard error.
  ASSERT_EQ(r.out.compare(0, 3, "P6\n"), 0) << r.out.substr(0, 40);
  EXPECT_EQ(r.err.compare(0, 2, "t="), 0) << r.err.substr(0, 80);
  size_t header_end = r.out.find("255\n");
  ASSERT_NE(header_end, std::string::npos);
  int w = 0, h = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "P6\n%d %d\n", &w, &h), 2);
  ASSERT_EQ(w, 96);
  ASSERT_EQ(h, 64);
  const unsigned char* px = reinterpret_cast<const unsigned char*>(r.out.data() + header_end + 4);
  ASSERT_GE(r.out.size(), header_end + 4 + static_cast<size_t>(w) * h * 3);
  // The top-left pixel is the sky box: a blue sky, bluer than red and green.
  EXPECT_GT(px[2], px[0]);
  EXPECT_GT(px[2], px[1]);
  EXPECT_GT(px[2], 150);
  // The bottom row is ground: earth or grass, more red than blue, nowhere the clear colour.
  long sum[3] = {0, 0, 0};
  for (int x = 0; x < w; ++x) {
    const unsigned char* p = px + (static_cast<size_t>(h - 1) * w + x) * 3;
    EXPECT_FALSE(p[0] == 50 && p[1] == 153 && p[2] == 204) << x;
    for (int k = 0; k < 3; ++k) sum[k] += p[k];
  }
  EXPECT_GT(sum[0], sum[2]);
  EXPECT_GT(sum[1], sum[2]);
}

}  // namespace
