// The race server's engine with bots: the real client behind a fake race, and raw peers that
// send what no client should.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../net/bot_harness.h"

namespace {

// Fields not set here keep server_config_defaults' values.
ServerConfig config_with(int min_clients, int laps = 1) {
  ServerConfig c;
  server_config_defaults(&c);
  c.min_clients = min_clients;
  c.laps = laps;
  return c;
}

// Counts the relayed states that came from one slot; this shows which riders a bot heard.
int state_count(const std::vector<FakeRace::AddedState>& states, int slot) {
  int n = 0;
  for (const auto& s : states) n += s.slot == slot;
  return n;
}

// Two bots through a whole race of one lap (four checkpoints on the test track).
TEST(RaceServer, TwoBotsRaceOneLapAndTheNextRaceIsAnnounced) {
  ServerConfig config = config_with(2);
  // Two races are allowed so the server keeps running into race 2, which this test waits for.
  config.quit_after_races = 2;
  ServerHarness h(config);
  Bot a("Ann", h.tracks[0]), b("Bob", h.tracks[0]);
  a.race.replayed = {1};
  b.race.replayed = {0};
  a.connect(h.address());
  b.connect(h.address());
  std::vector<Bot*> bots = {&a, &b};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running && b.state() == net_state_running; }));
  EXPECT_TRUE(h.has_event("join 0 Ann"));
  EXPECT_TRUE(h.has_event("join 1 Bob"));
  EXPECT_TRUE(h.has_event("race 1 track ridgeback laps 1"));
  EXPECT_TRUE(h.has_event("lineup 1 riders 2"));
  // Both are in the lineup with grid positions, each sees the other as a network rider.
  EXPECT_EQ(a.client->grid_position, 0u);
  EXPECT_EQ(b.client->grid_position, 1u);
  EXPECT_EQ(a.race.last_lineup[1], 5);
  EXPECT_EQ(a.race.last_lineup[0], 1);
  EXPECT_STREQ(a.client->slots[1].desc.name, "Bob");
  // 128 ticks per second, so the gate drops between 13 s (1664 ticks) and 15 s (1920 ticks), and
  // both bots must get the same tick.
  EXPECT_EQ(a.race.last_start.gate_drop_tick >= 13 * 128 && a.race.last_start.gate_drop_tick < 15 * 128, true);
  EXPECT_EQ(a.race.last_start.gate_drop_tick, b.race.last_start.gate_drop_tick);

  run_for(h, bots, 2.0);
  // States relayed every 4 ticks: about 64 in two seconds each way.
  EXPECT_GT(state_count(a.race.states, 1), 50);
  EXPECT_GT(state_count(b.race.states, 0), 50);
  EXPECT_EQ(state_count(a.race.states, 0), 0);

  // Ann rides the lap's four checkpoints, Bob follows; the server relays each crossing.
  a.race.checkpoints[1] = 0;
  b.race.checkpoints[0] = 0;
  // Ann crosses each checkpoint half a second before Bob, so the relayed crossings arrive in
  // order.
  for (int k = 1; k <= 4; ++k) {
    a.cross(k);
    run_for(h, bots, 0.5);
    b.cross(k);
    run_for(h, bots, 0.5);
  }
  ASSERT_EQ(b.race.crossings.size(), 4u);
  // The fourth crossing carries index 3, which ends lap 1 on the test track (trackinfo_lap_end
  // gives 3 for lap 1 in TrackInfoFile).
  EXPECT_EQ(b.race.crossings[3].index, 3);
  EXPECT_EQ(b.race.crossings[3].slot, 0);
  ASSERT_EQ(a.race.crossings.size(), 4u);
  EXPECT_TRUE(h.has_event("finish 0 Ann"));
  EXPECT_TRUE(h.has_event("finish 1 Bob"));
  EXPECT_TRUE(h.has_event("race 1 ended"));
  // The next race: a new id at once, the announcement ten seconds later.
  ASSERT_TRUE(run_until(h, bots, 3, [&] { return a.state() == net_state_new_race && b.state() == net_state_new_race; }));
  EXPECT_EQ(a.client->race_id, 2u);
  auto racing = [](const Bot& x) { return x.state() == net_state_started || x.state() == net_state_running; };
  ASSERT_TRUE(run_until(h, bots, 15, [&] { return racing(a) && racing(b); }));
  EXPECT_TRUE(h.has_event("race 2 track ridgeback"));
  // starts counts the race starts the bot received; 2 means the second race really began.
  EXPECT_EQ(a.race.starts, 2);
}

