// A race behind the client's table of operations for the tests: it records what the client asks
// for and answers from plain fields. The clock is a field too.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "net/client.h"

// Every hook that ops() installs reads or writes these plain fields, so a test steers the client
// by setting fields and checks the outcome by reading the recorded ones. ops() stores this as the
// context pointer, so the FakeRace must stay at the same address for as long as the returned
// NetRaceOps is used; a copy or move would leave the hooks pointing at the old object.
struct FakeRace {
  // now() returns this field as it stands, so time moves only when a test assigns a new value.
  double clock = 1000.0;
  std::vector<std::string> lines;
  // When false, print discards the text, so printed() and count_printed() find nothing.
  bool print_lines = true;  // fuzzing keeps none
  bool connected = false;
  bool files_ok = true;
  // track_installed needs an exact, case-sensitive string match against one of these names.
  std::vector<std::string> installed = {"ridgeback"};
  NetRiderDesc own{};
  std::vector<std::string> welcomed;
  int clears = 0;
  int starts = 0;
  NetRaceStart last_start{};
  std::vector<int> last_lineup;
  std::string last_track;
  bool has_digest = true;
  // track_digest copies these 20 bytes whether or not has_digest is set; only its return value
  // follows has_digest.
  uint8_t digest[20] = {};
  // start_race resets this to 0, and set_race_tick overwrites it.
  int race_tick = 0;
  std::vector<int> replayed;  // slots that take states
  struct AddedState {
    int slot, tick;
    // Only the first byte of each record is kept, which is enough to tell records apart when a
    // test gives each one a different first byte.
    uint8_t first_byte;
  };
  std::vector<AddedState> states;
  std::map<int, int> checkpoints;  // slot -> count; absent: no rider
  // finish_checkpoint returns this as it stands; the default is -1.
  int finish = -1;
  struct Crossing {
    int slot, index, tick;
  };
  std::vector<Crossing> crossings;
  int standings_updates = 0;
  // local_state and local_crossing both return this flag, so a single switch turns off the local
  // rider for both.
  bool local_rider = true;
  int local_count = 0, local_tick = 0;
  // take_restart_request reports a true value only once, because it clears the flag as it reads
  // it.
  bool restart = false;
  std::vector<std::string> messages;
  bool arcade = false;
  NetServerOptions options{};
  int option_calls = 0;
  int denied = 0;

  // Compares whole lines, so a partial or substring match does not count.
  bool printed(const std::string& text) const {
    for (const std::string& l : lines)
      if (l == text) return true;
    return false;
  }
  int count_printed(const std::string& text) const {
    int n = 0;
    // The bool comparison converts to 0 or 1, so n rises by one for each identical line.
    for (const std::string& l : lines) n += l == text;
    return n;
  }

  // Starts from net_race_ops_defaults(), so any hook not assigned here keeps its default.
  NetRaceOps ops() {
    NetRaceOps o = net_race_ops_defaults();
    o.ctx = this;
    o.now = [](void* c) { return self(c)->clock; };
    o.print = [](void* c, const char* t) {
      if (self(c)->print_lines) self(c)->lines.push_back(t);
    };
    o.connection = [](void* c, bool on) { self(c)->connected = on; };
    o.fixed_files_ok = [](void* c) { return self(c)->files_ok; };
    o.track_installed = [](void* c, const char* t) {
      for (const std::string& s : self(c)->installed)
        if (s == t) return true;
      return false;
    };
    o.own_description = [](void* c, NetRiderDesc* out) { *out = self(c)->own; };
    o.welcomed = [](void* c, const char* t) { self(c)->welcomed.push_back(t); };
    o.clear_network = [](void* c) { self(c)->clears++; };
    o.start_race = [](void* c, const NetRaceStart* s) {
      FakeRace* r = self(c);
      r->starts++;
      r->last_start = *s;
      r->last_track = s->track;
      // Copies exactly net_slots entries, so s->lineup must hold at least that many.
      r->last_lineup.assign(s->lineup, s->lineup + net_slots);
      // Each new race starts again from tick 0.
      r->race_tick = 0;
    };
    o.track_digest = [](void* c, uint8_t out[20]) {
      memcpy(out, self(c)->digest, 20);
      return self(c)->has_digest;
    };
    o.race_tick = [](void* c) { return self(c)->race_tick; };
    o.set_race_tick = [](void* c, int t) { self(c)->race_tick = t; };
    o.takes_states = [](void* c, int slot) {
      for (int s : self(c)->replayed)
        if (s == slot) return true;
      return false;
    };
    o.add_state = [](void* c, int slot, const StateRecord* r, int tick) {
      self(c)->states.push_back({slot, tick, r->bytes[0]});
    };
    o.checkpoints = [](void* c, int slot) {
      auto it = self(c)->checkpoints.find(slot);
      // Returns -1 for a slot with no entry, matching the "absent: no rider" rule on the map.
      return it == self(c)->checkpoints.end() ? -1 : it->second;
    };
    o.finish_checkpoint = [](void* c) { return self(c)->finish; };
    o.set_crossing = [](void* c, int slot, int index, int tick) {
      self(c)->crossings.push_back({slot, index, tick});
      // Keeps the checkpoints answer in step with recorded crossings: a crossing at index 2 makes
      // checkpoints(slot) return 3.
      self(c)->checkpoints[slot] = index + 1;
    };
    o.update_standings = [](void* c) { self(c)->standings_updates++; };
    o.local_state = [](void* c, StateRecord* out) {
      // Fills every byte with 0x5a even when the function then returns false.
      memset(out->bytes, 0x5a, sizeof out->bytes);
      return self(c)->local_rider;
    };
    o.local_crossing = [](void* c, int* count, int* tick) {
      *count = self(c)->local_count;
      *tick = self(c)->local_tick;
      return self(c)->local_rider;
    };
    o.take_restart_request = [](void* c) {
      // The value is read before it is cleared, so the caller receives the pending request and the
      // next call returns false.
      bool r = self(c)->restart;
      self(c)->restart = false;
      return r;
    };
    o.server_message = [](void* c, const char* t) { self(c)->messages.push_back(t); };
    o.arcade_in_use = [](void* c) { return self(c)->arcade; };
    o.apply_options = [](void* c, const NetServerOptions* op) {
      self(c)->options = *op;
      // Counts calls separately from storing options, so a test can see repeated applications even
      // when the options do not change.
      self(c)->option_calls++;
    };
    o.send_denied = [](void* c) { self(c)->denied++; };
    return o;
  }

  static FakeRace* self(void* c) { return static_cast<FakeRace*>(c); }
};
