// What the points series screens of the menu call: the series list (the first 20 loaded, in
// data-index order), the selection, the three operations of the series event screen, and the
// standings table as data for the menu to draw.
#pragma once
#include "race/series.h"

struct SeriesMenuHooks {
  int (*count)();                      // series the list offers, at most 20
  const Series* (*get)(int index);     // long_name, events, events_done; null out of range
  int (*selected)();                   // -1 when none
  void (*select)(int index);
  int (*active)();                     // the series whose event is running, -1 when none
  void (*enter_next_event)();          // "Enter Next Event"
  void (*practice_next_event)();       // "Practice Next Event"
  void (*reset_points)();              // "Reset Points"
  // The standings table of series index (free it with series_table_free); false out of range.
  bool (*standings_table)(int index, SeriesTable* out);
};

// Filled with the series module's own functions; a front end may re-point single entries.
extern SeriesMenuHooks series_menu;
