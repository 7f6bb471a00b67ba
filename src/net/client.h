// The race server client: connection state machine, per-tick poll, reliable messages, the
// server's lineup and options. It reaches the race, the session and the console only through a
// table of operations, so that tests and fuzzing can put a fake race behind it.
#pragma once
#include <cstdint>

#include "bike/state_record.h"
#include "net/reliable.h"
#include "net/transport.h"
#include "net/wire.h"

// Connection states.
enum NetState : int {
  net_state_contacting = 0,
  net_state_client_info = 3,
  net_state_track_ack = 5,
  net_state_bike_ack = 7,
  net_state_started = 9,
  net_state_running = 11,
  net_state_new_race = 14,
  net_state_disconnecting = 15,
};

constexpr double net_handshake_repeat = 1.0;     // s between repeats of a handshake message
constexpr double net_give_up_seconds = 5.0;      // state 15 waits this long for the server
constexpr int net_max_ping = 65535;              // ticks

// What a race started from the server's lineup needs.
struct NetRaceStart {
  const char* track;        // folder name, installed
  int time_limit_ticks;
  int laps;
  int gate_drop_tick;
  int local_slot;
  int grid_position;        // 160: warmup
  const int* lineup;        // 160 codes: 1 the own slot, 5 network riders, 0 empty
};

// Server options as they apply to the race and the bikes.
struct NetServerOptions {
  double off_course_bias;   // s
  double off_course_scale;
  int knockout[16];         // extra knock-down ticks per crash count
  bool arcade_allowed;
};

// How the client reaches the rest of the program. Every entry is set (net_race_ops_defaults
// gives harmless ones); ctx is passed back to each.
struct NetRaceOps {
  void* ctx;
  double (*now)(void* ctx);                              // wall clock, s
  void (*print)(void* ctx, const char* text);            // a console line
  void (*connection)(void* ctx, bool connected);         // the session's connected flag
  bool (*fixed_files_ok)(void* ctx);
  bool (*track_installed)(void* ctx, const char* track);
  void (*own_description)(void* ctx, NetRiderDesc* out);
  void (*welcomed)(void* ctx, const char* server_text);  // the server name history
  void (*clear_network)(void* ctx);                      // per-slot network records, the history
  void (*start_race)(void* ctx, const NetRaceStart* start);
  bool (*track_digest)(void* ctx, uint8_t out[20]);      // the loaded track's; false without one
  int (*race_tick)(void* ctx);
  void (*set_race_tick)(void* ctx, int tick);
  bool (*takes_states)(void* ctx, int slot);             // occupied by a replayed rider
  void (*add_state)(void* ctx, int slot, const StateRecord* record, int tick);
  int (*checkpoints)(void* ctx, int slot);               // checkpoints passed; -1 without a rider
  int (*finish_checkpoint)(void* ctx);                   // the last index a lap race reaches; -1: none
  void (*set_crossing)(void* ctx, int slot, int index, int tick);
  void (*update_standings)(void* ctx);
  bool (*local_state)(void* ctx, StateRecord* out);      // false without a local rider
  // The local rider's checkpoint count and its newest crossing; false without a local rider.
  bool (*local_crossing)(void* ctx, int* count, int* tick);
  bool (*take_restart_request)(void* ctx);               // a restart asks for the description
  void (*server_message)(void* ctx, const char* text);   // console and the demo being recorded
  bool (*arcade_in_use)(void* ctx);
  void (*apply_options)(void* ctx, const NetServerOptions* options);
  void (*send_denied)(void* ctx);                        // the file transfer stops
};
NetRaceOps net_race_ops_defaults();

struct NetClientSlot {
  int last_receive_tick;
  int ping;             // ticks
  int lineup_code;      // 5 for a network rider, 1 for the own slot, else 0
  NetRiderDesc desc;
};

struct NetClient {
  NetRaceOps ops;
  int socket = -1;             // -1: not connected (also before net_client_init)
  NetAddress server_address;
  char server_text[256];       // empty: no connection wanted
  char password[128];
  int handshake_state;
  uint32_t local_slot;         // 160: none
  uint32_t session_id;
  uint32_t race_id;            // 0: none
  uint32_t client_random;
  uint32_t grid_position;      // 160: warmup
  uint32_t last_rider_received;  // 160: none
  uint32_t server_tick_latest;
  int server_tick_estimate;
  bool synced;                 // the first sync of this race has set race_tick
  int last_crossings_sent;
  double last_send_time;       // s
  double disconnect_time;      // s: when state 15 was entered
  uint32_t server_value;       // message 13
  ReliableOut out;
  ReliableIn in;
  NetClientSlot slots[net_slots];
  // The server's race.
  int time_limit_ticks, laps, gate_drop_tick;
  uint8_t track_digest[20];
  char track_name[256];
  // The server's options.
  NetServerOptions options;
  bool send_ready;
  NetLagQueue lag;
};

// The one client of the program (the HUD and the menus read it).
extern NetClient net_client;

// Sets up a record (zeroed or freed); ops null gives net_race_ops_defaults.
void net_client_init(NetClient* c, const NetRaceOps* ops);
// Closes the socket and releases the memory of an initialised record.
void net_client_free(NetClient* c);
// "--fake-lag" s and "--fake-loss" percent for the datagrams received.
void net_set_fake_network(NetClient* c, double lag_seconds, int loss_percent);
// Wants a connection: the next poll contacts the server. A leading "kelvane:" is the caller's.
void net_set_server(NetClient* c, const char* server_text, const char* password);
// Once per simulation tick, before the race tick.
void net_poll(NetClient* c);
// Closes at once, "Disconnected", every connection value reset.
void net_disconnect(NetClient* c);
// Program exit, series and local races: one goodbye, "Disconnecting", then reset quietly.
void net_leave_now(NetClient* c);
// Queues a reliable message (payload cut to 466 bytes); nothing without a connection.
void net_queue_reliable(NetClient* c, int kind, const void* payload, int length);
// One datagram from the server's address and port.
void net_client_datagram(NetClient* c, const uint8_t* data, int length);

bool net_connected(const NetClient* c);
// Reliable messages not yet acknowledged.
int net_reliable_pending(const NetClient* c);
// Whether a texture name from a rider description may be used: "@" + a data name whose last part
// starts with the field's prefix (such as "rider_body-"), ends in ".png", climbs no folder, and
// is held by the data index (exists is asked with the name after "@").
bool net_texture_allowed(const char* name, const char* prefix, bool (*exists)(const char* data_name));
// The race length line: "%d laps", "%d minutes" or "%d minutes + %d laps".
void net_race_length_text(int time_limit_ticks, int laps, char* out, int size);
