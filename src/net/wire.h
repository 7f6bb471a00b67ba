// The race server protocol's bytes, once: message numbers, little-endian fields, validating
// decoders and encoders for both directions, rider descriptions, the password proof and the
// option texts. No sockets here.
#pragma once
#include <cstdint>

#include "bike/state_record.h"

constexpr int net_default_port = 19800;
constexpr uint32_t net_protocol_version = 6;
constexpr int net_max_datagram = 2048;         // anything longer is dropped whole, never cut
constexpr int net_max_client_datagram = 480;   // what a server accepts from a client
constexpr int net_max_reliable_payload = 466;  // client reliables: 14 + 466 = 480
constexpr int net_max_server_reliable_payload = 474;  // server reliables: 6 + 474 = 480
constexpr uint32_t net_no_slot = 160;
constexpr int net_slots = 160;
constexpr int net_desc_field_max = 63;         // characters of one description field
constexpr int net_states_header = 17;
constexpr int net_state_entry_size = 47;
constexpr int net_max_state_entries = 21;      // 17 + 21 * 47 = 1004 bytes a datagram
constexpr uint32_t net_max_server_tick = 1u << 28;
constexpr int net_timing_entry_size = 12;
constexpr int net_max_timing_entries = (net_max_server_reliable_payload - 8) / net_timing_entry_size;

// Byte 0 of every datagram. Some numbers mean one thing from the client and another from the
// server; the names say which.
enum NetType : uint8_t {
  net_hello = 0,          // client
  net_full = 1,           // server
  net_welcome = 2,        // server
  net_client_info = 3,    // client
  net_race = 4,           // server
  net_track_ack = 5,      // client
  net_rider = 6,          // server
  net_bike_ack = 7,       // client
  net_start = 8,          // server
  net_started = 9,        // client
  net_sync = 10,          // server
  net_states = 11,        // server: many riders; client: its own state
  net_server_value = 13,  // server: a number kept and not used
  net_new_race = 14,      // server: a new race id; client: its acknowledgment
  net_leave = 15,         // both: leave, goodbye, disconnected
  net_text = 16,          // server: a text shown, then the connection ends
  net_reliable = 17,      // both
  net_ack = 18,           // both
};

// Kinds of reliable messages.
enum NetKind : uint8_t {
  net_kind_description = 3,  // client: its rider description after a restart request
  net_kind_message = 19,     // chat (client) or a console message (server)
  net_kind_timing = 21,      // crossing report (client) or relayed timing (server)
  net_kind_text = 24,        // file transfer texts (client) or option texts (server)
};

// ---- Little-endian fields ----
inline uint32_t net_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t net_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void net_put_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void net_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// ---- Texts ----
// Copies a text from the wire: it stops at the end of the bytes or at a NUL, is cut to cap - 1
// characters and loses control characters (escape and DEL included). keep_newlines keeps "\n"
// for texts whose lines carry structure. Returns the length written.
int net_clean_text(const uint8_t* bytes, int length, char* out, int cap, bool keep_newlines);

// ---- Rider descriptions ----
struct NetRiderDesc {
  char bike[net_desc_field_max + 1];
  char body[net_desc_field_max + 1];          // rider body texture
  char bike_texture[net_desc_field_max + 1];
  char wheels[net_desc_field_max + 1];
  char head[net_desc_field_max + 1];
  char number[net_desc_field_max + 1];
  char name[net_desc_field_max + 1];
};
// Reads either form ("bike|body|bike texture|wheels|head\nnumber\nname" or "bike\nnumber\nname")
// from wire bytes; missing fields are empty and every field is cleaned of "|", line feeds and
// control characters and cut to 63 characters.
void net_desc_parse(const uint8_t* bytes, int length, NetRiderDesc* out);
// The long form when it fits in space bytes, else the short form (cut to fit). Returns the
// length written (no terminator counted); out must hold space bytes.
int net_desc_format(const NetRiderDesc* desc, char* out, int space);
// Cleans every field in place the way net_desc_parse would.
void net_desc_clean(NetRiderDesc* desc);

// ---- Password proof ----
// RIPEMD-160 over the password and the session id (4 bytes, little-endian); the first four digest
// bytes read as a big-endian number. 0 without a password (null or empty).
uint32_t net_password_proof(const char* password, uint32_t session_id);

// ---- Server option texts (reliable kind 24 from the server) ----
enum NetOptionKind : int {
  net_option_unknown = 0,
  net_option_no_arcade,
  net_option_off_course_bias,
  net_option_off_course_scale,
  net_option_knockout,
  net_option_send_ready,
  net_option_send_denied,
};
struct NetOption {
  NetOptionKind kind;
  double value;      // bias 0..3600 s, scale 0.1..100; texts without a finite number are unknown
  int knockout[16];  // 0..1280 ticks; missing numbers repeat the last one given (0 when none)
};
NetOption net_parse_option(const char* text);
// The option texts the server sends.
int net_format_knockout(const int ticks[16], char* out, int size);

// ---- Client to server ----
// Every client message but the hello starts with [1..4] slot and [5..8] session id.
struct NetClientHeader {
  uint8_t type;
  uint32_t slot;
  uint32_t session_id;
};
int net_encode_hello(uint8_t* out, bool has_password, uint32_t client_random);
// desc_text: the formatted description; returns the length or 0 when it does not fit 480 bytes.
int net_encode_client_info(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t proof, uint32_t client_random,
                           const char* desc_text, int desc_length);
