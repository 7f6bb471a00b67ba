// The reliable channel's queue and window.
#include "net/reliable.h"

#include <cstdlib>
#include <cstring>

uint32_t reliable_out_next(const ReliableOut* q) { return q->next_sequence; }

bool reliable_out_push(ReliableOut* q, const uint8_t* datagram, int length) {
  // A refused datagram takes no sequence number, because next_sequence only advances further down;
  // a length of 0 is accepted.
  if (length < 0 || length > reliable_datagram_max) return false;
  // The queue only grows at its end; once the front half is spent it moves down.
  if (q->head > 0 && q->head * 2 >= q->entries.count) {
    // Example: with count 10 and head 6, the four live entries move to slots 0 to 3, count becomes
    // 4 and head 0, so the array stops growing while acknowledged entries pile up at its front.
    int live = q->entries.count - q->head;
    memmove(q->entries.items, q->entries.items + q->head, sizeof(ReliableOutEntry) * static_cast<size_t>(live));
    q->entries.count = live;
    q->head = 0;
  }
  ReliableOutEntry e;
  // A resend time of 0 makes the entry due at any clock value, so a new head goes out on the first
  // reliable_out_due check.
  e.resend_time = 0;
  e.sequence = q->next_sequence++;
  e.length = length;
  memcpy(e.bytes, datagram, static_cast<size_t>(length));
  array_push(&q->entries, e);
  return true;
}

// Only the head is ever offered, so later entries wait until it is acknowledged and at most one
// message is in flight.
const ReliableOutEntry* reliable_out_due(const ReliableOut* q, double now) {
  if (q->head >= q->entries.count) return nullptr;
  const ReliableOutEntry& e = q->entries.items[q->head];
  return e.resend_time <= now ? &e : nullptr;
}

void reliable_out_sent(ReliableOut* q, double now) {
  // Called after the caller's send; the head is offered again half a second later unless an
  // acknowledgement removes it first.
  if (q->head < q->entries.count) q->entries.items[q->head].resend_time = now + reliable_resend_seconds;
}

bool reliable_out_ack(ReliableOut* q, uint32_t sequence) {
  // An acknowledgement for any sequence but the head's (repeated, stale or early) returns false
  // and changes nothing.
  if (q->head >= q->entries.count || q->entries.items[q->head].sequence != sequence) return false;
  q->head++;
  // Emptying the queue resets both indices, so the next push starts at slot 0 without needing the
  // compaction above.
  if (q->head == q->entries.count) q->head = q->entries.count = 0;
  return true;
}

int reliable_out_count(const ReliableOut* q) { return q->entries.count - q->head; }

void reliable_out_free(ReliableOut* q) {
  array_free(&q->entries);
  q->head = 0;
  q->next_sequence = 0;
}

void reliable_in_init(ReliableIn* in, int payload_capacity) {
  // The old buffer is freed first, so the record must be zeroed or already initialised; a negative
  // capacity becomes 0, and the added byte keeps the allocation at least one byte long.
  free(in->payloads);
  *in = ReliableIn{};
  in->payload_capacity = payload_capacity > 0 ? payload_capacity : 0;
  in->payloads = static_cast<uint8_t*>(xmalloc(static_cast<size_t>(reliable_window) * static_cast<size_t>(in->payload_capacity) + 1));
}

void reliable_in_free(ReliableIn* in) {
  free(in->payloads);
  *in = ReliableIn{};
}

void reliable_in_reset(ReliableIn* in) {
  // The payload buffer and its capacity are kept; only the window position and the held flags are
  // cleared.
  in->next = 0;
  for (bool& h : in->held) h = false;
}

ReliableVerdict reliable_in_offer(ReliableIn* in, uint32_t sequence, uint8_t kind, const uint8_t* payload,
                                  int length) {
  // Unsigned subtraction wraps: with next 5, sequence 3 gives 0xFFFFFFFE (duplicate), sequence 68
  // gives 63 (held) and sequence 69 gives 64 (refused).
  uint32_t ahead = sequence - in->next;
  // Behind the window (wrapping): delivered long ago.
  if (ahead >= 0x80000000u) return reliable_duplicate;
  if (ahead >= static_cast<uint32_t>(reliable_window) || length < 0 || length > in->payload_capacity ||
      !in->payloads)
    return reliable_refused;
  // Sequences inside the 64-wide window never share a slot, so a held slot with the same sequence
  // is a repeat.
  int k = static_cast<int>(sequence % reliable_window);
  if (in->held[k] && in->sequence[k] == sequence) return reliable_duplicate;
  in->held[k] = true;
  in->sequence[k] = sequence;
  in->length[k] = length;
  in->kind[k] = kind;
  if (length > 0) memcpy(in->payloads + static_cast<size_t>(k) * static_cast<size_t>(in->payload_capacity), payload,
                         static_cast<size_t>(length));
  return reliable_accepted;
}

bool reliable_in_pop(ReliableIn* in, uint8_t* kind, const uint8_t** payload, int* length) {
  int k = static_cast<int>(in->next % reliable_window);
  // The slot for next may still hold nothing, in which case delivery stops until the missing
  // sequence is offered.
  if (!in->held[k] || in->sequence[k] != in->next) return false;
  in->held[k] = false;
  in->next++;
  *kind = in->kind[k];
  *payload = in->payloads + static_cast<size_t>(k) * static_cast<size_t>(in->payload_capacity);
  *length = in->length[k];
  return true;
}
