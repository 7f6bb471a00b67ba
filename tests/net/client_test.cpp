// The client against a fake server on 127.0.0.1: the handshake states, the race's messages, the
// reliable channel, hostile datagrams, and leaving.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_race.h"
#include "net/client.h"
#include "udp_peer.h"

namespace {

constexpr uint32_t session = 0xabcdef01;
constexpr uint32_t race_id = 7;

// Drives a real NetClient with a FakeRace behind its race callbacks and a UdpPeer standing in for
// the server on the loopback.
class NetClientTest : public ::testing::Test {
 protected:
  FakeRace race;
  std::unique_ptr<NetClient> owned{new NetClient()};
  NetClient* c = owned.get();
  UdpPeer server;
  // Learned from the first datagram the client sends, so to_client only reaches the client after
  // connect has drained at least one datagram.
  NetAddress client_address{};

  void SetUp() override {
    NetRaceOps ops = race.ops();
    net_client_init(c, &ops);
    strcpy(race.own.bike, "kx125");
    strcpy(race.own.number, "12");
    strcpy(race.own.name, "Me");
    // race_message sends this same digest, so the track matches unless a test changes a byte of
    // it.
    for (int i = 0; i < 20; ++i) race.digest[i] = static_cast<uint8_t>(i);
  }
  void TearDown() override { net_client_free(c); }

  // One poll, then everything the client sent.
  std::vector<std::vector<uint8_t>> poll_and_take(double advance = 0) {
    // The fake race's clock is the client's time source, so advancing it here is how the tests let
    // seconds pass between polls.
    race.clock += advance;
    net_poll(c);
    NetAddress from{};
    auto got = server.drain(&from);
    if (!got.empty()) client_address = from;
    return got;
  }
  void to_client(const std::vector<uint8_t>& d) { server.send(client_address, d); }
  // The datagram arrives at once on the loopback; a poll takes it.
  void deliver(const std::vector<uint8_t>& d) {
    to_client(d);
    poll_and_take();
  }
  void connect() {
    net_set_server(c, server.text().c_str(), "");
    auto sent = poll_and_take();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 13u);
    ASSERT_EQ(sent[0][0], net_hello);
  }
  std::vector<uint8_t> race_message(uint32_t id, const std::string& track = "ridgeback", uint32_t laps = 2) {
    // Fields in order: type, race id, a zero word, laps, the gate drop tick (1800, checked as such
    // later), the track digest, then the track directory.
    return Bytes().u8(net_race).u32(id).u32(0).u32(laps).u32(1800).text(std::string(race.digest, race.digest + 20)).text(track);
  }
  void reach_running(uint32_t grid = 0) {
    connect();
    // Welcome carries the slot (4), the session, and version 6; version 5 is refused as a mismatch
    // in a later test.
    deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
    deliver(race_message(race_id));
    deliver(Bytes().u8(net_rider).u32(race_id).u32(2).text("crf250\n5\nOther"));
    deliver(Bytes().u8(net_start).u32(race_id).u32(grid).text("kx125\n12\nMe"));
    // The sync tick of 100 becomes the race clock, and the echo is 0.
    deliver(Bytes().u8(net_sync).u32(race_id).u32(100).u32(0));
    ASSERT_EQ(c->handshake_state, net_state_running);
  }
  std::vector<uint8_t> reliable(uint32_t seq, uint8_t kind, const std::vector<uint8_t>& payload) {
    Bytes b;
    // Reliable framing is type, a 32-bit sequence number and a kind byte, followed by the raw
    // payload.
    b.u8(net_reliable).u32(seq).u8(kind);
    b.b.insert(b.b.end(), payload.begin(), payload.end());
    return b;
  }
  std::vector<uint8_t> text_payload(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
  static std::vector<std::vector<uint8_t>> of_type(const std::vector<std::vector<uint8_t>>& all, int type) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : all)
      if (!d.empty() && d[0] == type) out.push_back(d);
    return out;
  }
};

