// Start-up, the main loop with its fixed 1/128 s tick, and the shutdown order.
#include "app/game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/bindings.h"
#include "base/console.h"
#include "app/frame_budget.h"
#include "app/frontend.h"
#include "app/menus.h"
#include "app/net_game.h"
#include "base/memory.h"
#include "base/workers.h"
#include "app/options.h"
#include "app/series_run.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/track_list.h"
#include "app/views.h"
#include "bike/bike.h"
#include "bike/control.h"
#include "bike/engine.h"
#include "bike/rider.h"
#include "resources/shape.h"
#include "demo/demo.h"
#include "demo/demo_race.h"
#include "demo/race_wiring.h"
#include "net/client.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/results_file.h"
#include "race/series.h"
#include "render/rider_graphics.h"
#include "robots/lines.h"
#include "track/track.h"
#include "track/track_assets.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "platform/input_script.h"
#include "base/log.h"
#include "platform/window_modes.h"
#include "resources/data.h"
#include "resources/model.h"
#include "resources/texture.h"
#include "sound/sound_slots.h"

Frontend frontend;
bool cpu_has_mmx = false;

namespace {

// "--record-audio": 88320 stereo frames per second, one chunk of 690 per tick.
constexpr int record_audio_rate = 88320;
constexpr int record_audio_chunk = 690;
// At 16 ticks a frame the mix would pass the 0.1 s the engine sounds are written ahead.
constexpr int record_audio_ticks_per_frame = 8;

// A connected run that ends: 1 when the connection ended before the race's results.
int net_exit_status = 0;
bool net_was_connected = false;
double results_final_wall = -1;  // s, when a connected run's results became final
int64_t results_final_tick = 0;   // ticks run by then

// What start-up created, so that shutdown releases only that, in reverse.
struct Created {
  bool window;
  bool audio;
  VelkAudioDevice* readback;  // the "--record-audio" output, else the front end's device
  FILE* record_audio;
  bool bindings;
};
Created created;

// Until the cameras set it, the engines are heard from the viewed rider.
Listener listener = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};

void close_audio() {
  if (created.readback) velk_audio_close(created.readback);
  else if (created.audio && frontend.audio_close) frontend.audio_close();
  created.readback = nullptr;
  created.audio = false;
}

void close_devices_for_exit() {
  close_audio();
  if (created.window && frontend.window_destroy) frontend.window_destroy();
  created.window = false;
}

bool menu_freezes_game() {
  return session.menu_screen >= 0 && session.view_slot >= 0 && session.view_slot < max_riders &&
         race_slots[session.view_slot].kind == slot_local && !session.connected;
}

// The event rules of the main loop: menus, pause and step; the rest comes with its module.
void handle_event(void*, int code, int pressed, bool captured) {
  if (captured || !pressed) return;
  code = menus_event_code(code);
  if (code == fixed_keys.esc && code != 0) {
    menus_escape();
    return;
  }
  if (session.menu_screen >= 0) {
    menu_key(code);
    if (!track_name) session.view_mode = title_view;
    return;
  }
  const KeyBinding* keys = session.command_bindings;
  if (code == keys[command_chat].key_code && code != 0 && session.view_mode != editor_view) {
    menus_open_chat(keys[command_chat].key_name);
    return;
  }
  if (session.view_mode == title_view) return;
  if (code == keys[command_pause].key_code && keys[command_pause].key_code && !session.connected) {
    session.paused = !session.paused;
  } else if (code == keys[command_step].key_code && keys[command_step].key_code && session.paused) {
    if (track_name) race_tick_step();
  } else {
    views_handle_key(code);
  }
}

