// The race server's engine. Nothing a client sends is trusted: every datagram is matched by
// address, port, slot and session, checked for its exact length and its race, and budgeted.
#include "race_server.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Chat is a token bucket per client: a client starts with 3 lines in hand and earns one more each
// second, up to 3. Example: three lines sent at once all go out, and a fourth sent right after is
// dropped until a second has passed.
constexpr double chat_burst = 3.0;   // lines
constexpr double chat_rate = 1.0;    // lines per second
// The shortest gap between two repeats of a new-race or warmup-start notice to one client.
constexpr double repeat_seconds = 1.0;

void event(RaceServer* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats one event line, cut to 1023 characters, and hands it to the host's event callback.
void event(RaceServer* s, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  s->io.event(s->io.ctx, line);
}

// A client's slot is its index in the clients array, so the pointer must point into s->clients.
int slot_of(const RaceServer* s, const ServerClient* c) { return static_cast<int>(c - s->clients); }

void send_to(RaceServer* s, const NetAddress* to, const uint8_t* bytes, int length) {
  s->io.send(s->io.ctx, to, bytes, length);
}

void send_client(RaceServer* s, ServerClient* c, const uint8_t* bytes, int length) {
  send_to(s, &c->address, bytes, length);
}

const TrackInfo& current_track(const RaceServer* s) { return s->tracks[s->track]; }

void address_text(const NetAddress* a, char* out, int size) { net_address_text(a, out, size); }

// ---- Senders and refusals ----

bool budget_take(RaceServer* s, const NetAddress* from, double now) {
  // Finds this address's entry among the senders that have been heard. An address seen for the
  // first time takes over the entry with the smallest last time, which is an unused entry when one
  // exists. The new entry starts with a full burst of tokens.
  ServerSender* found = nullptr;
  ServerSender* oldest = &s->senders[0];
  for (ServerSender& e : s->senders) {
    if (e.last > 0 && net_address_equal(&e.address, from)) {
      found = &e;
      break;
    }
    if (e.last < oldest->last) oldest = &e;
  }
  if (!found) {
    found = oldest;
    found->address = *from;
    found->tokens = server_budget_burst;
    found->last = now;
  }
  // Refills at server_budget_rate tokens per second since the last datagram, capped at the burst.
  // Example: 0.5 tokens left and 2 seconds of silence gives 0.5 + 2 × rate. Each datagram then
  // costs one token.
  found->tokens = std::min(server_budget_burst, found->tokens + (now - found->last) * server_budget_rate);
  // Keeps last above zero even when now is 0, because last > 0 is what marks an entry as taken in
  // the search above.
  found->last = std::max(now, 1e-9);
  if (found->tokens < 1.0) return false;
  found->tokens -= 1.0;
  return true;
}

// An entry is live while its refusal runs, or while a wrong password from it is younger than
// server_refuse_seconds. A live entry for this IP is returned. Otherwise the first dead entry is
// reused when create is set. The port plays no part, so every port of one IP shares one entry.
ServerRefusal* refusal_for(RaceServer* s, const uint8_t ip[4], bool create, double now) {
  ServerRefusal* free_one = nullptr;
  for (ServerRefusal& r : s->refusals) {
    bool live = r.until > now || (r.wrong_proofs > 0 && now - r.last_wrong < server_refuse_seconds);
    if (live && memcmp(r.ip, ip, 4) == 0) return &r;
    if (!live && !free_one) free_one = &r;
  }
  if (!create) return nullptr;
  if (!free_one) {
    // Full: the entry that expires first makes room.
    free_one = &s->refusals[0];
    for (ServerRefusal& r : s->refusals)
      if (r.until < free_one->until) free_one = &r;
  }
  *free_one = ServerRefusal{};
  // The cleared entry holds only the IP; the caller sets the refusal time or counts the wrong
  // proof.
  memcpy(free_one->ip, ip, 4);
  return free_one;
}

// Only a running refusal turns a sender away; wrong proofs alone, below the limit, do not.
bool refused(RaceServer* s, const NetAddress* a, double now) {
  ServerRefusal* r = refusal_for(s, a->ip, false, now);
  return r && r->until > now;
}

// Starts or extends a refusal of the whole IP for server_refuse_seconds from now.
void refuse(RaceServer* s, const NetAddress* a, double now) {
  ServerRefusal* r = refusal_for(s, a->ip, true, now);
  r->until = now + server_refuse_seconds;
}

// ---- Clients ----

void reset_race_fields(ServerClient* c) {
  // Race fields go back to their start values at each announce and for each new client. This keeps
  // a rider's lineup place, state ticks and checkpoint from one race from leaking into the next.
  c->track_acked = 0;
  c->in_lineup = false;
  c->grid = net_no_slot;
  c->started = false;
  c->has_state = false;
  c->state_tick = 0;
  c->echo_tick = 0;
  c->ping = 0;
  memset(c->sent_tick, 0, sizeof c->sent_tick);
  // Minus one means no checkpoint yet, so a rider's first accepted crossing has an index of 0 to
  // 3, the range a step of 1 to 4 allows.
  c->last_index = -1;
  c->last_crossing_tick = 0;
  c->finished = false;
  c->left = false;
  c->new_race_sent = 0;
  c->new_race_ack = 0;
}

// Frees both reliable queues, then zeroes the whole slot, so used becomes false and the slot can
// be handed out again. Callers must not touch the client after this.
void drop_client(RaceServer*, ServerClient* c) {
  reliable_out_free(&c->out);
  reliable_in_free(&c->in);
  *c = ServerClient{};
}

void send_text(RaceServer* s, ServerClient* c, const char* text) {
  uint8_t b[net_max_datagram];
  int n = net_encode_text(b, sizeof b, text);
  send_client(s, c, b, n);
}

void send_disconnected(RaceServer* s, const NetAddress* to) {
  uint8_t b[1];
  send_to(s, to, b, net_encode_disconnected(b));
}

void queue_reliable(RaceServer*, ServerClient* c, uint8_t kind, const void* payload, int length) {
  uint8_t b[reliable_datagram_max];
  // The payload is clamped to what one server reliable message carries. The message is queued only
  // when encoding succeeds, and it takes the outgoing queue's next sequence number.
  length = std::clamp(length, 0, net_max_server_reliable_payload);
  int n = net_encode_server_reliable(b, sizeof b, reliable_out_next(&c->out), kind, payload, length);
  if (n > 0) reliable_out_push(&c->out, b, n);
}

void queue_text(RaceServer* s, ServerClient* c, uint8_t kind, const char* text) {
  queue_reliable(s, c, kind, text, static_cast<int>(strlen(text)));
}

void send_options(RaceServer* s, ServerClient* c) {
  const ServerConfig& k = s->config;
  char text[256];
  // Each configured option goes to a joining client as a reliable text line. Options that are not
  // set are not sent at all.
  if (k.no_arcade) queue_text(s, c, net_kind_text, "no_arcade");
  if (k.has_off_course_bias) {
    snprintf(text, sizeof text, "off_course_bias %g", k.off_course_bias);
    queue_text(s, c, net_kind_text, text);
  }
  if (k.has_off_course_scale) {
    snprintf(text, sizeof text, "off_course_scale %g", k.off_course_scale);
    queue_text(s, c, net_kind_text, text);
  }
  if (k.has_knockout) {
    net_format_knockout(k.knockout, text, sizeof text);
    queue_text(s, c, net_kind_text, text);
  }
  c->options_sent = true;
}

void send_race(RaceServer* s, ServerClient* c) {
  const TrackInfo& t = current_track(s);
  uint8_t b[net_max_datagram];
  int n = net_encode_race(b, sizeof b, s->race_id, s->time_limit_ticks, s->laps, s->gate_drop_tick, t.hash, t.dir);
  if (n > 0) send_client(s, c, b, n);
}

void send_new_race(RaceServer* s, ServerClient* c, uint32_t id, double now) {
  // Sent at most once per repeat_seconds per client. end_race sets new_race_sent to 0, so the
  // first notice after a race ends goes out at once.
  if (now - c->new_race_sent < repeat_seconds) return;
  uint8_t b[5];
  send_client(s, c, b, net_encode_u32_message(b, net_new_race, id));
  c->new_race_sent = now;
}

void send_start(RaceServer* s, ServerClient* c, uint32_t race_id, uint32_t grid) {
  uint8_t b[net_max_datagram];
  int n = net_encode_start(b, sizeof b, race_id, grid, c->desc_text, c->desc_length);
  if (n > 0) send_client(s, c, b, n);
}

// The lineup's riders after slot `after` (160: all) and the start.
void send_lineup(RaceServer* s, ServerClient* c, uint32_t after) {
  // Riders go out in slot order; the client's own slot and slots not in the lineup are skipped.
  // With after = 5, only riders in slots 6 and up are sent, then the start with the client's own
  // grid place, or no place when it is not in the lineup.
  int own = slot_of(s, c);
  uint8_t b[net_max_datagram];
  for (int t = 0; t < net_slots; ++t) {
    const ServerClient& o = s->clients[t];
    if (t == own || !o.used || !o.in_lineup) continue;
    if (after != net_no_slot && static_cast<uint32_t>(t) <= after) continue;
    int n = net_encode_rider(b, sizeof b, s->race_id, static_cast<uint32_t>(t), o.desc_text, o.desc_length);
    if (n > 0) send_client(s, c, b, n);
  }
  send_start(s, c, s->race_id, c->in_lineup ? c->grid : net_no_slot);
}

void send_sync(RaceServer* s, ServerClient* c, uint32_t tick) {
  uint8_t b[13];
  send_client(s, c, b, net_encode_sync(b, s->race_id, tick, c->echo_tick));
}

// The id of the race a client should move on to after the one it names.
uint32_t upcoming_race(const RaceServer* s) { return s->phase == phase_ended ? s->race_id + 1 : s->race_id; }

bool race_open(const RaceServer* s) { return s->phase == phase_announced || s->phase == phase_running; }

// A client still speaking of an earlier race (or of the one just ended) is led on to the next:
// through a warmup start when it is still in the lineup states, else by a new race id.
void lead_on(RaceServer* s, ServerClient* c, uint8_t type, uint32_t race_id, double now) {
  // Race id 0 and ids from the future are ignored; only earlier races or the current one are led
  // on.
  if (race_id == 0 || race_id > s->race_id) return;
  if (type == net_track_ack || type == net_bike_ack) {
    // A client still acknowledging an old race gets a start with no grid place, which puts it in
    // warmup. The start is repeated at most once per repeat_seconds.
    if (now - c->new_race_sent < repeat_seconds) return;
    send_start(s, c, race_id, net_no_slot);
    c->new_race_sent = now;
  } else if (type == net_started || type == net_states) {
    // Timing still on its way belongs to the race the client is in: it goes first, or the
    // client would drop it under the new id.
    uint32_t next = upcoming_race(s);
    // The new race id is sent only once nothing reliable is waiting for this client.
    if (next > race_id && reliable_out_count(&c->out) == 0) send_new_race(s, c, next, now);
  }
}

void set_description(ServerClient* c, const uint8_t* text, int length) {
  // A description with an empty name gets the name "Rider". The formatted text is kept within the
  // space a client datagram leaves for it, because it is copied into rider and start messages.
  net_desc_parse(text, length, &c->desc);
  if (!c->desc.name[0]) snprintf(c->desc.name, sizeof c->desc.name, "Rider");
  c->desc_length = net_desc_format(&c->desc, c->desc_text, net_max_client_datagram - 9);
}

// ---- The race ----

uint32_t race_tick_at(const RaceServer* s, double now) {
  // The race clock runs at 128 ticks a second and reads 1 at the race start, so 0 means no running
  // race. Example: 2.5 seconds after the start gives 1 + 320 = 321. A negative or NaN time reads
  // as 0, and the cap of 4e9 keeps the value inside uint32_t.
  if (s->phase != phase_running) return 0;
  double t = (now - s->race_start) * 128.0;
  if (!(t >= 0)) t = 0;
  return 1 + static_cast<uint32_t>(std::min(t, 4.0e9));
}

// Counts clients whose handshake is complete, the ones that count toward min_clients.
int info_count(const RaceServer* s) {
  int n = 0;
  for (const ServerClient& c : s->clients) n += c.used && c.info;
  return n;
}

void announce(RaceServer* s, double now) {
  s->race_id++;
  const TrackInfo& t = current_track(s);
  // Example: 5 minutes gives 5 × 60 × 128 = 38400 ticks. With a time limit the lap count stays 0
  // until take_crossing fixes it once the time is up.
  s->time_limit_ticks = static_cast<uint32_t>(s->config.minutes) * 60u * 128u;
  s->laps = static_cast<uint32_t>(s->config.laps);
  s->race_laps = s->config.minutes > 0 ? 0 : s->laps;
  // u is in [0, 1), so the gate drops between 13 and 15 seconds after the start, at tick 1664 to
  // 1919.
  double u = static_cast<double>(s->rng()) / 4294967296.0;
  s->gate_drop_tick = static_cast<uint32_t>((13.0 + 2.0 * u) * 128.0);
  s->leader_finish_tick = 0;
  s->pending_timing_count = 0;
  s->last_relay_tick = 0;
  s->phase = phase_announced;
  s->phase_time = now;
  // Every used client has its race fields reset, but only clients that have sent their info are
  // told of the race. The rest hear of it when their info arrives.
  for (ServerClient& c : s->clients)
    if (c.used) reset_race_fields(&c);
  event(s, "race %u track %s laps %u minutes %d", s->race_id, t.dir, s->laps, s->config.minutes);
  for (ServerClient& c : s->clients)
    if (c.used && c.info) send_race(s, &c);
}

// Only clients that acknowledged this race's track join the lineup. Grid places go to them in slot
// order, starting at 0.
void close_lineup(RaceServer* s, double now) {
  uint32_t n = 0;
  for (ServerClient& c : s->clients) {
    if (!c.used || !c.info || c.track_acked != s->race_id) continue;
    c.in_lineup = true;
    c.grid = n++;
  }
  // With nobody in the lineup the server falls back to idle and does not run an empty race.
  if (n == 0) {
    event(s, "race %u has no riders", s->race_id);
    s->phase = phase_idle;
    s->phase_time = now;
    return;
  }
  s->phase = phase_running;
  s->phase_time = now;
  s->race_start = now;
  event(s, "lineup %u riders %u", s->race_id, n);
  for (ServerClient& c : s->clients)
    if (c.used && c.track_acked == s->race_id) send_lineup(s, &c, net_no_slot);
}

// counted is false for a race ended by the newrace command, so quit_after_races counts only races
// that ran out.
void end_race(RaceServer* s, double now, bool counted) {
  s->phase = phase_ended;
  s->phase_time = now;
  if (counted) s->races_finished++;
  event(s, "race %u ended", s->race_id);
  for (ServerClient& c : s->clients) c.new_race_sent = 0;
}

// True when no lineup rider is left unfinished. This includes the case where every lineup rider
// has left, since dropping a client clears its in_lineup flag.
bool everyone_done(const RaceServer* s) {
  for (const ServerClient& c : s->clients)
    if (c.used && c.in_lineup && !c.finished) return false;
  return true;
}

// A crossing is taken only for the running race from a started, unfinished lineup rider. It must
// move 1 to 4 checkpoints on from the last one, carry a later tick than the last crossing, be no
// more than server_state_ahead ticks ahead of the server clock, and, once the lap count is known,
// stay within the finish.
void take_crossing(RaceServer* s, ServerClient* c, const uint8_t* payload, int length, double now) {
  uint32_t race_id, index, tick;
  if (!net_decode_crossing(payload, length, &race_id, &index, &tick)) return;
  if (s->phase != phase_running || race_id != s->race_id || !c->in_lineup || !c->started || c->finished) return;
  const TrackInfo& t = current_track(s);
  long long step = static_cast<long long>(index) - c->last_index;
  const char* refused = nullptr;
  if (step < 1 || step > 4)
    refused = "step";
  else if (c->last_index >= 0 && tick <= c->last_crossing_tick)
    refused = "tick";
  else if (static_cast<long long>(tick) > static_cast<long long>(race_tick_at(s, now)) + server_state_ahead)
    refused = "ahead";
  else if (s->race_laps > 0 && static_cast<long long>(index) > trackinfo_lap_end(&t, static_cast<int>(s->race_laps)))
    refused = "past the finish";
  if (refused) {
    event(s, "crossing refused %d index %u tick %u: %s", slot_of(s, c), index, tick, refused);
    return;
  }
  // Accepted crossings are queued for the other riders; when the queue is full they are still
  // counted but not relayed.
  c->last_index = static_cast<int>(index);
  c->last_crossing_tick = tick;
  int slot = slot_of(s, c);
  if (s->pending_timing_count < static_cast<int>(std::size(s->pending_timing)))
    s->pending_timing[s->pending_timing_count++] = NetTimingEntry{static_cast<uint32_t>(slot), index, tick};
  if (!trackinfo_ends_lap(&t, static_cast<int>(index))) return;
  // Example: with first_lap_count 4 and normal_lap_count 3, index 3 closes lap (3+1-4)/3+1 = 1 and
  // index 6 closes lap 2.
  int lap = (static_cast<int>(index) + 1 - t.first_lap_count) / t.normal_lap_count + 1;
  // A timed race gets its length at the first lap line crossed once the time is up.
  if (s->race_laps == 0 && tick >= s->gate_drop_tick + s->time_limit_ticks)
    s->race_laps = static_cast<uint32_t>(lap) + s->laps;
  // A rider finishes on reaching the last lap's end. Once someone has finished, a rider also
  // finishes at the first lap line crossed at or after the leader's finishing tick.
  bool done = false;
  if (s->race_laps > 0 && static_cast<int>(index) >= trackinfo_lap_end(&t, static_cast<int>(s->race_laps))) done = true;
  if (s->leader_finish_tick != 0 && tick >= s->leader_finish_tick) done = true;
  if (done) {
    c->finished = true;
    if (s->leader_finish_tick == 0) s->leader_finish_tick = tick;
    event(s, "finish %d %s lap %d tick %u", slot, c->desc.name, lap, tick);
  }
}

// Each client in this race gets every pending crossing except its own, batched into timing
// messages of at most net_max_timing_entries.
void flush_timing(RaceServer* s) {
  if (s->pending_timing_count == 0) return;
  for (ServerClient& r : s->clients) {
    if (!r.used || r.track_acked != s->race_id) continue;
    int own = slot_of(s, &r);
    NetTimingEntry list[net_max_timing_entries];
    int n = 0;
    for (int i = 0; i < s->pending_timing_count; ++i) {
      if (static_cast<int>(s->pending_timing[i].slot) == own) continue;
      list[n++] = s->pending_timing[i];
      // A batch is flushed when it is full or at the last pending entry. If that entry was the
      // client's own, it is skipped before this check, and the block after the loop sends what is
      // left.
      if (n == net_max_timing_entries || i == s->pending_timing_count - 1) {
        uint8_t p[net_max_server_reliable_payload];
        int len = net_encode_timing(p, sizeof p, s->race_id, list, n);
        queue_reliable(s, &r, net_kind_timing, p, len);
        n = 0;
      }
    }
    if (n > 0) {
      uint8_t p[net_max_server_reliable_payload];
      int len = net_encode_timing(p, sizeof p, s->race_id, list, n);
      queue_reliable(s, &r, net_kind_timing, p, len);
    }
  }
  s->pending_timing_count = 0;
}

// Each started client gets, from every other client, only the states newer than the last one
// relayed to it, tracked per peer in sent_tick. States are batched net_max_state_entries to a
// datagram.
void relay_states(RaceServer* s, uint32_t tick) {
  uint8_t b[net_states_header + net_max_state_entries * net_state_entry_size];
  for (ServerClient& r : s->clients) {
    if (!r.used || !r.started) continue;
    int own = slot_of(s, &r);
    int n = 0;
    bool any = false;
    for (int t = 0; t < net_slots; ++t) {
      const ServerClient& o = s->clients[t];
      if (t == own || !o.used || !o.has_state || o.state_tick <= r.sent_tick[t]) continue;
      net_put_state_entry(b + net_states_header + n * net_state_entry_size, static_cast<uint16_t>(t),
                          static_cast<uint16_t>(o.ping), o.state_tick, &o.state);
      r.sent_tick[t] = o.state_tick;
      if (++n == net_max_state_entries) {
        net_encode_states_header(b, s->race_id, tick, r.echo_tick, static_cast<uint32_t>(n));
        send_client(s, &r, b, net_states_header + n * net_state_entry_size);
        n = 0;
        any = true;
      }
    }
    if (n > 0) {
      net_encode_states_header(b, s->race_id, tick, r.echo_tick, static_cast<uint32_t>(n));
      send_client(s, &r, b, net_states_header + n * net_state_entry_size);
      any = true;
    }
    // A client with nothing new still gets a sync, so its clock and echo tick keep moving.
    if (!any) send_sync(s, &r, tick);
  }
}

void broadcast_chat(RaceServer* s, const char* line) {
  for (ServerClient& c : s->clients)
    if (c.used && c.info) queue_text(s, &c, net_kind_message, line);
}

// ---- Messages ----

void handle_hello(RaceServer* s, const NetAddress* from, double now) {
  // A refused address gets no answer at all.
  if (refused(s, from, now)) return;
  uint8_t b[13];
  // A repeated hello from a connected address gets the same slot and session again, and no second
  // slot is taken.
  for (ServerClient& c : s->clients)
    if (c.used && net_address_equal(&c.address, from)) {
      send_client(s, &c, b, net_encode_welcome(b, static_cast<uint32_t>(slot_of(s, &c)), c.session, net_protocol_version));
      return;
    }
  int pending = 0;
  ServerClient* free_slot = nullptr;
  // Only the first max_clients slots are used. At most server_max_pending clients may be in the
  // handshake at one time.
  for (int i = 0; i < s->config.max_clients; ++i) {
    ServerClient& c = s->clients[i];
    if (c.used && !c.info) ++pending;
    if (!c.used && !free_slot) free_slot = &c;
  }
  if (!free_slot || pending >= server_max_pending) {
    send_to(s, from, b, net_encode_full(b));
    return;
  }
  ServerClient& c = *free_slot;
  c = ServerClient{};
  c.used = true;
  c.address = *from;
  // Session 0 is never handed out.
  do c.session = s->rng(); while (c.session == 0);
  c.last_heard = c.joined = now;
  c.chat_tokens = chat_burst;
  c.chat_time = now;
  reset_race_fields(&c);
  reliable_in_init(&c.in, net_max_reliable_payload);
  char addr[32];
  address_text(from, addr, sizeof addr);
  event(s, "hello %d %s", slot_of(s, &c), addr);
  send_client(s, &c, b, net_encode_welcome(b, static_cast<uint32_t>(slot_of(s, &c)), c.session, net_protocol_version));
}

void handle_client_info(RaceServer* s, ServerClient* c, const NetClientMessage& m, double now) {
  // The proof is checked against this client's session, so a proof from one session does not pass
  // for another.
  if (s->config.password[0] && m.proof != net_password_proof(s->config.password, c->session)) {
    send_text(s, c, "Wrong password");
    // Each wrong password is counted against the IP. After server_wrong_proofs of them inside the
    // refusal window, the IP is refused for server_refuse_seconds. The client is told, then
    // dropped.
    ServerRefusal* r = refusal_for(s, c->address.ip, true, now);
    r->wrong_proofs++;
    r->last_wrong = now;
    if (r->wrong_proofs >= server_wrong_proofs) r->until = now + server_refuse_seconds;
    char addr[32];
    address_text(&c->address, addr, sizeof addr);
    event(s, "wrong password %d %s", slot_of(s, c), addr);
    drop_client(s, c);
    return;
  }
  set_description(c, m.payload, m.payload_length);
  // The join event and the options go out only with the first info; later infos only update the
  // description.
  if (!c->info) {
    c->info = true;
    char addr[32];
    address_text(&c->address, addr, sizeof addr);
    event(s, "join %d %s %s", slot_of(s, c), c->desc.name, addr);
    send_options(s, c);
  }
  // A repeated info also brings the race again to a client that has not acknowledged it yet.
  if (race_open(s) && c->track_acked != s->race_id) send_race(s, c);
}

void handle_reliable(RaceServer* s, ServerClient* c, const NetClientMessage& m, double now) {
  // Any reliable kind other than these four is ignored and not acknowledged.
  if (m.kind != net_kind_description && m.kind != net_kind_message && m.kind != net_kind_timing &&
      m.kind != net_kind_text)
    return;
  ReliableVerdict v = reliable_in_offer(&c->in, m.sequence, m.kind, m.payload, m.payload_length);
  if (v == reliable_refused) return;
  uint8_t b[5];
  // An offer that is not refused is acknowledged even when it brings nothing new, so a client
  // stops resending a message the server already holds.
  send_client(s, c, b, net_encode_server_ack(b, m.sequence));
  if (v != reliable_accepted) return;
  uint8_t kind;
  const uint8_t* p;
  int n;
  // Pops messages in sequence order as long as the queue hands them over. The loop ends if the
  // slot is no longer in use.
  while (c->used && reliable_in_pop(&c->in, &kind, &p, &n)) {
    switch (kind) {
      case net_kind_description:
        set_description(c, p, n);
        break;
      case net_kind_message: {
        c->chat_tokens = std::min(chat_burst, c->chat_tokens + (now - c->chat_time) * chat_rate);
        c->chat_time = now;
        if (c->chat_tokens < 1.0) break;
        c->chat_tokens -= 1.0;
        char text[net_max_reliable_payload + 1];
        net_clean_text(p, n, text, sizeof text, false);
        char line[net_max_server_reliable_payload + 1];
        // Cut to what one reliable message carries.
        snprintf(line, sizeof line, "%.63s: %.409s", c->desc.name, text);
        event(s, "chat %s", line);
        broadcast_chat(s, line);
        break;
      }
      case net_kind_timing:
        take_crossing(s, c, p, n, now);
        break;
      case net_kind_text: {
        char text[net_max_reliable_payload + 1];
        net_clean_text(p, n, text, sizeof text, false);
        // Uploads come with the chat and console work; until then every transfer is refused.
        if (strcmp(text, "sendfile") == 0) queue_text(s, c, net_kind_text, "senddenied");
        break;
      }
      default:
        break;
    }
  }
}

void handle_state(RaceServer* s, ServerClient* c, const NetClientMessage& m, double now) {
  if (s->phase != phase_running || m.race_id != s->race_id || !c->in_lineup || !c->started) return;
  long long tick = race_tick_at(s, now);
  long long t = m.client_tick;
  // Only states within server_state_behind ticks behind and server_state_ahead ticks ahead of the
  // server clock are taken, and each must be newer than the last one held.
  if (t < tick - server_state_behind || t > tick + server_state_ahead) return;
  if (c->has_state && m.client_tick <= c->state_tick) return;
  c->has_state = true;
  memcpy(c->state.bytes, m.record, state_record_size);
  c->state_tick = m.client_tick;
  c->echo_tick = m.client_tick;
  // The client echoes a server tick it received; ping is the number of ticks since then, capped at
  // 65535 to fit the 16-bit relay field.
  if (m.server_tick != 0 && m.server_tick <= tick) c->ping = static_cast<int>(std::min<long long>(tick - m.server_tick, 65535));
}

void handle_client(RaceServer* s, ServerClient* c, const NetClientMessage& m, double now) {
  // Any message that passed the slot, session and address check keeps the client from timing out.
  c->last_heard = now;
  switch (m.h.type) {
    case net_client_info:
      handle_client_info(s, c, m, now);
      break;
    case net_track_ack:
    case net_bike_ack:
      if (race_open(s) && m.race_id == s->race_id && c->info) {
        c->track_acked = s->race_id;
        // On a bike ack, value names the last rider slot the client already holds, so only later
        // riders are sent, followed by the start.
        if (s->phase == phase_running) send_lineup(s, c, m.h.type == net_bike_ack ? m.value : net_no_slot);
      } else {
        lead_on(s, c, m.h.type, m.race_id, now);
      }
      break;
    case net_started:
      if (s->phase == phase_running && m.race_id == s->race_id && c->track_acked == s->race_id) {
        // The first started message gets a sync at once; repeats are ignored.
        if (!c->started) {
          c->started = true;
          send_sync(s, c, race_tick_at(s, now));
        }
      } else {
        lead_on(s, c, m.h.type, m.race_id, now);
      }
      break;
    case net_states:
      if (s->phase == phase_running && m.race_id == s->race_id)
        handle_state(s, c, m, now);
      else
        lead_on(s, c, m.h.type, m.race_id, now);
      break;
    case net_new_race:
      // Keeps the highest new-race id the client has acknowledged, which stops the ended phase
      // from repeating its notice.
      if (m.race_id > c->new_race_ack) c->new_race_ack = m.race_id;
      if (race_open(s) && m.race_id == s->race_id && c->info && c->track_acked != s->race_id) send_race(s, c);
      break;
    case net_leave: {
      send_disconnected(s, &c->address);
      event(s, "leave %d %s", slot_of(s, c), c->desc.name);
      drop_client(s, c);
      break;
    }
    case net_reliable:
      handle_reliable(s, c, m, now);
      break;
    case net_ack:
      reliable_out_ack(&c->out, m.sequence);
      break;
    default:
      break;
  }
}

// Reads a slot number, then skips spaces to the reason. Example: "3 spamming" gives slot 3 with
// "spamming". No digits, or a number outside 0 to net_slots - 1, gives -1.
void parse_slot(const char* text, int* slot, const char** rest) {
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  *slot = end == text || v < 0 || v >= net_slots ? -1 : static_cast<int>(v);
  while (end && *end == ' ') ++end;
  *rest = end ? end : "";
}

}  // namespace