TEST_F(NetClientTest, HandshakeFromHelloToRunning) {
  race.replayed = {2};
  connect();
  EXPECT_TRUE(race.printed("Contacting server\n"));
  EXPECT_TRUE(race.connected);
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  // Nothing again within the second; then the hello repeats.
  EXPECT_TRUE(poll_and_take(0.5).empty());
  EXPECT_EQ(of_type(poll_and_take(0.5), net_hello).size(), 1u);

  deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_client_info);
  EXPECT_EQ(c->local_slot, 4u);
  ASSERT_EQ(race.welcomed.size(), 1u);
  auto info = of_type(poll_and_take(1.0), net_client_info);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(net_get_u32(info[0].data() + 1), 4u);
  EXPECT_EQ(net_get_u32(info[0].data() + 5), session);
  // The client info holds the slot at byte 1, the session at 5 and the password proof at 9; the
  // description text starts at byte 41.
  EXPECT_EQ(net_get_u32(info[0].data() + 9), 0u);  // no password, no proof
  // The bike line carries four extra '|' fields, empty here; the rider message below fills them
  // and its first extra field becomes the body texture.
  EXPECT_EQ(std::string(info[0].begin() + 41, info[0].end()), "kx125||||\n12\nMe");
  EXPECT_TRUE(race.printed("Sending client info\n"));

  deliver(race_message(race_id));
  EXPECT_EQ(c->handshake_state, net_state_track_ack);
  // Taking a race message clears the race once before the track is acknowledged.
  EXPECT_EQ(race.clears, 1);
  auto ack = of_type(poll_and_take(1.0), net_track_ack);
  ASSERT_EQ(ack.size(), 1u);
  EXPECT_EQ(net_get_u32(ack[0].data() + 9), race_id);

  deliver(Bytes().u8(net_rider).u32(race_id).u32(2).text("crf250|@a|@b|@c|@d\n5\nOther"));
  EXPECT_EQ(c->handshake_state, net_state_bike_ack);
  EXPECT_STREQ(c->slots[2].desc.name, "Other");
  EXPECT_STREQ(c->slots[2].desc.body, "@a");
  auto bike = of_type(poll_and_take(1.0), net_bike_ack);
  ASSERT_EQ(bike.size(), 1u);
  // The bike acknowledgment names the rider's slot at byte 13, here 2.
  EXPECT_EQ(net_get_u32(bike[0].data() + 13), 2u);
  EXPECT_TRUE(race.printed("Sending bike acknowledgment 2\n"));

  deliver(Bytes().u8(net_start).u32(race_id).u32(3).text("kx125\n12\nMe"));
  EXPECT_EQ(c->handshake_state, net_state_started);
  ASSERT_EQ(race.starts, 1);
  EXPECT_EQ(race.last_track, "ridgeback");
  EXPECT_EQ(race.last_start.grid_position, 3);
  EXPECT_EQ(race.last_start.local_slot, 4);
  EXPECT_EQ(race.last_start.laps, 2);
  EXPECT_EQ(race.last_start.gate_drop_tick, 1800);
  // In the lineup, slot 2 gets 5, the own slot 4 gets 1, and slots without a rider stay 0.
  EXPECT_EQ(race.last_lineup[2], 5);
  EXPECT_EQ(race.last_lineup[4], 1);
  EXPECT_EQ(race.last_lineup[0], 0);
  EXPECT_EQ(of_type(poll_and_take(1.0), net_started).size(), 1u);

  // The first sync sets the race clock and starts the running state with the race length.
  deliver(Bytes().u8(net_sync).u32(race_id).u32(100).u32(0));
  EXPECT_EQ(c->handshake_state, net_state_running);
  EXPECT_EQ(race.race_tick, 100);
  EXPECT_EQ(c->server_tick_latest, 100u);
  EXPECT_TRUE(race.printed("2 laps"));
  // States go out when the race tick is a multiple of four.
  auto states = of_type(poll_and_take(), net_states);
  ASSERT_EQ(states.size(), 1u);
  ASSERT_EQ(states[0].size(), 60u);
  EXPECT_EQ(net_get_u32(states[0].data() + 13), 100u);
  EXPECT_EQ(net_get_u32(states[0].data() + 17), 100u);
  race.race_tick = 101;
  // Tick 101 is not a multiple of four, so no states are sent.
  EXPECT_TRUE(of_type(poll_and_take(), net_states).empty());
  // A later sync moves the estimate but not the race clock; the echo gives the ping.
  race.race_tick = 110;
  deliver(Bytes().u8(net_sync).u32(race_id).u32(120).u32(104));
  EXPECT_EQ(race.race_tick, 110);
  EXPECT_EQ(c->server_tick_estimate, 120);
  // The ping is the race tick minus the echoed tick: 110 - 104 = 6.
  EXPECT_EQ(c->slots[4].ping, 6);
  poll_and_take();
  // The estimate moves on by one with the next poll, from 120 to 121.
  EXPECT_EQ(c->server_tick_estimate, 121);
}

