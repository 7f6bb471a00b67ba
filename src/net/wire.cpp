// Encoders and validating decoders of the race server protocol.
#include "net/wire.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/digest.h"

namespace {

// A line feed is tested first because it is also below 32 and would otherwise always be dropped.
// All other control characters and DEL are dropped whatever keep_newlines says.
bool is_dropped_char(uint8_t c, bool keep_newlines) {
  if (c == '\n') return !keep_newlines;
  return c < 32 || c == 127;
}

// One description field: the bytes up to the next separator, cleaned and cut to 63 characters.
void copy_field(const uint8_t* p, int n, char* out) {
  // Drops '|', line feeds and all other control characters. It keeps scanning after 63 characters
  // are kept, so a longer field is cut rather than stopping early. out must hold
  // net_desc_field_max + 1 bytes.
  int len = 0;
  for (int i = 0; i < n; ++i) {
    uint8_t c = p[i];
    if (c == '|' || c < 32 || c == 127) continue;
    if (len < net_desc_field_max) out[len++] = static_cast<char>(c);
  }
  out[len] = 0;
}

// copy_field would read and write the same array, so the field is first copied into tmp.
// net_desc_clean has already put a NUL at index 63, so strnlen returns at most 63 here.
void clean_field(char* field) {
  uint8_t tmp[net_desc_field_max + 1];
  int n = static_cast<int>(strnlen(field, net_desc_field_max + 1));
  memcpy(tmp, field, static_cast<size_t>(n));
  copy_field(tmp, n, field);
}

// Returns the offset just past the text, or 0 when the text does not fit in cap. Callers return
// that 0 as failure. A zero length returns at, so the message is the header alone.
int put_text(uint8_t* out, int cap, int at, const char* text, int length) {
  if (length < 0 || at + length > cap) return 0;
  if (length > 0) memcpy(out + at, text, static_cast<size_t>(length));
  return at + length;
}

// A number of the option texts: finite, within [lo, hi]; false otherwise.
bool option_number(const char* text, double lo, double hi, double* out) {
  while (*text == ' ') ++text;
  // The string is parsed with strtod. end == text means no number was read. Infinities and NaN are
  // rejected. Values out of range are clamped rather than rejected: "off_course_scale 500" gives
  // 100.
  char* end = nullptr;
  errno = 0;
  double v = strtod(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = std::clamp(v, lo, hi);
  return true;
}

// The word must be followed by the end of the text or a space, so "knockoutx" does not match
// "knockout".
bool starts_with_word(const char* text, const char* word) {
  size_t n = strlen(word);
  return strncmp(text, word, n) == 0 && (text[n] == 0 || text[n] == ' ');
}

}  // namespace

// When cap is 0 or less, nothing is written, not even a terminator. Dropped characters do not
// count toward the limit. For example, cap 4 with "ab\x01cde" gives "abc" and returns 3.
int net_clean_text(const uint8_t* bytes, int length, char* out, int cap, bool keep_newlines) {
  if (cap <= 0) return 0;
  int len = 0;
  for (int i = 0; i < length && bytes[i] != 0; ++i) {
    if (is_dropped_char(bytes[i], keep_newlines)) continue;
    if (len >= cap - 1) break;
    out[len++] = static_cast<char>(bytes[i]);
  }
  out[len] = 0;
  return len;
}

void net_desc_parse(const uint8_t* bytes, int length, NetRiderDesc* out) {
  *out = NetRiderDesc{};
  // Null or empty input leaves every field empty.
  if (!bytes || length <= 0) return;
  // n is the length up to the first NUL, so bytes after a NUL are ignored.
  int n = 0;
  while (n < length && bytes[n] != 0) ++n;
  // Up to three lines; the first holds the "|" fields in the long form.
  int line_start[3] = {0, n, n}, line_end[3] = {n, n, n};
  // Only the first two line feeds split the text. For "b|x\n7\nName", line becomes 2, line_start
  // is {0,4,6} and line_end is {3,5,10}.
  int line = 0;
  for (int i = 0; i < n && line < 2; ++i) {
    if (bytes[i] != '\n') continue;
    line_end[line] = i;
    ++line;
    line_start[line] = i + 1;
    line_end[line] = n;
  }
  // A third line feed ends the name, so anything after it is ignored.
  if (line == 2) {
    // The name line ends at a further line feed when there is one.
    for (int i = line_start[2]; i < n; ++i)
      if (bytes[i] == '\n') {
        line_end[2] = i;
        break;
      }
  }
  // The short form has no '|'. Its whole first line then lands in bike, and the other four fields
  // stay empty.
  char* fields[5] = {out->bike, out->body, out->bike_texture, out->wheels, out->head};
  int start = line_start[0];
  int f = 0;
  // i runs up to line_end[0] inclusive, so the last field ends at the line end. Once five fields
  // are filled the loop stops, and text after a fifth '|' is dropped.
  for (int i = line_start[0]; i <= line_end[0] && f < 5; ++i) {
    if (i == line_end[0] || bytes[i] == '|') {
      copy_field(bytes + start, i - start, fields[f++]);
      start = i + 1;
    }
  }
  // Without any line feed, line is 0 and number and name stay empty.
  if (line >= 1) copy_field(bytes + line_start[1], line_end[1] - line_start[1], out->number);
  if (line >= 2) copy_field(bytes + line_start[2], line_end[2] - line_start[2], out->name);
}

void net_desc_clean(NetRiderDesc* d) {
  for (char* f : {d->bike, d->body, d->bike_texture, d->wheels, d->head, d->number, d->name}) {
    // The terminator is forced at index 63 first, so a field without a NUL is read no further than
    // its array.
    f[net_desc_field_max] = 0;
    clean_field(f);
  }
}

int net_desc_format(const NetRiderDesc* d, char* out, int space) {
  if (space <= 0) return 0;
  // 512 bytes hold the long form at its largest: seven 63-character fields plus six separators,
  // which is 447 characters.
  char buf[8 * (net_desc_field_max + 1)];
  int n = snprintf(buf, sizeof buf, "%s|%s|%s|%s|%s\n%s\n%s", d->bike, d->body, d->bike_texture, d->wheels, d->head,
                   d->number, d->name);
  // The check is n > space, so a long form of exactly space bytes is still used. Otherwise the
  // short form is built and then cut.
  if (n < 0 || n > space) n = snprintf(buf, sizeof buf, "%s\n%s\n%s", d->bike, d->number, d->name);
  if (n < 0) n = 0;
  // snprintf returns the untruncated length, so n is capped by both space and the buffer. Only n
  // bytes are copied, so out gets no terminator.
  n = std::min(n, std::min(space, static_cast<int>(sizeof buf) - 1));
  memcpy(out, buf, static_cast<size_t>(n));
  return n;
}

uint32_t net_password_proof(const char* password, uint32_t session_id) {
  // An empty password also gives 0.
  if (!password || !*password) return 0;
  DigestContext ctx;
  digest_begin(&ctx);
  // The password's bytes are hashed without its NUL, followed by the session id as four
  // little-endian bytes.
  digest_update(&ctx, password, strlen(password));
  uint8_t s[4];
  net_put_u32(s, session_id);
  digest_update(&ctx, s, 4);
  Digest d = digest_end(&ctx);
  // The first four digest bytes are read big-endian, unlike the protocol's little-endian fields.
  return static_cast<uint32_t>(d.bytes[0]) << 24 | static_cast<uint32_t>(d.bytes[1]) << 16 |
         static_cast<uint32_t>(d.bytes[2]) << 8 | d.bytes[3];
}

NetOption net_parse_option(const char* text) {
  // Null or unmatched text returns kind unknown with a zero value and zeroed knockout.
  NetOption o{};
  if (!text) return o;
  if (strcmp(text, "no_arcade") == 0) {
    o.kind = net_option_no_arcade;
  } else if (starts_with_word(text, "off_course_bias")) {
    // The kind is set only when a number parses, so "off_course_bias" alone, or followed by "abc",
    // stays unknown.
    if (option_number(text + strlen("off_course_bias"), 0.0, 3600.0, &o.value)) o.kind = net_option_off_course_bias;
  } else if (starts_with_word(text, "off_course_scale")) {
    if (option_number(text + strlen("off_course_scale"), 0.1, 100.0, &o.value)) o.kind = net_option_off_course_scale;
  } else if (starts_with_word(text, "knockout")) {
    // The knockout kind is set even when no number follows; the ticks are then all 0.
    o.kind = net_option_knockout;
    const char* p = text + strlen("knockout");
    int last = 0, given = 0;
    // Reads up to 16 numbers and stops at the first one that does not parse. Each value is
    // clamped, then truncated to int. For example, "knockout 40 30" gives 40 followed by fifteen
    // 30s.
    while (given < 16) {
      double v;
      while (*p == ' ') ++p;
      if (!*p || !option_number(p, 0.0, 1280.0, &v)) break;
      last = static_cast<int>(v);
      o.knockout[given++] = last;
      while (*p && *p != ' ') ++p;
    }
    for (int i = given; i < 16; ++i) o.knockout[i] = last;
  } else if (strcmp(text, "sendready") == 0) {
    o.kind = net_option_send_ready;
  } else if (strcmp(text, "senddenied") == 0) {
    o.kind = net_option_send_denied;
  }
  return o;
}

int net_format_knockout(const int ticks[16], char* out, int size) {
  // Each snprintf returns the length it wanted. Once n reaches size the loop stops, and the clamp
  // returns the length actually written. For example, with size 16, "knockout 40 30" takes n to
  // 14, the next " 30" makes it 17, and 15 is returned.
  int n = snprintf(out, static_cast<size_t>(size), "knockout");
  for (int i = 0; i < 16 && n >= 0 && n < size; ++i)
    n += snprintf(out + n, static_cast<size_t>(size - n), " %d", ticks[i]);
  return std::clamp(n, 0, size - 1);
}

// ---- Client to server ----

int net_encode_hello(uint8_t* out, bool has_password, uint32_t client_random) {
  // The hello is 13 bytes. memset leaves bytes 2..4 zero, the client random goes at 5 and the
  // constant 20 at 9.
  memset(out, 0, 13);
  out[0] = net_hello;
  out[1] = has_password ? 1 : 0;
  net_put_u32(out + 5, client_random);
  net_put_u32(out + 9, 20);
  return 13;
}

int net_encode_client_info(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t proof, uint32_t client_random,
                           const char* desc_text, int desc_length) {
  // The 41-byte header leaves room for at most 439 description bytes within 480. After this check
  // put_text cannot fail. Bytes 21..40 stay zero.
  if (desc_length < 0 || 41 + desc_length > net_max_client_datagram) return 0;
  memset(out, 0, 41);
  out[0] = net_client_info;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, session_id);
  net_put_u32(out + 9, proof);
  net_put_u32(out + 13, net_protocol_version);
  net_put_u32(out + 17, client_random);
  return put_text(out, net_max_client_datagram, 41, desc_text, desc_length);
}

