// The HUD's reads of the race: every look at a rider slot goes through here, so that moving the
// slots (from the session into the race) touches this file only.
#pragma once
#include "race/race.h"

struct Rider;

const Rider* hud_rider(int slot);       // null for an empty slot or one out of range
bool hud_slot_local(int slot);          // the player's own slot
const char* hud_slot_name(int slot);    // the rider description's name, or null
bool hud_slot_network(int slot);        // a rider of the race server
int hud_laps_of_checkpoints(int checkpoints);
// Ticks by which `behind` trails `ahead` at the last checkpoint both passed (their last crossings
// when their checkpoint counts are equal); false when a crossing is missing.
bool hud_gap_ticks(const StandingEntry& ahead, const StandingEntry& behind, int* ticks);
// The lap (2 or later) that gave the best lap, 0 when none.
int hud_best_lap_number(const Rider* rider);
// The cutting penalty of a slot split into whole best laps deducted and the ticks added on top,
// as the official results apply it; false without a penalty.
bool hud_penalty(int slot, int* laps, int* added_ticks);
// The rider's fore-and-aft offset on the bike and where its lean input wants it, in ft.
bool hud_rider_lean(const Rider* rider, float* offset, float* target);
// Leaves out the local rider of an online race without a grid position (warmup).
bool hud_left_out(int slot);