void server_config_defaults(ServerConfig* c) {
  *c = ServerConfig{};
  c->laps = 3;
  c->min_clients = 1;
  c->max_clients = 40;
  c->timeout = 10.0;
}

void server_init(RaceServer* s, const ServerConfig* config, const TrackInfo* tracks, int track_count,
                 const ServerIo* io, uint32_t seed) {
  s->config = *config;
  // max_clients is clamped to 1..net_slots, then min_clients to 1..max_clients, so an idle server
  // can always gather enough clients.
  s->config.max_clients = std::clamp(s->config.max_clients, 1, net_slots);
  s->config.min_clients = std::clamp(s->config.min_clients, 1, s->config.max_clients);
  s->io = *io;
  s->tracks = tracks;
  s->track_count = track_count;
  // A track that is not found falls back to the first one.
  s->track = std::max(0, server_find_track(s, config->track));
  s->rng.seed(seed);
  for (ServerClient& c : s->clients) c = ServerClient{};
  for (ServerSender& e : s->senders) e = ServerSender{};
  for (ServerRefusal& r : s->refusals) r = ServerRefusal{};
  s->phase = phase_idle;
  s->race_id = 0;
  // A phase time far in the past lets the idle phase announce a race as soon as enough clients
  // have joined.
  s->phase_time = -1e9;
  s->pending_timing_count = 0;
  s->races_finished = 0;
  s->quit = false;
  s->now = 0;
}