TEST(NetTextures, OnlyIndexedNamesUnderTheFieldsPrefix) {
  // The fake texture index that exists() searches; only these names count as present.
  static const char* const held[] = {"rider_body-red.png", "gear/rider_body-blue.png", "config", "rider_head-x.png"};
  auto exists = [](const char* n) {
    for (const char* h : held)
      if (strcmp(h, n) == 0) return true;
    return false;
  };
  struct Case {
    const char* name;
    const char* prefix;
    bool ok;
  };
  const Case cases[] = {
      {"@rider_body-red.png", "rider_body-", true},
      {"@gear/rider_body-blue.png", "rider_body-", true},
      {"@rider_body-green.png", "rider_body-", false},  // not in the index
      {"@rider_head-x.png", "rider_body-", false},      // another field's texture
      {"@config", "rider_body-", false},
      {"../../x", "rider_body-", false},
      {"@../rider_body-red.png", "rider_body-", false},
      {"@/etc/rider_body-red.png", "rider_body-", false},
      {"rider_body-red.png", "rider_body-", false},
      {"@rider_body-.png", "rider_body-", false},
      {"", "rider_body-", false},
      {nullptr, "rider_body-", false},
  };
  // A name is allowed only with a leading '@' and an indexed name carrying the field's prefix,
  // either at its start or after a directory, as the gear/ case shows; a null name must also be
  // refused without a crash.
  for (const Case& c : cases) EXPECT_EQ(net_texture_allowed(c.name, c.prefix, exists), c.ok) << (c.name ? c.name : "null");
}

TEST_F(NetClientTest, RaceLengthTexts) {
  char t[64];
  net_race_length_text(0, 3, t, sizeof t);
  EXPECT_STREQ(t, "3 laps");
  // 20 minutes at 128 ticks a second is 153,600 ticks; with no laps only the minutes are shown,
  // and with laps they are joined by " + ".
  net_race_length_text(20 * 60 * 128, 0, t, sizeof t);
  EXPECT_STREQ(t, "20 minutes");
  net_race_length_text(20 * 60 * 128, 2, t, sizeof t);
  EXPECT_STREQ(t, "20 minutes + 2 laps");
}

TEST_F(NetClientTest, WarmupSendsNoStates) {
  // Grid position 160 marks a rider who is not on the grid, and such a client sends no states even
  // on a tick that is a multiple of four.
  reach_running(160);
  EXPECT_EQ(c->grid_position, 160u);
  race.race_tick = 104;
  EXPECT_TRUE(of_type(poll_and_take(), net_states).empty());
}

TEST_F(NetClientTest, VersionUnknownTrackAndModifiedTrackEndTheAttempt) {
  connect();
  deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(5));
  EXPECT_TRUE(race.printed("Server version does not match client version\n"));
  EXPECT_EQ(c->handshake_state, net_state_disconnecting);
  auto leave = of_type(poll_and_take(1.0), net_leave);
  ASSERT_EQ(leave.size(), 1u);
  // The leave sent while disconnecting is 13 bytes, unlike the 9-byte leave sent by net_leave_now.
  EXPECT_EQ(leave[0].size(), 13u);
  EXPECT_TRUE(race.printed("Disconnecting\n"));
  // Resets the client so that the next connect starts a fresh attempt.
  net_disconnect(c);

  connect();
  deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  deliver(race_message(race_id, "nowhere"));
  EXPECT_TRUE(race.printed("Can't find track 'nowhere'\n"));
  EXPECT_EQ(c->handshake_state, net_state_disconnecting);
  net_disconnect(c);

  connect();
  deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  deliver(race_message(race_id));
  race.digest[0] ^= 1;
  deliver(Bytes().u8(net_start).u32(race_id).u32(0).text("x\n1\nMe"));
  EXPECT_TRUE(race.printed("Client track modified - does not match server's track (ridgeback)\n"));
  EXPECT_EQ(c->handshake_state, net_state_disconnecting);
}

