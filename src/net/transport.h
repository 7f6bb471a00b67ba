// UDP/IPv4 transport below the protocol: address resolution, one non-blocking datagram socket,
// whole datagrams with their sender, readable error names, and the simulated lag and loss.
#pragma once
#include <cstdint>
#include <random>

// An IPv4 socket address laid out as the socket API's 16 bytes.
struct NetAddress {
  uint16_t family;
  uint16_t port_be;   // network byte order
  uint8_t ip[4];
  uint8_t zero[8];
};
static_assert(sizeof(NetAddress) == 16);

bool net_address_equal(const NetAddress* a, const NetAddress* b);
int net_address_port(const NetAddress* a);
// "a.b.c.d:port"; out holds at least 22 bytes.
void net_address_text(const NetAddress* a, char* out, int size);
NetAddress net_address_make(const uint8_t ip[4], int port);

// "host", "host:port" or "a.b.c.d:port": the text after the last ':' is the port when it reads
// as a decimal number (1..65535, else failure); otherwise the whole text is the host.
bool net_resolve(const char* text, int default_port, NetAddress* out);
// A non-blocking UDP socket, or -1 (the socket is closed again on failure).
int net_open();
// Binds the socket (port 0: an ephemeral one); false on failure.
bool net_bind(int socket, const NetAddress* address);
bool net_local_address(int socket, NetAddress* out);
// Sent length or -1.
int net_send(int socket, const void* bytes, int length, const NetAddress* to);
// The datagram's full length, or -1 when nothing is waiting (not an error) or on an error. A
// datagram longer than capacity is consumed and its full length returned, so that the caller
// can drop it whole.
int net_receive(int socket, void* buffer, int capacity, NetAddress* from);
void net_close(int socket);
void net_shutdown();

// The name of the last failing socket call's error, or null; cleared at every call.
const char* net_error_text();
// The console's name of a system error number (the sockets' classic names), or its decimal.
const char* net_error_name(int error, char* buffer, int size);
// The same for a resolver error (getaddrinfo's codes).
const char* net_resolver_error_name(int error, char* buffer, int size);

// Simulated lag and loss of received datagrams ("--fake-lag" s, "--fake-loss" percent). Loss
// draws 0..99 from a generator of its own (the race's random numbers stay untouched).
constexpr int net_lag_capacity = 1024;
constexpr int net_lag_buffer = 2048;
struct NetLagEntry {
  double arrival;  // s, wall clock
  int length;
  NetAddress from;
  uint8_t bytes[net_lag_buffer];
};
struct NetLagQueue {
  double lag;         // s, 0..1
  int loss;           // percent, 0..100
  std::mt19937 rng;
  NetLagEntry* entries;  // ring of net_lag_capacity, allocated on first use
  int head, count;
};
// Enabled when lag or loss is above 0.
void net_lag_init(NetLagQueue* q, double lag_seconds, int loss_percent);
void net_lag_free(NetLagQueue* q);
bool net_lag_enabled(const NetLagQueue* q);
// Takes every waiting datagram into the queue (dropping the lost, the oversized and what no
// longer fits), then hands out the oldest one whose arrival + lag is before now. Without lag or
// loss it is net_receive.
int net_lag_receive(NetLagQueue* q, int socket, void* buffer, int capacity, NetAddress* from, double now);
// One datagram arriving at now (what net_lag_receive does for each received datagram).
void net_lag_arrive(NetLagQueue* q, const void* bytes, int length, const NetAddress* from, double now);
// The oldest due datagram, or -1.
int net_lag_deliver(NetLagQueue* q, void* buffer, int capacity, NetAddress* from, double now);
