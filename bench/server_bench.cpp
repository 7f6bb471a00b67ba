// The race server under load: N clients on 127.0.0.1, each sending its rider's state 32 times a
// second, for S seconds. Prints the share of the expected relayed entries that arrived, their
// median age in ticks on arrival, and the server's processor time as a share of one core.
//   bench/server_bench --clients 40 --seconds 15 [--server PATH]
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/server/live_process.h"
#include "net/client.h"

namespace {

// Monotonic seconds as a double, used both to pace the steps and as the clients' clock.
double wall_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Processor seconds (user + system) of a process so far.
double cpu_seconds(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  // The process name in parentheses may contain spaces, so parsing starts after the last ')'; a
  // missing file or a missing ')' gives 0.
  const char* p = strrchr(buf, ')');
  if (!p) return 0;
  // After the name: state, then fields 4.. ; utime and stime are fields 14 and 15.
  unsigned long utime = 0, stime = 0;
  int field = 3;
  // The pointer p + 2 skips ") " to reach field 3; each pass reads one space-separated field and
  // the loop stops after field 15.
  for (const char* q = p + 2; *q && field <= 15; ++field) {
    if (field == 14) utime = strtoul(q, nullptr, 10);
    if (field == 15) stime = strtoul(q, nullptr, 10);
    while (*q && *q != ' ') ++q;
    while (*q == ' ') ++q;
  }
  // utime and stime are counted in clock ticks: 250 ticks at 100 per second is 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One simulated rider: its client, its own race tick, and a pointer to the ages vector that every
// client appends to; counting limits the tally to the measured window.
struct BenchClient {
  std::unique_ptr<NetClient> client{new NetClient()};
  int race_tick = 0;
  bool counting = false;
  long long received = 0;
  std::vector<int>* ages = nullptr;
};

// Every callback receives the BenchClient through ctx; track_installed always answers yes, and
// track_digest hands back the digest the client already holds.
NetRaceOps rider_ops(BenchClient* r) {
  NetRaceOps o = net_race_ops_defaults();
  o.ctx = r;
  o.now = [](void*) { return wall_now(); };
  o.print = [](void*, const char*) {};
  o.track_installed = [](void*, const char*) { return true; };
  o.own_description = [](void* c, NetRiderDesc* d) {
    *d = NetRiderDesc{};
    snprintf(d->bike, sizeof d->bike, "kx125");
    // The rider's number is its local slot.
    snprintf(d->number, sizeof d->number, "%d", static_cast<int>(static_cast<BenchClient*>(c)->client->local_slot));
    snprintf(d->name, sizeof d->name, "Bench");
  };
  o.start_race = [](void* c, const NetRaceStart*) { static_cast<BenchClient*>(c)->race_tick = 0; };
  o.track_digest = [](void* c, uint8_t out[20]) {
    memcpy(out, static_cast<BenchClient*>(c)->client->track_digest, 20);
    return true;
  };
  o.race_tick = [](void* c) { return static_cast<BenchClient*>(c)->race_tick; };
  o.set_race_tick = [](void* c, int t) { static_cast<BenchClient*>(c)->race_tick = t; };
  // States are taken for every slot except the client's own.
  o.takes_states = [](void* c, int slot) { return slot != static_cast<int>(static_cast<BenchClient*>(c)->client->local_slot); };
  // Outside the counting window nothing is recorded; inside it, each state adds one to received
  // and records its age, this client's tick minus the state's tick, floored at 0: arriving at tick
  // 500 for tick 497 gives 3.
  o.add_state = [](void* c, int, const StateRecord*, int tick) {
    BenchClient* r = static_cast<BenchClient*>(c);
    if (!r->counting) return;
    r->received++;
    r->ages->push_back(std::max(0, r->race_tick - tick));
  };
  o.local_state = [](void*, StateRecord* out) {
    memset(out->bytes, 0x11, sizeof out->bytes);
    out->bytes[18] |= 1;
    return true;
  };
  return o;
}

// The remaining time is split into whole seconds and nanoseconds: 0.0123 s becomes 0 s and
// 12300000 ns; a deadline already past returns at once.
void sleep_until(double t) {
  double d = t - wall_now();
  if (d <= 0) return;
  timespec ts{static_cast<time_t>(d), static_cast<long>((d - static_cast<double>(static_cast<time_t>(d))) * 1e9)};
  nanosleep(&ts, nullptr);
}

// Returns the executable's folder with a trailing slash, or "./" when readlink fails.
std::string own_folder() {
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "./";
  exe[n] = 0;
  std::string p = exe;
  return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 40;
  double seconds = 15;
  std::string server_path = own_folder() + "../server/kelvane-server";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Every option takes a value; an unknown option or one missing its value prints the usage and
    // exits.
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--clients" && v) {
      clients = atoi(v);
      ++i;
    } else if (a == "--seconds" && v) {
      seconds = atof(v);
      ++i;
    } else if (a == "--server" && v) {
      server_path = v;
      ++i;
    } else {
      fprintf(stderr, "usage: server_bench --clients N --seconds S [--server PATH]\n");
      return 1;
    }
  }
  // The seconds check is written as a negation, so a NaN from atof is rejected as well.
  if (clients < 1 || clients > 160 || !(seconds >= 1 && seconds <= 120)) {
    fprintf(stderr, "server_bench: clients 1..160, seconds 1..120\n");
    return 1;
  }
  std::string n = std::to_string(clients);
  // Port 0 is requested and the actual address is then read from the server's first line; min and
  // max clients both equal N.
  LiveProcess server({server_path, "--bind", "127.0.0.1", "--port", "0", "--laps", "1000", "--min-clients", n,
                      "--max-clients", n});
  std::string first;
  // The server gets up to 10000 for its first line, which must start with the 13 characters
  // "listening on "; the rest is the address.
  if (!server.read_line(&first, 10000) || first.compare(0, 13, "listening on ") != 0) {
    fprintf(stderr, "server_bench: no server (%s)\n", server_path.c_str());
    return 1;
  }
  std::string address = first.substr(13);

