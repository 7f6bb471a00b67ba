// kelvane-server: the race server program. One UDP socket, the operator's commands on standard
// input, events on standard output, one line at a time.
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include "server_options.h"

namespace {

// Seconds from CLOCK_MONOTONIC as one double, so changes to the wall clock never make the tick
// schedule jump.
double monotonic_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Passed to the server as ServerIo.ctx so that its send callback can find the socket.
struct Io {
  int socket;
};

void send_datagram(void* ctx, const NetAddress* to, const uint8_t* bytes, int length) {
  net_send(static_cast<Io*>(ctx)->socket, bytes, length, to);
}

// Flushing after every line lets a program reading a pipe see each event at once rather than when
// a buffer fills.
void print_event(void*, const char* line) {
  fputs(line, stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// readlink does not terminate its result, hence the one byte kept free and exe[n] = 0. The
// trailing slash is kept so "tracks" can be appended: "/opt/k/kelvane-server" gives "/opt/k/".
// With no slash, rfind's npos + 1 wraps to 0 and the result is empty.
std::string executable_folder() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "./";
  exe[n] = 0;
  std::string path = exe;
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Static storage keeps the option record off the stack.
  static ServerOptions options;
  char err[512];
  if (!server_parse_options(argc, argv, &options, err, sizeof err)) {
    fputs(err, stderr);
    return 1;
  }
  std::string tracks = options.tracks[0] ? options.tracks : executable_folder() + "tracks";
  Array<TrackInfo> catalogue;
  server_load_catalogue(tracks.c_str(), &catalogue);
  if (catalogue.count == 0) {
    fprintf(stderr, "No tracks in '%.900s'\n", tracks.c_str());
    return 1;
  }
  // Static because the record is large.
  static RaceServer server;
  if (options.config.track[0]) {
    bool found = false;
    for (int i = 0; i < catalogue.count; ++i) found |= strcmp(catalogue.items[i].dir, options.config.track) == 0;
    if (!found) {
      fprintf(stderr, "Can't find track '%.150s'\n", options.config.track);
      return 1;
    }
  }

  uint8_t ip[4];
  // The bind address must be dotted IPv4, since a NetAddress is made from four bytes.
  if (inet_pton(AF_INET, options.bind, ip) != 1) {
    fprintf(stderr, "Bad arg for --bind\n");
    return 1;
  }
  Io io{net_open()};
  NetAddress bind_address = net_address_make(ip, options.port);
  if (io.socket < 0 || !net_bind(io.socket, &bind_address)) {
    const char* e = net_error_text();
    fprintf(stderr, "Can't open the server socket (%.100s)\n", e ? e : "unknown");
    return 1;
  }
  // With --port 0 the system picks the port, so the bound address is read back to print the real
  // one.
  NetAddress bound{};
  net_local_address(io.socket, &bound);
  char text[64];
  net_address_text(&bound, text, sizeof text);
  printf("listening on %s\n", text);
  fflush(stdout);

  ServerIo server_io{&io, send_datagram, print_event};
  // A fixed --seed makes the server's random choices repeat from run to run.
  uint32_t seed = options.has_seed ? options.seed : std::random_device{}();
  server_init(&server, &options.config, catalogue.items, catalogue.count, &server_io, seed);

  bool stdin_open = true;
  std::string input;
  const double tick = 1.0 / 128.0;
  double next_tick = monotonic_now();
  static uint8_t buffer[net_max_datagram + 1];
  while (!server.quit) {
    double now = monotonic_now();
    double wait = std::max(0.0, next_tick - now);
    // Standard input is never switched to non-blocking (it may be the operator's terminal):
    // it is read only when the poll says a read will not wait.
    pollfd fds[2] = {{io.socket, POLLIN, 0}, {0, POLLIN, 0}};
    // Splits the wait into whole seconds and nanoseconds for ppoll: 0.0078125 s gives 0 s and
    // 7812500 ns.
    timespec ts{static_cast<time_t>(wait), static_cast<long>((wait - static_cast<double>(static_cast<time_t>(wait))) * 1e9)};
    ppoll(fds, stdin_open ? 2 : 1, &ts, nullptr);
    now = monotonic_now();
    // At most 4096 datagrams per pass, so a flood cannot hold off ticks and input; a negative
    // result means nothing more is waiting.
    for (int k = 0; k < 4096; ++k) {
      NetAddress from{};
      int n = net_receive(io.socket, buffer, sizeof buffer, &from);
      if (n < 0) break;
      // Datagrams longer than a client may send never reach the server.
      if (n <= net_max_client_datagram) server_datagram(&server, buffer, n, &from, now);
    }
    // POLLHUP and POLLERR also lead to a read, so that the end of the input is noticed.
    if (stdin_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char chunk[1024];
      ssize_t n = read(0, chunk, sizeof chunk);
      if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) stdin_open = false;  // the end of the input is no quit
      } else {
        input.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // Each complete line becomes one command with any trailing "\r" removed; a partial line
        // waits in input for the next read.
        while ((nl = input.find('\n')) != std::string::npos) {
          std::string line = input.substr(0, nl);
          input.erase(0, nl + 1);
          if (!line.empty() && line.back() == '\r') line.pop_back();
          server_command(&server, line.c_str(), now);
        }
        // An endless line without a newline is not kept forever.
        if (input.size() > 4096) input.clear();
      }
    }
    // At most one tick per pass. next_tick moves by a fixed step, so a short delay is made up on
    // the following passes. More than 0.25 s behind, the schedule restarts from now instead of
    // catching up.
    if (now >= next_tick) {
      server_tick(&server, now);
      next_tick += tick;
      if (next_tick < now - 0.25) next_tick = now + tick;
    }
  }
  server_free(&server);
  net_close(io.socket);
  array_free(&catalogue);
  return 0;
}
