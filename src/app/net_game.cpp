// The game's side of the network client: what each of its operations does to the race, the
// session, the settings, the demo and the console.
#include "app/net_game.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/game.h"
#include "app/menu_hooks.h"
#include "app/options.h"
#include "app/session.h"
#include "app/settings.h"
#include "base/console.h"
#include "bike/bike_info.h"
#include "bike/control.h"
#include "bike/rider.h"
#include "bike/setup.h"
#include "demo/demo.h"
#include "demo/state_history.h"
#include "bike/state_record.h"
#include "net/client.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/series.h"
#include "resources/data.h"
#include "resources/shape.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

// Set by net_game_request_restart and cleared by op_take_restart_request, so each request reaches
// the client once, however many times the menus asked before the client next polled.
bool restart_requested = false;
// Copied from the race-start message in op_start_race and handed back to the race unchanged by
// hook_net_start, as is server_grid_position.
int server_gate_drop_tick = 0;
int server_grid_position = 0;
// op_start_race refills the entries whose lineup code is lineup_network before it calls
// start_race, and hook_net_rider reads them; other entries keep what an earlier race left.
NetRiderDesc vetted[max_riders];  // the network riders as the race creates them

// Slot numbers come from the network, so anything outside 0..max_riders-1 gives nullptr instead of
// indexing race_slots; an empty slot also gives nullptr.
Rider* slot_rider(int slot) {
  if (slot < 0 || slot >= max_riders) return nullptr;
  return race_slots[slot].rider;
}

// Only a rider of kind slot_local counts. After a disconnect client_slot is -1, so the range check
// in slot_rider makes this nullptr.
Rider* local_rider() {
  Rider* r = slot_rider(race.client_slot);
  return r && race_slots[race.client_slot].kind == slot_local ? r : nullptr;
}

// Choice 0, an index past the list and a list without file names all give "", which
// op_own_description then sends as an empty field.
const char* texture_choice(int list, int index) {
  const TextureList& l = texture_lists[list];
  if (!l.files || index <= 0 || index >= l.choices.count || !l.files[index]) return "";
  return l.files[index];
}

// Case-insensitive match against the data file names; passed to net_texture_allowed as its lookup.
bool data_name_held(const char* name) {
  const char* const* names = data_file_list();
  for (int i = 0; names && names[i]; ++i)
    if (strcasecmp(names[i], name) == 0) return true;
  return false;
}

// Exact, case-sensitive match of the mapped name against each model name.
bool bike_known(const char* name) {
  for (const BikeInfo& b : bike_info_table)
    if (strcmp(b.model_name, name) == 0) return true;
  return false;
}

void vet(const NetRiderDesc& in, NetRiderDesc* out) {
  *out = in;
  // An empty bike is looked up as map_bike_name(nullptr). When the mapped name is not a known
  // model, the field is blanked.
  if (!bike_known(map_bike_name(in.bike[0] ? in.bike : nullptr))) out->bike[0] = 0;
  // The texture prefix comes from the menu entry matching the bike as it now stands, blank meaning
  // the mapped default. The last match wins, and it stays nullptr when no entry matches.
  const char* prefix = nullptr;
  for (const BikeMenuEntry& e : bike_menu_table)
    if (strcmp(e.name, out->bike[0] ? map_bike_name(out->bike) : map_bike_name(nullptr)) == 0) prefix = e.graphics_prefix;
  struct Field {
    char* text;
    const char* prefix;
  } fields[] = {{out->body, "rider_body-"}, {out->head, "rider_head-"}, {out->wheels, "wheels-"},
                {out->bike_texture, prefix}};
  // A non-empty texture name is blanked when its field has no prefix or net_texture_allowed
  // rejects it. Empty fields are left as they are.
  for (const Field& f : fields)
    if (f.text[0] && (!f.prefix || !net_texture_allowed(f.text, f.prefix, data_name_held))) f.text[0] = 0;
}

