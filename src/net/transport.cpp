// POSIX UDP sockets with the classic socket error names, and the lag and loss simulation.
#include "net/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/memory.h"

namespace {

// One console name for an errno or resolver code; lookup takes the first entry whose code matches.
struct ErrorName {
  int code;
  const char* name;
};

// The errors a datagram socket and its calls can meet, by the names the console has always
// shown for them.
const ErrorName error_names[] = {
    {EACCES, "WSAEACCES"},
    {EADDRINUSE, "WSAEADDRINUSE"},
    {EADDRNOTAVAIL, "WSAEADDRNOTAVAIL"},
    {EAFNOSUPPORT, "WSAEAFNOSUPPORT"},
    {EALREADY, "WSAEALREADY"},
    {EBADF, "WSAEBADF"},
    {ECANCELED, "WSAECANCELLED"},
    {ECONNABORTED, "WSAECONNABORTED"},
    {ECONNREFUSED, "WSAECONNREFUSED"},
    {ECONNRESET, "WSAECONNRESET"},
    {EDESTADDRREQ, "WSAEDESTADDRREQ"},
    {EDQUOT, "WSAEDQUOT"},
    {EFAULT, "WSAEFAULT"},
    {EHOSTDOWN, "WSAEHOSTDOWN"},
    {EHOSTUNREACH, "WSAEHOSTUNREACH"},
    {EINPROGRESS, "WSAEINPROGRESS"},
    {EINVAL, "WSAEINVAL"},
    {EISCONN, "WSAEISCONN"},
    {ELOOP, "WSAELOOP"},
    {EMFILE, "WSAEMFILE"},
    {ENFILE, "WSAEMFILE"},
    {EMSGSIZE, "WSAEMSGSIZE"},
    {ENAMETOOLONG, "WSAENAMETOOLONG"},
    {ENETDOWN, "WSAENETDOWN"},
    {ENETRESET, "WSAENETRESET"},
    {ENETUNREACH, "WSAENETUNREACH"},
    {ENOBUFS, "WSAENOBUFS"},
    {ENOMEM, "WSA_NOT_ENOUGH_MEMORY"},
    {ENOPROTOOPT, "WSAENOPROTOOPT"},
    {ENOTCONN, "WSAENOTCONN"},
    {ENOTEMPTY, "WSAENOTEMPTY"},
    {ENOTSOCK, "WSAENOTSOCK"},
    {EOPNOTSUPP, "WSAEOPNOTSUPP"},
    {EPFNOSUPPORT, "WSAEPFNOSUPPORT"},
    {EPROTONOSUPPORT, "WSAEPROTONOSUPPORT"},
    {EPROTOTYPE, "WSAEPROTOTYPE"},
    {EREMOTE, "WSAEREMOTE"},
    {ESHUTDOWN, "WSAESHUTDOWN"},
    {ESOCKTNOSUPPORT, "WSAESOCKTNOSUPPORT"},
    {ESTALE, "WSAESTALE"},
    {ETIMEDOUT, "WSAETIMEDOUT"},
    {ETOOMANYREFS, "WSAETOOMANYREFS"},
    {EUSERS, "WSAEUSERS"},
};

// Resolver codes from getaddrinfo; EAI_SYSTEM has no entry because set_resolver_error reads errno
// for it.
const ErrorName resolver_names[] = {
    {EAI_NONAME, "WSAHOST_NOT_FOUND"},
    {EAI_AGAIN, "WSATRY_AGAIN"},
    {EAI_FAIL, "WSANO_RECOVERY"},
    {EAI_NODATA, "WSANO_DATA"},
    {EAI_ADDRFAMILY, "WSANO_DATA"},
    {EAI_FAMILY, "WSAEAFNOSUPPORT"},
    {EAI_SOCKTYPE, "WSAESOCKTNOSUPPORT"},
    {EAI_SERVICE, "WSATYPE_NOT_FOUND"},
    {EAI_MEMORY, "WSA_NOT_ENOUGH_MEMORY"},
    {EAI_BADFLAGS, "WSAEINVAL"},
};

// One error slot for the whole module and every socket: each public call clears it first, so
// net_error_text reports only the most recent call.
char error_text[32];
bool error_set = false;

void clear_error() { error_set = false; }

// Stores the console name of an errno value, or its decimal number when the table has no entry.
void set_error(int code) {
  net_error_name(code, error_text, sizeof error_text);
  error_set = true;
}

void set_resolver_error(int code) {
  // EAI_SYSTEM means the real cause is in errno, so it is named from the socket table instead.
  if (code == EAI_SYSTEM) {
    set_error(errno);
    return;
  }
  net_resolver_error_name(code, error_text, sizeof error_text);
  error_set = true;
}

// Unknown codes are printed as a decimal number, so the returned text is never empty and always
// lives in the caller's buffer.
const char* lookup(const ErrorName* table, size_t n, int code, char* buffer, int size) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) {
      snprintf(buffer, static_cast<size_t>(size), "%s", table[i].name);
      return buffer;
    }
  snprintf(buffer, static_cast<size_t>(size), "%d", code);
  return buffer;
}

