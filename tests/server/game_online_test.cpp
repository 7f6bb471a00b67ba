// Headless games racing through kelvane-server on 127.0.0.1: the same results on every client,
// a bot watching from warmup, and the password both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../net/bot_harness.h"
#include "live_process.h"
#include "test_support.h"

namespace {

// The server binary and its tracks are found beside the game's directory through KV_GAME_DIR, so
// both tests need the built server at that relative place.
const std::string server_exe = std::string(KV_GAME_DIR) + "/../server/kelvane-server";
const std::string game_exe = std::string(KV_GAME_DIR) + "/kelvane";
const std::string tracks_dir = std::string(KV_GAME_DIR) + "/../server/tracks";

// Monotonic seconds as a double, so the 600-second budget and the times given to the watcher's
// poll do not jump if the wall clock is set.
double wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A player's home with its name and number in the settings.
std::string make_home(const TempDir& dir, const std::string& who, const std::string& name, const std::string& number) {
  // `who` is appended to dir.path as it is. The returned folder goes into XDG_DATA_HOME, so the
  // game reads Kelvane/config under it and writes Kelvane/lastlog.txt there.
  std::string home = dir.path + who;
  std::string folder = home + "/Kelvane/";
  std::filesystem::create_directories(folder);
  write_file(folder + "config", "name=" + name + "\nnumber=" + number + "\n");
  return home;
}

std::string server_address(LiveProcess& server) {
  std::string first;
  // With --port 0 the system picks the port, so the server's first line, "listening on <address>"
  // (a prefix of 13 characters), is the only way to learn it. An empty string after 10 seconds or
  // on any other first line makes the callers' assertion fail.
  if (!server.read_line(&first, 10000) || first.compare(0, 13, "listening on ") != 0) return "";
  return first.substr(13);
}

TrackInfo installed_track() {
  // The watcher is given the same track info the server installed, so its lap-end index matches
  // the crossings the server relays.
  std::string text = read_file(tracks_dir + "/ridgeback.trackinfo");
  TrackInfo t{};
  trackinfo_parse(text.data(), static_cast<int>(text.size()), &t);
  return t;
}

TEST(GameOnline, TwoGamesRaceOneLapWithTheSameResults) {
  TempDir dir;
  // --min-clients 2 keeps the lineup open for both games, and --quit-after-races 1 makes the
  // server exit after one race so its status can be checked.
  LiveProcess server({server_exe, "--bind", "127.0.0.1", "--port", "0", "--track", "ridgeback", "--laps", "1",
                      "--min-clients", "2", "--quit-after-races", "1"});
  std::string address = server_address(server);
  ASSERT_FALSE(address.empty());
  // Both games share one argument list; only their XDG_DATA_HOME differs, giving each its own name
  // and number.
  std::vector<std::string> args = {game_exe, "--headless", "--connect", address, "--autopilot", "--quit-after-race"};
  LiveProcess ann(args, {"XDG_DATA_HOME=" + make_home(dir, "a", "Ann", "11")});
  LiveProcess bob(args, {"XDG_DATA_HOME=" + make_home(dir, "b", "Bob", "22")});

  // A bot joins once the lineup has closed: it rides warmup and watches the timing go by.
  TrackInfo track = installed_track();
  Bot watcher("Watcher", track);
  // The bot only watches and sends no rider state of its own.
  watcher.race.local_rider = false;
  bool lineup = false;
  // The crossing index that ends lap 1; the watcher must see it once per rider.
  int finish_index = trackinfo_lap_end(&track, 1);
  double end = wall_now() + 600;
  while (wall_now() < end && (ann.running() || bob.running() || server.running())) {
    std::string line;
    // A timeout of 0 drains whatever server lines are ready without blocking the loop.
    while (server.read_line(&line, 0)) {
      // The watcher connects only when the lineup of race 1 has closed, so it arrives as a late
      // joiner riding warmup instead of taking a grid place.
      if (line.compare(0, 8, "lineup 1") == 0) {
        lineup = true;
        watcher.connect(address);
      }
    }
    if (lineup) watcher.poll(wall_now());
    // emplace leaves an existing entry alone, so repeating this on every pass creates the entries
    // for slots 0 and 1 only once.
    if (watcher.state() == net_state_running)
      for (int s : {0, 1}) watcher.race.checkpoints.emplace(s, 0);
    // wait(0) reaps any exit and pumps output without blocking, so running() turns false and
    // all_out keeps filling; the 2 ms sleep keeps the loop from spinning.
    ann.wait(0);
    bob.wait(0);
    server.wait(0);
    usleep(2000);
  }
  ASSERT_EQ(ann.wait(1000), 0) << ann.all_out;
  ASSERT_EQ(bob.wait(1000), 0) << bob.all_out;
  // Two riders, the same lines on both.
  EXPECT_EQ(ann.all_out, bob.all_out);
  int lines = 0;
  for (char ch : ann.all_out) lines += ch == '\n';
  EXPECT_EQ(lines, 2) << ann.all_out;
  EXPECT_NE(ann.all_out.find("Ann"), std::string::npos);
  EXPECT_NE(ann.all_out.find("Bob"), std::string::npos);
  EXPECT_EQ(server.wait(15000), 0);
  EXPECT_NE(server.all_out.find("race 1 ended"), std::string::npos) << server.all_out;
  // The watcher saw both riders take the flag.
  ASSERT_TRUE(lineup);
  int finishes = 0;
  for (const auto& c : watcher.race.crossings) finishes += c.index == finish_index;
  EXPECT_EQ(finishes, 2) << "state " << watcher.state() << " crossings " << watcher.race.crossings.size() << "\n"
                         << server.all_out;
  // 160 is the grid position of a rider who joins after the lineup has closed, as in
  // LateJoinerRidesWarmupAndGetsTheLineup.
  EXPECT_EQ(watcher.client->grid_position, 160u);
}

TEST(GameOnline, PasswordRefusedAndAccepted) {
  TempDir dir;
  LiveProcess server({server_exe, "--bind", "127.0.0.1", "--port", "0", "--laps", "1", "--password", "pw"});
  std::string address = server_address(server);
  ASSERT_FALSE(address.empty());
  std::string home = make_home(dir, "n", "Nat", "5");
  // A refused join makes the game exit with status 1 and leave "Wrong password" in its log.
  ProcessResult wrong = run_process({game_exe, "--headless", "--connect", address, "--password", "nope", "--autopilot",
                                     "--quit-after-race"},
                                    {"XDG_DATA_HOME=" + home});
  EXPECT_EQ(wrong.status, 1);
  std::string log = read_file(home + "/Kelvane/lastlog.txt");
  EXPECT_NE(log.find("Wrong password"), std::string::npos) << log;
  // With the right password it joins and rides until it is told to stop.
  ProcessResult right = run_process({game_exe, "--headless", "--connect", address, "--password", "pw", "--autopilot",
                                     "--quit-after-ticks", "1000"},
                                    {"XDG_DATA_HOME=" + home});
  EXPECT_EQ(right.status, 0);
  log = read_file(home + "/Kelvane/lastlog.txt");
  // This check holds only because the second run replaces lastlog.txt rather than adding to it. "1
  // laps" comes from the server's --laps 1.
  EXPECT_EQ(log.find("Wrong password"), std::string::npos) << log;
  EXPECT_NE(log.find("1 laps"), std::string::npos) << log;
  // The join line may already be in all_out. Slot 0 is expected again, so the refused attempt must
  // not still hold its slot.
  EXPECT_TRUE(server.wait_for_line("join 0 Nat", 2000) || server.all_out.find("join 0 Nat") != std::string::npos);
  // "quit" on the server's standard input shuts it down, and exit status 0 is expected.
  server.write_line("quit");
  EXPECT_EQ(server.wait(5000), 0);
}

}  // namespace