// ---- The client's operations ----

void op_print(void*, const char* text) { console_print(text); }

// On disconnect the race stops being online and client_slot becomes -1, so every op that needs
// local_rider then reports nothing.
void op_connection(void*, bool connected) {
  session.connected = connected;
  if (!connected) {
    race.online = false;
    race.has_grid_position = false;
    race.client_slot = -1;
  }
}

bool op_fixed_files_ok(void*) { return shape_files_ok; }

bool op_track_installed(void*, const char* track) { return track_exists(track); }

// Starts from a zeroed description. The saved bike index is clamped into the menu table, so a bad
// setting cannot index past it, and each snprintf truncates to its field.
void op_own_description(void*, NetRiderDesc* out) {
  *out = NetRiderDesc{};
  const BikeSetup& su = settings.setup;
  int b = std::clamp(su.bike, 0, bike_menu_count - 1);
  snprintf(out->bike, sizeof out->bike, "%s", bike_menu_table[b].name);
  snprintf(out->body, sizeof out->body, "%s", texture_choice(texture_list_rider_body, su.rider_texture));
  snprintf(out->head, sizeof out->head, "%s", texture_choice(texture_list_rider_head, su.head_texture));
  snprintf(out->bike_texture, sizeof out->bike_texture, "%s", texture_choice(texture_list_bike, su.bike_texture));
  snprintf(out->wheels, sizeof out->wheels, "%s", texture_choice(texture_list_wheels, su.wheel_texture));
  snprintf(out->number, sizeof out->number, "%s", su.number);
  snprintf(out->name, sizeof out->name, "%s", su.name);
}

// The server just welcomed us: its text moves to the front of the server history.
void op_welcomed(void*, const char* server_text) {
  // Null or empty text leaves the history as it is.
  if (!server_text || !*server_text) return;
  char (*hist)[127] = settings.server_name_hist;
  // A text not yet in the history takes the last entry's place. With A,B,C and text B: found is 1,
  // B is overwritten by A, then B goes first, giving B,A,C. With text D: found is 2, giving D,A,B.
  int found = server_history_count - 1;
  for (int i = 0; i < server_history_count; ++i)
    if (strcmp(hist[i], server_text) == 0) {
      found = i;
      break;
    }
  for (int i = found; i > 0; --i) memcpy(hist[i], hist[i - 1], sizeof hist[i]);
  snprintf(hist[0], sizeof hist[0], "%s", server_text);
}

// Every slot loses its network flag and receive tick, and the state history is emptied.
void clear_network_records() {
  for (RaceSlot& rs : race_slots) {
    rs.network = false;
    rs.last_receive_tick = 0;
  }
  clear_history();
}

void op_clear_network(void*) { clear_network_records(); }

void op_start_race(void*, const NetRaceStart* s) {
  race.online = true;
  race.client_slot = s->local_slot;
  // A grid position of max_riders or more means the local rider has none.
  race.has_grid_position = s->grid_position < max_riders;
  server_gate_drop_tick = s->gate_drop_tick;
  server_grid_position = s->grid_position;
  // The network riders are vetted before start_race, so hook_net_rider serves the checked copies.
  for (int k = 0; k < max_riders; ++k)
    if (s->lineup[k] == lineup_network) vet(net_client.slots[k].desc, &vetted[k]);
  // The local race definition supplies everything the server does not set. Track, lineup, time
  // limit and laps come from the message, and demo recording follows the command line.
  RaceDef def = game_race_def();
  def.track = s->track;
  memcpy(def.lineup, s->lineup, sizeof def.lineup);
  def.record_demo = options.record_demo;
  def.time_limit_ticks = s->time_limit_ticks;
  def.laps = s->laps;
  start_race(&def);
}

bool op_track_digest(void*, uint8_t out[20]) {
  // Without a loaded track there is no digest to send. Otherwise exactly 20 bytes are copied.
  if (!track_name) return false;
  memcpy(out, track_digest.bytes, 20);
  return true;
}

