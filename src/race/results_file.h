// The results file "results.txt" in the home folder: the race, its finishers with their times,
// and every finisher's checkpoint times, for players and tools that collect results.
#pragma once

// Writes "@results.txt" dated now, once the official results are sorted: nothing when they are
// empty or their leader has not finished. The old file is replaced whole or left as it was.
void write_results_file();
// The same into a data name or a path, dated date (seconds since 1970); false when nothing was
// written.
bool write_results_file_to(const char* name, long long date);
// Fills the race's results_write hook.
void results_file_install_hook();