void server_free(RaceServer* s) {
  for (ServerClient& c : s->clients)
    if (c.used) drop_client(s, &c);
}

int server_find_track(const RaceServer* s, const char* dir) {
  // No track name picks the first track, or -1 when there are no tracks.
  if (!dir || !*dir) return s->track_count > 0 ? 0 : -1;
  for (int i = 0; i < s->track_count; ++i)
    if (strcmp(s->tracks[i].dir, dir) == 0) return i;
  return -1;
}

uint32_t server_race_tick(const RaceServer* s, double now) { return race_tick_at(s, now); }

int server_client_count(const RaceServer* s) {
  int n = 0;
  for (const ServerClient& c : s->clients) n += c.used;
  return n;
}

void server_datagram(RaceServer* s, const uint8_t* bytes, int length, const NetAddress* from, double now) {
  s->now = now;
  if (!bytes || length < 1 || length > net_max_client_datagram || s->quit) return;
  // The budget is charged before decoding, so malformed datagrams also use up a sender's tokens.
  if (!budget_take(s, from, now)) return;
  NetClientMessage m;
  if (!net_decode_client(bytes, length, &m)) return;
  if (m.h.type == net_hello) {
    handle_hello(s, from, now);
    return;
  }
  // A message other than hello must name a slot in range that is in use, with its session and the
  // exact address and port it joined from.
  ServerClient* c = m.h.slot < static_cast<uint32_t>(s->config.max_clients) ? &s->clients[m.h.slot] : nullptr;
  if (!c || !c->used || c->session != m.h.session_id || !net_address_equal(&c->address, from)) {
    // A leave from anyone unknown still hears that it is disconnected, so that it stops.
    if (m.h.type == net_leave) send_disconnected(s, from);
    return;
  }
  handle_client(s, c, m, now);
}

