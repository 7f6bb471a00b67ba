// Points series: championships against a fixed field of robots over several events (motos),
// their standings files, the round rankings and the standings table the menu and the headless
// run show.
#pragma once
#include <cstdio>

#include "base/array.h"
#include "race/race.h"

struct Stream;

constexpr int series_points_count = 40;    // values of each points table
constexpr int series_max_listed = 159;     // listed riders; the player makes 160
constexpr int series_max_events = 1000;
constexpr int series_max_number = 999;     // rider numbers 1..999
constexpr int series_max_minutes = 10000;
constexpr int series_max_laps = 1000000;
constexpr int series_max_points = 1000000; // points lie within +-this
constexpr int series_menu_count = 20;      // the menu lists the first 20 series
constexpr int series_page_rounds = 8;      // rounds per page of the standings table

struct SeriesEvent {
  char* name;
  const char* track;       // interned folder name of an installed track
  int minutes;             // time limit, 0 for a lap race
  int laps;                // extra_laps of the race
  int moto_points[series_points_count];   // by finishing place, 0 = first
  int round_points[series_points_count];  // by round rank; a first value of 0: no round ends here
  int* places;             // rider_count + 1 finishing places (0-based), for completed events
  int* round_ranks;        // rider_count + 1 round ranks (0-based), for completed round ends
};

struct Series {
  char* file;              // data name, "sprint.series"
  char* long_name;
  char* standings_name;    // "@" + file + "_standings"
  int skill;               // 0 novice, 1 amateur, 2 expert: the robots' racing lines
  int rider_count;         // n listed robots; rider index n is the player
  int* rider_numbers;      // n roster numbers
  Array<SeriesEvent> events;
  int events_done;         // completed events, 0..events.count
  bool unsaved;            // a recorded result the standings file does not hold yet
};

// Reads a ".series" file (a data name or a path). track_installed gives the interned folder
// name of an installed track, or null. False drops the file: the header does not scan, a value
// is out of range, a track is not installed, or fewer events scan than announced. The
// series' own arrays are freed again on failure.
bool series_read(const char* name, Series* out, const char* (*track_installed)(const char* folder),
                 int debug_level);
bool series_read_stream(Stream* in, const char* name, Series* out,
                        const char* (*track_installed)(const char* folder), int debug_level);
void series_free(Series* s);

// The standings file: one line of rider_count + 1 places (1-based) per completed event. Reading
// stops at the first line that is not exactly that; events_done becomes the lines taken.
void series_read_standings(Series* s);
void series_read_standings_stream(Series* s, Stream* in);
// Writes every completed event through a temporary file renamed into place; false when any step
// failed (the old file is then whole). name: null for the series' standings_name.
bool series_write_standings(const Series* s, const char* name);

// Round ranks of every completed round-ending event from the moto places before it.
void series_compute_round_ranks(Series* s);
// moto_points / round_points entry, 0 past the table's end.
int series_points(const int* table, int index);
bool series_event_ends_round(const SeriesEvent* e);

// Lineup codes of the next event for every slot, and the rider index that took each slot (-1
// for none). player_code is the lineup code of the player's place (normally the local rider).
void series_lineup(const Series* s, int player_code, int lineup[160], int slot_index[160]);
// The slot a grid table hands out as its k-th place (k = 0 first) for a field of listed riders.
int series_grid_slot(int listed, int k);
// Appends the places of the next event: events_done grows and the round ranks are computed.
void series_add_result(Series* s, const int* places);

// The standings table as data: the menu draws it, the headless run prints it.
struct SeriesTableRow {
  int index;                  // rider index; rider_count is the player
  bool player;                // drawn in a light blue
  char number[16];
  long long total;
  char cells[series_page_rounds][40];
};

struct SeriesTablePage {
  int round_count;            // 0..8
  char headings[series_page_rounds][16];  // "Rd %d"
  SeriesTableRow* rows;       // every rider index, sorted by total
  int row_count;
};

struct SeriesTable {
  char title[1024];           // "Next Event: ..." or "... Final Standings"
  SeriesTablePage* pages;     // at least one
  int page_count;
};

// player_number: the player's number text (the "number" setting).
void series_table_build(const Series* s, const char* player_number, SeriesTable* out);
void series_table_free(SeriesTable* t);
// Title, then per page a heading "No.  Total  Rd 1 ..." and the rows (the player's number
// followed by "*"), columns at least two spaces apart.
void series_table_print(const SeriesTable* t, FILE* out);

// Program state: the loaded series in data-index order, the menu's selection and the series
// race in progress.
struct SeriesState {
  Array<Series> list;
  int selected;              // -1 when none
  int active;                // -1: no series race in progress
  int active_event;          // -1 with it
  int slot_index[160];       // rider index of each slot of the active event, -1 for none
  int player_lineup_code;    // lineup code of the player's place: the local rider by default
};
extern SeriesState series_state;

// Start-up: every data name ending in ".series", with its standings.
void series_load_all(int debug_level);
void series_free_all();
// Index of the loaded series with this data name, or -1.
int series_find(const char* file);
// Enters ("Enter Next Event", practice false) or practises the next event of the selected series.
void series_start_event(bool practice);
// Records the running event of the active series from the results or the standings.
void series_record_result();
// "Reset Points": the selected series starts again (the file keeps its lines until the next
// recorded result).
void series_reset_points();
// Program exit: records the running event, then writes what an earlier write could not.
void series_shutdown();
// Fills the race's series_refresh and series_update hooks.
void series_install_race_hooks();
// The lowest roster number the series does not list, or 0 when it lists them all.
int series_unlisted_roster_number(const Series* s);
// Set by the network module: leaves a server before a series event starts.
extern void (*series_leave_server)();
// The definition every event's race starts from: the game's player and settings. Null: the
// race's defaults.
extern RaceDef (*series_race_def)();