TEST(RaceServer, QuitsAfterItsRacesWithEveryoneTold) {
  ServerConfig config = config_with(1);
  config.quit_after_races = 1;
  ServerHarness h(config);
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  // These are the same four crossings that end a one-lap race in the first test.
  for (int k = 1; k <= 4; ++k) {
    a.cross(k);
    run_for(h, bots, 0.25);
  }
  EXPECT_TRUE(h.has_event("race 1 ended"));
  // Having finished its one race, the server sets quit within 12 seconds; a short run afterwards
  // lets the bot hear that it was disconnected.
  ASSERT_TRUE(run_until(h, bots, 12, [&] { return h.server->quit; }));
  run_for(h, bots, 0.1);
  EXPECT_FALSE(net_connected(a.client.get()));
  EXPECT_TRUE(a.race.printed("Disconnected\n"));
}

TEST(RaceServer, LateJoinerRidesWarmupAndGetsTheLineup) {
  ServerHarness h(config_with(1));
  Bot a("Ann", h.tracks[0]), late("Lee", h.tracks[0]);
  late.race.replayed = {0};
  a.connect(h.address());
  std::vector<Bot*> bots = {&a, &late};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  late.connect(h.address());
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return late.state() == net_state_running; }));
  // 160 marks a rider who joined after the lineup closed and rides warmup.
  EXPECT_EQ(late.client->grid_position, 160u);
  EXPECT_EQ(late.race.last_lineup[0], 5);
  EXPECT_STREQ(late.client->slots[0].desc.name, "Ann");
  run_for(h, bots, 1.0);
  // At 32 relayed states a second, more than 20 in one second shows the late joiner hears Ann.
  EXPECT_GT(state_count(late.race.states, 0), 20);
  // Watching from warmup sends nothing of its own, yet the client is kept.
  late.race.local_rider = false;
  // 25 seconds is well beyond the 10.5 seconds after which SilentClientsAreDropped sees a timeout,
  // yet no timeout may appear here.
  run_for(h, bots, 25.0);
  EXPECT_FALSE(h.has_event("timeout"));
  EXPECT_TRUE(net_connected(late.client.get()));
  // A warmup rider's crossings are not relayed.
  a.race.checkpoints[1] = 0;
  // Ann holds an entry for slot 1, so an accepted crossing would show in her list; it must stay
  // empty.
  late.cross(1);
  run_for(h, bots, 0.5);
  EXPECT_TRUE(a.race.crossings.empty());
}

TEST(RaceServer, LineupClosesAfterTenSecondsWithoutTheSlowOnes) {
  ServerHarness h(config_with(2));
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  // A second client sends its client info and then never acknowledges the track.
  UdpPeer raw;
  NetAddress server = h.socket.address;
  uint8_t b[480];
  raw.send(server, b, net_encode_hello(b, false, 1));
  run_for(h, bots, 0.1);
  std::vector<uint8_t> welcome;
  ASSERT_TRUE(raw.receive(&welcome));
  // The welcome carries the slot in bytes 1 to 4 and the session in bytes 5 to 8; later messages
  // must echo both.
  uint32_t slot = net_get_u32(welcome.data() + 1), session = net_get_u32(welcome.data() + 5);
  raw.send(server, b, net_encode_client_info(b, slot, session, 0, 1, "x\n1\nRaw", 8));
  // Ann reaches the track or bike acknowledgement, then waits 5 more seconds without running,
  // because the lineup is still waiting for the raw client.
  ASSERT_TRUE(run_until(h, bots, 5, [&] { return a.state() == net_state_track_ack || a.state() == net_state_bike_ack; }));
  run_for(h, bots, 5.0);
  EXPECT_NE(a.state(), net_state_running);
  // Keep the raw client alive but silent about the track.
  raw.send(server, b, net_encode_race_message(b, net_new_race, slot, session, 0));
  // Within about ten seconds in all, the lineup closes with one rider; the raw client is left out.
  ASSERT_TRUE(run_until(h, bots, 7, [&] { return a.state() == net_state_running; }));
  EXPECT_TRUE(h.has_event("lineup 1 riders 1"));
}