void server_tick(RaceServer* s, double now) {
  s->now = now;
  if (s->quit) return;
  for (ServerClient& c : s->clients) {
    if (!c.used) continue;
    // Timeouts and the unacknowledged limit are checked first. Each live client then gets at most
    // one due reliable message resent per tick.
    if (now - c.last_heard > s->config.timeout) {
      event(s, "timeout %d %s", slot_of(s, &c), c.desc.name);
      send_disconnected(s, &c.address);
      drop_client(s, &c);
      continue;
    }
    if (reliable_out_count(&c.out) > server_max_unacked) {
      event(s, "dropped %d %s: too many unacknowledged messages", slot_of(s, &c), c.desc.name);
      send_disconnected(s, &c.address);
      drop_client(s, &c);
      continue;
    }
    if (const ReliableOutEntry* e = reliable_out_due(&c.out, now)) {
      send_client(s, &c, e->bytes, e->length);
      reliable_out_sent(&c.out, now);
    }
  }
  switch (s->phase) {
    case phase_idle:
      // A new race is announced once the phase time has come and enough clients have joined.
      if (s->track_count > 0 && now - s->phase_time >= 0 && info_count(s) >= s->config.min_clients) announce(s, now);
      break;
    case phase_announced: {
      int infos = 0, acked = 0;
      for (const ServerClient& c : s->clients) {
        if (!c.used || !c.info) continue;
        ++infos;
        acked += c.track_acked == s->race_id;
      }
      if (infos == 0) {
        s->phase = phase_idle;
        s->phase_time = now;
      } else if (acked == infos || now - s->phase_time >= server_lineup_wait) {
        close_lineup(s, now);
      }
      break;
    }
    case phase_running: {
      uint32_t tick = race_tick_at(s, now);
      flush_timing(s);
      // A client in warmup sends nothing of its own while it watches: an empty timing message
      // asks for an acknowledgment before it would be taken for gone.
      for (ServerClient& c : s->clients)
        if (c.used && c.started && now - c.last_heard > s->config.timeout / 3 && reliable_out_count(&c.out) == 0) {
          uint8_t p[8];
          queue_reliable(s, &c, net_kind_timing, p, net_encode_timing(p, sizeof p, s->race_id, nullptr, 0));
        }
      if (tick >= s->last_relay_tick + 4) {
        relay_states(s, tick);
        // Relays happen every 4 ticks on multiples of 4. Example: a relay at tick 11 records 8, so
        // the next one comes at tick 12.
        s->last_relay_tick = tick - tick % 4;
      }
      if (everyone_done(s)) end_race(s, now, true);
      break;
    }
    case phase_ended: {
      uint32_t next = s->race_id + 1;
      // Clients still on the ended race are told the next id, repeated each second until they
      // acknowledge it.
      for (ServerClient& c : s->clients)
        if (c.used && c.track_acked == s->race_id && c.new_race_ack < next && reliable_out_count(&c.out) == 0)
          send_new_race(s, &c, next, now);
      // After server_next_race_wait seconds the server quits once enough races are counted,
      // announces a race if enough clients are joined, or else goes idle.
      if (now - s->phase_time < server_next_race_wait) break;
      if (s->config.quit_after_races > 0 && s->races_finished >= s->config.quit_after_races) {
        server_command(s, "quit", now);
        break;
      }
      if (info_count(s) >= s->config.min_clients) {
        announce(s, now);
      } else {
        s->phase = phase_idle;
        s->phase_time = now;
      }
      break;
    }
  }
}

