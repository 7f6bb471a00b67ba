// The results file of a scripted race: its exact text, cleaned names, and the old file kept
// whenever a new one cannot be written whole.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "race/results_file.h"
#include "race_fixture.h"
#include "test_support.h"
#include "track/track.h"

namespace {

std::string written_path;
void write_dated() { write_results_file_to(written_path.c_str(), 1234567890); }

// Three checkpoints in the first lap, four in every further lap, over the gates of the
// scripted course; a two-lap race whose gate drops at 1 s.
struct ResultsFile : ScriptedCourse {
  TempDir dir;
  void SetUp() override {
    ScriptedCourse::SetUp();
    make_course(3, 4);
    race.race_laps = race.extra_laps = 2;
    race.gate_drop_tick = 128;
    written_path = dir.file("results.txt");
  }
  void TearDown() override {
    track_name = nullptr;
    ScriptedCourse::TearDown();
  }
  Rider* enter(int slot, const char* number, const char* bike) {
    Rider* r = occupy(slot);
    snprintf(r->number, sizeof r->number, "%s", number);
    race_slots[slot].bike = bike;
    return r;
  }
  // The front wheel just past the gate of checkpoint idx at tick t.
  void cross(int slot, int idx, int t) {
    race.race_tick = t;
    int entry = timing_checkpoint_entry(idx);
    int gate = entry >= not_switch_point ? entry - not_switch_point : entry;
    float front[3] = {100.0f * gate + 1, 0, 0};
    timing_step(slot, front);
  }
  // Rider 7 rides cleanly to 1:23.500; rider 12 cuts checkpoint 4 and pays for it; rider 99, a
  // network rider that went silent after the first checkpoint, never finishes.
  void run_scripted_race() {
    race.online = true;
    enter(0, "7", "yz250f");
    enter(1, "12", "kx125");
    enter(2, "99", "rm125");
    race_slots[2].network = true;
    const struct {
      int slot, checkpoint, tick;
    } crossings[] = {{0, 0, 1408}, {1, 0, 1500}, {2, 0, 1600}, {0, 1, 2688},  {1, 1, 2800},
                     {0, 2, 3968}, {1, 2, 4000}, {0, 3, 5248}, {1, 3, 5300},  {0, 4, 6528},
                     {1, 5, 7000}, {0, 5, 7808}, {0, 6, 10816}, {1, 6, 11000}};
    for (const auto& c : crossings) cross(c.slot, c.checkpoint, c.tick);
  }
};

TEST_F(ResultsFile, ScriptedRaceWritesTheGoldenText) {
  track_name = "ridgeback";
  race_hooks.results_write = write_dated;
  run_scripted_race();
  ASSERT_TRUE(race.results_final);
  ASSERT_EQ(crossings(1)[4], -1);
  const std::string expected =
      "Time=0.00|Laps=2|Track=ridgeback|Date=1234567890\r\n"
      " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
      "   7 |       yz250f |    2 |   1:23.500 |    2 |   0:53.500\r\n"
      // 988 ticks of cutting: the others rode checkpoints 3..5 in 2560 ticks, plus a second.
      "  12 |        kx125 |    2 |   1:32.656 |    2 |   0:54.687\r\n"
      "\r\n"
      "7\r\n"
      "  10.000   20.000   30.000\r\n"
      "  40.000   50.000   60.000   83.500\r\n"
      "\r\n"
      "7\r\n"
      "  10.718   20.875   30.250\r\n"
      "  40.406       -1   53.687   84.937\r\n";
  EXPECT_EQ(read_file(written_path), expected);
}

TEST_F(ResultsFile, NamesLoseSeparatorsAndControlsAndAreCapped) {
  track_name = "my|track\r\nx";
  race.time_limit_ticks = 20 * 60 * 128;
  Rider* r = enter(0, "1|\x01" "2", "kx|125\r\n\x7f");
  // A finished leader of one lap with no best lap.
  for (int i = 0; i < 3; ++i) cross(0, i, 200 + 100 * i);
  r->finished = true;
  race.results[0] = StandingEntry{0, 3, 400};
  race.results_count = 1;
  ASSERT_TRUE(write_results_file_to(written_path.c_str(), 5));
  std::string text = read_file(written_path);
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "Time=1200.00|Laps=2|Track=mytrackx|Date=5");
  EXPECT_NE(text.find("  12 |        kx125 |    1 |   0:02.125 |    0 |   0:00.000\r\n"), std::string::npos) << text;

  std::string long_bike(100, 'b');
  race_slots[0].bike = long_bike.c_str();
  ASSERT_TRUE(write_results_file_to(written_path.c_str(), 5));
  text = read_file(written_path);
  EXPECT_NE(text.find(" | " + std::string(63, 'b') + " | "), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(64, 'b')), std::string::npos);
}

TEST_F(ResultsFile, NothingIsWrittenUnlessTheLeaderFinished) {
  write_file(written_path, "old");
  EXPECT_FALSE(write_results_file_to(written_path.c_str(), 1));  // no results at all
  Rider* r = enter(0, "5", "rm125");
  cross(0, 0, 300);
  race.results[0] = StandingEntry{0, 1, 300};
  race.results_count = 1;
  EXPECT_FALSE(write_results_file_to(written_path.c_str(), 1));
  EXPECT_EQ(read_file(written_path), "old");
  r->finished = true;
  EXPECT_TRUE(write_results_file_to(written_path.c_str(), 1));
  EXPECT_NE(read_file(written_path), "old");
}

TEST_F(ResultsFile, OldFileStaysWholeWhenTheTemporaryFileCannotBeMade) {
  track_name = "ridgeback";
  race_hooks.results_write = write_dated;
  write_file(written_path, "old results");
  std::filesystem::create_directories(written_path + ".tmp");
  run_scripted_race();
  ASSERT_TRUE(race.results_final);  // the race goes on without its file
  EXPECT_EQ(read_file(written_path), "old results");
  std::filesystem::remove(written_path + ".tmp");
  EXPECT_TRUE(write_results_file_to(written_path.c_str(), 1));
  EXPECT_EQ(read_file(written_path).rfind("Time=0.00|Laps=2|Track=ridgeback|Date=1\r\n", 0), 0u);
  EXPECT_FALSE(file_exists(written_path + ".tmp"));
}

}  // namespace
