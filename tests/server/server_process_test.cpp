// The kelvane-server program itself: its command line, its first line, a bot joining through a
// real socket, and its commands on standard input.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../net/bot_harness.h"
#include "live_process.h"
#include "server_options.h"
#include "test_support.h"

namespace {

// The server binary is found beside the game directory the build names, in its server directory.
const std::string server_exe = std::string(KV_GAME_DIR) + "/../server/kelvane-server";

// Seconds from the monotonic clock, so the polling deadlines below don't jump when the wall clock
// is set.
double wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Writes the track's formatted info as <dir>.trackinfo plus a broken.trackinfo holding only a dir
// line, so every catalogue built here has one file the loader must skip; writing twice into one
// directory just rewrites the broken file.
std::string write_catalogue(const TempDir& dir, const TrackInfo& t) {
  char text[1024];
  int n = trackinfo_format(&t, text, sizeof text);
  write_file(dir.file(std::string(t.dir) + ".trackinfo"), std::string(text, n));
  write_file(dir.file("broken.trackinfo"), "dir=broken\n");
  return dir.path;
}

TEST(ServerOptions, ValuesAndBadOnes) {
  ServerOptions o;
  char err[256];
  const char* ok[] = {"kelvane-server", "--bind", "127.0.0.1", "--port=0", "--laps", "2", "--minutes", "5",
                      "--min-clients", "3", "--max-clients", "160", "--password", "pw", "--no-arcade",
                      "--off-course-bias", "20", "--off-course-scale", "2.5", "--knockout", "10,20",
                      "--timeout", "4", "--quit-after-races", "1", "--track", "ridgeback"};
  ASSERT_TRUE(server_parse_options(static_cast<int>(std::size(ok)), ok, &o, err, sizeof err)) << err;
  EXPECT_EQ(o.port, 0);
  EXPECT_STREQ(o.bind, "127.0.0.1");
  EXPECT_EQ(o.config.laps, 2);
  EXPECT_EQ(o.config.minutes, 5);
  EXPECT_EQ(o.config.min_clients, 3);
  EXPECT_EQ(o.config.max_clients, 160);
  EXPECT_STREQ(o.config.password, "pw");
  EXPECT_TRUE(o.config.no_arcade);
  EXPECT_DOUBLE_EQ(o.config.off_course_scale, 2.5);
  EXPECT_EQ(o.config.knockout[0], 10);
  EXPECT_EQ(o.config.knockout[15], 20);
  EXPECT_EQ(o.config.quit_after_races, 1);
  const char* defaults[] = {"kelvane-server"};
  // Parsing the bare program name into the same options gives the defaults again, so earlier
  // values such as port 0 and 160 clients don't carry over.
  ASSERT_TRUE(server_parse_options(1, defaults, &o, err, sizeof err));
  EXPECT_EQ(o.port, 19800);
  EXPECT_EQ(o.config.max_clients, 40);
  EXPECT_DOUBLE_EQ(o.config.timeout, 10.0);
  struct Bad {
    std::vector<const char*> args;
    const char* message;
  };
  // Each case must fail with exactly this message: 161 and 0 lie outside the client range, 65536
  // outside the port range, a missing value or a non-number is bad, and zero laps with no minutes
  // leaves the race with neither.
  const Bad bad[] = {
      {{"s", "--max-clients", "161"}, "Bad arg for --max-clients\n"},
      {{"s", "--max-clients", "0"}, "Bad arg for --max-clients\n"},
      {{"s", "--port", "65536"}, "Bad arg for --port\n"},
      {{"s", "--port"}, "Bad arg for --port\n"},
      {{"s", "--laps", "x"}, "Bad arg for --laps\n"},
      {{"s", "--off-course-bias", "nan"}, "Bad arg for --off-course-bias\n"},
      {{"s", "--knockout", "1e20,-5"}, "Bad arg for --knockout\n"},
      {{"s", "--laps", "0"}, "A race needs laps or minutes\n"},
      {{"s", "--fly"}, "bad option '--fly'\n"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(server_parse_options(static_cast<int>(b.args.size()), b.args.data(), &o, err, sizeof err));
    EXPECT_STREQ(err, b.message);
  }
}

TEST(ServerCatalogue, ReadsGoodFilesSkipsBadOnes) {
  TempDir dir;
  // Written beta first, then alpha: the loader returns them sorted by dir and leaves out the
  // broken file, so two remain.
  write_catalogue(dir, test_track_info("beta"));
  write_catalogue(dir, test_track_info("alpha"));
  Array<TrackInfo> cat;
  server_load_catalogue(dir.path.c_str(), &cat);
  ASSERT_EQ(cat.count, 2);
  EXPECT_STREQ(cat.items[0].dir, "alpha");
  EXPECT_STREQ(cat.items[1].dir, "beta");
  array_free(&cat);
}

TEST(ServerProgram, TheBuildWritesTheDefaultTracksInfo) {
  // Reads the trackinfo the build puts in the server's tracks directory, not one written by the
  // test.
  std::string text = read_file(std::string(KV_GAME_DIR) + "/../server/tracks/ridgeback.trackinfo");
  TrackInfo t;
  ASSERT_TRUE(trackinfo_parse(text.data(), static_cast<int>(text.size()), &t));
  EXPECT_STREQ(t.dir, "ridgeback");
  EXPECT_GT(t.first_lap_count, 0);
  EXPECT_GT(t.gate_count, 0);
}

TEST(ServerProgram, ABotJoinsAndTheOperatorQuits) {
  TempDir dir;
  TrackInfo track = test_track_info();
  write_catalogue(dir, track);
  // Port 0 lets the system pick a free port; the real one only appears in the server's first line.
  LiveProcess server({server_exe, "--bind", "127.0.0.1", "--port", "0", "--tracks", dir.path, "--laps", "1"});
  std::string first;
  ASSERT_TRUE(server.read_line(&first, 5000));
  ASSERT_EQ(first.compare(0, 23, "listening on 127.0.0.1:"), 0) << first;
  // Dropping the 13 characters of "listening on " leaves host:port for the bot to connect to.
  std::string address = first.substr(13);
  Bot bot("Ann", track);
  bot.connect(address);
  // Poll the bot every 2 ms for up to 15 seconds until its connection reaches the running state.
  double end = wall_now() + 15;
  while (wall_now() < end && bot.state() != net_state_running) {
    bot.poll(wall_now());
    usleep(2000);
  }
  ASSERT_EQ(bot.state(), net_state_running);
  EXPECT_TRUE(server.wait_for_line("join 0 Ann 127.0.0.1:", 2000));
  server.write_line("status");
  EXPECT_TRUE(server.wait_for_line("status running race 1 track ridgeback", 2000));
  // The operator's say goes out as chat from the server, both on the server's output and to the
  // bot.
  server.write_line("say hi");
  EXPECT_TRUE(server.wait_for_line("chat server: hi", 2000));
  end = wall_now() + 3;
  while (wall_now() < end && bot.race.messages.empty()) {
    bot.poll(wall_now());
    usleep(2000);
  }
  ASSERT_EQ(bot.race.messages.size(), 1u);
  EXPECT_EQ(bot.race.messages[0], "server: hi");
  // Quit must end the process with status 0 and drop the bot, which then prints Disconnected.
  server.write_line("quit");
  EXPECT_EQ(server.wait(5000), 0);
  end = wall_now() + 2;
  while (wall_now() < end && net_connected(bot.client.get())) {
    bot.poll(wall_now());
    usleep(2000);
  }
  EXPECT_FALSE(net_connected(bot.client.get()));
  EXPECT_TRUE(bot.race.printed("Disconnected\n"));
}

TEST(ServerProgram, EndOfInputIsNoQuit) {
  TempDir dir;
  write_catalogue(dir, test_track_info());
  LiveProcess server({server_exe, "--bind", "127.0.0.1", "--port", "0", "--tracks", dir.path});
  std::string first;
  ASSERT_TRUE(server.read_line(&first, 5000));
  // Closing standard input alone must not stop the server: the 500 ms wait times out with -1.
  server.close_input();
  EXPECT_EQ(server.wait(500), -1);
  EXPECT_TRUE(server.running());
}

TEST(ServerProgram, RefusesBadStarts) {
  TempDir empty;
  // Each refused start exits with status 1 and explains itself on standard error: an empty tracks
  // directory, a bad option, an unknown track name.
  ProcessResult r = run_process({server_exe, "--port", "0", "--tracks", empty.path}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("No tracks"), std::string::npos);
  r = run_process({server_exe, "--max-clients", "500"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad arg for --max-clients\n");
  TempDir dir;
  write_catalogue(dir, test_track_info());
  r = run_process({server_exe, "--port", "0", "--tracks", dir.path, "--track", "nowhere"}, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Can't find track 'nowhere'"), std::string::npos);
}

}  // namespace