TEST(RaceServer, WrongPasswordAndRefusalAfterFive) {
  ServerConfig config = config_with(1);
  snprintf(config.password, sizeof config.password, "pw");
  ServerHarness h(config);
  Bot wrong("Wes", h.tracks[0]);
  wrong.connect(h.address(), "nope");
  std::vector<Bot*> bots = {&wrong};
  // More than two printed lines ensures the refusal text has arrived before the checks below.
  ASSERT_TRUE(run_until(h, bots, 5, [&] { return !net_connected(wrong.client.get()) && wrong.race.lines.size() > 2; }));
  EXPECT_TRUE(wrong.race.printed("Wrong password"));
  EXPECT_TRUE(wrong.race.printed("Disconnected\n"));
  EXPECT_TRUE(h.has_event("wrong password"));
  // A single wrong try does not refuse the address; five do, as the next test shows.
  Bot right("Rae", h.tracks[0]);
  right.connect(h.address(), "pw");
  bots = {&right};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return right.state() == net_state_running; }));

}

TEST(RaceServer, FiveWrongProofsRefuseTheAddressForAMinute) {
  ServerConfig config = config_with(1);
  snprintf(config.password, sizeof config.password, "pw");
  ServerHarness h(config);
  UdpPeer raw;
  uint8_t b[480];
  std::vector<uint8_t> d;
  // Five rounds of hello, welcome, then client info carrying the wrong proof 12345; each answer is
  // the kind byte followed by the text "Wrong password".
  for (int i = 0; i < 5; ++i) {
    raw.send(h.socket.address, b, net_encode_hello(b, true, 1));
    h.pump();
    ASSERT_TRUE(raw.receive(&d));
    ASSERT_EQ(d[0], net_welcome);
    uint32_t slot = net_get_u32(d.data() + 1), session = net_get_u32(d.data() + 5);
    raw.send(h.socket.address, b, net_encode_client_info(b, slot, session, 12345, 1, "x\n1\nR", 5));
    h.pump();
    ASSERT_TRUE(raw.receive(&d));
    EXPECT_EQ(std::string(d.begin() + 1, d.end()), "Wrong password");
  }
  raw.send(h.socket.address, b, net_encode_hello(b, true, 1));
  h.pump();
  // The sixth hello goes unanswered for 50 ms because the address is refused.
  EXPECT_FALSE(raw.receive(&d, nullptr, 50));
  // The harness clock moves past a minute without real waiting, and the refusal expires.
  h.now += 61;
  raw.send(h.socket.address, b, net_encode_hello(b, true, 1));
  h.pump();
  ASSERT_TRUE(raw.receive(&d));
  EXPECT_EQ(d[0], net_welcome);
}

TEST(RaceServer, KickRefusesTheAddressForAMinute) {
  ServerHarness h(config_with(1));
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  // The text after the slot is the reason the client sees, as "Kicked: too fast".
  EXPECT_TRUE(server_command(h.server.get(), "kick 0 too fast", h.now));
  ASSERT_TRUE(run_until(h, bots, 8, [&] { return !net_connected(a.client.get()); }));
  EXPECT_TRUE(a.race.printed("Kicked: too fast"));
  EXPECT_TRUE(h.has_event("kick 0 Ann"));
  EXPECT_EQ(server_client_count(h.server.get()), 0);
  // The same address knocks again: nothing for a minute.
  a.connect(h.address());
  run_for(h, bots, 3.0);
  // For three seconds the same address gets no answer and stays contacting; after h.now moves 60
  // seconds the handshake goes on.
  EXPECT_EQ(a.state(), net_state_contacting);
  h.now += 60;
  run_for(h, bots, 2.0);
  EXPECT_NE(a.state(), net_state_contacting);
}

TEST(RaceServer, SilentClientsAreDropped) {
  ServerHarness h(config_with(1));
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  // With no bots polled, Ann sends nothing; after 10.5 s she times out, and with its only rider
  // gone race 1 ends.
  run_for(h, {}, 10.5);
  EXPECT_TRUE(h.has_event("timeout 0 Ann"));
  EXPECT_EQ(server_client_count(h.server.get()), 0);
  EXPECT_TRUE(h.has_event("race 1 ended"));
}

