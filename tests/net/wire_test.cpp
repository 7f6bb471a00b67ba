// The protocol's bytes: the password proof, rider descriptions, option texts and the decoders'
// length rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/digest.h"
#include "net/wire.h"
#include "udp_peer.h"

namespace {

// Gives a byte view of the string's own storage, which stays valid only while the string lives and
// is unchanged.
const uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(NetProof, KnownVectorAndItsPlaceInClientInfo) {
  // RIPEMD-160("secret" + 78 56 34 12) starts dc 6f 87 5c.
  std::string input = std::string("secret") + "\x78\x56\x34\x12";
  Digest d = digest_of(input.data(), input.size());
  char hex[41];
  digest_hex(&d, hex);
  EXPECT_EQ(std::string(hex).substr(0, 8), "dc6f875c");
  uint32_t proof = net_password_proof("secret", 0x12345678);
  // The proof is the first four digest bytes read in big-endian order: dc 6f 87 5c gives
  // 0xdc6f875c.
  EXPECT_EQ(proof, 0xdc6f875cu);
  uint8_t info[net_max_client_datagram];
  int n = net_encode_client_info(info, 3, 0x12345678, proof, 99, "b\nn\nx", 5);
  // A 41-byte fixed part plus the 5-byte description gives 46 bytes.
  ASSERT_EQ(n, 46);
  // In client info, the proof is written little-endian from offset 9, so its bytes appear
  // reversed.
  EXPECT_EQ(info[9], 0x5c);
  EXPECT_EQ(info[10], 0x87);
  EXPECT_EQ(info[11], 0x6f);
  EXPECT_EQ(info[12], 0xdc);
}

TEST(NetProof, NoPasswordGivesFlagAndProofZero) {
  // An empty password and a null one both give a proof of 0.
  EXPECT_EQ(net_password_proof("", 0x12345678), 0u);
  EXPECT_EQ(net_password_proof(nullptr, 7), 0u);
  uint8_t hello[13];
  ASSERT_EQ(net_encode_hello(hello, false, 1), 13);
  EXPECT_EQ(hello[0], net_hello);
  // Byte 1 of the hello is the password flag: 0 here, and 1 once true is passed.
  EXPECT_EQ(hello[1], 0);
  EXPECT_EQ(net_get_u32(hello + 9), 20u);
  net_encode_hello(hello, true, 1);
  EXPECT_EQ(hello[1], 1);
}

TEST(NetDescription, BothFormsReadBack) {
  NetRiderDesc d{};
  strcpy(d.bike, "crf250(2008)");
  strcpy(d.body, "@rider_body-red.png");
  strcpy(d.bike_texture, "");
  strcpy(d.wheels, "@wheels-black.png");
  strcpy(d.head, "@rider_head-blue.png");
  strcpy(d.number, "42");
  strcpy(d.name, "Ann");
  char text[480];
  int n = net_desc_format(&d, text, sizeof text);
  // The long form joins the five appearance fields with '|', then puts the number and the name on
  // lines of their own; an empty field leaves two bars side by side.
  EXPECT_EQ(std::string(text, n), "crf250(2008)|@rider_body-red.png||@wheels-black.png|@rider_head-blue.png\n42\nAnn");
  NetRiderDesc back;
  net_desc_parse(reinterpret_cast<uint8_t*>(text), n, &back);
  EXPECT_STREQ(back.bike, "crf250(2008)");
  EXPECT_STREQ(back.body, "@rider_body-red.png");
  EXPECT_STREQ(back.bike_texture, "");
  EXPECT_STREQ(back.wheels, "@wheels-black.png");
  EXPECT_STREQ(back.head, "@rider_head-blue.png");
  EXPECT_STREQ(back.number, "42");
  EXPECT_STREQ(back.name, "Ann");

  // Too little room for the long form: the short one.
  n = net_desc_format(&d, text, 30);
  EXPECT_EQ(std::string(text, n), "crf250(2008)\n42\nAnn");
  std::string s = "kx125\n7\nBo";
  // Parsing the short form leaves the appearance fields empty.
  net_desc_parse(bytes_of(s), static_cast<int>(s.size()), &back);
  EXPECT_STREQ(back.bike, "kx125");
  EXPECT_STREQ(back.body, "");
  EXPECT_STREQ(back.number, "7");
  EXPECT_STREQ(back.name, "Bo");
}

TEST(NetDescription, HostileFieldsAreCleanedAndCut) {
  std::string s = "a|b|c|d|e|f|g\n1\x1b[31m2\nname\rwith\x7f" "controls\nextra line";
  s += std::string(1, '\0') + "after nul";
  NetRiderDesc d;
  net_desc_parse(bytes_of(s), static_cast<int>(s.size()), &d);
  EXPECT_STREQ(d.bike, "a");
  // Only the first five '|' fields are used; f and g are dropped.
  EXPECT_STREQ(d.head, "e");  // a sixth field is dropped
  // The escape byte is removed, but the printable "[31m" that follows it stays.
  EXPECT_STREQ(d.number, "1[31m2");
  // The carriage return and 0x7f are removed, and the fourth line and everything after the NUL are
  // ignored.
  EXPECT_STREQ(d.name, "namewithcontrols");
  std::string longname = "x\n1\n" + std::string(500, 'n');
  net_desc_parse(bytes_of(longname), static_cast<int>(longname.size()), &d);
  // A 500-character name is cut to 63 characters.
  EXPECT_EQ(strlen(d.name), 63u);
  // Empty and missing parts.
  net_desc_parse(nullptr, 0, &d);
  EXPECT_STREQ(d.bike, "");
  std::string one = "|||||||";
  // Text made only of separators gives empty fields throughout.
  net_desc_parse(bytes_of(one), 7, &d);
  EXPECT_STREQ(d.bike, "");
  EXPECT_STREQ(d.name, "");
}

TEST(NetText, StopsAtNulCutsAndDropsControls) {
  std::string s = "hi\x1b[2J there\n\x01\x7fok";
  s += std::string(1, '\0') + "hidden";
  char out[64];
  net_clean_text(bytes_of(s), static_cast<int>(s.size()), out, sizeof out, false);
  // With false, the newline is dropped along with the other control bytes; reading stops at the
  // NUL, so "hidden" never appears.
  EXPECT_STREQ(out, "hi[2J thereok");
  // A 5-byte output holds four characters plus the terminator.
  net_clean_text(bytes_of(s), static_cast<int>(s.size()), out, 5, false);
  EXPECT_STREQ(out, "hi[2");
  net_clean_text(bytes_of(s), static_cast<int>(s.size()), out, sizeof out, true);
  // With true, the newline is kept.
  EXPECT_STREQ(out, "hi[2J there\nok");
}

TEST(NetOptions, ParsedAndBounded) {
  struct Case {
    const char* text;
    NetOptionKind kind;
    double value;
  };
  const Case cases[] = {
      {"no_arcade", net_option_no_arcade, 0},
      {"no_arcade please", net_option_unknown, 0},
      {"off_course_bias 12.5", net_option_off_course_bias, 12.5},
      {"off_course_bias nan", net_option_unknown, 0},
      {"off_course_bias inf", net_option_unknown, 0},
      {"off_course_bias", net_option_unknown, 0},
      {"off_course_bias -4", net_option_off_course_bias, 0},
      {"off_course_bias 1e9", net_option_off_course_bias, 3600},
      {"off_course_scale 0", net_option_off_course_scale, 0.1},
      {"off_course_scale 1e300", net_option_off_course_scale, 100},
      {"off_course_scalex 2", net_option_unknown, 0},
      {"sendready", net_option_send_ready, 0},
      {"senddenied", net_option_send_denied, 0},
      {"", net_option_unknown, 0},
  };
  for (const Case& c : cases) {
    NetOption o = net_parse_option(c.text);
    EXPECT_EQ(o.kind, c.kind) << c.text;
    // Cases that expect 0 are not checked for their value, including the bias of -4, which is
    // clamped.
    if (c.kind != net_option_unknown && c.value != 0) {
      EXPECT_DOUBLE_EQ(o.value, c.value) << c.text;
    }
  }
  NetOption k = net_parse_option("knockout 1e20 -5");
  ASSERT_EQ(k.kind, net_option_knockout);
  // 1e20 is clamped to 1280 for the first entry, and -5 is clamped to 0 and fills all the entries
  // after it.
  EXPECT_EQ(k.knockout[0], 1280);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(k.knockout[i], 0);
  k = net_parse_option("knockout 10 20");
  EXPECT_EQ(k.knockout[0], 10);
  // The last number given fills every remaining entry.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(k.knockout[i], 20);
  k = net_parse_option("knockout");
  for (int i = 0; i < 16; ++i) EXPECT_EQ(k.knockout[i], 0);
  k = net_parse_option("knockout 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
  // Numbers beyond the 16th are ignored.
  EXPECT_EQ(k.knockout[15], 16);
  int table[16];
  for (int i = 0; i < 16; ++i) table[i] = i * 3;
  char text[256];
  // Formatting a table and parsing the text back must give the same 16 values.
  net_format_knockout(table, text, sizeof text);
  k = net_parse_option(text);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(k.knockout[i], i * 3);
}

TEST(NetDecode, ServerMessagesNeedTheirMinimumLength) {
  uint8_t b[64] = {};
  uint32_t x, y, z;
  NetRaceAnnounce race;
  NetRiderDesc desc;
  NetStatesHeader h;
  NetServerReliable r;
  // Each decoder accepts its exact minimum length and fails one byte below it: welcome 13, race
  // 37, rider 9, sync 13, states 17, a u32 message 5, a server reliable 6.
  EXPECT_FALSE(net_decode_welcome(b, 12, &x, &y, &z));
  EXPECT_TRUE(net_decode_welcome(b, 13, &x, &y, &z));
  EXPECT_FALSE(net_decode_race(b, 36, &race));
  EXPECT_TRUE(net_decode_race(b, 37, &race));
  // A zero-filled race message decodes to an empty track name.
  EXPECT_STREQ(race.track, "");
  EXPECT_FALSE(net_decode_rider(b, 8, &x, &y, &desc));
  EXPECT_TRUE(net_decode_rider(b, 9, &x, &y, &desc));
  EXPECT_FALSE(net_decode_sync(b, 12, &h));
  EXPECT_TRUE(net_decode_sync(b, 13, &h));
  EXPECT_EQ(net_decode_states(b, 16, &h), net_states_short_header);
  EXPECT_EQ(net_decode_states(b, 17, &h), net_states_ok);
  EXPECT_FALSE(net_decode_u32_message(b, 4, &x));
  EXPECT_TRUE(net_decode_u32_message(b, 5, &x));
  EXPECT_FALSE(net_decode_server_reliable(b, 5, &r));
  EXPECT_TRUE(net_decode_server_reliable(b, 6, &r));
  EXPECT_EQ(r.payload_length, 0);
}

TEST(NetDecode, StateCountsCannotOverflow) {
  // n = 2^31 in a 17-byte datagram, and n one more than fits.
  std::vector<uint8_t> d = Bytes().u8(net_states).u32(1).u32(10).u32(0).u32(0x80000000u);
  NetStatesHeader h;
  // Counts this large are refused as too small rather than wrapping around when multiplied by the
  // record size.
  EXPECT_EQ(net_decode_states(d.data(), 17, &h), net_states_too_small);
  d = Bytes().u8(net_states).u32(1).u32(10).u32(0).u32(0xffffffffu);
  EXPECT_EQ(net_decode_states(d.data(), 17, &h), net_states_too_small);
  // Each state takes 47 bytes, so two need 17 + 94 = 111 bytes; one byte short is refused, and the
  // full length is accepted.
  std::vector<uint8_t> two = Bytes().u8(net_states).u32(1).u32(10).u32(0).u32(2).zeros(2 * 47 - 1);
  EXPECT_EQ(net_decode_states(two.data(), static_cast<int>(two.size()), &h), net_states_too_small);
  two.push_back(0);
  EXPECT_EQ(net_decode_states(two.data(), static_cast<int>(two.size()), &h), net_states_ok);
  EXPECT_EQ(h.n, 2u);
  uint32_t race, n;
  std::vector<uint8_t> timing = Bytes().u32(1).u32(0x80000000u).zeros(12);
  // The same guard applies to timing: with 12 bytes after the count, a count of 1 fits and 2^31 is
  // rejected.
  EXPECT_FALSE(net_decode_timing(timing.data(), static_cast<int>(timing.size()), &race, &n));
  timing = Bytes().u32(1).u32(1).zeros(12);
  EXPECT_TRUE(net_decode_timing(timing.data(), static_cast<int>(timing.size()), &race, &n));
}

TEST(NetDecode, ClientMessagesHaveExactLengths) {
  struct Case {
    int type;
    int length;
    bool ok;
  };
  const Case cases[] = {
      {net_hello, 13, true},        {net_hello, 12, false},        {net_hello, 14, false},
      {net_client_info, 40, false}, {net_client_info, 41, true},   {net_client_info, 480, true},
      {net_client_info, 481, false}, {net_track_ack, 13, true},    {net_track_ack, 14, false},
      {net_bike_ack, 16, false},    {net_bike_ack, 17, true},      {net_started, 12, false},
      {net_states, 59, false},      {net_states, 60, true},        {net_states, 61, false},
      {net_new_race, 13, true},     {net_leave, 9, true},          {net_leave, 13, true},
      {net_leave, 10, false},       {net_reliable, 13, false},     {net_reliable, 14, true},
      {net_reliable, 480, true},    {net_ack, 13, true},           {net_ack, 12, false},
      {net_full, 13, false},        {200, 13, false},              {net_track_ack, 0, false},
  };
  uint8_t b[600] = {};
  for (const Case& c : cases) {
    b[0] = static_cast<uint8_t>(c.type);
    NetClientMessage m;
    EXPECT_EQ(net_decode_client(b, c.length, &m), c.ok) << "type " << c.type << " length " << c.length;
  }
  NetClientMessage m;
  // Length 0 and a null buffer both fail.
  EXPECT_FALSE(net_decode_client(b, 0, &m));
  EXPECT_FALSE(net_decode_client(nullptr, 13, &m));
  uint8_t leave[9];
  // The 9-byte leave form decodes as a goodbye that carries its slot and session.
  net_encode_goodbye(leave, 4, 77);
  ASSERT_TRUE(net_decode_client(leave, 9, &m));
  EXPECT_TRUE(m.goodbye);
  EXPECT_EQ(m.h.slot, 4u);
  EXPECT_EQ(m.h.session_id, 77u);
}

TEST(NetEncode, ClientStateAndReliableRoundTrip) {
  StateRecord rec;
  for (int i = 0; i < state_record_size; ++i) rec.bytes[i] = static_cast<uint8_t>(i);
  uint8_t b[480];
  int n = net_encode_state(b, 5, 6, 7, 8, 9, &rec);
  // A state message is exactly 60 bytes, the only length the decoder accepts for it.
  ASSERT_EQ(n, 60);
  NetClientMessage m;
  ASSERT_TRUE(net_decode_client(b, n, &m));
  EXPECT_EQ(m.race_id, 7u);
  EXPECT_EQ(m.server_tick, 8u);
  EXPECT_EQ(m.client_tick, 9u);
  EXPECT_EQ(memcmp(m.record, rec.bytes, state_record_size), 0);
  std::string chat(466, 'c');
  n = net_encode_client_reliable(b, 1, 2, 3, net_kind_message, chat.data(), 466);
  // 466 bytes of text plus a 14-byte header fill the 480-byte limit; one more byte makes the
  // encoder return 0.
  EXPECT_EQ(n, 480);
  EXPECT_EQ(net_encode_client_reliable(b, 1, 2, 3, net_kind_message, chat.data(), 467), 0);
}

}  // namespace
