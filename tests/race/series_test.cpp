// Points series: the series and standings readers, round ranks, the grids of later events,
// recording a running event, the standings table, and entering events on the default track.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memory.h"
#include "race/series.h"
#include "race/series_menu.h"
#include "race_fixture.h"
#include "race_on_game_data.h"
#include "resources/stream.h"
#include "resources/shape.h"
#include "test_support.h"

namespace {

const char* only_ridgeback(const char* folder) {
  return std::string(folder) == "ridgeback" ? intern_string("ridgeback") : nullptr;
}

std::string values(int count, int first, int step) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::to_string(first + step * i) + (i + 1 < count ? " " : "\n");
  return out;
}

// A series file as parts, so that a case can spoil one of them.
struct SeriesText {
  std::string name = "\"Test Series\"";
  std::string header = "2 Amateur";
  std::string numbers = "30 31";
  std::string count = "2";
  struct Event {
    std::string name = "\"Moto 1\"", track = "ridgeback", length = "0 1";
    std::string moto = values(40, 40, -1), round = values(40, 0, 0);
  };
  std::vector<Event> events = {Event{}, Event{"Moto2", "ridgeback", "5 2", values(40, 40, -1), values(40, 100, -2)}};
  std::string text() const {
    std::string t = name + "\n" + header + "\n" + numbers + "\n" + count + "\n";
    for (const Event& e : events) t += e.name + " " + e.track + " " + e.length + "\n" + e.moto + e.round;
    return t;
  }
};

// A series of n listed riders numbered 30, 31, ... with one moto per entry of rounds_of: the
// number of motos of each round in turn. Moto points 40 - place, round points 100 - 2 * rank.
Series make_series(int n, const std::vector<int>& rounds_of) {
  Series s{};
  s.file = xstrdup("made.series");
  s.long_name = xstrdup("Made Series");
  s.standings_name = xstrdup("@made.series_standings");
  s.skill = 1;
  s.rider_count = n;
  s.rider_numbers = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
  for (int i = 0; i < n; ++i) s.rider_numbers[i] = 30 + i;
  int k = 0;
  for (int motos : rounds_of)
    for (int m = 0; m < motos; ++m, ++k) {
      SeriesEvent e{};
      std::string name = "Event " + std::to_string(k + 1);
      e.name = xstrdup(name.c_str());
      e.track = "ridgeback";
      e.laps = 1;
      for (int i = 0; i < 40; ++i) {
        e.moto_points[i] = 40 - i;
        e.round_points[i] = m + 1 == motos ? 100 - 2 * i : 0;
      }
      e.places = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
      e.round_ranks = static_cast<int*>(xcalloc(static_cast<size_t>(n) + 1, sizeof(int)));
      array_push(&s.events, e);
    }
  return s;
}

// Places 0..n in rider order, rotated by shift.
void add_rotated(Series* s, int shift) {
  int places[160];
  for (int i = 0; i <= s->rider_count; ++i) places[i] = (i + shift) % (s->rider_count + 1);
  series_add_result(s, places);
}

struct SeriesFiles : ::testing::Test {
  TempDir dir;
  bool read(const std::string& text, Series* s) {
    write_file(dir.file("t.series"), text);
    return series_read(dir.file("t.series").c_str(), s, only_ridgeback, 0);
  }
};

