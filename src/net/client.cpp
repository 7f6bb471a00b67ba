// The client side of the race server protocol: contacting, the handshake states, the race's
// states and timing, reliable messages in order, options, leaving.
#include "net/client.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "base/console.h"

// The functions here take their NetClient as a parameter and don't reach for this global.
NetClient net_client;

namespace {

constexpr int future_state_ticks = 128;   // entries past the server tick + 1 s are ignored
constexpr int timing_index_slack = 64;    // a crossing index this far past a rider's count is nonsense
// Bounds the receive loop of a single net_poll.
constexpr int max_datagrams_per_poll = 4096;

// Joins the seconds and microseconds parts into one double.
double default_now(void*) {
  long s = 0, us = 0;
  velk_time(&s, &us);
  return static_cast<double>(s) + static_cast<double>(us) * 1e-6;
}
void default_print(void*, const char* text) { console_print(text); }
// Callbacks installed by net_race_ops_defaults. The refusing ones decide what an unwired client
// does: no_track makes a race announcement move to disconnecting, no_slot takes no states, and the
// -1 from no_checkpoints skips every timing entry.
void no_connection(void*, bool) {}
bool yes(void*) { return true; }
bool no(void*) { return false; }
bool no_track(void*, const char*) { return false; }
void no_description(void*, NetRiderDesc* out) { *out = NetRiderDesc{}; }
void no_text(void*, const char*) {}
void nothing(void*) {}
void no_start(void*, const NetRaceStart*) {}
bool no_digest(void*, uint8_t*) { return false; }
int zero_tick(void*) { return 0; }
void no_tick(void*, int) {}
bool no_slot(void*, int) { return false; }
void no_state(void*, int, const StateRecord*, int) {}
int no_checkpoints(void*, int) { return -1; }
int no_finish(void*) { return -1; }
void no_crossing(void*, int, int, int) {}
bool no_local_state(void*, StateRecord*) { return false; }
bool no_local_crossing(void*, int*, int*) { return false; }
void no_options(void*, const NetServerOptions*) {}

// Every connection starts from these; reset_values reapplies them, so options a server sent never
// carry over to the next connection.
NetServerOptions default_options() {
  NetServerOptions o{};
  o.off_course_bias = 10.0;
  o.off_course_scale = 1.5;
  o.arcade_allowed = true;
  return o;
}

double now(NetClient* c) { return c->ops.now(c->ops.ctx); }

void print(NetClient* c, const char* text) { c->ops.print(c->ops.ctx, text); }

void printf_line(NetClient* c, const char* format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf truncates anything past 511 characters.
void printf_line(NetClient* c, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  print(c, line);
}

void report_send_error(NetClient* c) {
  const char* e = net_error_text();
  printf_line(c, "sendto error (%.100s)", e ? e : "unknown");
}

// A failed send is printed and reported as false; the connection stays open.
bool send(NetClient* c, const uint8_t* bytes, int length) {
  if (c->socket < 0) return false;
  if (net_send(c->socket, bytes, length, &c->server_address) < 0) {
    report_send_error(c);
    return false;
  }
  return true;
}

void clear_slots(NetClient* c) {
  for (NetClientSlot& s : c->slots) s = NetClientSlot{};
}

// Returns to a fresh contacting state: identity, race, timing, slots and both reliable queues are
// reset, while the socket, server_text, password and client_random are kept. apply_options runs
// here, so ops must already be set.
void reset_values(NetClient* c) {
  c->handshake_state = net_state_contacting;
  c->local_slot = net_no_slot;
  c->session_id = 0;
  c->race_id = 0;
  c->grid_position = net_no_slot;
  c->last_rider_received = net_no_slot;
  c->server_tick_latest = 0;
  c->server_tick_estimate = 0;
  c->synced = false;
  c->last_crossings_sent = 0;
  c->last_send_time = 0;
  c->disconnect_time = 0;
  c->server_value = 0;
  reliable_out_free(&c->out);
  reliable_in_reset(&c->in);
  clear_slots(c);
  c->time_limit_ticks = c->laps = c->gate_drop_tick = 0;
  memset(c->track_digest, 0, sizeof c->track_digest);
  c->track_name[0] = 0;
  c->options = default_options();
  c->ops.apply_options(c->ops.ctx, &c->options);
  c->send_ready = false;
  c->lag.head = c->lag.count = 0;
}

// Every end of a connection: nothing reconnects by itself afterwards (a kicked or refused
// client would otherwise knock again at once).
void close_connection(NetClient* c, bool say_disconnected) {
  // connection(false) is reported only when a socket was open, so closing twice notifies once.
  bool was_open = c->socket >= 0;
  net_close(c->socket);
  c->socket = -1;
  if (say_disconnected) print(c, "Disconnected\n");
  // Clearing server_text is what keeps net_poll from calling connect again.
  c->server_text[0] = 0;
  reset_values(c);
  if (was_open) c->ops.connection(c->ops.ctx, false);
}

void enter_state(NetClient* c, int state) {
  c->handshake_state = state;
  // Entering disconnecting stamps the time net_poll counts net_give_up_seconds from.
  if (state == net_state_disconnecting) c->disconnect_time = now(c);
}

// local_slot stays net_no_slot until a welcome is accepted.
bool slot_known(const NetClient* c) { return c->local_slot < net_no_slot; }

int own_description_text(NetClient* c, char* out, int space) {
  NetRiderDesc d;
  // The game's description is cleaned before it is formatted into at most space bytes; the
  // formatted length is returned.
  c->ops.own_description(c->ops.ctx, &d);
  net_desc_clean(&d);
  return net_desc_format(&d, out, space);
}

void send_handshake(NetClient* c) {
  uint8_t b[net_max_client_datagram];
  int n = 0;
  // Sends the current state's message; net_poll repeats it every net_handshake_repeat seconds
  // until the state changes, so the server may receive each one more than once. The running state
  // has no case and sends nothing here.
  switch (c->handshake_state) {
    case net_state_contacting:
      n = net_encode_hello(b, c->password[0] != 0, c->client_random);
      print(c, "Contacting server\n");
      break;
    case net_state_client_info: {
      char text[net_max_client_datagram];
      int len = own_description_text(c, text, net_max_client_datagram - 41);
      n = net_encode_client_info(b, c->local_slot, c->session_id, net_password_proof(c->password, c->session_id),
                                 c->client_random, text, len);
      print(c, "Sending client info\n");
      break;
    }
    case net_state_track_ack:
      n = net_encode_race_message(b, net_track_ack, c->local_slot, c->session_id, c->race_id);
      print(c, "Sending track acknowledgment\n");
      break;
    case net_state_bike_ack:
      // Acknowledges the highest rider slot received so far (net_no_slot before any).
      n = net_encode_bike_ack(b, c->local_slot, c->session_id, c->race_id, c->last_rider_received);
      printf_line(c, "Sending bike acknowledgment %d\n", static_cast<int>(c->last_rider_received));
      break;
    case net_state_started:
      n = net_encode_race_message(b, net_started, c->local_slot, c->session_id, c->race_id);
      break;
    case net_state_new_race:
      n = net_encode_race_message(b, net_new_race, c->local_slot, c->session_id, c->race_id);
      print(c, "Sending restart\n");
      break;
    case net_state_disconnecting:
      n = net_encode_race_message(b, net_leave, c->local_slot, c->session_id, c->race_id);
      print(c, "Disconnecting\n");
      break;
    default:
      return;
  }
  if (n > 0) send(c, b, n);
}

void send_ack(NetClient* c, uint32_t sequence) {
  uint8_t b[13];
  int n = net_encode_client_ack(b, c->local_slot, c->session_id, sequence);
  send(c, b, n);
}

void handle_welcome(NetClient* c, const uint8_t* d, int n) {
  uint32_t slot, session, version;
  // A welcome is taken only while contacting; a slot at or beyond net_no_slot is ignored, so
  // slot_known turns true only for a usable slot.
  if (c->handshake_state != net_state_contacting || !net_decode_welcome(d, n, &slot, &session, &version)) return;
  if (slot >= net_no_slot) return;
  if (version != net_protocol_version) {
    print(c, "Server version does not match client version\n");
    // On a version mismatch the leave message repeats until net_give_up_seconds pass.
    enter_state(c, net_state_disconnecting);
    return;
  }
  c->local_slot = slot;
  c->session_id = session;
  c->ops.welcomed(c->ops.ctx, c->server_text);
  enter_state(c, net_state_client_info);
}

void handle_race(NetClient* c, const uint8_t* d, int n) {
  if (!slot_known(c)) return;
  // Taken while sending client info for the first race or after a new-race notice; once a race id
  // is known, an announcement for any other id is ignored.
  if (c->handshake_state != net_state_client_info && c->handshake_state != net_state_new_race) return;
  NetRaceAnnounce r;
  if (!net_decode_race(d, n, &r) || r.race_id == 0) return;
  if (c->race_id != 0 && r.race_id != c->race_id) return;
  if (!c->ops.track_installed(c->ops.ctx, r.track)) {
    printf_line(c, "Can't find track '%.150s'\n", r.track);
    enter_state(c, net_state_disconnecting);
    return;
  }
  c->race_id = r.race_id;
  // Server values are clamped before narrowing to int: a time limit above net_max_server_tick
  // becomes net_max_server_tick.
  c->time_limit_ticks = static_cast<int>(std::min<uint32_t>(r.time_limit_ticks, net_max_server_tick));
  c->laps = static_cast<int>(std::min<uint32_t>(r.laps, 1000000));
  c->gate_drop_tick = static_cast<int>(std::min<uint32_t>(r.gate_drop_tick, net_max_server_tick));
  memcpy(c->track_digest, r.digest, 20);
  snprintf(c->track_name, sizeof c->track_name, "%s", r.track);
  // Slots, the game's network side and the timing values are cleared, so nothing from a previous
  // race reaches this lineup.
  clear_slots(c);
  c->ops.clear_network(c->ops.ctx);
  c->grid_position = net_no_slot;
  c->last_rider_received = net_no_slot;
  c->server_tick_latest = 0;
  c->server_tick_estimate = 0;
  c->synced = false;
  c->last_crossings_sent = 0;
  enter_state(c, net_state_track_ack);
}

bool in_lineup_state(const NetClient* c) {
  return slot_known(c) && (c->handshake_state == net_state_track_ack || c->handshake_state == net_state_bike_ack);
}

void handle_rider(NetClient* c, const uint8_t* d, int n) {
  uint32_t race_id, s;
  NetRiderDesc desc;
  if (!in_lineup_state(c) || !net_decode_rider(d, n, &race_id, &s, &desc) || race_id != c->race_id) return;
  // Riders must arrive in ascending slot order: a slot at or below the last received is a repeat
  // and is dropped, and the local slot is never taken from this message.
  if (s >= net_no_slot || s == c->local_slot) return;
  if (c->last_rider_received != net_no_slot && s <= c->last_rider_received) return;
  c->slots[s].desc = desc;
  c->slots[s].lineup_code = 5;
  c->last_rider_received = s;
  // Re-entering bike_ack makes the next handshake repeat acknowledge the new rider.
  enter_state(c, net_state_bike_ack);
}

void handle_start(NetClient* c, const uint8_t* d, int n) {
  uint32_t race_id, grid;
  NetRiderDesc desc;
  if (!in_lineup_state(c) || !net_decode_rider(d, n, &race_id, &grid, &desc) || race_id != c->race_id) return;
  // The start reuses the rider encoding, with the grid position in the slot field. net_no_slot is
  // allowed and means no grid position, in which case running_poll never sends local states.
  if (grid > net_no_slot) return;
  NetClientSlot& own = c->slots[c->local_slot];
  own.desc = desc;
  own.lineup_code = 1;
  c->grid_position = grid;
  // start.lineup points at this stack array, so start_race must copy what it needs before
  // returning.
  int lineup[net_slots];
  for (int s = 0; s < net_slots; ++s) lineup[s] = c->slots[s].lineup_code;
  NetRaceStart start{};
  start.track = c->track_name;
  start.time_limit_ticks = c->time_limit_ticks;
  start.laps = c->laps;
  start.gate_drop_tick = c->gate_drop_tick;
  start.local_slot = static_cast<int>(c->local_slot);
  start.grid_position = static_cast<int>(grid);
  start.lineup = lineup;
  c->ops.start_race(c->ops.ctx, &start);
  c->last_crossings_sent = 0;
  enter_state(c, net_state_started);
  uint8_t loaded[20];
  // The digest is compared after start_race, so a mismatched track is started before disconnecting
  // begins.
  if (!c->ops.track_digest(c->ops.ctx, loaded) || memcmp(loaded, c->track_digest, 20) != 0) {
    printf_line(c, "Client track modified - does not match server's track (%.100s)\n", c->track_name);
    enter_state(c, net_state_disconnecting);
  }
}

bool running(const NetClient* c) {
  return slot_known(c) &&
         (c->handshake_state == net_state_started || c->handshake_state == net_state_running);
}

void apply_sync(NetClient* c, const NetStatesHeader& h) {
  if (h.echoed_tick != 0) {
    // Ping is the local race tick minus the tick the server echoed, clamped to 0..net_max_ping:
    // local 1000 and echoed 990 give 10. An echoed tick of 0 leaves ping unchanged.
    long long ping = static_cast<long long>(c->ops.race_tick(c->ops.ctx)) - h.echoed_tick;
    c->slots[c->local_slot].ping = static_cast<int>(std::clamp<long long>(ping, 0, net_max_ping));
  }
  // The first sync after the start snaps the local race tick to the server's.
  if (!c->synced) {
    c->ops.set_race_tick(c->ops.ctx, static_cast<int>(h.server_tick));
    c->synced = true;
  }
  // Only a newer server tick resets the estimate; net_poll then advances it by one each poll.
  if (h.server_tick > c->server_tick_latest) {
    c->server_tick_latest = h.server_tick;
    c->server_tick_estimate = static_cast<int>(h.server_tick);
  }
  // The first sync or states packet after the start moves to running and prints the race length.
  if (c->handshake_state == net_state_started) {
    enter_state(c, net_state_running);
    char line[64];
    net_race_length_text(c->time_limit_ticks, c->laps, line, sizeof line);
    print(c, line);
  }
}

void handle_sync(NetClient* c, const uint8_t* d, int n) {
  NetStatesHeader h;
  if (!running(c) || !net_decode_sync(d, n, &h) || h.race_id != c->race_id) return;
  if (h.server_tick > net_max_server_tick) return;
  apply_sync(c, h);
}

void handle_states(NetClient* c, const uint8_t* d, int n) {
  if (!running(c)) return;
  NetStatesHeader h;
  NetStatesResult r = net_decode_states(d, n, &h);
  // A short header or a packet for another race is dropped silently; a body too short for its
  // entry count is reported.
  if (r == net_states_short_header || h.race_id != c->race_id) return;
  if (r == net_states_too_small) {
    print(c, "State packet too small");
    return;
  }
  if (h.server_tick > net_max_server_tick) return;
  for (uint32_t i = 0; i < h.n; ++i) {
    NetStateEntry e;
    net_get_state_entry(d, i, &e);
    // The local slot is never set from the server's states.
    if (e.slot >= net_no_slot || e.slot == c->local_slot) continue;
    // Compared as long long so that the sum cannot wrap in unsigned arithmetic.
    if (static_cast<long long>(e.tick) > static_cast<long long>(h.server_tick) + future_state_ticks) continue;
    NetClientSlot& s = c->slots[e.slot];
    // Only ticks newer than the last one taken for a slot are used, so reordered or repeated
    // packets are ignored.
    if (static_cast<long long>(e.tick) <= s.last_receive_tick) continue;
    if (!c->ops.takes_states(c->ops.ctx, static_cast<int>(e.slot))) continue;
    s.last_receive_tick = static_cast<int>(e.tick);
    s.ping = static_cast<int>(e.ping);
    c->ops.add_state(c->ops.ctx, static_cast<int>(e.slot), &e.record, static_cast<int>(e.tick));
  }
  // Sync is applied even when every entry was skipped.
  apply_sync(c, h);
}

void handle_timing(NetClient* c, const uint8_t* p, int n) {
  uint32_t race_id, count;
  if (!net_decode_timing(p, n, &race_id, &count) || race_id != c->race_id || c->race_id == 0) return;
  int finish = c->ops.finish_checkpoint(c->ops.ctx);
  for (uint32_t i = 0; i < count; ++i) {
    NetTimingEntry e;
    net_get_timing_entry(p, i, &e);
    if (e.slot >= net_no_slot || e.slot == c->local_slot) continue;
    int passed = c->ops.checkpoints(c->ops.ctx, static_cast<int>(e.slot));
    if (passed < 0) continue;
    // A rider who has passed 3 checkpoints accepts indices up to 67; a finish checkpoint below 0
    // sets no upper cap.
    if (e.index > static_cast<uint32_t>(passed) + timing_index_slack) continue;
    if (finish >= 0 && e.index > static_cast<uint32_t>(finish)) continue;
    if (e.tick > net_max_server_tick) continue;
    c->ops.set_crossing(c->ops.ctx, static_cast<int>(e.slot), static_cast<int>(e.index), static_cast<int>(e.tick));
  }
  // Standings are refreshed once per timing message, whether or not any crossing was set.
  c->ops.update_standings(c->ops.ctx);
}

void handle_option(NetClient* c, const uint8_t* p, int n) {
  char text[net_max_datagram];
  net_clean_text(p, n, text, sizeof text, false);
  NetOption o = net_parse_option(text);
  // Each option updates the stored copy and reapplies the whole set, so apply_options always sees
  // every option received on this connection.
  switch (o.kind) {
    case net_option_no_arcade: {
      // The notice is printed only if arcade physics was in use when the option arrived.
      bool was = c->ops.arcade_in_use(c->ops.ctx);
      c->options.arcade_allowed = false;
      c->ops.apply_options(c->ops.ctx, &c->options);
      if (was) print(c, "Arcade physics disabled");
      break;
    }
    case net_option_off_course_bias:
      c->options.off_course_bias = o.value;
      c->ops.apply_options(c->ops.ctx, &c->options);
      break;
    case net_option_off_course_scale:
      c->options.off_course_scale = o.value;
      c->ops.apply_options(c->ops.ctx, &c->options);
      break;
    case net_option_knockout:
      memcpy(c->options.knockout, o.knockout, sizeof o.knockout);
      c->ops.apply_options(c->ops.ctx, &c->options);
      break;
    case net_option_send_ready:
      c->send_ready = true;
      break;
    case net_option_send_denied:
      print(c, "Send file denied");
      c->send_ready = false;
      c->ops.send_denied(c->ops.ctx);
      break;
    default:
      break;
  }
}

void process_reliable(NetClient* c, uint8_t kind, const uint8_t* p, int n) {
  // Only message, timing and text payloads are acted on; other kinds are acknowledged and then
  // dropped.
  switch (kind) {
    case net_kind_message: {
      char text[net_max_datagram];
      net_clean_text(p, n, text, sizeof text, false);
      c->ops.server_message(c->ops.ctx, text);
      break;
    }
    case net_kind_timing:
      handle_timing(c, p, n);
      break;
    case net_kind_text:
      handle_option(c, p, n);
      break;
    default:
      break;
  }
}

void handle_reliable(NetClient* c, const uint8_t* d, int n) {
  NetServerReliable r;
  if (!net_decode_server_reliable(d, n, &r)) return;
  ReliableVerdict v = reliable_in_offer(&c->in, r.sequence, r.kind, r.payload, r.payload_length);
  // Every verdict except refused is acknowledged, so the server can stop resending; only accepted
  // goes on to drain the messages now in order.
  if (v == reliable_refused) return;
  send_ack(c, r.sequence);
  if (v != reliable_accepted) return;
  uint8_t kind;
  const uint8_t* payload;
  int length;
  while (c->socket >= 0 && reliable_in_pop(&c->in, &kind, &payload, &length)) process_reliable(c, kind, payload, length);
}

void running_poll(NetClient* c) {
  int count = 0, tick = 0;
  // Crossings go out reliably and only when the local count changes. The index sent is count - 1,
  // so the third crossing sends index 2, and a negative tick is sent as 0. A count that falls to 0
  // sends nothing but is remembered.
  if (c->ops.local_crossing(c->ops.ctx, &count, &tick) && count != c->last_crossings_sent) {
    if (count > 0) {
      uint8_t p[12];
      net_encode_crossing(p, c->race_id, static_cast<uint32_t>(count - 1), static_cast<uint32_t>(std::max(tick, 0)));
      net_queue_reliable(c, net_kind_timing, p, 12);
    }
    c->last_crossings_sent = count;
  }
  int race_tick = c->ops.race_tick(c->ops.ctx);
  StateRecord record;
  // The local state goes out on every fourth race tick, and only with a grid position.
  if ((race_tick & 3) == 0 && c->grid_position != net_no_slot && c->ops.local_state(c->ops.ctx, &record)) {
    uint8_t b[64];
    int n = net_encode_state(b, c->local_slot, c->session_id, c->race_id, c->server_tick_latest,
                             static_cast<uint32_t>(race_tick), &record);
    send(c, b, n);
  }
  // A restart request resends this client's description as a reliable message.
  if (c->ops.take_restart_request(c->ops.ctx)) {
    char text[net_max_reliable_payload];
    int len = own_description_text(c, text, net_max_reliable_payload);
    net_queue_reliable(c, net_kind_description, text, len);
  }
}

void connect(NetClient* c) {
  // Each failure clears server_text, so net_poll retries only after net_set_server is called
  // again.
  if (!c->ops.fixed_files_ok(c->ops.ctx)) {
    print(c, "Fixed file mismatch\n");
    c->server_text[0] = 0;
    return;
  }
  if (!net_resolve(c->server_text, net_default_port, &c->server_address)) {
    print(c, "Can't resolve address\n");
    c->server_text[0] = 0;
    return;
  }
  int s = net_open();
  if (s < 0) {
    print(c, "Can't create socket\n");
    c->server_text[0] = 0;
    return;
  }
  reset_values(c);
  c->socket = s;
  c->ops.connection(c->ops.ctx, true);
  double t = now(c);
  double whole;
  double fraction = std::modf(t, &whole);
  // The microsecond fraction of the clock passes through one linear congruential step.
  c->client_random = static_cast<uint32_t>(fraction * 1000000.0) * 1103515245u + 12345u;
  enter_state(c, net_state_contacting);
  // The hello goes out at once and last_send_time is stamped, so the first repeat comes
  // net_handshake_repeat seconds later.
  send_handshake(c);
  c->last_send_time = t;
}

}  // namespace

NetRaceOps net_race_ops_defaults() {
  NetRaceOps o{};
  o.now = default_now;
  o.print = default_print;
  o.connection = no_connection;
  o.fixed_files_ok = yes;
  o.track_installed = no_track;
  o.own_description = no_description;
  o.welcomed = no_text;
  o.clear_network = nothing;
  o.start_race = no_start;
  o.track_digest = no_digest;
  o.race_tick = zero_tick;
  o.set_race_tick = no_tick;
  o.takes_states = no_slot;
  o.add_state = no_state;
  o.checkpoints = no_checkpoints;
  o.finish_checkpoint = no_finish;
  o.set_crossing = no_crossing;
  o.update_standings = nothing;
  o.local_state = no_local_state;
  o.local_crossing = no_local_crossing;
  o.take_restart_request = no;
  o.server_message = no_text;
  o.arcade_in_use = no;
  o.apply_options = no_options;
  o.send_denied = nothing;
  return o;
}

void net_client_init(NetClient* c, const NetRaceOps* ops) {
  // Only memory is released here: an open socket is the caller's to close first.
  reliable_out_free(&c->out);
  reliable_in_free(&c->in);
  net_lag_free(&c->lag);
  // Null ops installs the defaults.
  c->ops = ops ? *ops : net_race_ops_defaults();
  c->socket = -1;
  c->server_text[0] = 0;
  c->password[0] = 0;
  c->client_random = 0;
  reliable_in_init(&c->in, net_max_datagram);
  // No delay and no loss until net_set_fake_network changes them.
  net_lag_init(&c->lag, 0, 0);
  // Runs last because it calls ops.apply_options and resets the incoming queue set up just above.
  reset_values(c);
}

void net_client_free(NetClient* c) {
  // Closes without sending a leave message or reporting connection(false).
  net_close(c->socket);
  c->socket = -1;
  reliable_out_free(&c->out);
  reliable_in_free(&c->in);
  net_lag_free(&c->lag);
}

void net_set_fake_network(NetClient* c, double lag_seconds, int loss_percent) {
  net_lag_init(&c->lag, lag_seconds, loss_percent);
}

// Connecting happens on the next net_poll; null counts as empty, and an empty server_text leaves
// the client idle.
void net_set_server(NetClient* c, const char* server_text, const char* password) {
  snprintf(c->server_text, sizeof c->server_text, "%s", server_text ? server_text : "");
  snprintf(c->password, sizeof c->password, "%s", password ? password : "");
}

void net_poll(NetClient* c) {
  if (c->socket < 0) {
    // With no socket, each poll with a non-empty server_text tries to connect.
    if (c->server_text[0]) connect(c);
    return;
  }
  if (c->server_tick_estimate > 0) c->server_tick_estimate++;
  double t = now(c);
  // One spare byte lets a datagram over net_max_datagram be told apart from one of exactly that
  // size.
  uint8_t buffer[net_max_datagram + 1];
  for (int k = 0; k < max_datagrams_per_poll && c->socket >= 0; ++k) {
    NetAddress from{};
    int n = net_lag_receive(&c->lag, c->socket, buffer, sizeof buffer, &from, t);
    if (n < 0) {
      const char* e = net_error_text();
      if (e) printf_line(c, "recvfrom error (%.100s)", e);
      break;
    }
    // Only the server speaks to us; oversized datagrams are dropped whole.
    if (n > net_max_datagram || !net_address_equal(&from, &c->server_address)) continue;
    net_client_datagram(c, buffer, n);
  }
  if (c->socket < 0) return;
  // At most one reliable message is sent or resent per poll.
  if (const ReliableOutEntry* e = reliable_out_due(&c->out, t)) {
    send(c, e->bytes, e->length);
    reliable_out_sent(&c->out, t);
  }
  if (c->handshake_state == net_state_disconnecting && t - c->disconnect_time >= net_give_up_seconds) {
    close_connection(c, true);
    return;
  }
  // While running, the per-tick traffic takes the place of handshake repeats.
  if (c->handshake_state == net_state_running) {
    running_poll(c);
  } else if (t - c->last_send_time >= net_handshake_repeat) {
    send_handshake(c);
    c->last_send_time = t;
  }
}

void net_client_datagram(NetClient* c, const uint8_t* d, int n) {
  if (!d || n < 1 || n > net_max_datagram) return;
  switch (d[0]) {
    case net_full:
      // Only printed; the state is unchanged, so the hello keeps repeating.
      print(c, "Server is full\n");
      break;
    case net_welcome:
      handle_welcome(c, d, n);
      break;
    case net_race:
      handle_race(c, d, n);
      break;
    case net_rider:
      handle_rider(c, d, n);
      break;
    case net_start:
      handle_start(c, d, n);
      break;
    case net_sync:
      handle_sync(c, d, n);
      break;
    case net_states:
      handle_states(c, d, n);
      break;
    case net_server_value: {
      uint32_t v;
      if (running(c) && net_decode_u32_message(d, n, &v)) c->server_value = v;
      break;
    }
    case net_new_race: {
      uint32_t id;
      // Only a higher race id starts a new race, and the next race announcement must carry that
      // id.
      if (running(c) && net_decode_u32_message(d, n, &id) && id > c->race_id) {
        c->race_id = id;
        enter_state(c, net_state_new_race);
      }
      break;
    }
    case net_leave:
      close_connection(c, true);
      break;
    case net_text: {
      char text[256];
      net_clean_text(d + 1, n - 1, text, sizeof text, false);
      print(c, text);
      // Any plain text from the server is printed and begins disconnecting.
      if (c->handshake_state != net_state_disconnecting) enter_state(c, net_state_disconnecting);
      break;
    }
    case net_reliable:
      handle_reliable(c, d, n);
      break;
    case net_ack: {
      uint32_t sequence;
      if (net_decode_u32_message(d, n, &sequence)) reliable_out_ack(&c->out, sequence);
      break;
    }
    default:
      break;
  }
}

void net_disconnect(NetClient* c) {
  // Prints the disconnected line only when a socket was open; no leave message is sent.
  close_connection(c, c->socket >= 0);
}

void net_leave_now(NetClient* c) {
  if (c->socket >= 0) {
    uint8_t b[9];
    // A single goodbye datagram, not repeated, then the connection closes without the disconnected
    // line.
    int n = net_encode_goodbye(b, c->local_slot, c->session_id);
    if (net_send(c->socket, b, n, &c->server_address) < 0)
      report_send_error(c);
    else
      print(c, "Disconnecting\n");
  }
  close_connection(c, false);
}

void net_queue_reliable(NetClient* c, int kind, const void* payload, int length) {
  // Nothing is queued without a socket, and a longer payload is cut to net_max_reliable_payload.
  // net_poll sends it later through reliable_out_due.
  if (c->socket < 0) return;
  length = std::clamp(length, 0, net_max_reliable_payload);
  uint8_t b[net_max_client_datagram];
  int n = net_encode_client_reliable(b, c->local_slot, c->session_id, reliable_out_next(&c->out),
                                     static_cast<uint8_t>(kind), payload, length);
  if (n > 0) reliable_out_push(&c->out, b, n);
}

bool net_connected(const NetClient* c) { return c->socket >= 0; }

int net_reliable_pending(const NetClient* c) { return reliable_out_count(&c->out); }

bool net_texture_allowed(const char* name, const char* prefix, bool (*exists)(const char* data_name)) {
  // Accepts only '@' names with no '..', no backslash and no leading slash, whose last component
  // starts with prefix and ends in '.png' with at least one character between. With prefix body,
  // '@bikes/body1.png' passes but '@bikes/body.png' does not. exists is asked about the name
  // without '@'.
  if (!name || name[0] != '@' || !prefix || !*prefix) return false;
  const char* data = name + 1;
  if (strstr(data, "..") || strchr(data, '\\') || data[0] == '/') return false;
  const char* last = strrchr(data, '/');
  last = last ? last + 1 : data;
  size_t p = strlen(prefix), n = strlen(last);
  if (strncmp(last, prefix, p) != 0 || n <= p + 4 || strcmp(last + n - 4, ".png") != 0) return false;
  return exists && exists(data);
}

void net_race_length_text(int time_limit_ticks, int laps, char* out, int size) {
  // A zero time limit means a laps-only race.
  if (time_limit_ticks == 0) {
    snprintf(out, static_cast<size_t>(size), "%d laps", laps);
    return;
  }
  // Minutes are rounded to the nearest whole: 7680 ticks give 1, and 11520 ticks give 2, since
  // lround takes 1.5 away from zero.
  int minutes = static_cast<int>(std::lround(time_limit_ticks * 0.0078125 / 60.0));
  if (laps == 0)
    snprintf(out, static_cast<size_t>(size), "%d minutes", minutes);
  else
    snprintf(out, static_cast<size_t>(size), "%d minutes + %d laps", minutes, laps);
}
