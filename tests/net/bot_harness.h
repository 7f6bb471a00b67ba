// Bots for the race server: the real client (NetClient) with a fake race behind it, and raw
// peers for hostile datagrams. ServerHarness runs the server's engine in process on a UDP socket
// of 127.0.0.1 under a clock the test advances, so that a race of minutes takes milliseconds.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_race.h"
#include "net/client.h"
#include "net/trackinfo.h"
#include "race_server.h"
#include "udp_peer.h"

inline TrackInfo test_track_info(const char* dir = "ridgeback") {
  TrackInfo t{};
  snprintf(t.dir, sizeof t.dir, "%s", dir);
  snprintf(t.longname, sizeof t.longname, "Test %s", dir);
  t.first_lap_count = 4;
  t.normal_lap_count = 3;
  t.gate_count = 8;
  for (int i = 0; i < 20; ++i) t.hash[i] = static_cast<uint8_t>(0x40 + i);
  return t;
}

struct ServerHarness {
  std::unique_ptr<RaceServer> server{new RaceServer()};
  UdpPeer socket;
  double now = 5000.0;
  std::vector<std::string> events;
  std::vector<TrackInfo> tracks;

  explicit ServerHarness(const ServerConfig& config, std::vector<TrackInfo> catalogue = {test_track_info()})
      : tracks(std::move(catalogue)) {
    ServerIo io{this, [](void* ctx, const NetAddress* to, const uint8_t* b, int n) {
                  net_send(static_cast<ServerHarness*>(ctx)->socket.socket, b, n, to);
                },
                [](void* ctx, const char* line) { static_cast<ServerHarness*>(ctx)->events.push_back(line); }};
    server_init(server.get(), &config, tracks.data(), static_cast<int>(tracks.size()), &io, 1234);
  }
  ~ServerHarness() { server_free(server.get()); }

  std::string address() const { return socket.text(); }
  // Every waiting datagram into the engine, then one tick of it.
  void pump() {
    uint8_t b[4096];
    for (;;) {
      NetAddress from{};
      int n = net_receive(socket.socket, b, sizeof b, &from);
      if (n < 0) break;
      if (n <= static_cast<int>(sizeof b)) server_datagram(server.get(), b, n, &from, now);
    }
    server_tick(server.get(), now);
  }
  bool has_event(const std::string& prefix) const {
    for (const std::string& e : events)
      if (e.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  int count_events(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : events) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
};

// The real client with a fake race: its race clock runs once it is synced.
struct Bot {
  FakeRace race;
  std::unique_ptr<NetClient> client{new NetClient()};
  bool riding_clock = true;

  Bot(const std::string& name, const TrackInfo& track) {
    NetRaceOps ops = race.ops();
    net_client_init(client.get(), &ops);
    snprintf(race.own.bike, sizeof race.own.bike, "kx125");
    snprintf(race.own.number, sizeof race.own.number, "%d", static_cast<int>(name.size()));
    snprintf(race.own.name, sizeof race.own.name, "%s", name.c_str());
    race.installed = {track.dir};
    memcpy(race.digest, track.hash, 20);
    race.clock = 0;
  }
  ~Bot() { net_client_free(client.get()); }
  void connect(const std::string& address, const char* password = "") {
    net_set_server(client.get(), address.c_str(), password);
  }
  void poll(double now) {
    race.clock = now;
    net_poll(client.get());
    if (riding_clock && client->handshake_state == net_state_running) race.race_tick++;
  }
  int state() const { return client->handshake_state; }
  int slot() const { return static_cast<int>(client->local_slot); }
  // The local rider crosses its next checkpoint now.
  void cross(int count) {
    race.local_count = count;
    race.local_tick = race.race_tick;
  }
};

// Advances the shared clock tick by tick: every bot polls, then the server pumps.
inline void run_for(ServerHarness& h, const std::vector<Bot*>& bots, double seconds) {
  int ticks = static_cast<int>(seconds * 128.0 + 0.5);
  for (int i = 0; i < ticks; ++i) {
    h.now += 1.0 / 128.0;
    for (Bot* b : bots) b->poll(h.now);
    h.pump();
  }
}

// Runs until the condition holds or the time is up; true when it held.
template <typename Cond>
bool run_until(ServerHarness& h, const std::vector<Bot*>& bots, double max_seconds, Cond cond) {
  int ticks = static_cast<int>(max_seconds * 128.0);
  for (int i = 0; i < ticks; ++i) {
    if (cond()) return true;
    h.now += 1.0 / 128.0;
    for (Bot* b : bots) b->poll(h.now);
    h.pump();
  }
  return cond();
}