TEST_F(SeriesFiles, ValidFileReadsEveryValue) {
  SeriesText t;
  t.header = "2 Wizard";  // any other word means Expert
  Series s;
  ASSERT_TRUE(read(t.text(), &s));
  EXPECT_STREQ(s.long_name, "Test Series");
  EXPECT_EQ(s.skill, 2);
  ASSERT_EQ(s.rider_count, 2);
  EXPECT_EQ(s.rider_numbers[1], 31);
  ASSERT_EQ(s.events.count, 2);
  EXPECT_STREQ(s.events.items[0].name, "Moto 1");
  EXPECT_STREQ(s.events.items[1].name, "Moto2");
  EXPECT_STREQ(s.events.items[1].track, "ridgeback");
  EXPECT_EQ(s.events.items[1].minutes, 5);
  EXPECT_EQ(s.events.items[1].laps, 2);
  EXPECT_EQ(s.events.items[1].moto_points[39], 1);
  EXPECT_EQ(s.events.items[1].round_points[39], 22);
  EXPECT_FALSE(series_event_ends_round(&s.events.items[0]));
  EXPECT_TRUE(series_event_ends_round(&s.events.items[1]));
  EXPECT_EQ(s.events_done, 0);
  EXPECT_EQ(std::string(s.standings_name), "@" + std::string(s.file) + "_standings");
  series_free(&s);
}

TEST_F(SeriesFiles, MalformedFilesAreDropped) {
  const struct {
    const char* what;
    void (*spoil)(SeriesText*);
  } cases[] = {
      {"empty", [](SeriesText* t) { *t = SeriesText{}; t->name = t->header = t->numbers = t->count = ""; t->events.clear(); }},
      {"no skill", [](SeriesText* t) { t->header = "2"; t->numbers = ""; t->count = ""; t->events.clear(); }},
      {"160 listed riders", [](SeriesText* t) { t->header = "160 Amateur"; }},
      {"negative rider count", [](SeriesText* t) { t->header = "-1 Amateur"; }},
      {"rider number 0", [](SeriesText* t) { t->numbers = "30 0"; }},
      {"rider number 1000", [](SeriesText* t) { t->numbers = "1000 31"; }},
      {"rider number with letters", [](SeriesText* t) { t->numbers = "30 31x"; }},
      {"no events", [](SeriesText* t) { t->count = "0"; t->events.clear(); }},
      {"1001 events", [](SeriesText* t) { t->count = "1001"; }},
      {"a huge count with two events", [](SeriesText* t) { t->count = "2000000000"; }},
      {"fewer events than announced", [](SeriesText* t) { t->count = "3"; }},
      {"track not installed", [](SeriesText* t) { t->events[1].track = "elsewhere"; }},
      {"minutes 10001", [](SeriesText* t) { t->events[0].length = "10001 1"; }},
      {"negative minutes", [](SeriesText* t) { t->events[0].length = "-1 1"; }},
      {"laps 1000001", [](SeriesText* t) { t->events[0].length = "0 1000001"; }},
      {"points above a million", [](SeriesText* t) { t->events[0].moto = values(39, 0, 0) + "1000001\n"; }},
      {"points below minus a million", [](SeriesText* t) { t->events[1].round = "-1000001 " + values(39, 0, 0); }},
      {"39 round points", [](SeriesText* t) { t->events[1].round = values(39, 5, 0); }},
      {"unterminated name", [](SeriesText* t) { t->events[1].name = "\"Moto 2"; }},
      {"empty quoted name", [](SeriesText* t) { t->name = "\"\""; }},
      {"a name of 1024 characters", [](SeriesText* t) { t->events[0].name = std::string(1024, 'x'); }},
      {"a quoted name of 1024 characters", [](SeriesText* t) { t->name = "\"" + std::string(1024, 'y') + "\""; }},
  };
  for (const auto& c : cases) {
    SeriesText t;
    c.spoil(&t);
    Series s;
    EXPECT_FALSE(read(t.text(), &s)) << c.what;
    EXPECT_EQ(s.events.items, nullptr) << c.what;  // nothing is left allocated
    EXPECT_EQ(s.long_name, nullptr) << c.what;
  }
  // The limits themselves are fine.
  SeriesText t;
  t.events[0].length = "10000 1000000";
  t.events[0].moto = "1000000 -1000000 " + values(38, 0, 0);
  t.name = std::string(1023, 'z');
  Series s;
  EXPECT_TRUE(read(t.text(), &s));
  series_free(&s);
}