TEST(RaceServer, ChatGoesToAllWithTheNameAndIsRateLimited) {
  ServerHarness h(config_with(2));
  Bot a("Ann", h.tracks[0]), b("Bob", h.tracks[0]);
  a.connect(h.address());
  b.connect(h.address());
  std::vector<Bot*> bots = {&a, &b};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running && b.state() == net_state_running; }));
  std::string line = "hello \x1b[31mthere";
  // Six messages are queued at once. The escape byte is removed but the rest is kept, and the
  // sender's name is prefixed; the sender gets its own message back too.
  for (int i = 0; i < 6; ++i) net_queue_reliable(a.client.get(), net_kind_message, line.data(), static_cast<int>(line.size()));
  run_for(h, bots, 1.0);
  // A burst of three goes through; the rest are dropped.
  EXPECT_EQ(std::count(b.race.messages.begin(), b.race.messages.end(), "Ann: hello [31mthere"), 3);
  EXPECT_EQ(std::count(a.race.messages.begin(), a.race.messages.end(), "Ann: hello [31mthere"), 3);
  // Two seconds later there is budget for another message, and "say" from the console arrives
  // prefixed "server: ".
  run_for(h, bots, 2.0);
  net_queue_reliable(a.client.get(), net_kind_message, "again", 5);
  server_command(h.server.get(), "say welcome", h.now);
  run_for(h, bots, 1.0);
  EXPECT_NE(std::find(b.race.messages.begin(), b.race.messages.end(), "server: welcome"), b.race.messages.end());
  EXPECT_NE(std::find(b.race.messages.begin(), b.race.messages.end(), "Ann: again"), b.race.messages.end());
  // Uploads are refused for now.
  net_queue_reliable(b.client.get(), net_kind_text, "sendfile", 8);
  run_for(h, bots, 1.0);
  EXPECT_TRUE(b.race.printed("Send file denied"));
}

TEST(RaceServer, CrossingsAreCheckedBeforeTheyAreRelayed) {
  // With firstlap=4 and normallap=3 on the test track, lap 2 ends at index 6, the highest index a
  // crossing may carry in this two-lap race.
  ServerConfig config = config_with(2, 2);
  ServerHarness h(config);
  Bot a("Ann", h.tracks[0]), b("Bob", h.tracks[0]);
  a.connect(h.address());
  b.connect(h.address());
  std::vector<Bot*> bots = {&a, &b};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running && b.state() == net_state_running; }));
  run_for(h, bots, 1.0);
  b.race.checkpoints[0] = 0;
  // Each report is a 12-byte crossing (race id, index, tick) sent as Ann's reliable timing
  // message, with 0.1 s between reports so each is judged before the next.
  auto report = [&](uint32_t race_id, uint32_t index, uint32_t tick) {
    uint8_t p[12];
    net_encode_crossing(p, race_id, index, tick);
    net_queue_reliable(a.client.get(), net_kind_timing, p, 12);
    run_for(h, bots, 0.1);
  };
  uint32_t now = server_race_tick(h.server.get(), h.now);
  report(1, 5, now);         // a jump of six from none
  report(2, 0, now);         // another race
  report(1, 0, now + 500);   // ahead of the clock
  report(1, 0, now - 10);    // fine
  report(1, 0, now - 5);     // the same index again
  report(1, 2, now - 10);    // ticks must increase
  report(1, 2, now - 4);     // fine: a step of two
  report(1, 7, now - 2);     // a step of five
  report(1, 6, now - 1);     // fine: the end of lap 2, index 6 (4 + 3 - 1)
  report(1, 7, now);         // past the finish of a two-lap race
  // Only indices 0, 2 and 6 pass. Index 2 at now-10 is refused because its tick is not after index
  // 0's, but at now-4 it is accepted. From 2, a jump to 7 is refused while a jump to 6 is
  // accepted.
  ASSERT_EQ(b.race.crossings.size(), 3u);
  EXPECT_EQ(b.race.crossings[0].index, 0);
  EXPECT_EQ(b.race.crossings[1].index, 2);
  EXPECT_EQ(b.race.crossings[2].index, 6);
  EXPECT_EQ(b.race.crossings[2].tick, static_cast<int>(now - 1));
  EXPECT_TRUE(h.has_event("finish 0 Ann lap 2"));
}