bool server_command(RaceServer* s, const char* line, double now) {
  s->now = now;
  while (*line == ' ') ++line;
  // A command word matches only as a whole word, at the end of the line or followed by a space.
  auto word = [&](const char* w) {
    size_t n = strlen(w);
    return strncmp(line, w, n) == 0 && (line[n] == 0 || line[n] == ' ');
  };
  auto rest_of = [&](const char* w) {
    const char* r = line + strlen(w);
    while (*r == ' ') ++r;
    return r;
  };
  if (word("kick")) {
    int slot;
    const char* reason;
    parse_slot(rest_of("kick"), &slot, &reason);
    if (slot < 0 || !s->clients[slot].used) {
      event(s, "no client in that slot");
      return true;
    }
    ServerClient* c = &s->clients[slot];
    char text[300];
    snprintf(text, sizeof text, "Kicked: %.250s", *reason ? reason : "no reason given");
    send_text(s, c, text);
    // A kicked client's IP is refused for server_refuse_seconds, so it cannot rejoin at once.
    refuse(s, &c->address, now);
    event(s, "kick %d %s", slot, c->desc.name);
    drop_client(s, c);
    return true;
  }
  if (word("say")) {
    char line_out[net_max_server_reliable_payload + 1];
    snprintf(line_out, sizeof line_out, "server: %s", rest_of("say"));
    event(s, "chat %s", line_out);
    broadcast_chat(s, line_out);
    return true;
  }
  if (word("newrace")) {
    const char* name = rest_of("newrace");
    if (*name) {
      int t = server_find_track(s, name);
      if (t < 0) {
        event(s, "unknown track %s", name);
        return true;
      }
      s->track = t;
    }
    // Ending an open race here is not counted. The phase time is then set so that an ended or idle
    // server announces the next race at its next tick, provided enough clients are joined.
    if (race_open(s)) end_race(s, now, false);
    // The next race is announced as soon as enough clients are there.
    if (s->phase == phase_ended) s->phase_time = now - server_next_race_wait;
    if (s->phase == phase_idle) s->phase_time = now;
    event(s, "new race on %s", current_track(s).dir);
    return true;
  }
  if (word("status")) {
    // Indexed by phase, so the names follow the order of the phase values.
    static const char* const phases[] = {"idle", "announced", "running", "ended"};
    event(s, "status %s race %u track %s tick %u clients %d", phases[s->phase], s->race_id,
          s->track_count > 0 ? current_track(s).dir : "-", race_tick_at(s, now), server_client_count(s));
    for (const ServerClient& c : s->clients) {
      if (!c.used) continue;
      char addr[32];
      address_text(&c.address, addr, sizeof addr);
      event(s, "client %d %s %s%s%s grid %u ping %d checkpoint %d%s", slot_of(s, &c), c.info ? c.desc.name : "-", addr,
            c.info ? "" : " handshake", c.in_lineup ? " lineup" : "", c.grid, c.ping, c.last_index,
            c.finished ? " finished" : "");
    }
    return true;
  }
  if (word("quit")) {
    // Every client is told it is disconnected and dropped. After this, datagrams and ticks are
    // ignored.
    for (ServerClient& c : s->clients)
      if (c.used) {
        send_disconnected(s, &c.address);
        drop_client(s, &c);
      }
    s->quit = true;
    event(s, "quit");
    return true;
  }
  // An empty line is not logged; any line not matched as a command returns false.
  if (*line) event(s, "unknown command: %.200s", line);
  return false;
}
