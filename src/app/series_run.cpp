// The series run of "--series": it drives the series module as the menu would, between frames.
#include "app/series_run.h"

#include <cstdio>

#include "app/settings.h"
#include "race/race.h"
#include "race/series.h"

namespace {

struct SeriesRun {
  bool active;
  bool finished;
  bool failed;
  bool one_event;
  int series;        // index into the loaded series
  int entered_done;  // events_done when the running event was entered
};

SeriesRun run;

// Returns null when the stored index is outside the loaded series list, so each caller ends the
// run as failed instead of indexing past the list.
Series* run_series() {
  if (run.series < 0 || run.series >= series_state.list.count) return nullptr;
  return &series_state.list.items[run.series];
}

// Builds the standings table for the player's setup number, prints it to standard output and frees
// it again before returning.
void print_standings(const Series* s) {
  SeriesTable table;
  series_table_build(s, settings.setup.number, &table);
  series_table_print(&table, stdout);
  series_table_free(&table);
}

void end_run(bool failed) {
  run.finished = true;
  run.failed = failed;
}

// The next event is the one at index events_done, announced 1-based: with 2 of 5 done it prints
// "Event 3 of 5". If the series does not become the active one after series_start_event, the event
// did not start and the run ends as failed.
void enter_next_event() {
  Series* s = run_series();
  if (!s || s->events_done >= s->events.count) {
    end_run(true);
    return;
  }
  const int k = s->events_done;
  const SeriesEvent& e = s->events.items[k];
  printf("Event %d of %d: %s (%s)\n", k + 1, s->events.count, e.name, e.track);
  fflush(stdout);
  run.entered_done = k;
  series_state.selected = run.series;
  series_start_event(false);
  if (series_state.active != run.series) end_run(true);
}

}  // namespace

// A successful select replaces the whole run state with a fresh one, clearing every flag left by
// an earlier run.
bool series_run_select(const char* file) {
  int index = series_find(file);
  if (index < 0) {
    fprintf(stderr, "No series '%s'\n", file ? file : "");
    return false;
  }
  run = SeriesRun{};
  run.series = index;
  series_state.selected = index;
  return true;
}

// With robot_player the player's place gets lineup_robot_number plus the roster number the series
// does not list, or plain lineup_robot when there is no such number. A series whose events are
// already all done only prints its standings and ends without failing.
void series_run_start(bool robot_player, bool one_event) {
  Series* s = run_series();
  run.active = true;
  run.one_event = one_event;
  if (!s) {
    end_run(true);
    return;
  }
  if (robot_player) {
    // The player's place is still rider index n; a roster robot the series does not list rides it.
    int number = series_unlisted_roster_number(s);
    series_state.player_lineup_code = number > 0 ? lineup_robot_number + number : lineup_robot;
  }
  if (s->events_done >= s->events.count) {
    print_standings(s);
    end_run(false);
    return;
  }
  enter_next_event();
}

// The event counter must have moved by exactly one since the event was entered (entered_done 2
// means events_done 3); any other count ends the run as failed.
void series_run_frame() {
  if (!series_run_pending()) return;
  Series* s = run_series();
  if (!s || s->events_done != run.entered_done + 1) {
    end_run(true);
    return;
  }
  print_standings(s);
  if (run.one_event || s->events_done >= s->events.count) {
    end_run(false);
    return;
  }
  enter_next_event();
}

bool series_run_active() { return run.active; }
// The series stops being the active one once its running event is over, and that is what makes the
// run wait for series_run_frame.
bool series_run_pending() { return run.active && !run.finished && series_state.active != run.series; }
bool series_run_finished() { return run.finished; }
bool series_run_failed() { return run.failed; }