TEST(RaceServer, StatesOfOtherRacesOrOutOfTimeAreNotRelayed) {
  ServerHarness h(config_with(2));
  Bot a("Ann", h.tracks[0]), b("Bob", h.tracks[0]);
  b.race.replayed = {0};
  a.connect(h.address());
  b.connect(h.address());
  std::vector<Bot*> bots = {&a, &b};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running && b.state() == net_state_running; }));
  // From here on Ann's client is silent about states: what comes from her address and port is
  // forged through her client's socket.
  run_for(h, bots, 11.0);
  a.race.local_rider = false;
  run_for(h, bots, 0.5);
  size_t before = b.race.states.size();
  StateRecord rec{};
  uint8_t d[64];
  uint32_t last = 0;
  // A state packet with Ann's slot and session is sent from her own socket, so the server sees her
  // address and port. `last` keeps tick + offset for the repeat below.
  auto forge = [&](uint32_t race_id, long long offset) {
    uint32_t tick = server_race_tick(h.server.get(), h.now);
    last = static_cast<uint32_t>(tick + offset);
    int n = net_encode_state(d, static_cast<uint32_t>(a.slot()), a.client->session_id, race_id, tick, last, &rec);
    net_send(a.client->socket, d, n, &h.socket.address);
    run_for(h, bots, 0.05);
  };
  // Race ids 0 and 2 belong to other races; offsets of +1000000 and +140 ticks are too far ahead
  // and -1400 is too far behind; +10 is relayed.
  forge(0, 0);
  forge(2, 0);
  forge(1, 1000000);
  forge(1, 140);
  forge(1, -1400);
  EXPECT_EQ(b.race.states.size(), before);
  forge(1, 10);
  EXPECT_EQ(b.race.states.size(), before + 1);
  uint32_t taken = last;
  // The offset makes the sent tick equal the accepted one again; a state that is not newer is
  // dropped.
  forge(1, static_cast<long long>(taken) - server_race_tick(h.server.get(), h.now));  // not newer
  EXPECT_EQ(b.race.states.size(), before + 1);
}

// Hostile datagrams from raw peers: nothing breaks, nothing changes hands.
TEST(RaceServer, HostileDatagrams) {
  ServerHarness h(config_with(1));
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  uint32_t slot = 0, session = a.client->session_id;
  UdpPeer raw;
  NetAddress server = h.socket.address;
  // Empty and truncated datagrams, 3000 bytes and 481 bytes (one more than the 480-byte buffers
  // the tests encode into), slots 160 and 500 out of range, and kind 200.
  std::vector<std::vector<uint8_t>> table = {
      {},
      {net_hello},
      Bytes().u8(net_hello).zeros(11),
      Bytes().u8(net_client_info).u32(slot).u32(session).zeros(31),
      Bytes().u8(net_track_ack).u32(slot).u32(session).zeros(3),
      Bytes().u8(net_bike_ack).u32(slot).u32(session).zeros(7),
      Bytes().u8(net_started).u32(slot).u32(session).zeros(3),
      Bytes().u8(net_states).u32(slot).u32(session).zeros(50),
      Bytes().u8(net_new_race).u32(slot).u32(session).zeros(3),
      Bytes().u8(net_reliable).u32(slot).u32(session).zeros(4),
      Bytes().u8(net_ack).u32(slot).u32(session).zeros(3),
      std::vector<uint8_t>(3000, net_client_info),
      std::vector<uint8_t>(481, net_reliable),
      Bytes().u8(net_track_ack).u32(160).u32(session).u32(1),
      Bytes().u8(net_track_ack).u32(500).u32(session).u32(1),
      // Ann's slot and session from another port: ignored, and a leave only hears "disconnected".
      Bytes().u8(net_client_info).u32(slot).u32(session).zeros(32).text("x\n1\nThief"),
      Bytes().u8(net_reliable).u32(slot).u32(session).u32(0).u8(net_kind_message).text("forged"),
      Bytes().u8(net_leave).u32(slot).u32(session),
      Bytes().u8(net_leave).u32(slot).u32(session + 1).u32(1),
      Bytes().u8(200).zeros(12),
  };
  for (const auto& d : table) raw.send(server, d);
  run_for(h, bots, 0.5);
  EXPECT_EQ(server_client_count(h.server.get()), 1);
  EXPECT_TRUE(net_connected(a.client.get()));
  EXPECT_EQ(a.state(), net_state_running);
  EXPECT_TRUE(a.race.messages.empty());
  // The two leaves got "disconnected" back, nothing else answered.
  auto replies = raw.drain();
  int disconnected = 0, other = 0;
  // A reply counts as "disconnected" only if it is the single byte net_leave.
  for (const auto& r : replies) (r.size() == 1 && r[0] == net_leave ? disconnected : other)++;
  EXPECT_EQ(disconnected, 2);
  EXPECT_EQ(other, 0);

  // On Ann's own address: kinds the server does not take, oversized payloads, a sequence far
  // ahead and ten thousand out of order are neither processed nor break the order.
  auto reliable = [&](uint32_t seq, uint8_t kind, const std::string& payload) {
    uint8_t b[600];
    int n = net_encode_client_reliable(b, slot, session, seq, kind, payload.data(), static_cast<int>(payload.size()));
    if (n > 0) net_send(a.client->socket, b, n, &server);
  };
  // in.next is the next reliable sequence expected from Ann. An unknown kind at next, a sequence a
  // billion ahead, and 10000 down to 1 ahead sent in reverse must all leave it unchanged.
  uint32_t next = h.server->clients[0].in.next;
  reliable(next, 99, "odd kind");
  reliable(next + 1000000000u, net_kind_message, "far");
  for (uint32_t s = 10000; s >= 1; --s) reliable(next + s, net_kind_message, "flood");
  run_for(h, bots, 0.5);
  EXPECT_EQ(h.server->clients[0].in.next, next);
  EXPECT_TRUE(a.race.messages.empty());
  EXPECT_EQ(server_client_count(h.server.get()), 1);
  // Descriptions are cleaned again: no separators, no line feeds, no controls, 63 characters.
  std::string desc = "../../x|@config|a|b|c\n1\nN\x1b[2Jame|with|bars" + std::string(100, 'z');
  net_queue_reliable(a.client.get(), net_kind_description, desc.data(), static_cast<int>(desc.size()));
  run_for(h, bots, 0.5);
  const ServerClient& c = h.server->clients[0];
  EXPECT_STREQ(c.desc.bike, "../../x");
  EXPECT_STREQ(c.desc.body, "@config");
  EXPECT_EQ(strlen(c.desc.name), 63u);
  EXPECT_EQ(std::string(c.desc.name).find('|'), std::string::npos);
  EXPECT_EQ(std::string(c.desc.name).find('\x1b'), std::string::npos);
  EXPECT_EQ(std::string(c.desc_text, c.desc_length).find('\x1b'), std::string::npos);
}

