// A points series run headless from the command line: one event per program run, totals that
// a separate count of the files confirms, the same text from two fresh homes, bad names.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The game program in the build's game folder; run_game puts it in front of every argument list.
const std::string game = std::string(KV_GAME_DIR) + "/kelvane";

// Runs the game with HOME pointed at the temporary home and XDG_DATA_HOME, KV_HOME and
// VELK_LOGFILE set to empty text. It uses SDL's dummy video driver and returns the exit status and
// both output streams.
ProcessResult run_game(const TempDir& home, std::vector<std::string> args) {
  // args is a copy, so putting the program path first leaves the caller's list as it was.
  args.insert(args.begin(), game);
  return run_process(args, {"HOME=" + home.path, "XDG_DATA_HOME=", "KV_HOME=", "VELK_LOGFILE=", "SDL_VIDEODRIVER=dummy"});
}

// home.path is joined with no separator added, so it has to end in one for this to name a file
// inside the home's Kelvane data folder.
std::string home_file(const TempDir& home, const std::string& name) {
  return home.path + ".local/share/Kelvane/" + name;
}

// Splits at line feeds. A final line feed adds no empty line, and carriage returns stay in place,
// so a line that held only a carriage return comes back as "\r".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Whitespace tokens, a double-quoted text counting as one.
std::vector<std::string> tokens_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    if (isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text[i] == '"') {
      size_t end = text.find('"', i + 1);
      // The quote marks are dropped and spaces inside them kept: the duo series text opens with
      // "Duo" in quotes, which becomes the single token Duo.
      out.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      // An unquoted token runs to the next whitespace, so a quote mark inside it stays part of it.
      size_t end = i;
      while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) ++end;
      out.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

// Championship totals by rider number ("player" for the player) counted afresh from the series
// file and the standings file: moto points per round, round ranks by total, then this moto's
// place, then index, and round points by rank.
std::map<std::string, long long> recount(const std::string& series_text, const std::string& standings) {
  // The series layout as read here is the title, a count n, one more token, n rider numbers and an
  // event count. Each event then has four tokens, 40 moto points and 40 round points. The duo text
  // in this file gives the names 41 and player and two events.
  std::vector<std::string> t = tokens_of(series_text);
  size_t p = 1;
  int n = std::stoi(t[p]);
  p += 2;
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(t[p++]);
  names.push_back("player");
  int events = std::stoi(t[p++]);
  std::vector<std::vector<long long>> moto(events), round(events);
  for (int k = 0; k < events; ++k) {
    p += 4;
    for (int v = 0; v < 40; ++v) moto[k].push_back(std::stoll(t[p++]));
    for (int v = 0; v < 40; ++v) round[k].push_back(std::stoll(t[p++]));
  }
  std::vector<std::vector<int>> places;
  // Each standings line holds one 1-based place per rider in names order, listed robots first and
  // the player last; they are kept 0-based.
  for (const std::string& line : lines_of(standings)) {
    std::vector<int> row;
    for (const std::string& v : tokens_of(line)) row.push_back(std::stoi(v) - 1);
    places.push_back(row);
  }
  // Places from 40 on score nothing, so only the first 40 places can earn points.
  auto points = [](const std::vector<long long>& table, int i) { return i < 40 ? table[static_cast<size_t>(i)] : 0; };
  std::vector<long long> running(names.size()), totals(names.size());
  // Only events that have a standings line are counted, so a series part-way through gives the
  // totals so far.
  for (size_t k = 0; k < places.size(); ++k) {
    for (size_t i = 0; i < names.size(); ++i) running[i] += points(moto[k], places[k][i]);
    // An event whose round table starts with 0 closes no round: its moto points stay in running
    // and the next event's are added on top.
    if (round[k][0] == 0) continue;
    std::vector<int> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // Worked with the duo series: robot 41 places 1 and 1 and the player 2 and 2, so running is 50
    // against 44. The robot ranks 0 and gets 25 round points, the player 22. Equal running totals
    // fall to this moto's place, then to rider index.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      if (running[a] != running[b]) return running[a] > running[b];
      if (places[k][a] != places[k][b]) return places[k][a] < places[k][b];
      return a < b;
    });
    for (size_t r = 0; r < order.size(); ++r) totals[order[r]] += points(round[k], static_cast<int>(r));
    // Reset once a round is scored, so the next round counts only its own motos.
    std::fill(running.begin(), running.end(), 0);
  }
  std::map<std::string, long long> out;
  for (size_t i = 0; i < names.size(); ++i) out[names[i]] = totals[i];
  return out;
}

