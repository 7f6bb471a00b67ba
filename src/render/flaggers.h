// The flaggers seen by the world pass: the start flagger walking off once the gate procedure
// begins, the lap flagger's boards and the marshals' yellow flags. Only their billboards change.
#pragma once

// The tick (from the race start) at which the start procedure begins.
constexpr int flagger_procedure_tick = 640;

// Once per drawn frame on a track with timing.
void flaggers_update();
// The lap flagger's board for the leader's checkpoints: 0 normal, 1 halfway, 2 last lap, 3 done.
int lap_flagger_board(int leader_checkpoints, int first_lap_count, int normal_lap_count, int race_laps,
                      int halfway_lap);