TEST_F(SeriesFiles, StandingsLinesEndAtTheFirstBadOne) {
  const struct {
    const char* text;
    int done;
  } cases[] = {
      {"", 0},
      {"1 2 3 \n", 1},
      {"1 2 3 \n3 1 2 \n2 3 1 \n1 2 3 \n", 3},  // no more than the events
      {"1 2 \n1 2 3 \n", 0},                    // short
      {"1 2 3 4 \n", 0},                        // one too many
      {"1 2 0 \n", 0},
      {"1 2 4 \n", 0},
      {"1 2 3 \n1 x 3 \n1 2 3 \n", 1},
      {"1 2 3 \n1 2 3x \n", 1},
      {"1 2 3 \n\n1 2 3 \n", 1},                // an empty line ends them too
      {"3 3 3 \r\n2 1 3", 2},                   // ties; a last line without its line feed
      {"1 2 99999999999999999999 \n", 0},
  };
  Series s = make_series(2, {3});
  for (const auto& c : cases) {
    write_file(dir.file("s"), c.text);
    Stream* in = stream_open(dir.file("s").c_str(), "rb");
    ASSERT_TRUE(in);
    series_read_standings_stream(&s, in);
    stream_close(in);
    EXPECT_EQ(s.events_done, c.done) << c.text;
  }
  EXPECT_EQ(s.events.items[0].places[0], 2);
  EXPECT_EQ(s.events.items[1].places[1], 0);
  series_read_standings_stream(&s, nullptr);
  EXPECT_EQ(s.events_done, 0);
  series_free(&s);
}

TEST_F(SeriesFiles, StandingsWrittenAreReadBack) {
  Series s = make_series(3, {2, 1});
  add_rotated(&s, 1);
  add_rotated(&s, 2);
  std::string name = dir.file("back_standings");
  ASSERT_TRUE(series_write_standings(&s, name.c_str()));
  EXPECT_EQ(read_file(name), "2 3 4 1 \n3 4 1 2 \n");
  Series again = make_series(3, {2, 1});
  Stream* in = stream_open(name.c_str(), "rb");
  series_read_standings_stream(&again, in);
  stream_close(in);
  ASSERT_EQ(again.events_done, 2);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again.events.items[k].places[i], s.events.items[k].places[i]);
  series_free(&s);
  series_free(&again);
}

TEST(Series, RoundRanksBreakTiesByThisEventsPlaceThenIndex) {
  Series s = make_series(3, {2, 2});
  // Moto points 40 - place: every rider ends round 1 on 40 + 37 = 77 points.
  int first[] = {0, 1, 2, 3}, second[] = {3, 2, 1, 0};
  series_add_result(&s, first);
  series_add_result(&s, second);
  const int* ranks = s.events.items[1].round_ranks;
  EXPECT_EQ(ranks[3], 0);
  EXPECT_EQ(ranks[2], 1);
  EXPECT_EQ(ranks[1], 2);
  EXPECT_EQ(ranks[0], 3);
  // Round 2 starts from nothing: equal totals and equal (unplaced) places go to the lower index.
  int third[] = {0, 1, 3, 3}, fourth[] = {1, 0, 3, 3};
  series_add_result(&s, third);
  series_add_result(&s, fourth);
  ranks = s.events.items[3].round_ranks;
  EXPECT_EQ(ranks[1], 0);  // 39 + 40 against 40 + 39: the better place in this moto
  EXPECT_EQ(ranks[0], 1);
  EXPECT_EQ(ranks[2], 2);
  EXPECT_EQ(ranks[3], 3);
  series_free(&s);
}