TEST(RaceServer, ABudgetPerSenderAndBoundedHandshakes) {
  ServerConfig config = config_with(1);
  config.max_clients = 160;
  ServerHarness h(config);
  UdpPeer raw;
  uint8_t b[13];
  int n = net_encode_hello(b, false, 1);
  // Hellos from one sender at one instant: the budget lets a burst through, answered once each.
  for (int i = 0; i < 2000; ++i) server_datagram(h.server.get(), b, n, &raw.address, h.now);
  EXPECT_EQ(server_client_count(h.server.get()), 1);
  // Many senders: at most 16 may wait in the handshake at once; the rest hear "full".
  std::vector<std::unique_ptr<UdpPeer>> peers;
  for (int i = 0; i < 30; ++i) {
    peers.emplace_back(new UdpPeer());
    server_datagram(h.server.get(), b, n, &peers.back()->address, h.now);
  }
  // Of 30 senders, server_max_pending are kept waiting, and the last one gets the single byte
  // net_full.
  EXPECT_EQ(server_client_count(h.server.get()), server_max_pending);
  std::vector<uint8_t> d;
  ASSERT_TRUE(peers.back()->receive(&d));
  EXPECT_EQ(d, std::vector<uint8_t>{net_full});
  // They are dropped when they stay silent.
  h.now += 11;
  server_tick(h.server.get(), h.now);
  EXPECT_EQ(server_client_count(h.server.get()), 0);
}

TEST(RaceServer, ClientsThatLeaveTooMuchUnacknowledgedAreDropped) {
  ServerHarness h(config_with(1));
  Bot a("Ann", h.tracks[0]);
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  // Ann stops listening: the server's chat piles up unacknowledged.
  for (int i = 0; i < 300; ++i) server_command(h.server.get(), "say spam", h.now);
  h.now += 0.01;
  h.pump();
  EXPECT_TRUE(h.has_event("dropped 0 Ann"));
  EXPECT_EQ(server_client_count(h.server.get()), 0);
}