// The channels drive the player's rider; sticky dab and the clutch's engage rate live here.
void apply_channels(Rider* r) {
  const float* ch = session.channels;
  float steer = ch[channel_steer];
  if (settings.setup.reverse_steering) steer = -steer;
  control_set_steer(r, steer);
  control_set_front_brake(r, ch[channel_front_brake]);
  control_set_rear_brake(r, ch[channel_rear_brake]);
  control_set_throttle(r, ch[channel_throttle]);
  control_set_lean(r, ch[channel_lean]);
  control_set_back_up(r, ch[channel_back_up]);
  float dab = ch[channel_dab];
  if (settings.setup.sticky_dab) {
    if (session.previous_dab < 0.5f && dab >= 0.5f) session.sticky_dab_held = !session.sticky_dab_held;
    session.previous_dab = dab;
    dab = session.sticky_dab_held ? 1.0f : 0.0f;
  }
  control_set_dab(r, dab);
  // The lever is fully in at 0.875; letting it out takes at least a quarter second.
  float target = std::clamp(1.0f - ch[channel_clutch] * 8.0f / 7.0f, 0.0f, 1.0f);
  float current = r->control.clutch;
  control_set_clutch(r, target > current ? std::min(target, current + 4.0f * static_cast<float>(tick_seconds)) : target);
  float shift = ch[channel_shift];
  shift_request(r, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}

// One binary PPM frame on standard output, top row first.
void record_video_frame(const FrameSize& size) {
  if (!frontend.read_frame || size.width <= 0 || size.height <= 0) return;
  size_t row = static_cast<size_t>(size.width) * 3;
  unsigned char* rgb = static_cast<unsigned char*>(malloc(row * static_cast<size_t>(size.height)));
  if (!rgb) return;  // no frame this time; the game goes on
  if (frontend.read_frame(size.width, size.height, rgb)) {
    printf("P6\n%d %d\n255\n", size.width, size.height);
    for (int y = size.height - 1; y >= 0; --y) fwrite(rgb + row * static_cast<size_t>(y), 1, row, stdout);
    fflush(stdout);
  }
  free(rgb);
}

// Where the engine sounds read the riders: the one place to re-point when the slots move into
// the race.
void gather_sound_slots(SoundSlotView views[max_riders]) {
  for (int s = 0; s < max_riders; ++s) {
    const RaceSlot& slot = race_slots[s];
    const float replay = demo_playback.active ? demo_playback.sound_volume[s] : 1.0f;
    views[s] = SoundSlotView{slot.rider, slot.kind == slot_replayed, replay};
  }
}

// Step 9: every rider's engine with this frame's gains.
void update_engine_sounds() {
  if (!created.audio) return;
  SoundSlotView views[max_riders];
  gather_sound_slots(views);
  const int view = session.view_slot;
  const bool view_ok = view >= 0 && view < max_riders;
  float master = 0;
  if (!session.paused && session.view_mode != editor_view) {
    const bool local = view_ok && race_slots[view].kind == slot_local;
    master = session.menu_screen < 0 ? 1.0f : local ? 0.0f : 0.25f;
  }
  if (view_ok && race_slots[view].rider) sound_listener_from_rider(&listener, race_slots[view].rider);
  SoundFrame f{};
  f.master_gain = master * static_cast<float>(settings.volume * 0.1);
  f.competitor_gain = static_cast<float>(settings.comp_volume * 0.1);
  f.view_slot = view;
  f.race_tick = race.race_tick;
  f.listener = listener;
  sound_frame_update(views, max_riders, &f);
}

// The tick's chunk of the mix into the "--record-audio" file; a failed write ends the recording.
void record_audio_tick() {
  if (!created.record_audio || !created.readback) return;
  const uint8_t* chunk = velk_audio_readback(created.readback);
  const size_t bytes = 2 * record_audio_chunk;
  if (chunk && fwrite(chunk, 1, bytes, created.record_audio) == bytes) return;
  console_printf("Can't write '%.900s'", options.record_audio);
  fclose(created.record_audio);
  created.record_audio = nullptr;
}

void run_one_tick(double due_wall, bool last) {
  uint64_t due_ms = static_cast<uint64_t>(std::llround(due_wall * 1000.0));
  menus_tick_begin();
  input_tick(&session, game_input, due_ms, last, handle_event, nullptr);
  menus_joystick_tick();
  // Offline, an open menu over the local rider freezes the game.
  if (menu_freezes_game()) return;
  if (session.menu_screen < 0 && track_name && session.view_slot >= 0 && session.view_slot < max_riders) {
    const RaceSlot& viewed = race_slots[session.view_slot];
    // Backing up aborts a time trial attempt, every tick while it is held.
    if (viewed.kind == slot_local && race.hot_lap_mode && settings.time_trial_abort &&
        session.channels[channel_back_up] > 0.5f)
      time_trial_reset();
    if (viewed.kind == slot_local && viewed.rider) apply_channels(viewed.rider);
    if (viewed.kind != slot_local) views_tick();
  }
  // 10. The network; the race waits for the server's clock.
  net_poll(&net_client);
  if (!track_name && session.view_mode != editor_view) session.view_mode = title_view;
  if (session.connected) session.paused = false;
  const bool server_ready = !session.connected || net_client.server_tick_latest >= 1;
  if (!session.paused && track_name && server_ready) {
    race_tick_step();
    record_audio_tick();
  }
}

// "--quit-after-race" online: the results are final and the last reliable messages (our
// crossings) are through, or two seconds have passed; a connection that ends first is a failure.
bool connected_run_done() {
  if (session.connected) net_was_connected = true;
  if (!race_results_are_final()) {
    if (net_was_connected && !session.connected) {
      net_exit_status = 1;
      return true;
    }
    return false;
  }
  if (!session.connected) return true;
  FrameClock clock = frame_clock_system();
  double now = clock.now(clock.ctx);
  // The crossing that made the results final is queued by the next tick's poll: wait for it.
  if (results_final_wall < 0) {
    results_final_wall = now;
    results_final_tick = session.ticks_run;
  }
  if (session.ticks_run <= results_final_tick) return false;
  if (net_reliable_pending(&net_client) > 0 && now - results_final_wall < 2.0) return false;
  net_leave_now(&net_client);
  return true;
}

bool quit_requested() {
  if (session.quit) return true;
  // A series run decides itself when it is over; "--quit-after-race" means one event there.
  if (series_run_active()) {
    if (series_run_finished()) return true;
  } else if (options.quit_after_race) {
    if (options.connect ? connected_run_done() : race_results_are_final()) return true;
  }
  return options.quit_after_ticks >= 0 && session.ticks_run >= options.quit_after_ticks;
}

// Options that store into a setting are written back with the settings at exit.
void options_into_settings() {
  if (options.width > 0) settings.xres = options.width;
  if (options.height > 0) settings.yres = options.height;
  if (options.draw_fps >= 0) settings.draw_fps = options.draw_fps;
  if (options.draw_time >= 0) settings.draw_time = options.draw_time;
  if (options.draw_ping >= 0) settings.draw_ping = options.draw_ping;
}

// Options that replace a derived renderer value for this session only.
void options_into_derived() {
  if (options.texture_detail >= 0) derived_values.model_texture_reduction = options.texture_detail;
  if (options.ground_texture_detail >= 0) derived_values.ground_texture_reduction = options.ground_texture_detail;
  if (options.roost_frequency >= 0) derived_values.roost_rate = options.roost_frequency;
  if (options.detail >= 0) derived_values.ground_detail_scale = options.detail;
  model_texture_reduction = derived_values.model_texture_reduction;
}

// The player's rider as the settings describe it.
const char* local_texture(int list, int index) {
  const TextureList& l = texture_lists[list];
  if (!l.files || index <= 0 || index >= l.choices.count) return nullptr;
  return l.files[index];
}

// A series event is raced by the player the settings describe, recorded as the menu says.
RaceDef series_event_def() {
  RaceDef def = game_race_def();
  def.record_demo = settings.record != 0;
  return def;
}

// The race tells the front end which rider to show when it starts.
void on_race_started(int view_slot) {
  session.view_slot = view_slot;
  views_race_started(view_slot);
}

// Graphics are loaded only where something draws them; an engine is heard wherever an audio
// output is open (the recording of a headless run included).
void on_rider_created(int slot, const Rider* r) {
  if (created.window) rider_graphics_load(&rider_graphics[slot], &r->info, r->number, race_slots[slot].textures);
  sound_slot_load(slot, r, race_slots[slot].textures[2]);
}

void on_rider_released(int slot) {
  sound_slot_release(slot);
  rider_graphics_free(&rider_graphics[slot]);
}

void on_loading_text(const char* text) {
  if (created.window && frontend.loading_text) frontend.loading_text(text);
}

void shutdown_all() {
  net_leave_now(&net_client);
  net_client_free(&net_client);
  series_shutdown();
  lines_save();
  // The recording closes while the riders still exist; then riders, track and physics go.
  demo_shutdown();
  race_shutdown();
  workers_shutdown();
  physics_shutdown();
  if (created.bindings) {
    bindings_close_axes(&session);
    fixed_keys_close();
  }
  // The riders' voices went with them; whatever is left goes before the output closes.
  sound_slots_release_all();
  close_audio();
  if (created.record_audio && fclose(created.record_audio) != 0)
    console_printf("Can't write '%.900s'", options.record_audio);
  created.record_audio = nullptr;
  if (created.window && frontend.window_destroy) frontend.window_destroy();
  created.window = false;
  // The track menu's selection is remembered for the next start.
  if (track_list.selected >= 0) settings.track = track_list.tracks[track_list.selected].folder;
  settings_write();
  track_list_free(&track_list);
  velk_input_script_free(&game_input_script);
  velk_log(nullptr);
}

// "--headless" decides whether a window layer exists at all, before the options are parsed.
bool argv_has_headless(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--") == 0) return false;
    if (strcmp(argv[i], "--headless") == 0) return true;
  }
  return false;
}

}  // namespace