int op_race_tick(void*) { return race.race_tick; }
void op_set_race_tick(void*, int tick) { race.race_tick = tick; }

// Only an occupied slot of kind slot_replayed takes states from the network.
bool op_takes_states(void*, int slot) {
  return slot_rider(slot) && race_slots[slot].kind == slot_replayed;
}

void op_add_state(void*, int slot, const StateRecord* record, int tick) {
  add_state_to_history(slot, record, tick);
  // The receive tick is the tick the state was stamped with, not the local clock.
  race_slots[slot].last_receive_tick = tick;
}

int op_checkpoints(void*, int slot) {
  const Rider* r = slot_rider(slot);
  // -1 stands for a slot without a rider.
  return r ? r->checkpoints_passed : -1;
}

int op_finish_checkpoint(void*) {
  // No finishing checkpoint exists without timing gates, in a time-limited race, or at
  // max_race_laps or more laps. Zero or fewer laps finish at checkpoint 0.
  if (!timing_present() || race.time_limit_ticks > 0 || race.race_laps >= max_race_laps) return -1;
  return race.race_laps <= 0 ? 0 : lap_end_checkpoint(race.race_laps);
}

void op_set_crossing(void*, int slot, int index, int tick) {
  Rider* r = slot_rider(slot);
  if (!r || index < 0) return;
  // Missing entries are filled with -1. On an empty array, index 3 pushes four -1s, stores the
  // tick at 3, and sets checkpoints_passed to 4, even if the rider had passed more.
  Array<int>& c = race_slots[slot].crossings;
  while (c.count <= index) array_push(&c, -1);
  c.items[index] = tick;
  r->checkpoints_passed = index + 1;
  r->last_crossing_tick = tick;
}

void op_update_standings(void*) { update_standings(); }

bool op_local_state(void*, StateRecord* out) {
  const Rider* r = local_rider();
  if (!r) return false;
  // Only the local rider's state is packed for sending.
  pack_state(r, out);
  return true;
}

bool op_local_crossing(void*, int* count, int* tick) {
  const Rider* r = local_rider();
  if (!r) return false;
  *count = r->checkpoints_passed;
  *tick = crossing_tick(race.client_slot, r->checkpoints_passed - 1);
  return true;
}

bool op_take_restart_request(void*) {
  bool r = restart_requested;
  restart_requested = false;
  return r;
}

void op_server_message(void*, const char* text) {
  console_print(text);
  // While a demo is recording, the message is also stored at the current race tick, so playback
  // can show it.
  if (demo_recording.active) demo_record_message(race.race_tick, text);
}

bool op_arcade_in_use(void*) {
  const Rider* r = local_rider();
  return r && r->assists.arcade;
}

void op_apply_options(void*, const NetServerOptions* o) {
  race.off_course_bias = static_cast<float>(o->off_course_bias);
  race.off_course_scale = static_cast<float>(o->off_course_scale);
  control_set_crash_extra_ticks(o->knockout);
  setup_arcade_disabled = !o->arcade_allowed;
  // Forbidding arcade also turns the assist off at once for every local rider already racing, not
  // only for later setups.
  if (!o->arcade_allowed)
    for (int s = 0; s < max_riders; ++s)
      if (race_slots[s].rider && race_slots[s].kind == slot_local) race_slots[s].rider->assists.arcade = false;
}

// ---- The menus' network hooks ----

void menu_connect(const char* server) { net_set_server(&net_client, server, session.server_password); }
void menu_disconnect() { net_disconnect(&net_client); }
void menu_leave_now() { net_leave_now(&net_client); }