TEST(RaceServer, Commands) {
  std::vector<TrackInfo> tracks = {test_track_info("alpha"), test_track_info("ridgeback")};
  ServerConfig config = config_with(1);
  snprintf(config.track, sizeof config.track, "ridgeback");
  // ridgeback is the configured track and h.tracks[1], so Ann's bot is built with that entry.
  ServerHarness h(config, tracks);
  Bot a("Ann", h.tracks[1]);
  a.race.installed = {"alpha", "ridgeback"};
  a.connect(h.address());
  std::vector<Bot*> bots = {&a};
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.state() == net_state_running; }));
  EXPECT_EQ(a.race.last_track, "ridgeback");
  EXPECT_TRUE(server_command(h.server.get(), "status", h.now));
  EXPECT_TRUE(h.has_event("status running race 1 track ridgeback"));
  EXPECT_TRUE(h.has_event("client 0 Ann"));
  EXPECT_TRUE(server_command(h.server.get(), "newrace nowhere", h.now));
  EXPECT_TRUE(h.has_event("unknown track nowhere"));
  // The bot's digest is set to alpha's 20-byte hash before the switch, so it matches the track the
  // server will announce.
  memcpy(a.race.digest, h.tracks[0].hash, 20);
  EXPECT_TRUE(server_command(h.server.get(), "newrace alpha", h.now));
  ASSERT_TRUE(run_until(h, bots, 10, [&] { return a.race.starts == 2 && a.state() == net_state_running; }));
  EXPECT_EQ(a.race.last_track, "alpha");
  EXPECT_EQ(a.client->race_id, 2u);
  // An unknown command returns false and logs it, while "kick 99" returns true even though slot 99
  // is empty.
  EXPECT_FALSE(server_command(h.server.get(), "dance", h.now));
  EXPECT_TRUE(h.has_event("unknown command: dance"));
  EXPECT_TRUE(server_command(h.server.get(), "kick 99", h.now));
  EXPECT_TRUE(server_command(h.server.get(), "quit", h.now));
  EXPECT_TRUE(h.server->quit);
  run_for(h, bots, 0.1);
  EXPECT_FALSE(net_connected(a.client.get()));
}

TEST(TrackInfoFile, WrittenAndReadBack) {
  TrackInfo t = test_track_info();
  char text[1024];
  int n = trackinfo_format(&t, text, sizeof text);
  // Keys come in a fixed order, and the 20 hash bytes 0x40 to 0x53 are written as 40 lowercase hex
  // digits.
  EXPECT_EQ(std::string(text, n),
            "dir=ridgeback\nlongname=Test ridgeback\nfirstlap=4\nnormallap=3\ngatecount=8\n"
            "hash=404142434445464748494a4b4c4d4e4f50515253\n");
  TrackInfo back;
  ASSERT_TRUE(trackinfo_parse(text, n, &back));
  EXPECT_STREQ(back.dir, "ridgeback");
  EXPECT_EQ(back.first_lap_count, 4);
  EXPECT_EQ(memcmp(back.hash, t.hash, 20), 0);
  // Lap 1 ends at firstlap - 1 = 3, and lap 2 at 3 + normallap = 6; index 5 ends no lap.
  EXPECT_EQ(trackinfo_lap_end(&back, 1), 3);
  EXPECT_EQ(trackinfo_lap_end(&back, 2), 6);
  EXPECT_TRUE(trackinfo_ends_lap(&back, 6));
  EXPECT_FALSE(trackinfo_ends_lap(&back, 5));
  // Each is refused: a dir with "..", firstlap 0, a short hash, a hash with non-hex digits, no
  // dir, and firstlap written as "1e3".
  const char* bad[] = {
      "dir=../x\nfirstlap=1\nnormallap=1\nhash=404142434445464748494a4b4c4d4e4f50515253\n",
      "dir=x\nfirstlap=0\nnormallap=1\nhash=404142434445464748494a4b4c4d4e4f50515253\n",
      "dir=x\nfirstlap=1\nnormallap=1\nhash=40414243\n",
      "dir=x\nfirstlap=1\nnormallap=1\nhash=zz4142434445464748494a4b4c4d4e4f50515253\n",
      "firstlap=1\nnormallap=1\nhash=404142434445464748494a4b4c4d4e4f50515253\n",
      "dir=x\nfirstlap=1e3\nnormallap=1\nhash=404142434445464748494a4b4c4d4e4f50515253\n",
  };
  for (const char* b : bad) EXPECT_FALSE(trackinfo_parse(b, static_cast<int>(strlen(b)), &back)) << b;
}

}  // namespace
