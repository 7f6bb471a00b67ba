// The game's race definitions: the first race of the program from the command line, and what
// the settings put into every race.
#include <gtest/gtest.h>

#include <cstring>

#include "app/game.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "bike/bike.h"
#include "race/race.h"
#include "race_on_game_data.h"
#include "test_support.h"

namespace {

struct FirstRace : ::testing::Test {
  DataRootsFixture roots;
  void SetUp() override {
    reset_race_on_game_data();
    options_set_defaults(&options);
    memset(&session, 0, sizeof session);
    settings_set_defaults(&settings);
  }
  void TearDown() override {
    race_shutdown();
    physics_shutdown();
    shape_cache_clear();
    options_set_defaults(&options);
  }
};

TEST_F(FirstRace, TakesRobotsAndLapsFromTheCommandLine) {
  options.track = "ridgeback";
  options.robots = 3;
  options.laps = 2;
  session.lineup[5] = lineup_robot;  // replaced by the --robots lineup
  start_first_race(false);
  ASSERT_TRUE(race.started);
  EXPECT_STREQ(race.def.track, "ridgeback");
  EXPECT_EQ(race.race_laps, 2);
  EXPECT_EQ(race.time_limit_ticks, 0);
  for (int s = 0; s < 3; ++s) EXPECT_EQ(race_slots[s].kind, slot_robot) << s;
  for (int s = 3; s < max_riders; ++s) EXPECT_EQ(race_slots[s].rider, nullptr) << s;
}

TEST_F(FirstRace, TheSettingsMakeThePlayersRiderAndTheRaceRules) {
  snprintf(settings.setup.name, sizeof settings.setup.name, "%s", "Pat");
  snprintf(settings.setup.number, sizeof settings.setup.number, "%s", "42");
  settings.skill = 2;
  settings.demo_backups = 3;
  options.erode = 1;
  options.headless = true;
  RaceDef def = game_race_def();
  EXPECT_STREQ(def.local.name, "Pat");
  EXPECT_STREQ(def.local.number, "42");
  EXPECT_STREQ(def.local.bike, bike_menu_table[settings.setup.bike].name);
  EXPECT_EQ(def.local.textures[2], nullptr);  // "default" graphics: the bike's own
  EXPECT_EQ(def.skill, 2);
  EXPECT_EQ(def.demo_backups, 3);
  EXPECT_TRUE(def.erode);
  EXPECT_TRUE(def.print_results);
  EXPECT_FALSE(def.hot_lap);
  // "--skill" wins over the setting for the run, without changing the setting.
  options.skill = 0;
  EXPECT_EQ(game_race_def().skill, 0);
  EXPECT_EQ(settings.skill, 2);
}

}  // namespace