// This is the 13-byte layout that net_decode_client expects for track ack, started, new race ack
// and the race form of leave.
int net_encode_race_message(uint8_t* out, uint8_t type, uint32_t slot, uint32_t session_id, uint32_t race_id) {
  out[0] = type;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, session_id);
  net_put_u32(out + 9, race_id);
  return 13;
}

int net_encode_bike_ack(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t race_id, uint32_t last_rider) {
  // Extends the race message with the last rider at offset 13, giving the exact 17 bytes the
  // decoder requires.
  net_encode_race_message(out, net_bike_ack, slot, session_id, race_id);
  net_put_u32(out + 13, last_rider);
  return 17;
}

int net_encode_state(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t race_id, uint32_t server_tick,
                     uint32_t client_tick, const StateRecord* record) {
  // The record follows at offset 21. The decoder accepts only exactly 21 + state_record_size
  // bytes.
  net_encode_race_message(out, net_states, slot, session_id, race_id);
  net_put_u32(out + 13, server_tick);
  net_put_u32(out + 17, client_tick);
  memcpy(out + 21, record->bytes, state_record_size);
  return 21 + state_record_size;
}

int net_encode_goodbye(uint8_t* out, uint32_t slot, uint32_t session_id) {
  // Nine bytes with no race id. net_decode_client reads this length as a goodbye.
  out[0] = net_leave;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, session_id);
  return 9;
}

