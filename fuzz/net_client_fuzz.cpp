// Fuzz target for the network client's datagram handling, from every connection state. The first
// byte picks the state the client is put in; the rest is a series of datagrams from the server
// (u16 length, bytes), with a poll after each and the clock moving on by its last byte.
// CI builds and runs it through scripts/fuzz.sh. By hand, from the repository root:
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc -Itests/net -DdDOUBLE \
//     fuzz/net_client_fuzz.cpp src/net/wire.cpp src/net/transport.cpp src/net/reliable.cpp \
//     src/net/client.cpp src/base/digest.cpp src/base/memory.cpp src/base/console.cpp \
//     src/base/log.cpp src/base/clock.cpp -lnettle -o net_client_fuzz
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fake_race.h"
#include "net/client.h"

namespace {

const int states[] = {net_state_contacting, net_state_client_info, net_state_track_ack, net_state_bike_ack,
                      net_state_started,    net_state_running,     net_state_new_race,  net_state_disconnecting};

struct Sockets {
  int client = -1;
  NetAddress server{};
  Sockets() {
    client = net_open();
    int s = net_open();
    const uint8_t lo[4] = {127, 0, 0, 1};
    NetAddress any = net_address_make(lo, 0);
    net_bind(s, &any);
    net_local_address(s, &server);
    // The server side never reads: what the client sends is simply dropped by the system.
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Sockets sockets;
  static FakeRace race;
  static NetClient* c = new NetClient();
  if (size < 1) return 0;
  race = FakeRace{};
  race.replayed = {1, 2, 5, 159};
  race.checkpoints = {{1, 3}, {2, 0}, {5, 10}};
  race.finish = 40;
  race.print_lines = false;
  NetRaceOps ops = race.ops();
  net_client_init(c, &ops);
  net_set_fake_network(c, (data[0] & 0x40) ? 0.05 : 0, (data[0] & 0x80) ? 30 : 0);
  c->socket = dup(sockets.client);
  c->server_address = sockets.server;
  snprintf(c->server_text, sizeof c->server_text, "127.0.0.1:1");
  int state = states[data[0] % 8];
  c->handshake_state = state;
  if (state != net_state_contacting) {
    c->local_slot = 3;
    c->session_id = 0x12345678;
  }
  if (state != net_state_contacting && state != net_state_client_info) c->race_id = 7;
  if (state == net_state_running || state == net_state_started) {
    c->grid_position = 1;
    c->server_tick_latest = 100;
  }
  race.race_tick = 100;
  size_t pos = 1;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos] | data[pos + 1] << 8) % 2100;
    pos += 2;
    if (n > size - pos) n = size - pos;
    net_client_datagram(c, data + pos, static_cast<int>(n));
    pos += n;
    race.clock += n ? (data[pos - 1] & 15) * 0.125 : 0.5;
    race.race_tick++;
    race.local_count = static_cast<int>(race.race_tick / 64);
    net_poll(c);
    // Whatever the datagrams did, the client's numbers stay within their ranges.
    if (c->local_slot > net_no_slot || c->grid_position > net_no_slot || c->last_rider_received > net_no_slot) abort();
    if (c->server_tick_latest > net_max_server_tick) abort();
    for (const auto& st : race.states)
      if (st.slot < 0 || st.slot >= net_slots) abort();
    for (const auto& x : race.crossings)
      if (x.slot < 0 || x.slot >= net_slots || x.index < 0 || x.index > race.finish) abort();
  }
  net_client_free(c);
  return 0;
}