// What every race start of the game shares: the player's rider and the settings and options
// that shape a race.
RaceDef game_race_def() {
  RaceDef def = race_def_default();
  const BikeSetup& su = settings.setup;
  def.local.bike = bike_menu_table[std::clamp(su.bike, 0, bike_menu_count - 1)].name;
  def.local.number = su.number;
  def.local.name = su.name;
  def.local.textures[0] = local_texture(texture_list_rider_body, su.rider_texture);
  def.local.textures[1] = local_texture(texture_list_rider_head, su.head_texture);
  def.local.textures[2] = local_texture(texture_list_bike, su.bike_texture);
  def.local.textures[3] = local_texture(texture_list_wheels, su.wheel_texture);
  def.local.setup = su;
  def.skill = options.skill >= 0 ? options.skill : settings.skill;
  def.roost_rate = derived_values.roost_rate;
  def.erode = options.erode > 0;
  def.practice = options.practice;
  def.learn = options.learn == 1;
  def.demo_backups = settings.demo_backups;
  def.print_results = options.headless;
  def.local.autopilot = options.autopilot;
  if (track_list.selected >= 0 && track_list.selected < track_list.track_count)
    def.track = track_list.tracks[track_list.selected].folder;
  return def;
}

// The first race start of the program: the session's lineup with --robots N applied, --laps N
// (else 1000 laps), no time limit, --record-demo, the command line's track or demo.
void start_first_race(bool demo_loaded) {
  RaceDef def = game_race_def();
  for (int s = 0; s < max_riders; ++s) def.lineup[s] = session.lineup[s];
  if (options.robots >= 1) {
    int n = std::min(options.robots, max_riders);
    for (int s = 0; s < max_riders; ++s) def.lineup[s] = s < n ? lineup_robot : lineup_empty;
  }
  def.laps = options.laps >= 0 ? std::min(options.laps, max_race_laps) : 1000;
  if (options.track) def.track = options.track;
  def.load_demo = demo_loaded;
  def.record_demo = options.record_demo;
  start_race(&def);
}

