// A points series run from the command line ("--series <file>"): its events one after another,
// each announced, its results and the standings printed, until all are done.
#pragma once

// Selects the loaded series with this data name; prints "No series '%s'" on standard error and
// returns false when there is none.
bool series_run_select(const char* file);
// Start-up: enters the series' next event, or prints the final standings when all are done.
// robot_player: the auto pilot rides the player's place (a headless run). one_event: the run
// ends after one recorded event.
void series_run_start(bool robot_player, bool one_event);
// After a frame's ticks: once the running event is recorded, prints the standings and enters
// the next event or ends the run.
void series_run_frame();
bool series_run_active();    // a series run is going on
bool series_run_pending();   // its event is recorded and waits for series_run_frame
bool series_run_finished();  // the run is over; the program quits
bool series_run_failed();    // an event could not start