// Both values are tested because POSIX lets EAGAIN and EWOULDBLOCK differ.
bool would_block(int e) { return e == EAGAIN || e == EWOULDBLOCK; }

// The port part: optional blanks and sign, then at least one digit; whatever follows is ignored
// as a decimal scan would.
bool scan_port(const char* text, long* out) {
  // Example: " 2000x" gives 2000 and "-5" gives -5, which net_resolve's range check rejects; an
  // overflowing value becomes -1 and fails the same way.
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  long v = strtol(p, nullptr, 10);
  if (errno == ERANGE) v = -1;
  *out = v;
  return true;
}

}  // namespace

bool net_address_equal(const NetAddress* a, const NetAddress* b) {
  // Compares only the port and the four address bytes; the family field is not looked at.
  return a->port_be == b->port_be && memcmp(a->ip, b->ip, 4) == 0;
}

int net_address_port(const NetAddress* a) { return ntohs(a->port_be); }

void net_address_text(const NetAddress* a, char* out, int size) {
  // The address as a dotted quad, with the port in host order after a colon.
  snprintf(out, static_cast<size_t>(size), "%u.%u.%u.%u:%d", a->ip[0], a->ip[1], a->ip[2], a->ip[3],
           net_address_port(a));
}

NetAddress net_address_make(const uint8_t ip[4], int port) {
  NetAddress a{};
  a.family = AF_INET;
  // The port is cut to 16 bits, so callers keep it within 1 to 65535, as net_resolve does before
  // calling.
  a.port_be = htons(static_cast<uint16_t>(port));
  memcpy(a.ip, ip, 4);
  return a;
}

// The port is split off at the last colon only when digits follow it; otherwise the whole text is
// the host and default_port applies, so "localhost:2000" resolves localhost on port 2000. Text
// past 511 characters is cut.
bool net_resolve(const char* text, int default_port, NetAddress* out) {
  clear_error();
  if (!text || !*text) return false;
  char host[512];
  snprintf(host, sizeof host, "%s", text);
  long port = default_port;
  char* colon = strrchr(host, ':');
  long scanned = 0;
  if (colon && scan_port(colon + 1, &scanned)) {
    *colon = 0;
    port = scanned;
  }
  // An empty host or a port out of range fails without setting any error text, so net_error_text
  // gives null for it.
  if (port < 1 || port > 65535 || !*host) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || !found) {
    set_resolver_error(rc);
    if (found) freeaddrinfo(found);
    return false;
  }
  // Only the first IPv4 result is used; the rest of the list is freed unread.
  const sockaddr_in* sin = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  uint8_t ip[4];
  memcpy(ip, &sin->sin_addr.s_addr, 4);
  freeaddrinfo(found);
  *out = net_address_make(ip, static_cast<int>(port));
  return true;
}

int net_open() {
  clear_error();
  // Close-on-exec keeps the socket out of started programs; on failure -1 comes back with the
  // error text set.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    set_error(errno);
    return -1;
  }
  int flags = fcntl(s, F_GETFL, 0);
  // Non-blocking mode lets receive loops end with EAGAIN once the socket is drained instead of
  // waiting.
  if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
    set_error(errno);
    close(s);
    return -1;
  }
  return s;
}

bool net_bind(int s, const NetAddress* address) {
  clear_error();
  sockaddr_in sin{};
  // The NetAddress bytes are read as a sockaddr_in with the family forced to AF_INET, so the two
  // must share a layout.
  memcpy(&sin, address, sizeof sin);
  sin.sin_family = AF_INET;
  if (bind(s, reinterpret_cast<const sockaddr*>(&sin), sizeof sin) < 0) {
    set_error(errno);
    return false;
  }
  return true;
}

bool net_local_address(int s, NetAddress* out) {
  clear_error();
  sockaddr_in sin{};
  socklen_t len = sizeof sin;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&sin), &len) < 0) {
    set_error(errno);
    return false;
  }
  memcpy(out, &sin, sizeof *out);
  return true;
}

int net_send(int s, const void* bytes, int length, const NetAddress* to) {
  clear_error();
  if (length < 0) {
    set_error(EINVAL);
    return -1;
  }
  sockaddr_in sin{};
  memcpy(&sin, to, sizeof sin);
  sin.sin_family = AF_INET;
  // MSG_NOSIGNAL makes a failing send return an error instead of raising SIGPIPE.
  ssize_t n = sendto(s, bytes, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sin),
                     sizeof sin);
  if (n < 0) {
    set_error(errno);
    return -1;
  }
  return static_cast<int>(n);
}

