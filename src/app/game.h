// The program: start-up in its fixed order, the main loop, and shutdown in reverse.
#pragma once

#include "race/race.h"

struct Frontend;

extern bool cpu_has_mmx;  // cleared by "--nommx"

// install_frontend fills the window/GL/sound entries when the game runs with a display; null
// (or --headless) runs without any. Returns the process exit status.
int game_main(int argc, char** argv, bool (*install_frontend)(Frontend* f));

// What every race start of the game shares: the player's rider from the bike setup, and the
// settings and options that shape a race; the track is the track menu's selection.
RaceDef game_race_def();
// The first race start of the program: the session's lineup with --robots N applied, --laps N
// (else 1000 laps), no time limit, --record-demo, the command line's track or demo.
void start_first_race(bool demo_loaded);

// One pass of the tick loop: runs whole ticks while sim_time is below target_time. now_wall is
// the wall time (s) used to compute each tick's due time. Returns the number of ticks run.
int game_run_ticks(double now_wall);