TEST_F(NetClientTest, DisconnectingGivesUpAfterFiveSeconds) {
  connect();
  deliver(Bytes().u8(net_text).text("Kicked: \x1b[31mbye"));
  // The escape byte is stripped and the rest of the text is printed as it stands.
  EXPECT_TRUE(race.printed("Kicked: [31mbye"));
  EXPECT_EQ(c->handshake_state, net_state_disconnecting);
  poll_and_take(4.0);
  // Four seconds into disconnecting the client is still connected; the fifth second ends it.
  EXPECT_TRUE(net_connected(c));
  poll_and_take(1.0);
  EXPECT_FALSE(net_connected(c));
  EXPECT_FALSE(race.connected);
  EXPECT_TRUE(race.printed("Disconnected\n"));
  // No reconnect loop afterwards.
  EXPECT_STREQ(c->server_text, "");
  EXPECT_TRUE(poll_and_take(2.0).empty());
}

TEST_F(NetClientTest, ServerDisconnectResetsEverything) {
  reach_running();
  deliver(reliable(0, net_kind_text, text_payload("off_course_bias 20")));
  EXPECT_DOUBLE_EQ(race.options.off_course_bias, 20);
  net_queue_reliable(c, net_kind_message, "hi", 2);
  deliver(Bytes().u8(net_leave));
  EXPECT_TRUE(race.printed("Disconnected\n"));
  EXPECT_FALSE(net_connected(c));
  // 160 is the value for no slot and no grid position; the option values below return to their
  // defaults of 10 and 1.5.
  EXPECT_EQ(c->local_slot, 160u);
  EXPECT_EQ(c->grid_position, 160u);
  EXPECT_EQ(c->race_id, 0u);
  EXPECT_EQ(c->server_tick_latest, 0u);
  EXPECT_EQ(net_reliable_pending(c), 0);
  EXPECT_EQ(c->in.next, 0u);
  EXPECT_DOUBLE_EQ(race.options.off_course_bias, 10.0);
  EXPECT_DOUBLE_EQ(race.options.off_course_scale, 1.5);
  EXPECT_STREQ(c->server_text, "");
}

TEST_F(NetClientTest, LeaveNowSaysGoodbyeOnce) {
  reach_running();
  net_leave_now(c);
  auto got = server.drain();
  auto bye = of_type(got, net_leave);
  ASSERT_EQ(bye.size(), 1u);
  // The goodbye is type, slot and session, 9 bytes; the second call below sends nothing because
  // the client is already gone.
  EXPECT_EQ(bye[0].size(), 9u);
  EXPECT_EQ(net_get_u32(bye[0].data() + 1), 4u);
  EXPECT_EQ(net_get_u32(bye[0].data() + 5), session);
  EXPECT_TRUE(race.printed("Disconnecting\n"));
  EXPECT_FALSE(race.printed("Disconnected\n"));
  EXPECT_FALSE(net_connected(c));
  net_leave_now(c);
  EXPECT_TRUE(server.drain().empty());
}

TEST_F(NetClientTest, ResolveAndFixedFileFailuresStop) {
  race.files_ok = false;
  net_set_server(c, server.text().c_str(), "");
  net_poll(c);
  EXPECT_TRUE(race.printed("Fixed file mismatch\n"));
  // A fixed-file mismatch clears the server text, so the client never contacts the server.
  EXPECT_STREQ(c->server_text, "");
  race.files_ok = true;
  // Port 0 cannot be resolved; the message is printed once, and the second poll does not try
  // again.
  net_set_server(c, "127.0.0.1:0", "");
  net_poll(c);
  EXPECT_TRUE(race.printed("Can't resolve address\n"));
  EXPECT_FALSE(net_connected(c));
  net_poll(c);
  EXPECT_EQ(race.count_printed("Can't resolve address\n"), 1);
}

TEST_F(NetClientTest, PasswordProofInClientInfo) {
  net_set_server(c, server.text().c_str(), "secret");
  auto hello = poll_and_take();
  ASSERT_EQ(hello.size(), 1u);
  // With a password, byte 1 of the hello is 1.
  EXPECT_EQ(hello[0][1], 1);
  deliver(Bytes().u8(net_welcome).u32(4).u32(0x12345678).u32(6));
  auto info = of_type(poll_and_take(1.0), net_client_info);
  ASSERT_EQ(info.size(), 1u);
  // The four proof bytes expected for this password and this session.
  EXPECT_EQ(info[0][9], 0x5c);
  EXPECT_EQ(info[0][10], 0x87);
  EXPECT_EQ(info[0][11], 0x6f);
  EXPECT_EQ(info[0][12], 0xdc);
}

