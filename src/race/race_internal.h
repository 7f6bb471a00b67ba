// Race-module internals shared by its files and tests.
#pragma once
#include <cstddef>

struct Rider;

// The off-course rule is in force (more than one rider, long enough after the drop).
bool off_course_active();
bool out_of_contention(const Rider* rider);
// Called once when the official results have just been computed.
void race_results_became_final();
// The online false-start check of the local rider standing at frame[3]; holds it while due.
void false_start_step(Rider* rider, const float frame[3]);
// The hot-lap lap time of a slot: checkpoint first_lap_count - 1 to the end of that lap with
// every checkpoint between recorded; 0 otherwise.
int hot_lap_time(int slot);
// Replaces a data name (or a path) with the bytes through a temporary file that is checked,
// closed and renamed into place: on any failure the old file stays whole. False on failure.
bool race_replace_file(const char* name, const void* data, size_t size);
// Releases the riders of slots first..159 with their engine sounds; the slots become replayed.
void race_release_riders(int first);
// Drops the bike onto (x, z) facing heading, on the terrain sample nearest that point, lifted
// in 0.25 ft steps until it no longer touches the ground.
void race_drop_rider(Rider* rider, float x, float z, float heading);
// Step 3 of the race tick: the rider contacts with the ground, the statues and each other.
// Offline, the searches run on the workers and the joints are made in slot order (ground and
// statues), then in speed order (pairs, found through a grid of the field): the same contacts
// as every slot's contact step followed by every pair in speed order.
void race_contacts_step();