TEST(Series, RoundsOfTwoMotosAndOfOneShowTheirCells) {
  // Three events whose first round points are 0, non-zero, non-zero: two rounds.
  Series s = make_series(2, {2, 1});
  int a[] = {0, 1, 2}, b[] = {2, 0, 1}, c[] = {1, 2, 0};
  series_add_result(&s, a);
  SeriesTable t;
  series_table_build(&s, "7", &t);
  ASSERT_EQ(t.page_count, 1);
  EXPECT_STREQ(t.title, "Next Event: Event 2");
  ASSERT_EQ(t.pages[0].round_count, 2);
  EXPECT_STREQ(t.pages[0].headings[1], "Rd 2");
  EXPECT_STREQ(t.pages[0].rows[0].cells[0], "- (1-)");  // round 1 half done
  EXPECT_STREQ(t.pages[0].rows[0].cells[1], "-");
  series_table_free(&t);

  series_add_result(&s, b);
  series_add_result(&s, c);
  series_table_build(&s, "7", &t);
  EXPECT_STREQ(t.title, "Made Series Final Standings");
  // Round 1: rider 0 has 40 + 38 moto points, rider 1 39 + 40, the player 38 + 39; round 2
  // goes the other way, so all three end on 196 and the final round's ranks order them.
  const SeriesTablePage& p = t.pages[0];
  ASSERT_EQ(p.row_count, 3);
  EXPECT_EQ(p.rows[0].index, 2);
  EXPECT_TRUE(p.rows[0].player);
  EXPECT_STREQ(p.rows[0].number, "7");
  EXPECT_STREQ(p.rows[0].cells[0], "96 (3-2)");
  EXPECT_STREQ(p.rows[0].cells[1], "100 (1)");
  EXPECT_EQ(p.rows[1].index, 0);
  EXPECT_STREQ(p.rows[1].number, "30");
  EXPECT_STREQ(p.rows[1].cells[0], "98 (1-3)");
  EXPECT_STREQ(p.rows[1].cells[1], "98 (2)");
  EXPECT_EQ(p.rows[2].index, 1);
  EXPECT_STREQ(p.rows[2].cells[0], "100 (2-1)");
  EXPECT_STREQ(p.rows[2].cells[1], "96 (3)");
  for (int r = 0; r < 3; ++r) EXPECT_EQ(p.rows[r].total, 196) << r;
  series_table_free(&t);
  series_free(&s);
}

TEST(Series, EveryCellFormAndPagesOfEightRounds) {
  // Rounds of 3, 4 and 1 motos, then ten single-moto rounds, then an unstarted two-moto round.
  std::vector<int> rounds = {3, 4, 1};
  for (int i = 0; i < 10; ++i) rounds.push_back(1);
  rounds.push_back(2);
  Series s = make_series(1, rounds);
  for (int k = 0; k < 3 + 4 + 1 + 10; ++k) add_rotated(&s, k % 2);
  SeriesTable t;
  series_table_build(&s, "999", &t);
  ASSERT_EQ(t.page_count, 2);
  EXPECT_EQ(t.pages[0].round_count, 8);
  EXPECT_EQ(t.pages[1].round_count, 6);
  EXPECT_STREQ(t.pages[1].headings[0], "Rd 9");
  EXPECT_STREQ(t.pages[1].headings[5], "Rd 14");
  auto row_of = [](const SeriesTablePage& p, int index) -> const SeriesTableRow* {
    for (int r = 0; r < p.row_count; ++r)
      if (p.rows[r].index == index) return &p.rows[r];
    return static_cast<const SeriesTableRow*>(nullptr);
  };
  const SeriesTableRow* r0 = row_of(t.pages[0], 0);
  ASSERT_TRUE(r0);
  // Rider 0 placed 1, 2, 1 / 2, 1, 2, 1 / 2 / 1 / 2 ...; round 2 is a tie its last moto breaks.
  EXPECT_STREQ(r0->cells[0], "100 (1-2-1)");
  EXPECT_STREQ(r0->cells[1], "100 (1)");  // four motos: points and rank
  EXPECT_STREQ(r0->cells[2], "98 (2)");
  EXPECT_STREQ(r0->cells[3], "100 (1)");
  const SeriesTableRow* r0b = row_of(t.pages[1], 0);
  EXPECT_STREQ(r0b->cells[5], "-");
  // A page counts the completed rounds up to its own last one.
  long long first_page = 0, all = 0;
  for (int r = 0; r < 8; ++r) first_page += r0->cells[r][1] == '0' ? 100 : 98;  // "100 (" or "98 ("
  all = first_page;
  for (int r = 0; r < 5; ++r) all += r0b->cells[r][1] == '0' ? 100 : 98;
  EXPECT_EQ(r0->total, first_page);
  EXPECT_EQ(r0b->total, all);
  series_table_free(&t);
  series_free(&s);
}