TEST_F(NetClientTest, ReliableOrderRepeatsAndAcknowledgments) {
  reach_running();
  // Sequences 2 and 1 arrive before 0, so they are held and nothing is shown until 0 comes.
  deliver(reliable(2, net_kind_message, text_payload("two")));
  deliver(reliable(1, net_kind_message, text_payload("one")));
  EXPECT_TRUE(race.messages.empty());
  to_client(reliable(0, net_kind_message, text_payload("zero")));
  auto sent = poll_and_take();
  EXPECT_EQ(race.messages, (std::vector<std::string>{"zero", "one", "two"}));
  // A repeat is acknowledged again but shown once.
  to_client(reliable(1, net_kind_message, text_payload("one")));
  sent = poll_and_take();
  auto acks = of_type(sent, net_ack);
  ASSERT_EQ(acks.size(), 1u);
  // The repeated sequence 1 is acknowledged again, with the sequence at byte 9, but not shown a
  // second time.
  EXPECT_EQ(net_get_u32(acks[0].data() + 9), 1u);
  EXPECT_EQ(race.messages.size(), 3u);
  // Far ahead: neither held nor acknowledged.
  to_client(reliable(1000000003u, net_kind_message, text_payload("far")));
  EXPECT_TRUE(of_type(poll_and_take(), net_ack).empty());
}

TEST_F(NetClientTest, OutgoingReliablesOneInFlightResentAfterHalfASecond) {
  reach_running();
  race.race_tick = 101;  // no state messages in the way
  net_queue_reliable(c, net_kind_message, "a", 1);
  net_queue_reliable(c, net_kind_message, "b", 1);
  auto sent = of_type(poll_and_take(), net_reliable);
  // Only the head of the queue is in flight; "b" waits until "a" is acknowledged.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(net_get_u32(sent[0].data() + 9), 0u);
  EXPECT_EQ(sent[0][13], net_kind_message);
  EXPECT_EQ(sent[0][14], 'a');
  EXPECT_TRUE(of_type(poll_and_take(0.25), net_reliable).empty());
  // After 0.25 s there is no resend; at 0.5 s the same sequence 0 goes out again.
  sent = of_type(poll_and_take(0.25), net_reliable);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(net_get_u32(sent[0].data() + 9), 0u);
  // An acknowledgment for a sequence that is not the head removes nothing.
  deliver(Bytes().u8(net_ack).u32(1));  // not the head
  EXPECT_EQ(net_reliable_pending(c), 2);
  to_client(Bytes().u8(net_ack).u32(0));
  sent = of_type(poll_and_take(), net_reliable);
  EXPECT_EQ(net_reliable_pending(c), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][14], 'b');
  // Long payloads are cut to 466 bytes.
  std::string chat(1000, 'x');
  net_queue_reliable(c, net_kind_message, chat.data(), 1000);
  // The length counts 14 header bytes before the payload, so a 466-byte payload gives 480.
  EXPECT_EQ(c->out.entries.items[c->out.entries.count - 1].length, 480);
}

TEST_F(NetClientTest, CrossingsReportedForEveryChangeOfTheOwnCount) {
  reach_running();
  race.race_tick = 101;
  race.local_count = 1;
  race.local_tick = 1900;
  poll_and_take();
  race.local_count = 2;
  race.local_tick = 2100;
  poll_and_take();
  poll_and_take();
  // Each change of the local count queues one timing reliable; the third poll sees no change and
  // queues nothing.
  ASSERT_EQ(net_reliable_pending(c), 2);
  const ReliableOutEntry& first = c->out.entries.items[c->out.head];
  // A timing entry is 26 bytes: kind at 13, race id at 14, a checkpoint index at 18 (count 1 gives
  // index 0), and the crossing tick at 22.
  ASSERT_EQ(first.length, 26);
  EXPECT_EQ(first.bytes[13], net_kind_timing);
  EXPECT_EQ(net_get_u32(first.bytes + 14), race_id);
  EXPECT_EQ(net_get_u32(first.bytes + 18), 0u);
  EXPECT_EQ(net_get_u32(first.bytes + 22), 1900u);
  const ReliableOutEntry& second = c->out.entries.items[c->out.head + 1];
  EXPECT_EQ(net_get_u32(second.bytes + 18), 1u);
  EXPECT_EQ(net_get_u32(second.bytes + 22), 2100u);
  // A restart request queues the own description.
  race.restart = true;
  poll_and_take();
  const ReliableOutEntry& desc = c->out.entries.items[c->out.entries.count - 1];
  EXPECT_EQ(desc.bytes[13], net_kind_description);
}

