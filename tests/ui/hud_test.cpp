// HUD texts through a recording sink: the rider panel in hot laps and races, results tables with
// gaps and penalties, diagnostics, the race title, the standings ticker; the title screen's layout
// and the projection's tangents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "base/console.h"
#include "bike/rider.h"
#include "race/race.h"
#include "render/camera.h"
#include "track/timing_gates.h"
#include "ui/hud.h"
#include "ui/text.h"
#include "ui/title_screen.h"

namespace {

// One captured draw call. Text items keep their position in x0, y0 and their size in x1, and leave
// y1 at zero. Rectangles and images keep both corners. Images carry their texture id, opaque white
// and the text "image".
struct Item {
  bool is_text;
  float x0, y0, x1, y1;  // text: x0, y0 its position, x1 its size
  float rgba[4];
  int flags;
  bool shadow;
  std::string text;
  TextureId image;
};

// Collects every sink call as an Item, in the order hud code issues them, so tests can index items
// by draw order. The sink holds `this`, so the Recorder must outlive any use of the sink it hands
// out.
struct Recorder {
  std::vector<Item> items;
  // Captureless lambdas convert to the sink's plain function pointers; the context pointer is cast
  // back to the Recorder.
  OverlaySink sink() {
    return {this,
            [](void* c, const OverlayText& t) {
              static_cast<Recorder*>(c)->items.push_back(
                  {true, t.x, t.y, t.size, 0, {t.rgba[0], t.rgba[1], t.rgba[2], t.rgba[3]}, t.flags, t.shadow, t.text, 0});
            },
            [](void* c, float x0, float y0, float x1, float y1, const float rgba[4]) {
              // Rectangles get flags 0, no shadow, an empty text and texture 0, so they are never
              // mistaken for text.
              static_cast<Recorder*>(c)->items.push_back(
                  {false, x0, y0, x1, y1, {rgba[0], rgba[1], rgba[2], rgba[3]}, 0, false, "", 0});
            },
            [](void* c, TextureId id, float x0, float y0, float x1, float y1) {
              // The "image" text is harmless to lookups: find and any_starting only look at items
              // whose is_text is set.
              static_cast<Recorder*>(c)->items.push_back({false, x0, y0, x1, y1, {1, 1, 1, 1}, 0, false, "image", id});
            }};
  }
  // Only text items, in draw order; used for failure messages and for order checks like the
  // diagnostics test.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Item& i : items)
      if (i.is_text) out.push_back(i.text);
    return out;
  }
  // Returns the first exact match. The pointer refers into items, so it stays valid only while the
  // recorder is not drawn into again.
  const Item* find(const std::string& text) const {
    for (const Item& i : items)
      if (i.is_text && i.text == text) return &i;
    return nullptr;
  }
  // rfind with position 0 can only match at the start, so this is a starts-with test.
  bool any_starting(const std::string& prefix) const {
    for (const Item& i : items)
      if (i.is_text && i.text.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// Four checkpoints a lap on a track of four gates; riders in slots 0..3.
class HudTest : public ::testing::Test {
 protected:
  // SetUp points the global timing at this fixture's arrays, which die with the fixture; TearDown
  // restores this copy.
  TimingGates saved_timing{};
  TimingGate gates[4]{};
  // Gate order for two laps. With first_lap_count and normal_lap_count both 4, every fourth
  // checkpoint completes a lap.
  int sequence[8] = {0, 1, 2, 3, 0, 1, 2, 3};
  // Value-initialised, so each test starts from zeroed riders.
  std::unique_ptr<Rider[]> riders{new Rider[4]()};
  HudFrame frame{};

  // The old timing is saved before it is overwritten. The race and slots are reset and the render
  // statistics cleared, so the maxima of one test cannot leak into the next.
  void SetUp() override {
    saved_timing = timing;
    timing.gates = gates;
    timing.gate_count = 4;
    timing.sequence = sequence;
    timing.first_lap_count = 4;
    timing.normal_lap_count = 4;
    race = RaceState{};
    race_slots_clear();
    race_slots_clear();
    console_clear();
    hud_render_stats_reset();
    // A 4:3 overlay plane: x spans ±4/3 and y spans ±1.
    frame.tx = 4.0f / 3.0f;
    frame.ty = 1.0f;
    frame.view_slot = 0;
    frame.rider_panel = true;
    race.race_tick = 100 * ticks_per_second;  // long after the race title
    // Times are measured from this tick. The tests treat 128 ticks as a second, so a 40 s first
    // lap ends at 1000 + 40 * 128.
    race.gate_drop_tick = 1000;
  }
  // Slots still hold pointers into riders, so they are cleared before the fixture's array goes
  // away.
  void TearDown() override {
    timing = saved_timing;
    race_slots_clear();
    race = RaceState{};
    race_slots_clear();
    console_clear();
  }
  // A rider with crossing ticks for its checkpoints (-1 for a skipped one).
  Rider* rider(int slot, const char* number, const std::vector<int>& crossings) {
    // Each call appends to the slot's crossings, so a slot should be set up once per test.
    // checkpoints_passed counts skipped (-1) entries too, and last_crossing_tick is the last
    // non-negative tick. For slot 1 in the penalty test that gives 12 checkpoints with the last at
    // 2128 + 130 * 128.
    Rider* r = &riders[slot];
    r->slot = slot;
    snprintf(r->number, sizeof r->number, "%s", number);
    race_slots[slot].rider = r;
    race_slots[slot].kind = slot_robot;
    for (int t : crossings) array_push(&race_slots[slot].crossings, t);
    r->checkpoints_passed = int(crossings.size());
    for (int t : crossings)
      if (t >= 0) r->last_crossing_tick = t;
    return r;
  }
  // The standings keep the order given here, with no sorting. Each entry copies the rider's
  // current checkpoint count and last crossing, so call this after rider().
  void stand(std::initializer_list<int> slots) {
    race.standings_count = 0;
    for (int s : slots)
      race.standings[race.standings_count++] = {s, riders[s].checkpoints_passed, riders[s].last_crossing_tick};
  }
  // The sink lives only for this call, and the recorder is returned with everything drawn.
  Recorder draw() {
    Recorder rec;
    const OverlaySink sink = rec.sink();
    hud_draw(&frame, &sink);
    return rec;
  }
};

TEST_F(HudTest, HotLapPanelShowsP1WithLastAndBestOfTheRun) {
  race.hot_lap_mode = true;
  rider(0, "7", {2000, 3000, 4000, 5000});
  stand({0});
  // 62 * 128 + 64 = 8000 ticks, which is 62.5 s and formats as "1:02.5 " with the trailing space
  // the panel uses.
  race.last_lap_ticks = 62 * 128 + 64;  // 62.5 s
  race.best_lap_ticks = 61 * 128 + 40;  // 61.31 s
  Recorder rec = draw();
  EXPECT_NE(rec.find("P1"), nullptr);
  EXPECT_NE(rec.find("Last - 1:02.5 "), nullptr);
  EXPECT_NE(rec.find("Best - 1:01.3"), nullptr);
  // In hot-lap mode the panel shows only "P1"; no "L<lap> P<pos>" label may appear.
  for (const std::string& t : rec.texts()) EXPECT_FALSE(std::regex_match(t, std::regex(R"(L\d+ P\d+)"))) << t;
  const Item* number = rec.find("7");
  ASSERT_NE(number, nullptr);
  EXPECT_TRUE(number->flags & text_no_escapes);
}

TEST_F(HudTest, RacePanelHasNoBestBeforeLapTwoAndShowsTheMargin) {
  // Lap 1 of slot 0 took 40 s from the gate drop; slot 1 trails it by 1.5 s at checkpoint 3.
  rider(0, "7", {2000, 3000, 4000, 1000 + 40 * 128});
  // 192 ticks behind at the fourth crossing is 1.5 s, so "+1.5 ". Both riders have completed four
  // checkpoints, so both are on lap 2.
  rider(1, "12", {2100, 3100, 4100, 1000 + 40 * 128 + 192});
  stand({0, 1});
  Recorder rec = draw();
  EXPECT_NE(rec.find("L2 P1"), nullptr);
  EXPECT_NE(rec.find("+1.5 "), nullptr);
  EXPECT_NE(rec.find("Last - 0:40.0 "), nullptr);
  EXPECT_FALSE(rec.any_starting("Best"));
  frame.view_slot = 1;
  Recorder second = draw();
  EXPECT_NE(second.find("L2 P2"), nullptr);
}

TEST_F(HudTest, LappingRiderCloseBehindIsWarnedAbout) {
  // Slot 1 is a lap down; slot 0 passed the same gate (checkpoint 1 + 4) 1.25 s after it.
  race.race_tick = 9000;
  rider(1, "12", {8000, 8800});
  // Slot 0 has six crossings, so it is a lap ahead. Its sixth crossing, 8960, comes 160 ticks
  // (1.25 s) after slot 1's second, shown as "(1.2)". The escape byte of the number is dropped
  // from the drawn text.
  rider(0, "44\x1b[31m", {2000, 3000, 4000, 5000, 6000, 8800 + 160});
  stand({0, 1});
  frame.view_slot = 1;
  Recorder rec = draw();
  const Item* warning = rec.find(" 44[31 (1.2) ");
  ASSERT_NE(warning, nullptr) << testing::PrintToString(rec.texts());
  EXPECT_TRUE(warning->flags & text_no_escapes);
  // 15 s after the followed rider's pass the warning is gone.
  race.race_tick = 8800 + 15 * 128 + 1;
  EXPECT_EQ(draw().find(" 44[31 (1.2) "), nullptr);
}

TEST_F(HudTest, PenaltyOf130SecondsWithA60SecondBestLapDeductsTwoLaps) {
  // Slot 0 rides clean; slot 1 skips checkpoints 1 and 2 and reaches 3 after 1128 ticks where
  // slot 0 needed 17640: 130 s of penalty. Its laps 2 and 3 take 60 s and 70 s.
  rider(0, "5", {1000, 5000, 9000, 18640, 26000, 34000, 42000, 50000});
  rider(1, "12", {1000, -1, -1, 2128, 4000, 6000, 8000, 2128 + 60 * 128, 12000, 14000, 16000, 2128 + 130 * 128});
  stand({0, 1});
  race.results_final = true;
  race.results_count = 2;
  // The results copy the standings; results_final selects the "Final Results" heading checked
  // below.
  race.results[0] = race.standings[0];
  race.results[1] = race.standings[1];
  riders[0].finished = riders[1].finished = true;
  Recorder rec = draw();
  EXPECT_NE(rec.find("Final Results"), nullptr);
  // 130 s against a 60 s best lap gives two whole laps (120 s) plus 10 s left over.
  const Item* line = rec.find(" 12 penalized 2 laps 10.00 seconds for cutting track");
  ASSERT_NE(line, nullptr) << testing::PrintToString(rec.texts());
  EXPECT_GT(line->rgba[0], 0.9f);
  EXPECT_LT(line->rgba[1], 0.5f);
  EXPECT_FALSE(rec.any_starting("  5 penalized"));
  // 49000 / 128 = 382.8125 s, which is 6:22.812.
  EXPECT_NE(rec.find("Total Race Time: 6:22.812"), nullptr);  // (50000 - 1000) ticks
}

TEST_F(HudTest, UnofficialResultsListFinishedRidersWithGaps) {
  // Both finishers have 8 checkpoints; the third rider is still out on lap 2.
  rider(0, "1", {1100, 1200, 1300, 1400, 1500, 1600, 1700, 20000});
  rider(1, "2", {1110, 1210, 1310, 1410, 1510, 1610, 1710, 20064});
  rider(2, "3", {1120, 1220, 1320, 1420, 1520});
  riders[0].finished = riders[1].finished = true;
  stand({0, 1, 2});
  frame.view_slot = 1;
  Recorder rec = draw();
  EXPECT_NE(rec.find("Unofficial Results"), nullptr);
  EXPECT_EQ(rec.find("Final Results"), nullptr);
  for (const char* heading : {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"}) EXPECT_NE(rec.find(heading), nullptr) << heading;
  // The leader's gap is zero. The second rider finished 64 ticks later, which is 0.5 s.
  EXPECT_NE(rec.find("  0.000"), nullptr);
  EXPECT_NE(rec.find("  0.500"), nullptr);
  EXPECT_NE(rec.find("L2"), nullptr);
  EXPECT_NE(rec.find("  2"), nullptr);
  EXPECT_EQ(rec.find("  3"), nullptr);  // not finished: no row
  // Best lap: lap 2 of slot 0, 20000 - 1400 ticks.
  EXPECT_NE(rec.find("2:25.312"), nullptr);
  EXPECT_NE(rec.find("(2)"), nullptr);
  EXPECT_FALSE(rec.any_starting("Total Race Time"));
}

TEST_F(HudTest, DiagnosticsAndConsoleLinesTopLeft) {
  frame.draw_fps = frame.draw_time = frame.draw_ping = true;
  frame.fps = 31;
  // 397 ticks is about 3.10 s, shown to tenths as "0:03.1 ".
  race.race_tick = race.gate_drop_tick + 3 * 128 + 13;
  console_print("first");
  console_print("\x1b[31msecond");
  Recorder rec = draw();
  const std::vector<std::string> texts = rec.texts();
  // The expected order is the FPS line, then the time, then the console lines in print order. The
  // escape code stays in the console text.
  const std::vector<std::string> expected = {"FPS - 31", "Time - 0:03.1 ", "first", "\x1b[31msecond"};
  std::vector<std::string> got;
  for (const std::string& t : texts)
    if (std::find(expected.begin(), expected.end(), t) != expected.end()) got.push_back(t);
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(rec.any_starting("Ping"));  // offline: no ping line
  const Item* fps = rec.find("FPS - 31");
  EXPECT_LT(fps->x0, -frame.tx + 0.1f);
  EXPECT_GT(fps->y0, frame.ty * 0.9f);
  // Before the gate drop the time stays at 0.
  race.race_tick = race.gate_drop_tick - 500;
  EXPECT_NE(draw().find("Time - 0:00.0 "), nullptr);

  frame.seam.connected = true;
  frame.seam.ping_ticks = 16;
  frame.seam.server_tick_estimate = race.race_tick + 64;
  // 16 ticks of ping is 125 ms, and a server estimate 64 ticks ahead is a 500 ms offset.
  EXPECT_NE(draw().find("Ping - 125ms (500ms offset)"), nullptr);
}

TEST_F(HudTest, RenderStatisticsKeepTheirMaxima) {
  frame.render_stats = true;
  for (int k = 0; k < render_counter_count; ++k) frame.seam.render_counts[k] = 10 + k;
  draw();
  for (int k = 0; k < render_counter_count; ++k) frame.seam.render_counts[k] = 3;
  Recorder rec = draw();
  // Each maximum comes from the first draw (10 + k), while the current value comes from the second
  // (3). The counter with index 5 therefore shows max=15.
  EXPECT_NE(rec.find("Ground polygons - 3 max=10"), nullptr);
  EXPECT_NE(rec.find("Shader Changes - 3 max=15"), nullptr);
  frame.render_stats = false;
  EXPECT_FALSE(draw().any_starting("Billboards"));
}

TEST_F(HudTest, RaceTitleFadesOverItsLastSecond) {
  frame.track_name = "Ridgeback";
  race.extra_laps = 1000;
  // 320 ticks is 2.5 s. An alpha of 0.5 there, and no title at 384 ticks (3 s), means the fade
  // runs from 2 s to 3 s.
  race.race_tick = 320;  // 2.5 s
  Recorder rec = draw();
  const Item* name = rec.find("Ridgeback");
  ASSERT_NE(name, nullptr);
  EXPECT_FLOAT_EQ(name->rgba[3], 0.5f);
  EXPECT_NE(rec.find("1000 laps"), nullptr);
  // 580 s rounds to 10 minutes in the title.
  race.time_limit_ticks = 10 * 60 * 128 - 20 * 128;  // 9 min 40 s rounds to 10
  race.extra_laps = 2;
  EXPECT_NE(draw().find("10 minutes + 2 laps"), nullptr);
  race.extra_laps = 0;
  EXPECT_NE(draw().find("10 minutes"), nullptr);
  race.race_tick = 384;
  EXPECT_EQ(draw().find("Ridgeback"), nullptr);
}

TEST_F(HudTest, BuildStampIsDrawnInTheBottomRightCorner) {
  Recorder rec = draw();
  const Item* stamp = rec.find(build_stamp());
  ASSERT_NE(stamp, nullptr);
  EXPECT_TRUE(std::regex_match(std::string(build_stamp()), std::regex(R"(\d{4}-\d{2}-\d{2}-\d{4} snapshot)")));
  EXPECT_FLOAT_EQ(stamp->y0, -frame.ty);
  EXPECT_FLOAT_EQ(stamp->x1, frame.ty / 16);
  // The stamp is right-aligned: its width in text units times its size ty/16 ends exactly at tx.
  EXPECT_NEAR(stamp->x0 + text_width(build_stamp()) * frame.ty / 16, frame.tx, 1e-5);
}

class TickerTest : public HudTest {
 protected:
  // In standings order the riders stand on lap 2, lap 1 and lap 1. Slot 1's fourth crossing trails
  // slot 0's by 300 ticks. The name of slot 1 carries ESC and BEL bytes to test sanitising.
  void SetUp() override {
    HudTest::SetUp();
    frame.tx = 4.0f;  // wide enough for every item
    rider(0, "1", {1100, 1200, 1300, 1400, 1500});
    rider(1, "2", {1110, 1210, 1310, 1400 + 300});
    rider(2, "3", {1120, 1220});
    race_slots[1].name = "Bad\x1b[31m\x07Name";
    stand({0, 1, 2});
    race.race_laps = 3;
  }
  Recorder ticker() {
    Recorder rec;
    const OverlaySink sink = rec.sink();
    hud_standings_ticker(&frame, &sink);
    return rec;
  }
};

TEST_F(TickerTest, FirstItemOffsetAndGapsAtFixedClocks) {
  // The ticker's unit: 1/40 of the overlay height. The checks below take each item as 21.5 units
  // wide.
  const float u = 2 * frame.ty / 40;
  frame.wall_seconds = 5.0;  // h = 2.5: starts with list index 2, half an item to the left
  Recorder rec = ticker();
  ASSERT_FALSE(rec.items.empty());
  EXPECT_FALSE(rec.items[0].is_text);
  // A rectangle comes first, shifted left by half an item for h = 2.5. The first text is therefore
  // list index 2's number, "3".
  EXPECT_NEAR(rec.items[0].x0, -frame.tx - 0.5f * 21.5f * u, 1e-5);
  const Item* first_text = nullptr;
  for (const Item& i : rec.items)
    if (i.is_text) {
      first_text = &i;
      break;
    }
  ASSERT_NE(first_text, nullptr);
  EXPECT_EQ(first_text->text, "3");
  // The second listed rider trails the first by 300 ticks at checkpoint 3.
  EXPECT_NE(rec.find("  2.344"), nullptr);
  // The name lost its control characters and is drawn without escapes.
  const Item* name = rec.find("Bad[31mName");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->flags & text_no_escapes);

  // With three riders the list has a fourth, blank slot at index 3. It draws no text, so the first
  // text is index 0's "1".
  frame.wall_seconds = 7.0;  // h = 3.5: index 3 = n is the blank item, then index 0
  Recorder blank = ticker();
  for (const Item& i : blank.items)
    if (i.is_text) {
      EXPECT_EQ(i.text, "1");
      break;
    }
}

TEST_F(TickerTest, LapBoardGreenThenWhiteThenCheckered) {
  frame.wall_seconds = 0;
  // The first listed rider has completed lap 1 of 3: green board for lap 2.
  Recorder green = ticker();
  const Item* lap = green.find("Lap 2");
  ASSERT_NE(lap, nullptr);
  // Finds the lap board: the rectangle whose right edge is at tx and whose width is 10 ticker
  // units (10 * ty / 40).
  auto board_colour = [&](const Recorder& r) {
    const Item* board = nullptr;
    for (const Item& i : r.items)
      if (!i.is_text && std::fabs(i.x1 - frame.tx) < 1e-6f && std::fabs(i.x0 - (frame.tx - 10 * frame.ty / 40)) < 1e-5f)
        board = &i;
    return board;
  };
  ASSERT_NE(board_colour(green), nullptr);
  EXPECT_LT(board_colour(green)->rgba[0], 0.5f);
  // With two race laps, lap 2 is the last one and the board turns white (red channel 1).
  race.race_laps = 2;
  Recorder white = ticker();
  EXPECT_NE(white.find("Lap 2"), nullptr);
  EXPECT_FLOAT_EQ(board_colour(white)->rgba[0], 1.0f);
  // The leader has completed the only lap. The text is gone and a checkered flag of eight squares,
  // each 1.25 units wide, is drawn.
  race.race_laps = 1;
  Recorder done = ticker();
  EXPECT_FALSE(done.any_starting("Lap"));
  int squares = 0;
  for (const Item& i : done.items)
    if (!i.is_text && std::fabs((i.x1 - i.x0) - 1.25f * 2 * frame.ty / 40) < 1e-5f) squares++;
  EXPECT_EQ(squares, 8);
}

TEST_F(HudTest, PausedWarmupAndTracksideNameSizesAndPlaces) {
  Recorder rec;
  const OverlaySink sink = rec.sink();
  hud_draw_paused(&frame, &sink);
  hud_draw_warmup(&frame, &sink);
  hud_draw_trackside_name(&frame, &sink, "Rider\x1b[1m\x01");
  // These texts use a unit of 1/30 of ty. "Paused" is centred on x, one unit below the middle; the
  // warmup line sits 28 units down.
  const float u = frame.ty / 30;
  const Item* paused = rec.find("Paused");
  ASSERT_NE(paused, nullptr);
  EXPECT_FLOAT_EQ(paused->y0, -u);
  EXPECT_FLOAT_EQ(paused->x1, u);
  EXPECT_NEAR(paused->x0, -text_width("Paused") * u / 2, 1e-6);
  EXPECT_FLOAT_EQ(rec.find("Warmup mode - collisions disabled")->y0, -28 * u);
  const Item* name = rec.find("Rider[1m");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->flags & text_no_escapes);
}

TEST(FpsMeter, CountsFramesPerWholeSecond) {
  FpsMeter m{};
  int fps = 0;
  // Thirty frames inside the first second report 0, because no whole second has passed yet. The
  // frame at 1.0 then reports those 30.
  for (int i = 0; i < 30; ++i) fps = fps_meter_frame(&m, i / 30.0);
  EXPECT_EQ(fps, 0);
  EXPECT_EQ(fps_meter_frame(&m, 1.0), 30);
  // A long stall starts the count over.
  EXPECT_EQ(fps_meter_frame(&m, 5.0), 1);
  EXPECT_EQ(fps_meter_frame(&m, 5.5), 1);
}

TEST(TitleScreen, PictureAtTwoToOneBlackBackgroundMessageAndStamp) {
  Recorder wide;
  OverlaySink sink = wide.sink();
  title_screen_layout(&sink, 3.0f, 1.0f, 42, "Loading track...");
  ASSERT_GE(wide.items.size(), 4u);
  // items[0] is the black backdrop that fills the plane from -tx to ty.
  EXPECT_FLOAT_EQ(wide.items[0].x0, -3.0f);
  EXPECT_FLOAT_EQ(wide.items[0].y1, 1.0f);
  EXPECT_FLOAT_EQ(wide.items[0].rgba[0], 0.0f);
  EXPECT_EQ(wide.items[1].image, 42u);
  EXPECT_FLOAT_EQ(wide.items[1].x0, -3.0f);
  // The picture keeps 2:1. At width 6 its height is 3, centred from -1.5 to 1.5, so it overflows
  // vertically.
  EXPECT_FLOAT_EQ(wide.items[1].y0, -1.5f);
  EXPECT_FLOAT_EQ(wide.items[1].y1, 1.5f);
  const Item* msg = wide.find("Loading track...");
  ASSERT_NE(msg, nullptr);
  EXPECT_FLOAT_EQ(msg->x1, 1.0f / 25);
  EXPECT_NE(wide.find(build_stamp()), nullptr);

  Recorder narrow;
  sink = narrow.sink();
  title_screen_layout(&sink, 4.0f / 3.0f, 1.0f, 42, "");
  // On a 4:3 plane the picture's height of 2 sets its width to 4, from -2 to 2, overflowing
  // sideways.
  EXPECT_FLOAT_EQ(narrow.items[1].x0, -2.0f);
  EXPECT_FLOAT_EQ(narrow.items[1].x1, 2.0f);
  EXPECT_FLOAT_EQ(narrow.items[1].y0, -1.0f);
  EXPECT_EQ(narrow.texts().size(), 1u);  // the stamp only
}

TEST(Projection, TangentsKeepTheVerticalAngleOfAFourToThreeWindow) {
  struct Case {
    float w, h, tx, ty;
  };
  // 16:9 and 4:3 share ty, and tx scales with the aspect (1.0711 * 16 / 9 ≈ 1.9042). At 5:4, tx
  // stays at the 4:3 value and ty grows: 1.4281 * 1024 / 1280 ≈ 1.1425.
  for (const Case& c : {Case{1920, 1080, 1.9042f, 1.0711f}, Case{1024, 768, 1.4281f, 1.0711f},
                        Case{1280, 1024, 1.4281f, 1.1425f}}) {
    float tx, ty;
    frustum_tangents(c.w, c.h, 110, &tx, &ty);
    EXPECT_NEAR(tx, c.tx, 1e-4) << c.w << "x" << c.h;
    EXPECT_NEAR(ty, c.ty, 1e-4) << c.w << "x" << c.h;
  }
}

}  // namespace