// The riders the server told us of, the own one included, in slot order.
int menu_rider_rows(MenuRiderRow* rows, int capacity) {
  int n = 0;
  // Bounded by the client's slot count, max_riders and the caller's capacity. Slots whose lineup
  // code is neither network nor local are skipped.
  for (int s = 0; s < net_slots && s < max_riders && n < capacity; ++s) {
    const NetClientSlot& slot = net_client.slots[s];
    if (slot.lineup_code != lineup_network && slot.lineup_code != lineup_local) continue;
    MenuRiderRow& row = rows[n++];
    row = MenuRiderRow{};
    row.slot = s;
    // Ping in ticks becomes milliseconds. The product is formed in long long so that a large ping
    // cannot overflow int before the division.
    row.ping_ms = static_cast<int>(static_cast<long long>(slot.ping) * 1000 / ticks_per_second);
    snprintf(row.number, sizeof row.number, "%s", slot.desc.number);
    snprintf(row.bike, sizeof row.bike, "%s", slot.desc.bike);
    snprintf(row.name, sizeof row.name, "%s", slot.desc.name);
  }
  return n;
}

// ---- The race's network hooks ----

void hook_net_clear() { clear_network_records(); }

bool hook_net_rider(int slot, RaceRiderDesc* out) {
  if (slot < 0 || slot >= max_riders) return false;
  const NetRiderDesc& d = vetted[slot];
  *out = RaceRiderDesc{};
  // Empty strings are passed as nullptr. The pointers refer into vetted, which the next
  // op_start_race overwrites.
  out->bike = d.bike[0] ? d.bike : nullptr;
  out->number = d.number;
  out->name = d.name;
  const char* t[4] = {d.body, d.head, d.bike_texture, d.wheels};
  for (int i = 0; i < 4; ++i) out->textures[i] = t[i][0] ? t[i] : nullptr;
  return true;
}

void hook_net_start(int* gate_drop_tick, int* grid_position) {
  *gate_drop_tick = server_gate_drop_tick;
  *grid_position = server_grid_position;
}

}  // namespace

void net_game_init(const char* server, const char* password, double fake_lag, int fake_loss) {
  // Starts from the client's default table and overrides each op. The table must be complete
  // before net_client_init receives it.
  NetRaceOps ops = net_race_ops_defaults();
  ops.print = op_print;
  ops.connection = op_connection;
  ops.fixed_files_ok = op_fixed_files_ok;
  ops.track_installed = op_track_installed;
  ops.own_description = op_own_description;
  ops.welcomed = op_welcomed;
  ops.clear_network = op_clear_network;
  ops.start_race = op_start_race;
  ops.track_digest = op_track_digest;
  ops.race_tick = op_race_tick;
  ops.set_race_tick = op_set_race_tick;
  ops.takes_states = op_takes_states;
  ops.add_state = op_add_state;
  ops.checkpoints = op_checkpoints;
  ops.finish_checkpoint = op_finish_checkpoint;
  ops.set_crossing = op_set_crossing;
  ops.update_standings = op_update_standings;
  ops.local_state = op_local_state;
  ops.local_crossing = op_local_crossing;
  ops.take_restart_request = op_take_restart_request;
  ops.server_message = op_server_message;
  ops.arcade_in_use = op_arcade_in_use;
  ops.apply_options = op_apply_options;
  net_client_init(&net_client, &ops);
  net_set_fake_network(&net_client, fake_lag, fake_loss);
  race_hooks.net_clear = hook_net_clear;
  race_hooks.net_rider = hook_net_rider;
  race_hooks.net_start = hook_net_start;
  // A null or empty server leaves the client unconnected until the menus call menu_connect.
  if (server && *server) net_set_server(&net_client, server, password);
  menu_net.connect = menu_connect;
  menu_net.disconnect = menu_disconnect;
  menu_net.request_restart = net_game_request_restart;
  menu_net.leave_now = menu_leave_now;
  menu_net.rider_rows = menu_rider_rows;
  // A series event is a race of our own: the server is left first.
  series_leave_server = menu_leave_now;
}

void net_game_request_restart() { restart_requested = true; }

void net_game_vet_description(const NetRiderDesc* in, NetRiderDesc* out) { vet(*in, out); }