  std::vector<int> ages;
  std::vector<std::unique_ptr<BenchClient>> riders;
  for (int i = 0; i < clients; ++i) {
    riders.emplace_back(new BenchClient());
    BenchClient* r = riders.back().get();
    r->ages = &ages;
    NetRaceOps ops = rider_ops(r);
    net_client_init(r->client.get(), &ops);
    net_set_server(r->client.get(), address.c_str(), "");
  }
  // Steps run 128 times a second: each one polls every client, advances the race tick of clients
  // that are running, pumps the server, and sleeps to the next deadline.
  const double tick = 1.0 / 128.0;
  double next = wall_now();
  auto step = [&] {
    next += tick;
    for (auto& r : riders) {
      net_poll(r->client.get());
      if (r->client->handshake_state == net_state_running) r->race_tick++;
    }
    server.pump(0);
    sleep_until(next);
    // When more than 0.25 s behind, the schedule restarts from now rather than running the missed
    // steps back to back.
    if (wall_now() - next > 0.25) next = wall_now();
  };
  // Everyone into the race (the handshake repeats once a second), then a second to settle.
  double deadline = wall_now() + 40;
  auto all_running = [&] {
    for (auto& r : riders)
      if (r->client->handshake_state != net_state_running) return false;
    return true;
  };
  while (!all_running() && wall_now() < deadline) step();
  if (!all_running()) {
    fprintf(stderr, "server_bench: not every client reached the race\n");
    return 1;
  }
  // One settling second runs before counting begins, so handshake traffic stays out of the tally.
  for (double end = wall_now() + 1; wall_now() < end;) step();

  for (auto& r : riders) r->counting = true;
  // The server's processor time and the wall clock are read at both ends of the same window.
  double cpu0 = cpu_seconds(server.pid), t0 = wall_now();
  for (double end = t0 + seconds; wall_now() < end;) step();
  double cpu1 = cpu_seconds(server.pid), t1 = wall_now();
  for (auto& r : riders) r->counting = false;

  long long received = 0;
  for (auto& r : riders) received += r->received;
  // Each client hears every other one 32 times a second.
  double expected = static_cast<double>(clients) * (clients - 1) * 32.0 * (t1 - t0);
  // Received entries as a percentage of expected: 40 clients for 15 s expect 40 x 39 x 32 x 15 =
  // 748800; the printed value is capped at 100.
  double delivered = expected > 0 ? 100.0 * static_cast<double>(received) / expected : 100.0;
  int median = 0;
  if (!ages.empty()) {
    // nth_element puts the middle age in place without a full sort; with an even count, the upper
    // of the two middle ages is taken.
    std::nth_element(ages.begin(), ages.begin() + static_cast<long>(ages.size() / 2), ages.end());
    median = ages[ages.size() / 2];
  }
  double cpu = 100.0 * (cpu1 - cpu0) / (t1 - t0);
  printf("clients=%d seconds=%g delivered=%.1f%% median_age_ticks=%d server_cpu=%.1f%%\n", clients, seconds,
         std::min(delivered, 100.0), median, cpu);
  // Clients leave, then the server is told to quit and given up to 5000 to exit, and only then are
  // the clients freed.
  for (auto& r : riders) net_leave_now(r->client.get());
  server.write_line("quit");
  server.wait(5000);
  for (auto& r : riders) net_client_free(r->client.get());
  return 0;
}