TEST_F(NetClientTest, StatesTakeOnlyNewerEntriesOfReplayedRiders) {
  race.replayed = {2, 3, 4};
  reach_running();
  StateRecord rec{};
  auto states = [&](uint32_t server_tick, std::vector<std::pair<uint32_t, uint32_t>> entries) {
    Bytes b;
    // Header words are race id, server tick, a zero word and the entry count; each entry below is
    // 47 bytes.
    b.u8(net_states).u32(race_id).u32(server_tick).u32(0).u32(static_cast<uint32_t>(entries.size()));
    for (auto [slot, tick] : entries) {
      rec.bytes[0] = static_cast<uint8_t>(slot);
      uint8_t e[47];
      net_put_state_entry(e, static_cast<uint16_t>(slot), 9, tick, &rec);
      b.b.insert(b.b.end(), e, e + 47);
    }
    return std::vector<uint8_t>(b);
  };
  // Own slot 4, slot 5 not replayed, 2 fine, 3 too far ahead, 500 out of range.
  deliver(states(200, {{4, 190}, {5, 190}, {2, 190}, {3, 200 + 129}, {500, 190}, {3, 328}}));
  ASSERT_EQ(race.states.size(), 2u);
  EXPECT_EQ(race.states[0].slot, 2);
  EXPECT_EQ(race.states[0].tick, 190);
  EXPECT_EQ(race.states[1].slot, 3);
  EXPECT_EQ(c->slots[2].last_receive_tick, 190);
  // The ping comes from the entry's own field, 9 here.
  EXPECT_EQ(c->slots[2].ping, 9);
  // Older or equal ticks are ignored.
  deliver(states(204, {{2, 190}, {2, 186}, {2, 194}}));
  ASSERT_EQ(race.states.size(), 3u);
  EXPECT_EQ(race.states[2].tick, 194);
  // Another race's states, and server ticks above 2^28, are refused whole.
  std::vector<uint8_t> other = states(208, {{2, 198}});
  net_put_u32(other.data() + 1, race_id - 1);
  deliver(other);
  // 0x10000001 is above 2^28, so the whole datagram is refused and the latest server tick stays at
  // 204.
  deliver(states(0x10000001u, {{2, 202}}));
  EXPECT_EQ(race.states.size(), 3u);
  EXPECT_EQ(c->server_tick_latest, 204u);
}

TEST_F(NetClientTest, TimingTouchesOnlyOtherRidersWithinBounds) {
  reach_running();
  // The fake race's checkpoint counts per slot, and a finish of 20 for the lap race.
  race.checkpoints = {{2, 3}, {4, 0}, {6, 0}};
  race.finish = 20;
  std::vector<NetTimingEntry> e = {
      {4, 0, 500},            // the local rider: never
      {5, 0, 500},            // no rider
      {2, 3, 600},            // fine
      {2, 3 + 65, 700},       // too far past its count
      {6, 0x80000000u, 800},  // nonsense index
      {6, 21, 900},           // past the finish of the lap race
      {6, 20, 0x20000000u},   // tick past any server tick
      {160, 1, 1},
  };
  uint8_t p[480];
  int n = net_encode_timing(p, sizeof p, race_id, e.data(), static_cast<int>(e.size()));
  deliver(reliable(0, net_kind_timing, std::vector<uint8_t>(p, p + n)));
  ASSERT_EQ(race.crossings.size(), 1u);
  EXPECT_EQ(race.crossings[0].slot, 2);
  EXPECT_EQ(race.crossings[0].index, 3);
  EXPECT_EQ(race.crossings[0].tick, 600);
  // The one accepted crossing leads to exactly one standings update.
  EXPECT_EQ(race.standings_updates, 1);
  // Another race's timing and a count larger than the payload do nothing.
  n = net_encode_timing(p, sizeof p, race_id + 1, e.data() + 2, 1);
  deliver(reliable(1, net_kind_timing, std::vector<uint8_t>(p, p + n)));
  // This payload claims 0x80000000 entries but carries far fewer bytes.
  std::vector<uint8_t> lying = Bytes().u32(race_id).u32(0x80000000u).u32(2).u32(4).u32(1);
  deliver(reliable(2, net_kind_timing, lying));
  EXPECT_EQ(race.crossings.size(), 1u);
  // All three reliables were taken in turn even though none had an effect, so the next expected
  // sequence is 3.
  EXPECT_EQ(c->in.next, 3u);
}