int net_encode_client_reliable(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t sequence, uint8_t kind,
                               const void* payload, int length) {
  // At most 466 payload bytes, so the total is at most 14 + 466 = 480. The kind sits at offset 13.
  if (length < 0 || length > net_max_reliable_payload) return 0;
  out[0] = net_reliable;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, session_id);
  net_put_u32(out + 9, sequence);
  out[13] = kind;
  if (length > 0) memcpy(out + 14, payload, static_cast<size_t>(length));
  return 14 + length;
}

int net_encode_client_ack(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t sequence) {
  // The ack reuses the race message layout, with the sequence at offset 9 in place of the race id.
  return net_encode_race_message(out, net_ack, slot, session_id, sequence);
}

bool net_decode_client(const uint8_t* data, int length, NetClientMessage* m) {
  *m = NetClientMessage{};
  if (!data || length < 1 || length > net_max_client_datagram) return false;
  m->h.type = data[0];
  if (m->h.type == net_hello) {
    // The hello carries no slot or session id; these stay 0.
    if (length != 13) return false;
    m->has_password = data[1] != 0;
    m->value = net_get_u32(data + 5);
    return true;
  }
  if (length < 9) return false;
  m->h.slot = net_get_u32(data + 1);
  m->h.session_id = net_get_u32(data + 5);
  switch (m->h.type) {
    case net_client_info:
      if (length < 41) return false;
      m->proof = net_get_u32(data + 9);
      m->client_random = net_get_u32(data + 17);
      // payload points into data and is not copied, so it is only valid while data is.
      m->payload = data + 41;
      m->payload_length = length - 41;
      return true;
    case net_track_ack:
    case net_started:
    case net_new_race:
      if (length != 13) return false;
      m->race_id = net_get_u32(data + 9);
      return true;
    case net_leave:
      // A 9-byte leave is a goodbye; a 13-byte leave names a race.
      if (length == 9) {
        m->goodbye = true;
        return true;
      }
      if (length != 13) return false;
      m->race_id = net_get_u32(data + 9);
      return true;
    case net_bike_ack:
      if (length != 17) return false;
      m->race_id = net_get_u32(data + 9);
      m->value = net_get_u32(data + 13);
      return true;
    case net_states:
      if (length != 21 + state_record_size) return false;
      m->race_id = net_get_u32(data + 9);
      m->server_tick = net_get_u32(data + 13);
      m->client_tick = net_get_u32(data + 17);
      m->record = data + 21;
      return true;
    case net_reliable:
      if (length < 14) return false;
      m->sequence = net_get_u32(data + 9);
      m->kind = data[13];
      m->payload = data + 14;
      m->payload_length = length - 14;
      // The reliable payload may be 0..466 bytes.
      return m->payload_length <= net_max_reliable_payload;
    case net_ack:
      if (length != 13) return false;
      m->sequence = net_get_u32(data + 9);
      return true;
    default:
      return false;
  }
}