TEST(Series, TablePrintsColumnsTwoSpacesApart) {
  Series s = make_series(2, {2, 1});
  int a[] = {0, 1, 2}, b[] = {1, 0, 2};
  series_add_result(&s, a);
  series_add_result(&s, b);
  SeriesTable t;
  series_table_build(&s, "999", &t);
  FILE* f = tmpfile();
  ASSERT_TRUE(f);
  series_table_print(&t, f);
  rewind(f);
  std::string text;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, f)) text += buffer;
  fclose(f);
  EXPECT_EQ(text,
            "Next Event: Event 3\n"
            "No.   Total  Rd 1       Rd 2\n"
            "31    100    100 (2-1)  -\n"
            "30    98     98 (1-2)   -\n"
            "999*  96     96 (3-3)   -\n");
  series_table_free(&t);
  series_free(&s);
}

TEST(Series, AbsentRidersScoreTheirPlaceEvenBeyondTheTable) {
  // 45 listed riders: an absent one stays at place 45, which scores nothing and reads no
  // further than the 40 values.
  Series s = make_series(45, {1});
  int places[160];
  for (int i = 0; i <= 45; ++i) places[i] = i;
  places[3] = 45;
  places[45] = 3;
  series_add_result(&s, places);
  EXPECT_EQ(s.events.items[0].round_ranks[3], 45);
  EXPECT_EQ(s.events.items[0].round_ranks[44], 44);
  SeriesTable t;
  series_table_build(&s, "1", &t);
  EXPECT_EQ(t.pages[0].rows[45].index, 3);
  EXPECT_EQ(t.pages[0].rows[45].total, 0);  // rank 46 of a 40-value table
  EXPECT_STREQ(t.pages[0].rows[45].cells[0], "0 (46)");
  series_table_free(&t);
  series_free(&s);

  Series few = make_series(3, {1});
  int some[] = {0, 3, 1, 2};  // rider 1 absent: place n = 3
  series_add_result(&few, some);
  series_table_build(&few, "1", &t);
  EXPECT_EQ(t.pages[0].rows[3].index, 1);
  EXPECT_EQ(t.pages[0].rows[3].total, 94);
  series_table_free(&t);
  series_free(&few);
}

TEST(Series, FirstEventTakesSlotsZeroToN) {
  for (int n : {0, 5, 15, 159}) {
    Series s = make_series(n, {1, 1});
    int lineup[160], slots[160];
    series_lineup(&s, lineup_local, lineup, slots);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(lineup[i], lineup_robot_number + 30 + i) << n;
      EXPECT_EQ(slots[i], i);
    }
    EXPECT_EQ(lineup[n], lineup_local) << n;
    EXPECT_EQ(slots[n], n);
    for (int k = n + 1; k < 160; ++k) EXPECT_EQ(lineup[k], lineup_empty) << n;
    series_free(&s);
  }
}

TEST(Series, LaterEventsFollowTheGridTables) {
  const struct {
    int n;
    std::vector<int> slots;  // handed out in order: the last of the previous event first
  } cases[] = {
      {2, {6, 8, 10}},
      {14, {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34}},
      {15, {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2}},
      {41, {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0, 20, 21, 22, 23, 24, 25,
            26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41}},
  };
  for (const auto& c : cases) {
    Series s = make_series(c.n, {1, 1});
    int places[160];
    for (int i = 0; i <= c.n; ++i) places[i] = i;  // rider i finished (i + 1)-th
    series_add_result(&s, places);
    int lineup[160], slots[160];
    series_lineup(&s, lineup_local, lineup, slots);
    ASSERT_EQ(static_cast<int>(c.slots.size()), c.n + 1);
    for (int k = 0; k <= c.n; ++k) {
      int i = c.n - k;  // the last finisher is handed out first
      EXPECT_EQ(slots[c.slots[k]], i) << c.n << " " << k;
      EXPECT_EQ(lineup[c.slots[k]], i == c.n ? lineup_local : lineup_robot_number + 30 + i);
    }
    EXPECT_EQ(series_grid_slot(c.n, c.n), c.slots.back());
    series_free(&s);
  }
  EXPECT_EQ(series_grid_slot(159, 159), 159);
}

