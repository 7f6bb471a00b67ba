// What the race calls in the modules that plug into it (racing lines and the auto pilot, demos,
// network, results file, series, terrain wear), and the observer through which it tells the
// front end what happened. Every entry of both tables is always callable: whatever nobody
// installed is the race's own default, which does nothing.
#pragma once

struct Rider;

// A rider described by a demo or the server: every text may be null.
struct RaceRiderDesc {
  const char* bike;
  const char* number;
  const char* name;
  const char* textures[4];  // body, head, bike, wheels
};

struct RaceHooks {
  // Racing lines and the auto pilot.
  void (*lines_save_and_clear)();
  void (*lines_load)(int skill);
  void (*lines_prune)();
  void (*lines_reset_pick_ticks)();                        // last-picked tick -1000000
  void (*lines_crossing)(Rider* rider, int slot);          // clear the two sample buffers
  void (*lines_before_crossing)(Rider* rider);             // crash check and sampling
  void (*auto_pilot_prepare)();                            // after the world step
  void (*auto_pilot_step)(Rider* rider, int slot);       // every slot in order
  void (*auto_pilot_ride)(Rider* rider, int slot);       // side by side, after every step
  void (*set_personality)(Rider* rider, const char* name);

  // Demos and the state history.
  bool (*demo_load)(const char** track, int* gate_drop_tick);  // the selected demo for playback
  bool (*demo_next_rider)(RaceRiderDesc* out);                 // fills a code-0 slot
  void (*demo_stop)();                                         // stop playback, close recording
  void (*demo_start_recording)(const char* name);              // null name: the normal demo
  void (*history_clear)();
  void (*history_apply)(Rider* rider, int slot, int tick);     // a replayed rider's state
  // Ticks of the latest record before tick and the next one after it; false when none.
  bool (*history_span)(int slot, int tick, int* before, int* after);
  void (*demo_tick)(int tick);                                 // record, then play back
  bool (*hot_lap_ghost_load)(const char* path);                // "fastlap.kvdemo" for playback

  // Network: the server's lineup and per-slot records.
  void (*net_clear)();
  bool (*net_rider)(int slot, RaceRiderDesc* out);             // the rider of a code-5 slot
  void (*net_start)(int* gate_drop_tick, int* grid_position);  // a race from the server's lineup

  // Results file, points series, terrain wear.
  void (*results_write)();
  void (*series_refresh)();
  void (*series_update)();
  void (*terrain_wear)(Rider* rider);

  // The world step; profiling replaces it (the replacement must call physics_step).
  void (*world_step)();
};

// The race on its own: no lines, no robots' driving, no demos, no network, no files.
extern const RaceHooks race_hooks_none;
// The hooks in force; start from race_hooks_none and set the entries a module provides.
extern RaceHooks race_hooks;
// Every entry set (null entries would be called blindly).
bool race_hooks_complete(const RaceHooks* hooks);

// What the race tells the front end: the loading screen, the riders it makes and releases
// (graphics and engine sound belong to the front end), and which rider to show first.
struct RaceObserver {
  void (*loading_text)(const char* text);          // one line while the race starts
  void (*rider_created)(int slot, const Rider* rider);  // race_slots[slot] holds its names
  void (*rider_released)(int slot);                 // before the rider is freed
  void (*race_started)(int view_slot);              // the race runs; show this slot first
};

// Nobody watching: every entry does nothing.
extern const RaceObserver race_observer_none;
extern RaceObserver race_observer;
// Installs an observer; its null entries (or all, for null) do nothing.
void race_observer_install(const RaceObserver* observer);
bool race_observer_complete(const RaceObserver* observer);
