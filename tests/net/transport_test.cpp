// Resolution, datagrams with their sender, error names, and the simulated lag and loss.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <string>
#include <vector>

#include "net/transport.h"
#include "udp_peer.h"

namespace {

TEST(NetResolve, PortAfterTheLastColon) {
  NetAddress a;
  // The port is taken from the text after the last colon; without a colon the given default,
  // 19800, is used.
  ASSERT_TRUE(net_resolve("127.0.0.1:20000", 19800, &a));
  EXPECT_EQ(net_address_port(&a), 20000);
  EXPECT_EQ(a.ip[0], 127);
  EXPECT_EQ(a.ip[3], 1);
  ASSERT_TRUE(net_resolve("127.0.0.1", 19800, &a));
  EXPECT_EQ(net_address_port(&a), 19800);
  ASSERT_TRUE(net_resolve("localhost:20000", 19800, &a));
  EXPECT_EQ(net_address_port(&a), 20000);
  char text[32];
  net_address_text(&a, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.1:20000");
}

TEST(NetResolve, TextAfterTheColonThatIsNoNumberBelongsToTheHost) {
  NetAddress a;
  // The whole "localhost:abc" is looked up as a host name, which does not exist.
  EXPECT_FALSE(net_resolve("localhost:abc", 19800, &a));
  // Empty text, a null pointer and an empty host before the colon all fail.
  EXPECT_FALSE(net_resolve("", 19800, &a));
  EXPECT_FALSE(net_resolve(nullptr, 19800, &a));
  EXPECT_FALSE(net_resolve(":20000", 19800, &a));
}

TEST(NetResolve, PortsOutsideTheRangeFail) {
  NetAddress a;
  // 0, values above 65535, negative numbers and numbers too large to parse all fail, while 65535
  // is accepted as the upper end.
  for (const char* t : {"127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:99999999999999999999"})
    EXPECT_FALSE(net_resolve(t, 19800, &a)) << t;
  EXPECT_TRUE(net_resolve("127.0.0.1:65535", 19800, &a));
}

TEST(NetErrors, NamedOrDecimal) {
  char b[32];
  // Known error codes get WSA-style names; any code without a name, such as 12345 or EINTR here,
  // is written in decimal.
  EXPECT_STREQ(net_error_name(EACCES, b, sizeof b), "WSAEACCES");
  EXPECT_STREQ(net_error_name(ECONNREFUSED, b, sizeof b), "WSAECONNREFUSED");
  EXPECT_STREQ(net_error_name(EMSGSIZE, b, sizeof b), "WSAEMSGSIZE");
  EXPECT_STREQ(net_error_name(12345, b, sizeof b), "12345");
  EXPECT_STREQ(net_error_name(EINTR, b, sizeof b), std::to_string(EINTR).c_str());
  // Resolver error codes have their own table, with the same decimal fallback.
  EXPECT_STREQ(net_resolver_error_name(EAI_NONAME, b, sizeof b), "WSAHOST_NOT_FOUND");
  EXPECT_STREQ(net_resolver_error_name(-9999, b, sizeof b), "-9999");
}

TEST(NetDatagrams, WholeWithTheSenderAndNothingWaitingIsNoError) {
  UdpPeer a, b;
  uint8_t buffer[4096];
  NetAddress from;
  // With nothing waiting, receive returns -1 but leaves net_error_text null, so an empty socket is
  // not reported as an error.
  EXPECT_EQ(net_receive(b.socket, buffer, sizeof buffer, &from), -1);
  EXPECT_EQ(net_error_text(), nullptr);
  std::vector<uint8_t> msg = {1, 2, 3};
  a.send(b.address, msg);
  std::vector<uint8_t> got;
  ASSERT_TRUE(b.receive(&got, &from));
  EXPECT_EQ(got, msg);
  EXPECT_TRUE(net_address_equal(&from, &a.address));
  // An oversized datagram is reported with its real length, so that it can be dropped whole.
  std::vector<uint8_t> big(3000, 7);
  a.send(b.address, big);
  pollfd p{b.socket, POLLIN, 0};
  poll(&p, 1, 200);
  // Only 2049 bytes of room are offered, but the datagram's full length of 3000 is returned.
  EXPECT_EQ(net_receive(b.socket, buffer, 2049, &from), 3000);
  // An empty datagram is a datagram.
  a.send(b.address, nullptr, 0);
  poll(&p, 1, 200);
  // A zero-length datagram returns 0, which is kept distinct from -1 for nothing waiting.
  EXPECT_EQ(net_receive(b.socket, buffer, sizeof buffer, &from), 0);
}

TEST(NetDatagrams, SendErrorsAreNamed) {
  uint8_t ip[4] = {127, 0, 0, 1};
  NetAddress to = net_address_make(ip, 9);
  // Sending on socket -1 fails, and the failure is reported as a bad descriptor by name.
  EXPECT_EQ(net_send(-1, "x", 1, &to), -1);
  ASSERT_NE(net_error_text(), nullptr);
  EXPECT_STREQ(net_error_text(), "WSAEBADF");
}

TEST(NetLag, DeliversAfterTheLagOldestFirst) {
  NetLagQueue q{};
  // A lag of 0.2 seconds with 0 percent loss.
  net_lag_init(&q, 0.2, 0);
  ASSERT_TRUE(net_lag_enabled(&q));
  uint8_t ip[4] = {127, 0, 0, 1};
  NetAddress from = net_address_make(ip, 5000);
  uint8_t one = 1, two = 2, out[2048];
  net_lag_arrive(&q, &one, 1, &from, 10.0);
  net_lag_arrive(&q, &two, 1, &from, 10.1);
  NetAddress got{};
  EXPECT_EQ(net_lag_deliver(&q, out, sizeof out, &got, 10.15), -1);
  // At exactly arrival plus lag (10.0 + 0.2), the datagram is still held; delivery needs time past
  // that point.
  EXPECT_EQ(net_lag_deliver(&q, out, sizeof out, &got, 10.2), -1);  // must pass arrival + lag
  ASSERT_EQ(net_lag_deliver(&q, out, sizeof out, &got, 10.21), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_TRUE(net_address_equal(&got, &from));
  // The second datagram arrived at 10.1, so it is not released until after 10.3.
  EXPECT_EQ(net_lag_deliver(&q, out, sizeof out, &got, 10.25), -1);
  ASSERT_EQ(net_lag_deliver(&q, out, sizeof out, &got, 10.31), 1);
  EXPECT_EQ(out[0], 2);
  net_lag_free(&q);
}

TEST(NetLag, LossOfAllAndNoneAndOversizedNeverCut) {
  uint8_t ip[4] = {127, 0, 0, 1};
  NetAddress from = net_address_make(ip, 5000);
  uint8_t d[2049] = {}, out[2049];
  NetLagQueue all{};
  // A loss of 100 drops every arrival, so nothing is ever delivered.
  net_lag_init(&all, 0, 100);
  for (int i = 0; i < 1000; ++i) net_lag_arrive(&all, d, 10, &from, 1.0);
  EXPECT_EQ(net_lag_deliver(&all, out, sizeof out, nullptr, 5.0), -1);
  net_lag_free(&all);

  NetLagQueue half{};
  // At 50 percent loss, 1000 arrivals should yield about 500 deliveries; the bounds of 400 and 600
  // allow for chance.
  net_lag_init(&half, 0.001, 50);
  for (int i = 0; i < 1000; ++i) net_lag_arrive(&half, d, 10, &from, 1.0);
  int delivered = 0;
  while (net_lag_deliver(&half, out, sizeof out, nullptr, 5.0) >= 0) ++delivered;
  EXPECT_GT(delivered, 400);
  EXPECT_LT(delivered, 600);
  // A datagram too long for the protocol is dropped at arrival, not delivered cut; 2048 bytes
  // come through whole.
  net_lag_arrive(&half, d, 2049, &from, 6.0);
  // Re-initialised with 0 loss so that the 2048-byte arrival cannot be dropped at random.
  net_lag_init(&half, 0.001, 0);
  net_lag_arrive(&half, d, 2048, &from, 6.0);
  EXPECT_EQ(net_lag_deliver(&half, out, sizeof out, nullptr, 7.0), 2048);
  // Exactly one datagram was queued after re-initialising, so the queue is now empty.
  EXPECT_EQ(net_lag_deliver(&half, out, sizeof out, nullptr, 7.0), -1);
  net_lag_free(&half);

  // The queue holds 1024; more are dropped.
  NetLagQueue full{};
  net_lag_init(&full, 0.5, 0);
  // 1500 arrivals against a capacity of net_lag_capacity: everything past capacity is dropped at
  // arrival.
  for (int i = 0; i < 1500; ++i) net_lag_arrive(&full, d, 4, &from, 1.0);
  int n = 0;
  while (net_lag_deliver(&full, out, sizeof out, nullptr, 2.0) >= 0) ++n;
  EXPECT_EQ(n, net_lag_capacity);
  net_lag_free(&full);
}

TEST(NetLag, ThroughASocket) {
  UdpPeer a, b;
  NetLagQueue q{};
  net_lag_init(&q, 0.05, 0);
  uint8_t msg[3] = {9, 8, 7};
  a.send(b.address, msg, 3);
  pollfd p{b.socket, POLLIN, 0};
  poll(&p, 1, 200);
  uint8_t out[2049];
  NetAddress from{};
  // The datagram is read from the socket at 100.0 into the queue and held; at 100.06 it is past
  // the 0.05 lag and returned with its real sender.
  EXPECT_EQ(net_lag_receive(&q, b.socket, out, sizeof out, &from, 100.0), -1);
  EXPECT_EQ(net_lag_receive(&q, b.socket, out, sizeof out, &from, 100.06), 3);
  EXPECT_TRUE(net_address_equal(&from, &a.address));
  net_lag_free(&q);
}

}  // namespace