int net_receive(int s, void* buffer, int capacity, NetAddress* from) {
  clear_error();
  // Retries after an interrupted call; an empty socket returns -1 with no error text set.
  for (;;) {
    sockaddr_in sin{};
    socklen_t len = sizeof sin;
    // MSG_TRUNC reports the datagram's real length even when the buffer is smaller.
    ssize_t n = recvfrom(s, buffer, static_cast<size_t>(std::max(capacity, 0)), MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&sin), &len);
    if (n < 0) {
      int e = errno;
      if (e == EINTR) continue;
      // A refused earlier send shows up on the next receive; it is no datagram and no stop.
      if (!would_block(e) && e != ECONNREFUSED) set_error(e);
      return -1;
    }
    if (from) memcpy(from, &sin, sizeof *from);
    // The result is the datagram's real length even when it exceeds capacity, so a caller detects
    // truncation by comparing it with its buffer size.
    return static_cast<int>(std::min<ssize_t>(n, 1 << 30));
  }
}

void net_close(int s) {
  // Negative handles are skipped, so closing the -1 of an unopened socket does nothing.
  if (s >= 0) close(s);
}

// Empty: this implementation has no process-wide teardown.
void net_shutdown() {}

const char* net_error_text() { return error_set ? error_text : nullptr; }

const char* net_error_name(int error, char* buffer, int size) {
  return lookup(error_names, std::size(error_names), error, buffer, size);
}

const char* net_resolver_error_name(int error, char* buffer, int size) {
  return lookup(resolver_names, std::size(resolver_names), error, buffer, size);
}

void net_lag_init(NetLagQueue* q, double lag_seconds, int loss_percent) {
  // Frees any earlier ring, clamps lag to 0 to 1 s and loss to 0 to 100 percent, and seeds the
  // generator with a fixed value so every run drops the same sequence.
  net_lag_free(q);
  q->lag = std::clamp(lag_seconds, 0.0, 1.0);
  q->loss = std::clamp(loss_percent, 0, 100);
  q->rng.seed(20);
  q->head = q->count = 0;
}

void net_lag_free(NetLagQueue* q) {
  free(q->entries);
  q->entries = nullptr;
  q->head = q->count = 0;
}

bool net_lag_enabled(const NetLagQueue* q) { return q->lag > 0 || q->loss > 0; }

void net_lag_arrive(NetLagQueue* q, const void* bytes, int length, const NetAddress* from, double now) {
  // Drops, in this order, lengths outside the buffer, a random share (with loss 30, draws whose
  // value mod 100 is 0 to 29) and anything once the ring is full; the ring is allocated on the
  // first kept datagram.
  if (length < 0 || length > net_lag_buffer) return;
  if (static_cast<int>(q->rng() % 100) < q->loss) return;
  if (q->count >= net_lag_capacity) return;
  if (!q->entries) q->entries = static_cast<NetLagEntry*>(xcalloc(net_lag_capacity, sizeof(NetLagEntry)));
  NetLagEntry& e = q->entries[(q->head + q->count) % net_lag_capacity];
  e.arrival = now;
  e.length = length;
  e.from = *from;
  memcpy(e.bytes, bytes, static_cast<size_t>(length));
  q->count++;
}

int net_lag_deliver(NetLagQueue* q, void* buffer, int capacity, NetAddress* from, double now) {
  // First in, first out: only the oldest entry is checked, and the strict comparison holds it back
  // until the clock moves past arrival plus lag, even when lag is 0.
  if (q->count == 0) return -1;
  NetLagEntry& e = q->entries[q->head];
  if (!(now > e.arrival + q->lag)) return -1;
  if (from) *from = e.from;
  memcpy(buffer, e.bytes, static_cast<size_t>(std::min(e.length, capacity)));
  // The full length is returned even when fewer bytes were copied, as net_receive does.
  int n = e.length;
  q->head = (q->head + 1) % net_lag_capacity;
  q->count--;
  return n;
}

int net_lag_receive(NetLagQueue* q, int socket, void* buffer, int capacity, NetAddress* from, double now) {
  // With neither lag nor loss the queue is bypassed entirely.
  if (!net_lag_enabled(q)) return net_receive(socket, buffer, capacity, from);
  // One static buffer serves every queue; each call drains the socket completely, stamping every
  // datagram with the same now, then hands back at most one.
  static uint8_t incoming[net_lag_buffer + 1];
  for (;;) {
    NetAddress sender{};
    int n = net_receive(socket, incoming, sizeof incoming, &sender);
    if (n < 0) break;
    net_lag_arrive(q, incoming, n, &sender, now);
  }
  return net_lag_deliver(q, buffer, capacity, from, now);
}