TEST_F(NetClientTest, OptionTexts) {
  reach_running();
  race.arcade = true;
  uint32_t seq = 0;
  deliver(reliable(seq++, net_kind_text, text_payload("no_arcade")));
  EXPECT_FALSE(race.options.arcade_allowed);
  EXPECT_TRUE(race.printed("Arcade physics disabled"));
  deliver(reliable(seq++, net_kind_text, text_payload("off_course_bias nan")));
  // A non-number is refused, so the bias keeps its default of 10.
  EXPECT_DOUBLE_EQ(race.options.off_course_bias, 10.0);
  deliver(reliable(seq++, net_kind_text, text_payload("off_course_scale 3")));
  EXPECT_DOUBLE_EQ(race.options.off_course_scale, 3.0);
  deliver(reliable(seq++, net_kind_text, text_payload("knockout 1e20 -5")));
  // The huge value is clamped to 1280, and the sixteenth entry ends at 0.
  EXPECT_EQ(race.options.knockout[0], 1280);
  EXPECT_EQ(race.options.knockout[15], 0);
  deliver(reliable(seq++, net_kind_text, text_payload("sendready")));
  EXPECT_TRUE(c->send_ready);
  deliver(reliable(seq++, net_kind_text, text_payload("senddenied")));
  EXPECT_FALSE(c->send_ready);
  EXPECT_TRUE(race.printed("Send file denied"));
  EXPECT_EQ(race.denied, 1);
}

TEST_F(NetClientTest, NewRaceAndTheNextAnnouncement) {
  reach_running();
  // A new race is taken only with an id above the current one.
  deliver(Bytes().u8(net_new_race).u32(race_id));  // not above the current id
  EXPECT_EQ(c->handshake_state, net_state_running);
  deliver(Bytes().u8(net_new_race).u32(race_id + 1));
  EXPECT_EQ(c->handshake_state, net_state_new_race);
  // Entering the new race state sends a net_new_race reply and prints the restart.
  EXPECT_EQ(of_type(poll_and_take(1.0), net_new_race).size(), 1u);
  EXPECT_TRUE(race.printed("Sending restart\n"));
  // A race message carrying the old id is ignored while waiting for the new race.
  deliver(race_message(race_id));  // the last race's id
  EXPECT_EQ(c->handshake_state, net_state_new_race);
  deliver(race_message(race_id + 1));
  EXPECT_EQ(c->handshake_state, net_state_track_ack);
  // Taking the new race's message resets the grid position, the last rider received and the lineup
  // codes.
  EXPECT_EQ(c->grid_position, 160u);
  EXPECT_EQ(c->last_rider_received, 160u);
  EXPECT_EQ(c->slots[2].lineup_code, 0);
}