// Rows of the last table printed: number (the player's ends in "*") and total.
std::map<std::string, long long> printed_totals(const std::string& out) {
  std::vector<std::string> lines = lines_of(out);
  size_t heading = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("No.  ", 0) == 0) heading = i;
  std::map<std::string, long long> totals;
  for (size_t i = heading + 1; i < lines.size(); ++i) {
    std::istringstream row(lines[i]);
    std::string number, total;
    row >> number >> total;
    // The table ends at an empty line or at the next event's heading.
    if (number.empty() || number.rfind("Event", 0) == 0) break;
    // The player's row is keyed "player" to match the keys recount uses.
    if (number.back() == '*') number = "player";
    totals[number] = std::stoll(total);
  }
  return totals;
}

// The same home serves both cases: a series name that is not found, then --series as the last
// argument with no name after it.
TEST(SeriesRun, UnknownOrMissingSeriesExitsWithStatusOne) {
  TempDir home;
  ProcessResult r = run_game(home, {"--headless", "--series", "nope.series"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No series 'nope.series'\n");
  r = run_game(home, {"--headless", "--series"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Bad arg for --series\n");
}

TEST(SeriesRun, OneEventPerRunThenTheFinalTableWhoseTotalsAddUp) {
  TempDir home;
  const std::string standings = home_file(home, "sprint.series_standings");
  std::string last;
  for (int event = 1; event <= 3; ++event) {
    // --track names nowhere, yet the results file below records ridgeback, so the series' own
    // track is the one raced.
    ProcessResult r = run_game(home, {"--headless", "--series", "sprint.series", "--quit-after-race", "--track", "nowhere"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind at 0 is a starts-with test: the run opens with this event's heading and holds no
    // heading for the next event.
    EXPECT_EQ(r.out.rfind("Event " + std::to_string(event) + " of 3: ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("Event " + std::to_string(event + 1)), std::string::npos);
    // The standings file gains exactly one line per run.
    EXPECT_EQ(lines_of(read_file(standings)).size(), static_cast<size_t>(event));
    last = r.out;
  }
  EXPECT_NE(last.find("Ridgeback Sprint Final Standings\n"), std::string::npos) << last;
  // The last event's finishers: six riders, the player's place ridden by robot 20.
  std::vector<std::string> results = lines_of(read_file(home_file(home, "results.txt")));
  ASSERT_GE(results.size(), 8u);
  EXPECT_EQ(results[0].rfind("Time=0.00|Laps=1|Track=ridgeback|Date=", 0), 0u);
  EXPECT_EQ(results[8], "\r");

  // One more run prints the final table at once and changes nothing.
  ProcessResult done = run_game(home, {"--headless", "--series", "sprint.series", "--quit-after-race"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out.rfind("Ridgeback Sprint Final Standings\nNo.  ", 0), 0u) << done.out;
  EXPECT_EQ(lines_of(read_file(standings)).size(), 3u);
  std::map<std::string, long long> printed = printed_totals(done.out);
  EXPECT_EQ(printed.size(), 6u);
  // recount rebuilds the totals from the game's sprint.series and the standings written, apart
  // from the game's own sums.
  EXPECT_EQ(printed, recount(read_file(std::string(KV_GAME_DIR) + "/sprint.series"), read_file(standings))) << done.out;
  // The extra run's table matches the one printed after the third event.
  EXPECT_EQ(printed, printed_totals(last));
}

TEST(SeriesRun, TwoFullRunsFromFreshHomesPrintTheSameText) {
  // A short series of its own: one listed robot and the player, two one-lap motos.
  const std::string moto = "25 22 20 18 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  const std::string none = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
  // The text holds the title, count 1, the token Expert, rider number 41 and two events. Each
  // event has a name, a track, two numbers, then its moto table and its round table. Event One's
  // round table is all zero, so its moto points carry into event Two's round.
  const std::string duo = "\"Duo\"\n1 Expert\n41\n2\nOne ridgeback 0 1\n" + moto + none + "Two ridgeback 0 1\n" + moto + moto;
  std::string outs[2];
  for (std::string& out : outs) {
    TempDir home;
    write_file(home_file(home, "duo.series"), duo);
    // Without --quit-after-race a single run goes through both events, as the two standings lines
    // show.
    ProcessResult r = run_game(home, {"--headless", "--series", "duo.series"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_of(read_file(home_file(home, "duo.series_standings"))).size(), 2u);
    out = r.out;
  }
  EXPECT_EQ(outs[0].rfind("Event 1 of 2: One (ridgeback)\n", 0), 0u) << outs[0];
  EXPECT_NE(outs[0].find("Event 2 of 2: Two (ridgeback)\n"), std::string::npos);
  EXPECT_NE(outs[0].find("Duo Final Standings\n"), std::string::npos);
  // Two separate fresh homes must print byte-identical text.
  EXPECT_EQ(outs[0], outs[1]);
}

}  // namespace