int game_run_ticks(double now_wall) {
  int ticks = 0;
  // A recorded series event waits for the series run before the race goes on.
  while (session.sim_time < session.target_time && !quit_requested() && !series_run_pending()) {
    session.sim_time += tick_seconds;
    double due = now_wall - (session.target_time - session.sim_time);
    bool last = due >= now_wall;
    run_one_tick(due, last);
    session.ticks_run++;
    ++ticks;
  }
  return ticks;
}

namespace {

// 1.-2. Initial option values, the session, the console.
void startup_defaults() {
  options_set_defaults(&options);
  memset(&session, 0, sizeof session);
  session.view_slot = 0;
  session.view_mode = rider_view;
  session.frame_stats.shortest_interval = 1.0;
  session_init_bindings(&session);
  bindings_reset_defaults(&session);
  menus_reset();
  set_out_of_memory_hook(close_devices_for_exit);
  // Standard output carries binary video frames, so no text translation on it.
  console_clear();
}

// 3.-4. The game data and the log; the fixed shape files (a mismatch only matters to a race
// server, which is told).
bool startup_data() {
  if (!data_check()) {
    velk_message_box("Problem starting Kelvane", "Can't find game data\n");
    return false;
  }
  shape_files_check();
  return true;
}

// 5.-10. Video modes, the processor (the software ground composition wants MMX), the defaults
// with the stability and Compatibility presets, the texture choice lists, the settings file and
// the renderer's working values.
void startup_settings() {
  int mode_count = 0;
  const char* const* mode_names = velk_video_mode_names(&mode_count);
  settings_set_video_modes(mode_names, mode_count);
  cpu_has_mmx = __builtin_cpu_supports("mmx");
  if (!cpu_has_mmx) velk_log("This CPU does not have MMX!\n");
  settings_set_defaults(&settings);
  texture_lists_build_all(&settings.setup);
  settings_read();
  settings_derive(&settings, &derived_values);
}

// 11. The command line: -1 to go on, else the exit status.
int startup_command_line(int argc, char** argv) {
  char err[1100];
  if (options_parse(&options, argc, argv, err, sizeof err) != options_ok) {
    fputs(err, stderr);
    return 1;
  }
  if (options.input_script && !velk_input_script_load(options.input_script, &game_input_script)) {
    fputs("Bad arg for --input-script\n", stderr);
    return 1;
  }
  // Without a window nobody can pick a track on the title screen: the run would wait there for
  // ever, a core busy, for a race that never starts.
  if (options.headless && options.quit_after_race && !options.track && !options.demo_file && !options.series &&
      !options.connect) {
    fputs("--quit-after-race with --headless needs --track, a demo, --series or --connect\n", stderr);
    return 1;
  }
  debug_level = options.debug_level;
  if (options.nommx && cpu_has_mmx) {
    velk_log("Ignoring MMX\n");
    cpu_has_mmx = false;
  }
  if (options.open_home) {
    open_home_folder();
    return 0;
  }
  options_into_settings();
  options_into_derived();
  track_settings.editor = options.editor;
  track_settings.graphics = frontend.window_create != nullptr;
  track_settings.detail_threshold = static_cast<float>(derived_values.ground_detail_scale);
  model_lod_scale = options.lod_scale_given ? options.lod_scale : derived_values.model_lod_scale;
  model_lod_bias = options.lod_bias_given ? options.lod_bias : derived_values.model_lod_bias;
  model_reflections = derived_values.reflections;
  texture_compress_setting = derived_values.texture_compression;
  session.demo_file = options.demo_file;
  session.server_address = options.connect;
  session.server_password = options.password;
  session.menu_screen = options.connect ? -1 : 0;
  return -1;
}

// 12.-14. Tracks and demos, and the track menu's selection.
bool startup_lists() {
  track_list_build(&track_list, options.debug_level);
  if (track_list.track_count == 0) {
    fputs("No tracks found\n", stderr);
    return false;
  }
  // 13. The points series; one named on the command line must exist.
  series_load_all(options.debug_level);
  if (options.series && !series_run_select(options.series)) return false;
  track_list_select(&track_list, options.track ? options.track : settings.track ? settings.track : "rabbithill");
  return true;
}

// 15. The window and the GL context: "Windowed" is choice 1, every other choice full screen.
bool startup_window() {
  if (!frontend.window_create) return true;
  bool windowed = settings.video_mode == 1;
  int w = 0, h = 0;
  if (windowed) {
    w = settings.xres;
    h = settings.yres;
  } else {
    int n = 0;
    const VelkVideoModeChoice* modes = velk_video_mode_list(&n);
    if (settings.video_mode > 1 && settings.video_mode < n) {
      w = modes[settings.video_mode].width;
      h = modes[settings.video_mode].height;
    }
  }
  if (!frontend.window_create("Kelvane", w, h, options.depth, !windowed, options.zdepth)) return false;
  created.window = true;
  return true;
}

// 16. Audio, unless silent; a failure leaves the game silent. "--record-audio" mixes into the
// readback output tick by tick instead of a device.
void startup_audio(bool headless) {
  if (options.record_audio) {
    created.record_audio = fopen(options.record_audio, "wb");
    if (created.record_audio)
      created.readback = velk_audio_open_readback(nullptr, record_audio_rate, record_audio_chunk);
    created.audio = created.readback != nullptr;
  } else if (!options.nosound && !headless && frontend.audio_open) {
    created.audio = frontend.audio_open();
  }
}

// 17.-21. Wait until the window can be drawn (about 10 s, then give up through shutdown); GL
// capabilities, state, fonts and HUD textures, then the first swap.
bool startup_gl() {
  if (!created.window) return true;
  FrameSize size{};
  int tries = 0;
  FrameClock clock = frame_clock_system();
  while (!frontend.begin_frame(&size)) {
    if (++tries >= 162) return false;
    if (frontend.pump_events) frontend.pump_events();
    clock.sleep(clock.ctx, 1.0 / 16);
  }
  if (frontend.init_gl && !frontend.init_gl()) return false;
  return frontend.end_frame();
}

// 22. The pointer axes, the bindings and the fixed menu keys.
void startup_input() {
  fixed_keys_resolve(game_input);
  bindings_resolve(&session, game_input);
  created.bindings = true;
}

// 24.-27. The physics world, the race's plug-ins and observer, the demo named on the command
// line, the lineup and the first race start.
void startup_race(bool start, bool headless) {
  workers_set_threads(options.threads >= 1 ? options.threads : settings.threads);
  physics_init();
  race_wire_plugins();
  series_race_def = series_event_def;
  RaceObserver observer{};
  observer.loading_text = on_loading_text;
  observer.race_started = on_race_started;
  observer.rider_created = on_rider_created;
  observer.rider_released = on_rider_released;
  race_observer_install(&observer);
  views_reset(options.chase_center_given ? options.chase_center : nullptr);
  if (options.first_view >= 0) views_set_first(static_cast<ViewMode>(options.first_view));
  demo_command_line_name = options.demo_file;
  net_game_init(options.connect, options.password, options.fake_lag, options.fake_loss);
  if (options.demo_file) demo_selected_name = options.demo_file;
  session_reset_lineup(&session);
  if (start && options.series)
    series_run_start(headless, options.quit_after_race);
  else if (start && (options.track || options.demo_file))
    start_first_race(options.demo_file != nullptr);
  if (!track_name) session.view_mode = title_view;
}

// One pass of the main loop: draw and present a frame, pump events and sound, then run the
// ticks of the frame's budget. False when the frame could not be presented.
bool main_loop_pass(FrameClock* clock, bool headless) {
  views_frame_begin();
  FrameSize size{};
  if (created.window && frontend.begin_frame(&size)) {
    if (settings.video_mode == 1) {
      settings.xres = size.width < 64 ? 64 : size.width > 16384 ? 16384 : size.width;
      settings.yres = size.height < 64 ? 64 : size.height > 16384 ? 16384 : size.height;
    }
    if (frontend.draw_frame) frontend.draw_frame(&size);
    if (options.record_video && !session.paused && session.view_mode != title_view) record_video_frame(size);
    if (!frontend.end_frame()) return false;
  }
  if (frontend.pump_events) frontend.pump_events();
  update_engine_sounds();
  if (created.readback) velk_audio_update(created.readback);
  else if (created.audio && frontend.audio_update) frontend.audio_update();
  BudgetInputs in{};
  in.lock_fps = options.lock_fps;
  in.warp = options.warp;
  // A connected run follows the wall clock even without a window.
  const bool fixed_steps = headless && !session.connected;
  in.headless = fixed_steps;
  in.connected = session.connected;
  in.server_tick = net_client.server_tick_latest;
  in.local_tick = race.race_tick;
  in.gate_drop_tick = race.gate_drop_tick;
  double budget = frame_budget(&session, clock, &in);
  if (options.record_audio) budget = std::min(budget, record_audio_ticks_per_frame * tick_seconds);
  session.target_time += budget;
  session.total_game_time += budget;
  console_set_time(session.total_game_time);
  menus_pointer_step();
  game_run_ticks(fixed_steps ? session.previous_wall : clock->now(clock->ctx));
  velk_log_flush_due();
  series_run_frame();
  if (session.view_mode != title_view) {
    terrain_refresh_step(&track_terrain);
    console_update_expiry(session.total_game_time);
  }
  return true;
}

}  // namespace

