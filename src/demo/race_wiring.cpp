// The race's plug-ins, wired once for every kind of run.
#include "demo/race_wiring.h"

#include "demo/demo_race.h"
#include "race/race_hooks.h"
#include "race/results_file.h"
#include "race/series.h"
#include "robots/lines.h"

void race_wire_plugins() {
  race_hooks = race_hooks_none;
  lines_install_hooks();
  demo_install_race_hooks();
  series_install_race_hooks();
  results_file_install_hook();
}