// ---- Server to client ----

int net_encode_full(uint8_t* out) {
  // The full message is just its type byte.
  out[0] = net_full;
  return 1;
}

int net_encode_welcome(uint8_t* out, uint32_t slot, uint32_t session_id, uint32_t version) {
  out[0] = net_welcome;
  net_put_u32(out + 1, slot);
  net_put_u32(out + 5, session_id);
  net_put_u32(out + 9, version);
  return 13;
}

int net_encode_race(uint8_t* out, int cap, uint32_t race_id, uint32_t time_limit_ticks, uint32_t laps,
                    uint32_t gate_drop_tick, const uint8_t digest[20], const char* track) {
  // The 37-byte header is followed by the track name without a terminator. 0 is returned when the
  // name does not fit cap.
  if (cap < 37) return 0;
  out[0] = net_race;
  net_put_u32(out + 1, race_id);
  net_put_u32(out + 5, time_limit_ticks);
  net_put_u32(out + 9, laps);
  net_put_u32(out + 13, gate_drop_tick);
  memcpy(out + 17, digest, 20);
  return put_text(out, cap, 37, track, static_cast<int>(strlen(track)));
}

int net_encode_rider(uint8_t* out, int cap, uint32_t race_id, uint32_t slot, const char* desc_text, int desc_length) {
  // The rider message is a 9-byte header followed by the unterminated description.
  if (cap < 9) return 0;
  out[0] = net_rider;
  net_put_u32(out + 1, race_id);
  net_put_u32(out + 5, slot);
  return put_text(out, cap, 9, desc_text, desc_length);
}

