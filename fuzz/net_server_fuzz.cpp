// Fuzz target for the race server's datagram handling: records of (flags, clock step, length,
// bytes) come from eight senders under a fake clock. A flag bit writes the sender's own slot and
// session (learnt from the welcome it got) and the current race id into the header, so that the
// fuzzer reaches the states behind the handshake. Every datagram the server sends is checked.
// CI builds and runs it through scripts/fuzz.sh. By hand, from the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Iserver -DdDOUBLE \
//     fuzz/net_server_fuzz.cpp server/race_server.cpp src/net/wire.cpp src/net/transport.cpp \
//     src/net/reliable.cpp src/net/trackinfo.cpp src/base/digest.cpp src/base/memory.cpp \
//     -lnettle -o net_server_fuzz
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "race_server.h"

namespace {

struct Learnt {
  uint32_t slot, session;
  bool welcomed;
};

Learnt learnt[8];
NetAddress senders[8];

void check_send(void*, const NetAddress* to, const uint8_t* b, int n) {
  if (n < 1 || n > net_max_datagram) abort();
  if (b[0] == net_states && n > net_states_header + net_max_state_entries * net_state_entry_size) abort();
  if (b[0] == net_reliable && n > reliable_datagram_max) abort();
  for (int i = 0; i < 8; ++i) {
    if (!net_address_equal(to, &senders[i])) continue;
    if (b[0] == net_welcome && n == 13) {
      learnt[i].slot = net_get_u32(b + 1);
      learnt[i].session = net_get_u32(b + 5);
      learnt[i].welcomed = true;
      if (learnt[i].slot >= net_slots) abort();
    }
    return;
  }
  abort();  // the server only ever answers a sender
}

void no_event(void*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static RaceServer* s = new RaceServer();
  static TrackInfo track = [] {
    TrackInfo t{};
    strcpy(t.dir, "ridgeback");
    strcpy(t.longname, "Ridgeback");
    t.first_lap_count = 4;
    t.normal_lap_count = 3;
    t.gate_count = 8;
    return t;
  }();
  if (size < 1) return 0;
  for (int i = 0; i < 8; ++i) {
    const uint8_t ip[4] = {10, 0, 0, static_cast<uint8_t>(1 + i / 2)};
    senders[i] = net_address_make(ip, 4000 + i);
    learnt[i] = Learnt{};
  }
  ServerConfig config;
  server_config_defaults(&config);
  config.min_clients = 1 + (data[0] & 1);
  config.max_clients = 4 + (data[0] >> 5);
  config.laps = 1 + ((data[0] >> 1) & 1);
  config.minutes = (data[0] & 4) ? 1 : 0;
  if (data[0] & 8) strcpy(config.password, "pw");
  config.quit_after_races = (data[0] & 16) ? 1 : 0;
  ServerIo io{nullptr, check_send, no_event};
  server_init(s, &config, &track, 1, &io, 99);
  double now = 100.0;
  size_t pos = 1;
  uint8_t buffer[net_max_datagram];
  while (pos + 4 <= size) {
    uint8_t flags = data[pos];
    double step = data[pos + 1] * (1.0 / 128.0) * ((flags & 0x80) ? 16 : 1);
    size_t n = static_cast<size_t>(data[pos + 2] | data[pos + 3] << 8) % 600;
    pos += 4;
    if (n > size - pos) n = size - pos;
    memcpy(buffer, data + pos, n);
    pos += n;
    int who = flags & 7;
    if ((flags & 8) && learnt[who].welcomed && n >= 9) {
      net_put_u32(buffer + 1, learnt[who].slot);
      net_put_u32(buffer + 5, learnt[who].session);
      if ((flags & 16) && n >= 13) net_put_u32(buffer + 9, s->race_id);
    }
    server_datagram(s, buffer, static_cast<int>(n), &senders[who], now);
    now += step;
    server_tick(s, now);
    if (server_client_count(s) > s->config.max_clients) abort();
    for (int i = 0; i < net_slots; ++i) {
      const ServerClient& c = s->clients[i];
      if (!c.used) continue;
      if (i >= s->config.max_clients || c.session == 0) abort();
      if (c.grid != net_no_slot && !c.in_lineup) abort();
      if (reliable_out_count(&c.out) > server_max_unacked + 64) abort();
    }
  }
  server_free(s);
  return 0;
}