TEST(Series, EqualPlacesKeepIndexOrderWithThePlayerLast) {
  Series s = make_series(3, {1, 1});
  int places[] = {3, 3, 0, 3};  // riders 0, 1 and the player unplaced
  series_add_result(&s, places);
  int lineup[160], slots[160];
  series_lineup(&s, lineup_local, lineup, slots);
  EXPECT_EQ(slots[6], 0);
  EXPECT_EQ(slots[8], 1);
  EXPECT_EQ(slots[10], 3);
  EXPECT_EQ(slots[12], 2);  // the winner takes the last slot handed out
  series_free(&s);
}

// Recording a running event from the race's results or standings, with riders whose crossings
// the tests fake.
struct SeriesRecord : ScriptedCourse {
  DataRootsFixture roots;
  void SetUp() override {
    ScriptedCourse::SetUp();
    series_free_all();
    series_state.player_lineup_code = lineup_local;
    console_clear();
  }
  void TearDown() override {
    series_free_all();
    ScriptedCourse::TearDown();
  }
  // Loads "rec.series" from the home folder with the given rider numbers and events.
  Series* load(const std::string& numbers, int listed, int events) {
    SeriesText t;
    t.header = std::to_string(listed) + " Novice";
    t.numbers = numbers;
    t.count = std::to_string(events);
    while (static_cast<int>(t.events.size()) < events) t.events.push_back(t.events[1]);
    t.events.resize(static_cast<size_t>(events));
    write_file(roots.home + "rec.series", t.text());
    Series s;
    EXPECT_TRUE(series_read("rec.series", &s, only_ridgeback, 0));
    array_push(&series_state.list, s);
    return &series_state.list.items[series_state.list.count - 1];
  }
  // Makes the series' next event the active one with the riders in the slots of its lineup.
  void activate(Series* s) {
    int lineup[160];
    series_lineup(s, series_state.player_lineup_code, lineup, series_state.slot_index);
    for (int slot = 0; slot < 160; ++slot)
      if (lineup[slot] != lineup_empty) occupy(slot, lineup[slot] == lineup_local ? slot_local : slot_robot);
    series_state.active = 0;
    series_state.active_event = s->events_done;
  }
  int slot_of(int index) {
    for (int slot = 0; slot < 160; ++slot)
      if (series_state.slot_index[slot] == index) return slot;
    return -1;
  }
  // Official results in the order of the rider indices given.
  void final_results(const std::vector<int>& order) {
    std::vector<int> slot_order;
    for (int i : order) slot_order.push_back(slot_of(i));
    race.results_count = 0;
    for (int slot : slot_order) race.results[race.results_count++] = StandingEntry{slot, 0, 0};
    race.results_final = true;
  }
};

TEST_F(SeriesRecord, PlacesGoByTheSlotsEachRiderGot) {
  // The same number twice and one the roster does not have: number texts cannot tell them apart.
  Series* s = load("30 30 5", 3, 2);
  activate(s);
  for (int slot = 0; slot < 3; ++slot) snprintf(riders[slot].number, sizeof riders[slot].number, "30");
  final_results({2, 3, 1, 0});  // slots 0..3 hold indices 0..3 in a first event
  series_record_result();
  ASSERT_EQ(s->events_done, 1);
  EXPECT_EQ(s->events.items[0].places[2], 0);
  EXPECT_EQ(s->events.items[0].places[3], 1);  // the player
  EXPECT_EQ(s->events.items[0].places[1], 2);
  EXPECT_EQ(s->events.items[0].places[0], 3);
  EXPECT_EQ(series_state.active, -1);
  EXPECT_EQ(read_file(roots.home + "rec.series_standings"), "4 3 1 2 \n");
  EXPECT_FALSE(s->unsaved);
  // Nothing is running any more: a second call records nothing.
  series_record_result();
  EXPECT_EQ(s->events_done, 1);
}

