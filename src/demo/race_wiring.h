// One wiring of the race's plug-ins for the game, the tests, the benchmarks and the server, so
// that every race runs by the same rules.
#pragma once

// Installs the race's own defaults, then racing lines with the auto pilot, demos with the state
// history, the points series and the results file. Call before a race start; modules added later set their entries after it.
void race_wire_plugins();
