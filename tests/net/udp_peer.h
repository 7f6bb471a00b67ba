// A UDP socket on 127.0.0.1 for the tests: a fake server for the client, or a bot for the server.
#pragma once
#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/transport.h"
#include "net/wire.h"

struct UdpPeer {
  int socket = -1;
  NetAddress address{};  // where it is bound

  UdpPeer() {
    socket = net_open();
    const uint8_t lo[4] = {127, 0, 0, 1};
    NetAddress any = net_address_make(lo, 0);
    net_bind(socket, &any);
    net_local_address(socket, &address);
  }
  ~UdpPeer() { net_close(socket); }
  UdpPeer(const UdpPeer&) = delete;
  UdpPeer& operator=(const UdpPeer&) = delete;

  int port() const { return net_address_port(&address); }
  std::string text() const { return "127.0.0.1:" + std::to_string(port()); }

  void send(const NetAddress& to, const std::vector<uint8_t>& bytes) const {
    net_send(socket, bytes.data(), static_cast<int>(bytes.size()), &to);
  }
  void send(const NetAddress& to, const uint8_t* bytes, int length) const { net_send(socket, bytes, length, &to); }

  // The next datagram within timeout_ms; empty with from untouched when none came.
  bool receive(std::vector<uint8_t>* out, NetAddress* from = nullptr, int timeout_ms = 200) const {
    pollfd p{socket, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    uint8_t buffer[4096];
    NetAddress sender{};
    int n = net_receive(socket, buffer, sizeof buffer, &sender);
    if (n < 0) return false;
    out->assign(buffer, buffer + std::min(n, static_cast<int>(sizeof buffer)));
    if (from) *from = sender;
    return true;
  }
  // Every datagram waiting now.
  std::vector<std::vector<uint8_t>> drain(NetAddress* from = nullptr) const {
    std::vector<std::vector<uint8_t>> all;
    std::vector<uint8_t> d;
    while (receive(&d, from, 0)) all.push_back(d);
    return all;
  }
};

// Little-endian building of test datagrams.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(int v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v) {
    u8(v & 255);
    return u8((v >> 8) & 255);
  }
  Bytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 255);
    return *this;
  }
  Bytes& text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& zeros(int n) {
    b.insert(b.end(), static_cast<size_t>(n), 0);
    return *this;
  }
  operator std::vector<uint8_t>() const { return b; }
};