TEST_F(SeriesRecord, RestartRecordsTheStandingsAndAPenalisedPlayerWaitsForTheResults) {
  series_install_race_hooks();
  EXPECT_EQ(race_hooks.series_refresh, series_record_result);
  EXPECT_EQ(race_hooks.series_update, series_record_result);
  Series* s = load("30 31 32", 3, 2);
  activate(s);
  race.race_laps = 1;
  // Slot 0 rides cleanly, the player (slot 3) cuts checkpoint 3 and finishes second, slots 1
  // and 2 are still out on the lap. In a first event slot k holds rider index k.
  ride(0, 0, 5, 100, 100);
  ride(3, 0, 2, 150, 100);
  pass(3, 4, 500);
  pass(3, 5, 700);
  ride(1, 0, 2, 160, 100);
  ride(2, 0, 1, 170, 100);
  ASSERT_TRUE(has_finished(&riders[3]));
  ASSERT_GT(cutting_penalty(3), 0);
  ASSERT_FALSE(race.results_final);
  race_hooks.series_refresh();  // what a race start does first
  ASSERT_EQ(s->events_done, 1);
  const int* p = s->events.items[0].places;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 1);
  EXPECT_EQ(p[2], 2);
  EXPECT_EQ(p[3], 3);  // unplaced until the penalty is known

  // With final results the player takes the place they give; the second event stands on the
  // grid table, and its places still go by the slots handed out.
  activate(s);
  EXPECT_EQ(slot_of(3), 6);   // the unplaced player is handed out first
  EXPECT_EQ(slot_of(0), 12);  // the winner last
  final_results({0, 3, 1, 2});
  race_hooks.series_update();
  ASSERT_EQ(s->events_done, 2);
  EXPECT_EQ(s->events.items[1].places[3], 1);
}

TEST_F(SeriesRecord, AnEventOtherThanTheNextIsNotRecorded) {
  Series* s = load("30", 1, 2);
  activate(s);
  series_state.active_event = 1;
  final_results({0, 1});
  series_record_result();
  EXPECT_EQ(s->events_done, 0);
  EXPECT_EQ(series_state.active, -1);
  EXPECT_FALSE(file_exists(roots.home + "rec.series_standings"));
}

TEST_F(SeriesRecord, FailedWriteIsReportedAndRetriedAtExit) {
  Series* s = load("30", 1, 2);
  write_file(roots.home + "rec.series_standings", "1 2 \n");
  series_read_standings(s);
  ASSERT_EQ(s->events_done, 1);
  std::filesystem::create_directories(roots.home + "rec.series_standings.tmp");
  activate(s);
  final_results({1, 0});
  series_record_result();
  EXPECT_EQ(s->events_done, 2);
  EXPECT_TRUE(s->unsaved);
  EXPECT_STREQ(console_line(0), "Can't open '@rec.series_standings'");
  EXPECT_EQ(read_file(roots.home + "rec.series_standings"), "1 2 \n");  // the old file is whole
  std::filesystem::remove(roots.home + "rec.series_standings.tmp");
  series_shutdown();
  EXPECT_EQ(read_file(roots.home + "rec.series_standings"), "1 2 \n2 1 \n");
  EXPECT_EQ(series_state.list.count, 0);
}