// Track acknowledgment, started, new race acknowledgment and leave: 13 bytes with the race id.
int net_encode_race_message(uint8_t* out, uint8_t type, uint32_t slot, uint32_t session_id, uint32_t race_id);
int net_encode_bike_ack(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t race_id, uint32_t last_rider);
int net_encode_state(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t race_id, uint32_t server_tick,
                     uint32_t client_tick, const StateRecord* record);
int net_encode_goodbye(uint8_t* out, uint32_t slot, uint32_t session_id);
// payload at most 466 bytes; returns 0 otherwise.
int net_encode_client_reliable(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t sequence, uint8_t kind,
                               const void* payload, int length);
int net_encode_client_ack(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t sequence);

// What a server reads from a client datagram: the exact length of each type is checked.
struct NetClientMessage {
  NetClientHeader h;        // slot and session id are 0 for the hello
  uint32_t race_id;         // track ack, bike ack, started, state, new race ack, leave
  uint32_t value;           // bike ack: last rider; hello: client random
  uint32_t proof;           // client info
  uint32_t client_random;   // client info
  bool has_password;        // hello
  bool goodbye;             // a 9-byte leave
  uint32_t server_tick;     // state: the server tick it has seen
  uint32_t client_tick;     // state: its race tick
  const uint8_t* record;    // state: 39 bytes
  uint32_t sequence;        // reliable, ack
  uint8_t kind;             // reliable
  const uint8_t* payload;   // reliable payload or client info description
  int payload_length;
};
// False for any length or layout other than the ones the protocol defines for the type, for
// datagrams over 480 bytes and for reliable payloads over 466 bytes.
bool net_decode_client(const uint8_t* data, int length, NetClientMessage* out);

// ---- Server to client ----
int net_encode_full(uint8_t* out);
int net_encode_welcome(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t version);
int net_encode_race(uint8_t* out, int cap, uint32_t race_id, uint32_t time_limit_ticks, uint32_t laps,
                    uint32_t gate_drop_tick, const uint8_t digest[20], const char* track);
int net_encode_rider(uint8_t* out, int cap, uint32_t race_id, uint32_t slot, const char* desc_text, int desc_length);
int net_encode_start(uint8_t* out, int cap, uint32_t race_id, uint32_t grid_position, const char* desc_text,
                     int desc_length);
int net_encode_sync(uint8_t* out, uint32_t race_id, uint32_t server_tick, uint32_t echoed_tick);
// The states header; entries follow with net_put_state_entry.
int net_encode_states_header(uint8_t* out, uint32_t race_id, uint32_t server_tick, uint32_t echoed_tick, uint32_t n);
void net_put_state_entry(uint8_t* entry, uint16_t slot, uint16_t ping, uint32_t tick, const StateRecord* record);
int net_encode_u32_message(uint8_t* out, uint8_t type, uint32_t value);  // 13 and 14
int net_encode_disconnected(uint8_t* out);
int net_encode_text(uint8_t* out, int cap, const char* text);
int net_encode_server_reliable(uint8_t* out, int cap, uint32_t sequence, uint8_t kind, const void* payload,
                               int length);
int net_encode_server_ack(uint8_t* out, uint32_t sequence);

// Decoded server messages: each decoder checks the type's minimum length.
struct NetRaceAnnounce {
  uint32_t race_id, time_limit_ticks, laps, gate_drop_tick;
  uint8_t digest[20];
  char track[256];
};
bool net_decode_welcome(const uint8_t* data, int length, uint32_t* slot, uint32_t* session_id, uint32_t* version);
bool net_decode_race(const uint8_t* data, int length, NetRaceAnnounce* out);
// Rider (6) and start (8): race id, a number (slot or grid position) and a description.
bool net_decode_rider(const uint8_t* data, int length, uint32_t* race_id, uint32_t* number, NetRiderDesc* desc);
struct NetStatesHeader {
  uint32_t race_id, server_tick, echoed_tick;
  uint32_t n;  // entries (0 for a sync)
};
// Sync (10) needs 13 bytes; states (11) 17 bytes and room for its n entries.
bool net_decode_sync(const uint8_t* data, int length, NetStatesHeader* out);
enum NetStatesResult { net_states_ok, net_states_short_header, net_states_too_small };
NetStatesResult net_decode_states(const uint8_t* data, int length, NetStatesHeader* out);
struct NetStateEntry {
  uint32_t slot, ping, tick;
  StateRecord record;
};
// Entry i of a states datagram that net_decode_states accepted.
void net_get_state_entry(const uint8_t* data, uint32_t i, NetStateEntry* out);
bool net_decode_u32_message(const uint8_t* data, int length, uint32_t* value);  // 13, 14, 18
struct NetServerReliable {
  uint32_t sequence;
  uint8_t kind;
  const uint8_t* payload;
  int payload_length;
};
bool net_decode_server_reliable(const uint8_t* data, int length, NetServerReliable* out);

// ---- Timing payloads (reliable kind 21) ----
// Client crossing report: race id, checkpoint index, crossing tick (exactly 12 bytes).
int net_encode_crossing(uint8_t* out, uint32_t race_id, uint32_t index, uint32_t tick);
bool net_decode_crossing(const uint8_t* payload, int length, uint32_t* race_id, uint32_t* index, uint32_t* tick);
struct NetTimingEntry {
  uint32_t slot, index, tick;
};
// Server timing: race id, n, then n entries; n is checked against the payload length.
int net_encode_timing(uint8_t* out, int cap, uint32_t race_id, const NetTimingEntry* entries, int n);
bool net_decode_timing(const uint8_t* payload, int length, uint32_t* race_id, uint32_t* n);
void net_get_timing_entry(const uint8_t* payload, uint32_t i, NetTimingEntry* out);