int game_main(int argc, char** argv, bool (*install_frontend)(Frontend* f)) {
  startup_defaults();
  // The window layer comes first so that even "Can't find game data" shows in a box and the
  // display modes are known before the settings are read. A headless run has none at all.
  bool headless = argv_has_headless(argc, argv) || !install_frontend || !install_frontend(&frontend);
  if (headless) frontend = Frontend{};
  int status = -1;
  if (!startup_data()) status = 1;
  if (status < 0) {
    startup_settings();
    status = startup_command_line(argc, argv);
  }
  if (status < 0 && (!startup_lists() || !startup_window())) status = 1;
  if (status >= 0) {
    velk_log(nullptr);
    return status;
  }
  startup_audio(headless);
  bool start_ok = startup_gl();
  if (start_ok) startup_input();
  startup_race(start_ok, headless);

  // 28. The main loop.
  int exit_status = start_ok ? 0 : 1;
  FrameClock clock = frame_clock_system();
  session.previous_wall = clock.now(clock.ctx);
  while (start_ok && !quit_requested()) {
    if (!main_loop_pass(&clock, headless)) {
      exit_status = 1;
      break;
    }
  }
  if (series_run_failed()) exit_status = 1;
  if (headless && options.quit_after_race && race.started) race_print_incidents(stderr);
  shutdown_all();
  return exit_status != 0 ? exit_status : net_exit_status;
}