int net_encode_start(uint8_t* out, int cap, uint32_t race_id, uint32_t grid_position, const char* desc_text,
                     int desc_length) {
  int n = net_encode_rider(out, cap, race_id, grid_position, desc_text, desc_length);
  // Same layout as the rider message, with the grid position in place of the slot; only the type
  // byte is changed.
  if (n > 0) out[0] = net_start;
  return n;
}

int net_encode_sync(uint8_t* out, uint32_t race_id, uint32_t server_tick, uint32_t echoed_tick) {
  out[0] = net_sync;
  net_put_u32(out + 1, race_id);
  net_put_u32(out + 5, server_tick);
  net_put_u32(out + 9, echoed_tick);
  return 13;
}

int net_encode_states_header(uint8_t* out, uint32_t race_id, uint32_t server_tick, uint32_t echoed_tick, uint32_t n) {
  // The sync layout plus the entry count at offset 13. Callers write entry i at net_states_header
  // + i * net_state_entry_size.
  net_encode_sync(out, race_id, server_tick, echoed_tick);
  out[0] = net_states;
  net_put_u32(out + 13, n);
  return net_states_header;
}

void net_put_state_entry(uint8_t* e, uint16_t slot, uint16_t ping, uint32_t tick, const StateRecord* record) {
  // Entry layout: slot u16, ping u16, tick u32, then the record at offset 8.
  net_put_u16(e, slot);
  net_put_u16(e + 2, ping);
  net_put_u32(e + 4, tick);
  memcpy(e + 8, record->bytes, state_record_size);
}

int net_encode_u32_message(uint8_t* out, uint8_t type, uint32_t value) {
  out[0] = type;
  net_put_u32(out + 1, value);
  return 5;
}

int net_encode_disconnected(uint8_t* out) {
  out[0] = net_leave;
  return 1;
}

int net_encode_text(uint8_t* out, int cap, const char* text) {
  if (cap < 1) return 0;
  out[0] = net_text;
  // The text is cut so the whole message fits cap. It has no terminator, and cap 1 gives the type
  // byte alone.
  int n = std::min(static_cast<int>(strlen(text)), cap - 1);
  memcpy(out + 1, text, static_cast<size_t>(n));
  return 1 + n;
}

int net_encode_server_reliable(uint8_t* out, int cap, uint32_t sequence, uint8_t kind, const void* payload,
                               int length) {
  // Sequence at 1, kind at 5, payload at 6. 0 is returned when the message would exceed cap.
  if (length < 0 || 6 + length > cap) return 0;
  out[0] = net_reliable;
  net_put_u32(out + 1, sequence);
  out[5] = kind;
  if (length > 0) memcpy(out + 6, payload, static_cast<size_t>(length));
  return 6 + length;
}

int net_encode_server_ack(uint8_t* out, uint32_t sequence) { return net_encode_u32_message(out, net_ack, sequence); }

bool net_decode_welcome(const uint8_t* data, int length, uint32_t* slot, uint32_t* session_id, uint32_t* version) {
  // Only the minimum length is checked, so extra bytes are ignored. The type byte is not checked
  // here.
  if (length < 13) return false;
  *slot = net_get_u32(data + 1);
  *session_id = net_get_u32(data + 5);
  *version = net_get_u32(data + 9);
  return true;
}

bool net_decode_race(const uint8_t* data, int length, NetRaceAnnounce* out) {
  if (length < 37) return false;
  out->race_id = net_get_u32(data + 1);
  out->time_limit_ticks = net_get_u32(data + 5);
  out->laps = net_get_u32(data + 9);
  out->gate_drop_tick = net_get_u32(data + 13);
  memcpy(out->digest, data + 17, 20);
  // The track name stops at a NUL, loses control characters and line feeds, and is cut to 255
  // characters.
  net_clean_text(data + 37, length - 37, out->track, sizeof out->track, false);
  return true;
}

bool net_decode_rider(const uint8_t* data, int length, uint32_t* race_id, uint32_t* number, NetRiderDesc* desc) {
  if (length < 9) return false;
  *race_id = net_get_u32(data + 1);
  *number = net_get_u32(data + 5);
  // An empty remainder leaves every description field empty.
  net_desc_parse(data + 9, length - 9, desc);
  return true;
}

