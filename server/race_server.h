// The race server's engine: clients, the race with its lineup and clock, relaying states,
// timing and chat, and the operator's commands. No sockets and no clock of its own: datagrams
// come in tagged with their sender and the time, and go out through a send operation, so that
// tests and fuzzing drive it directly.
#pragma once
#include <cstdint>
#include <random>

#include "net/reliable.h"
#include "net/trackinfo.h"
#include "net/transport.h"
#include "net/wire.h"

struct ServerConfig {
  char track[64];             // folder name of the first race's track; empty: the first in the catalogue
  int laps;                   // 1..1000 (lap race), or the extra laps of a timed race 0..1000
  int minutes;                // 0: a lap race
  int min_clients;            // a race is announced once this many sent their client info
  int max_clients;            // 1..160: slots 0..max-1
  char password[128];         // empty: none
  bool no_arcade;
  bool has_off_course_bias, has_off_course_scale, has_knockout;
  double off_course_bias, off_course_scale;
  int knockout[16];
  double timeout;             // s of silence that drop a client
  int quit_after_races;       // 0: never
};
void server_config_defaults(ServerConfig* c);

struct ServerIo {
  void* ctx;
  void (*send)(void* ctx, const NetAddress* to, const uint8_t* bytes, int length);
  void (*event)(void* ctx, const char* line);  // one line of the event log, without "\n"
};

constexpr double server_lineup_wait = 10.0;       // s until the lineup closes anyway
constexpr double server_next_race_wait = 10.0;    // s between a race's end and the next
constexpr double server_refuse_seconds = 60.0;    // after a kick or five wrong proofs
constexpr int server_wrong_proofs = 5;
constexpr int server_max_unacked = 256;           // reliables a client leaves unacknowledged
constexpr int server_max_pending = 16;            // clients welcomed but without client info
constexpr double server_budget_rate = 600.0;      // datagrams per second a sender may send
constexpr double server_budget_burst = 600.0;
constexpr int server_senders = 512;               // senders the budget remembers
constexpr int server_refusals = 256;
constexpr int server_state_behind = 10 * 128;     // ticks a state may lag the race clock
constexpr int server_state_ahead = 128;           // ticks it may run ahead

enum ServerPhase : int {
  phase_idle = 0,       // waiting for enough clients
  phase_announced,      // the race is known; the lineup is open
  phase_running,        // the clock runs
  phase_ended,          // the next race comes after a pause
};

struct ServerClient {
  bool used;
  NetAddress address;
  uint32_t session;
  double last_heard;        // s
  double joined;            // s
  bool info;                // client info accepted
  NetRiderDesc desc;
  char desc_text[480];
  int desc_length;
  uint32_t track_acked;     // race id whose track it acknowledged
  bool in_lineup;
  uint32_t grid;            // grid position; 160 warmup
  bool started;             // sent "started" for the current race
  // The newest state of this race.
  bool has_state;
  StateRecord state;
  uint32_t state_tick;      // its race tick at that state
  uint32_t echo_tick;       // echoed back in syncs and states
  int ping;                 // ticks
  uint32_t sent_tick[net_slots];  // per other slot: the newest state tick relayed to this client
  // Timing of this race.
  int last_index;           // -1: no crossing yet
  uint32_t last_crossing_tick;
  bool finished;
  bool left;                // left or dropped during the race (lineup riders)
  // Reliable messages.
  ReliableOut out;
  ReliableIn in;
  double chat_tokens;
  double chat_time;
  double new_race_sent;     // s: when the last "new race" went out
  uint32_t new_race_ack;    // the newest race id it acknowledged with a "new race"
  bool options_sent;
};

struct ServerSender {
  NetAddress address;
  double tokens;
  double last;             // s; 0: unused
};

struct ServerRefusal {
  uint8_t ip[4];
  double until;            // s
  int wrong_proofs;
  double last_wrong;
};

struct RaceServer {
  ServerConfig config;
  ServerIo io;
  const TrackInfo* tracks;
  int track_count;
  int track;                // index of the current or next race's track
  std::mt19937 rng;

  ServerClient clients[net_slots];
  ServerSender senders[server_senders];
  ServerRefusal refusals[server_refusals];

  ServerPhase phase;
  uint32_t race_id;         // the race announced or running (or just ended)
  double phase_time;        // s: when the phase began
  double race_start;        // s: the race clock's tick 1
  uint32_t time_limit_ticks, laps, gate_drop_tick;
  uint32_t race_laps;       // laps that end the race (timed races: fixed once time is up)
  uint32_t leader_finish_tick;  // 0 until a rider has taken the flag
  uint32_t last_relay_tick;
  NetTimingEntry pending_timing[net_slots * 4];
  int pending_timing_count;
  int races_finished;
  bool quit;
  double now;               // the time of the last call
};

// Allocated and released by the caller (the record is large); tracks must outlive it.
void server_init(RaceServer* s, const ServerConfig* config, const TrackInfo* tracks, int track_count,
                 const ServerIo* io, uint32_t seed);
void server_free(RaceServer* s);
// One datagram from a sender at time now (s).
void server_datagram(RaceServer* s, const uint8_t* bytes, int length, const NetAddress* from, double now);
// At least 128 times a second: phases, the clock, relays, resends and timeouts.
void server_tick(RaceServer* s, double now);
// One line of the operator's input: "kick SLOT [reason]", "say TEXT", "newrace [TRACK]",
// "status", "quit". False for anything else (an event says so).
bool server_command(RaceServer* s, const char* line, double now);
// The race clock now (0 before it runs).
uint32_t server_race_tick(const RaceServer* s, double now);
int server_client_count(const RaceServer* s);
int server_find_track(const RaceServer* s, const char* dir);
