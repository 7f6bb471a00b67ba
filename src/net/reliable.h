// The reliable channel: an ordered outgoing queue with one message in flight, and an incoming
// window that delivers in sequence order and holds at most 64 messages ahead.
#pragma once
#include <cstdint>

#include "base/array.h"

constexpr int reliable_window = 64;          // sequences this far past the next are refused
constexpr int reliable_datagram_max = 480;   // a queued datagram, header included
constexpr double reliable_resend_seconds = 0.5;

struct ReliableOutEntry {
  double resend_time;  // s, wall clock; 0 = not sent yet
  uint32_t sequence;
  int length;
  uint8_t bytes[reliable_datagram_max];
};

struct ReliableOut {
  Array<ReliableOutEntry> entries;  // entries[head..count) are queued, oldest first
  int head;
  uint32_t next_sequence;
};

// The sequence the next pushed datagram must carry.
uint32_t reliable_out_next(const ReliableOut* q);
// Queues a whole datagram (already holding reliable_out_next's sequence); false when it is
// longer than 480 bytes.
bool reliable_out_push(ReliableOut* q, const uint8_t* datagram, int length);
// The head when its resend time has come (the caller sends it and calls reliable_out_sent).
const ReliableOutEntry* reliable_out_due(const ReliableOut* q, double now);
void reliable_out_sent(ReliableOut* q, double now);
// Removes the head when it carries this sequence.
bool reliable_out_ack(ReliableOut* q, uint32_t sequence);
int reliable_out_count(const ReliableOut* q);
void reliable_out_free(ReliableOut* q);

enum ReliableVerdict {
  reliable_accepted,   // acknowledge; it is delivered or held
  reliable_duplicate,  // already delivered or held: acknowledge only
  reliable_refused,    // too far ahead or too long: neither held nor acknowledged
};

struct ReliableIn {
  uint32_t next;          // next_in_sequence
  int payload_capacity;   // largest payload held
  bool held[reliable_window];
  uint32_t sequence[reliable_window];
  int length[reliable_window];
  uint8_t kind[reliable_window];
  uint8_t* payloads;      // reliable_window * payload_capacity bytes
};

void reliable_in_init(ReliableIn* in, int payload_capacity);
void reliable_in_free(ReliableIn* in);
// Back to sequence 0 with nothing held.
void reliable_in_reset(ReliableIn* in);
ReliableVerdict reliable_in_offer(ReliableIn* in, uint32_t sequence, uint8_t kind, const uint8_t* payload,
                                  int length);
// The next message in sequence order when it is there; the payload stays valid until the next
// offer. Call until false after every accepted offer.
bool reliable_in_pop(ReliableIn* in, uint8_t* kind, const uint8_t** payload, int* length);