TEST_F(NetClientTest, DatagramsFromAnyoneButTheServerAreIgnored) {
  connect();
  UdpPeer stranger;
  // The stranger's welcome comes from an address other than the server's, so it must change
  // nothing.
  stranger.send(client_address, Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  poll_and_take();
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  stranger.send(client_address, Bytes().u8(net_leave));
  poll_and_take();
  EXPECT_TRUE(net_connected(c));
}

// Hostile datagrams from the server's own address: each is handled (or dropped) without effect
// in the state it meets.
TEST_F(NetClientTest, HostileServerDatagrams) {
  race.replayed = {2};
  reach_running();
  int starts = race.starts;
  // Kept so that the million-ahead sync below can be checked against it.
  uint32_t tick = c->server_tick_latest;
  std::vector<std::vector<uint8_t>> table = {
      {},
      Bytes().u8(net_welcome),
      Bytes().u8(net_welcome).u32(500).u32(1).u32(6),
      Bytes().u8(net_race).zeros(35),
      Bytes().u8(net_rider).zeros(7),
      Bytes().u8(net_start).zeros(7),
      Bytes().u8(net_sync).zeros(11),
      Bytes().u8(net_states).zeros(15),
      Bytes().u8(net_states).u32(race_id).u32(tick + 1).u32(0).u32(0x80000000u),
      Bytes().u8(net_server_value).zeros(3),
      Bytes().u8(net_new_race).zeros(3),
      Bytes().u8(net_reliable).zeros(4),
      Bytes().u8(net_ack).zeros(3),
      Bytes().u8(net_sync).u32(race_id).u32(tick + 1000000).u32(0).zeros(0),
      Bytes().u8(net_sync).u32(race_id - 1).u32(tick + 4).u32(0),
      Bytes().u8(net_start).u32(race_id).u32(0).text("x\n1\n2"),  // not in a lineup state
      Bytes().u8(net_rider).u32(race_id).u32(160).text("x\n1\n2"),
      Bytes().u8(255).zeros(40),
      std::vector<uint8_t>(3000, net_leave),  // oversized: dropped whole, never read cut
  };
  for (const auto& d : table) deliver(d);
  EXPECT_EQ(c->handshake_state, net_state_running);
  EXPECT_TRUE(net_connected(c));
  EXPECT_EQ(race.starts, starts);
  EXPECT_TRUE(race.printed("State packet too small"));
  // The 2^28 bound holds: a tick a million ahead is still below it and taken as the latest.
  EXPECT_EQ(c->server_tick_latest, tick + 1000000);
  // Ten thousand reliables out of order: those within the window are held, the rest neither
  // held nor acknowledged, and nothing runs before its turn.
  for (uint32_t s = 10000; s >= 1; --s) to_client(reliable(s, net_kind_message, text_payload("m")));
  for (int i = 0; i < 20; ++i) poll_and_take();
  EXPECT_TRUE(race.messages.empty());
  // 5,000 bytes of chat with escapes: dropped whole. 2,000 bytes: cleaned.
  std::string chat;
  for (int i = 0; i < 1000; ++i) chat += "\x1b[3m";
  // 4000 bytes of escapes plus 1000 more gives 5000, and the whole message is dropped; sequence 0
  // is therefore still the next one expected for the delivery below.
  deliver(reliable(0, net_kind_message, text_payload(chat + chat.substr(0, 1000))));
  EXPECT_TRUE(race.messages.empty());
  deliver(reliable(0, net_kind_message, text_payload(chat.substr(0, 2000))));
  ASSERT_GE(race.messages.size(), 1u);
  EXPECT_EQ(race.messages[0].find('\x1b'), std::string::npos);
  // Each 4-byte "\x1b[3m" loses its escape byte and keeps 3 bytes, so 500 of them give 1500; held
  // later sequences may follow, hence the check is only at least one.
  EXPECT_EQ(race.messages[0].size(), 1500u);
}

TEST_F(NetClientTest, WelcomeSlotsOutOfRangeAreIgnored) {
  connect();
  // Slots 160 and above are refused; 159 is the highest slot accepted.
  deliver(Bytes().u8(net_welcome).u32(160).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  deliver(Bytes().u8(net_welcome).u32(500).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  deliver(Bytes().u8(net_welcome).u32(159).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_client_info);
  // Messages of later states before their turn do nothing.
  deliver(Bytes().u8(net_start).u32(0).u32(0).text("x"));
  deliver(Bytes().u8(net_sync).u32(0).u32(5).u32(0));
  EXPECT_EQ(c->handshake_state, net_state_client_info);
  EXPECT_EQ(race.starts, 0);
  // A grid position above 160 is ignored.
  deliver(race_message(race_id));
  // Grid 161 is refused, while 160, the not-on-grid value, is accepted elsewhere.
  deliver(Bytes().u8(net_start).u32(race_id).u32(161).text("x\n1\nMe"));
  EXPECT_EQ(race.starts, 0);
  // A rider message for the client's own slot 159 is not treated as a bike to acknowledge.
  deliver(Bytes().u8(net_rider).u32(race_id).u32(159).text("x\n1\nMe"));  // its own slot
  EXPECT_EQ(c->handshake_state, net_state_track_ack);
}

TEST_F(NetClientTest, FakeLossOfAllDropsEverything) {
  // A loss of 100 drops every incoming datagram, so the welcome never lands.
  net_set_fake_network(c, 0, 100);
  connect();
  for (int i = 0; i < 5; ++i) deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_contacting);
}

TEST_F(NetClientTest, FakeLagHoldsDatagramsBack) {
  // With 0.25 s of lag the welcome is still held at 0.2 s and has been taken by 0.3 s.
  net_set_fake_network(c, 0.25, 0);
  connect();
  deliver(Bytes().u8(net_welcome).u32(4).u32(session).u32(6));
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  poll_and_take(0.2);
  EXPECT_EQ(c->handshake_state, net_state_contacting);
  poll_and_take(0.1);
  EXPECT_EQ(c->handshake_state, net_state_client_info);
}

}  // namespace