TEST_F(SeriesRecord, ResetPointsStartsTheSelectedSeriesAgain) {
  Series* s = load("30", 1, 2);
  activate(s);
  final_results({0, 1});
  series_record_result();
  ASSERT_EQ(s->events_done, 1);
  series_menu.select(0);
  EXPECT_EQ(series_menu.selected(), 0);
  series_menu.reset_points();
  EXPECT_EQ(s->events_done, 0);
  EXPECT_EQ(read_file(roots.home + "rec.series_standings"), "1 2 \n");  // until the next result
  SeriesTable t;
  ASSERT_TRUE(series_menu.standings_table(0, &t));
  EXPECT_STREQ(t.title, "Next Event: Moto 1");
  series_table_free(&t);
  EXPECT_FALSE(series_menu.standings_table(1, &t));
}

// The generated series on the default track, entered and practised with real riders.
struct SeriesOnDefaultTrack : ::testing::Test {
  DataRootsFixture roots;
  void SetUp() override {
    reset_race_on_game_data();
    series_free_all();
    series_state.player_lineup_code = lineup_local;
  }
  void TearDown() override {
    series_free_all();
    race_shutdown();
    race_hooks = race_hooks_none;
    physics_shutdown();
    shape_cache_clear();
  }
};

TEST_F(SeriesOnDefaultTrack, LoadsTheGeneratedSeriesWithTheirStandings) {
  write_file(roots.home + "sprint.series_standings", "1 2 3 4 5 6 \n");
  write_file(roots.home + "broken.series", "\"Broken\" 2 Amateur 30 31 1 \"Moto\" nowhere 0 1\n");
  series_load_all(0);
  ASSERT_EQ(series_menu.count(), 2);
  const Series* a = series_menu.get(0);
  const Series* b = series_menu.get(1);
  EXPECT_STREQ(a->file, "championship.series");
  EXPECT_EQ(a->rider_count, 20);
  EXPECT_EQ(a->skill, 1);
  EXPECT_EQ(a->events.count, 6);
  EXPECT_STREQ(b->file, "sprint.series");
  EXPECT_EQ(b->rider_count, 5);
  EXPECT_EQ(b->events.count, 3);
  EXPECT_EQ(b->events_done, 1);
  EXPECT_EQ(series_find("sprint.series"), 1);
  EXPECT_EQ(series_find("broken.series"), -1);
  EXPECT_EQ(series_unlisted_roster_number(b), 20);
}

TEST_F(SeriesOnDefaultTrack, EnterThenPracticeRecordsTheRunningEvent) {
  series_install_race_hooks();
  series_load_all(0);
  int sprint = series_find("sprint.series");
  ASSERT_GE(sprint, 0);
  series_menu.select(sprint);
  series_menu.enter_next_event();
  ASSERT_TRUE(race.started);
  EXPECT_EQ(series_menu.active(), sprint);
  const Series* s = series_menu.get(sprint);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(race_slots[i].rider) << i;
    EXPECT_EQ(race_slots[i].rider->rider_number, s->rider_numbers[i]);
    EXPECT_EQ(race_slots[i].kind, slot_robot);
  }
  EXPECT_EQ(race_slots[5].kind, slot_local);
  EXPECT_EQ(race_slots[6].rider, nullptr);
  EXPECT_EQ(race.extra_laps, 1);
  // Entering the running series again does nothing.
  race_tick_step();
  series_menu.enter_next_event();
  EXPECT_EQ(race.race_tick, 1);
  // A practice start restarts the race: the running event is recorded, the practice never.
  series_menu.practice_next_event();
  EXPECT_EQ(s->events_done, 1);
  EXPECT_EQ(series_menu.active(), -1);
  EXPECT_EQ(read_file(roots.home + "sprint.series_standings").size(), 13u);
  series_menu.practice_next_event();
  EXPECT_EQ(s->events_done, 1);
  // Later events stand on the grid table of small fields.
  for (int slot : {6, 8, 10, 12, 14, 16}) EXPECT_TRUE(race_slots[slot].rider) << slot;
  EXPECT_EQ(race_slots[0].rider, nullptr);
}

}  // namespace