bool net_decode_sync(const uint8_t* data, int length, NetStatesHeader* out) {
  if (length < 13) return false;
  out->race_id = net_get_u32(data + 1);
  out->server_tick = net_get_u32(data + 5);
  out->echoed_tick = net_get_u32(data + 9);
  out->n = 0;
  return true;
}

NetStatesResult net_decode_states(const uint8_t* data, int length, NetStatesHeader* out) {
  // The 17-byte minimum is tested before net_decode_sync, which would accept 13.
  if (length < net_states_header || !net_decode_sync(data, length, out)) return net_states_short_header;
  out->n = net_get_u32(data + 13);
  // Compared by division so that a huge n cannot overflow the product.
  if (out->n > static_cast<uint32_t>((length - net_states_header) / net_state_entry_size)) return net_states_too_small;
  return net_states_ok;
}

void net_get_state_entry(const uint8_t* data, uint32_t i, NetStateEntry* out) {
  // Nothing is bounds-checked here; i must be below an n that net_decode_states accepted.
  const uint8_t* e = data + net_states_header + static_cast<size_t>(i) * net_state_entry_size;
  out->slot = net_get_u16(e);
  out->ping = net_get_u16(e + 2);
  out->tick = net_get_u32(e + 4);
  memcpy(out->record.bytes, e + 8, state_record_size);
}

bool net_decode_u32_message(const uint8_t* data, int length, uint32_t* value) {
  if (length < 5) return false;
  *value = net_get_u32(data + 1);
  return true;
}

bool net_decode_server_reliable(const uint8_t* data, int length, NetServerReliable* out) {
  // Unlike net_decode_client, this sets no upper bound on the payload length.
  if (length < 6) return false;
  out->sequence = net_get_u32(data + 1);
  out->kind = data[5];
  out->payload = data + 6;
  out->payload_length = length - 6;
  return true;
}

int net_encode_crossing(uint8_t* out, uint32_t race_id, uint32_t index, uint32_t tick) {
  // A reliable payload with no type byte: race id, index and tick, 12 bytes in all.
  net_put_u32(out, race_id);
  net_put_u32(out + 4, index);
  net_put_u32(out + 8, tick);
  return 12;
}

bool net_decode_crossing(const uint8_t* p, int length, uint32_t* race_id, uint32_t* index, uint32_t* tick) {
  if (length != 12) return false;
  *race_id = net_get_u32(p);
  *index = net_get_u32(p + 4);
  *tick = net_get_u32(p + 8);
  return true;
}

int net_encode_timing(uint8_t* out, int cap, uint32_t race_id, const NetTimingEntry* entries, int n) {
  // With cap 474, n can be at most (474 - 8) / 12 = 38, which matches net_max_timing_entries.
  if (n < 0 || 8 + n * net_timing_entry_size > cap) return 0;
  net_put_u32(out, race_id);
  net_put_u32(out + 4, static_cast<uint32_t>(n));
  for (int i = 0; i < n; ++i) {
    uint8_t* e = out + 8 + i * net_timing_entry_size;
    net_put_u32(e, entries[i].slot);
    net_put_u32(e + 4, entries[i].index);
    net_put_u32(e + 8, entries[i].tick);
  }
  return 8 + n * net_timing_entry_size;
}

bool net_decode_timing(const uint8_t* p, int length, uint32_t* race_id, uint32_t* n) {
  if (length < 8) return false;
  *race_id = net_get_u32(p);
  *n = net_get_u32(p + 4);
  // Division bounds n without multiplying, and trailing bytes beyond n entries are accepted.
  return *n <= static_cast<uint32_t>((length - 8) / net_timing_entry_size);
}

void net_get_timing_entry(const uint8_t* p, uint32_t i, NetTimingEntry* out) {
  // Nothing is bounds-checked here; i must be below the n that net_decode_timing accepted.
  const uint8_t* e = p + 8 + static_cast<size_t>(i) * net_timing_entry_size;
  out->slot = net_get_u32(e);
  out->index = net_get_u32(e + 4);
  out->tick = net_get_u32(e + 8);
}
