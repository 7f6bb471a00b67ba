// The reliable channel on its own: order, duplicates, the hold window and the resend timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "net/reliable.h"

namespace {

// Wraps a ReliableIn created with a window of 64. offer() puts the sequence number into the
// payload, then pops everything deliverable, so delivered lists the payloads in the order the
// window released them.
struct Window {
  ReliableIn in{};
  std::vector<uint32_t> delivered;
  Window() { reliable_in_init(&in, 64); }
  ~Window() { reliable_in_free(&in); }
  ReliableVerdict offer(uint32_t seq) {
    uint8_t payload[4];
    // Little-endian: sequence 258 becomes the bytes 02 01 00 00, and the same value is rebuilt on
    // the way out.
    for (int i = 0; i < 4; ++i) payload[i] = static_cast<uint8_t>(seq >> (8 * i));
    ReliableVerdict v = reliable_in_offer(&in, seq, 19, payload, 4);
    uint8_t kind;
    const uint8_t* p;
    int n;
    // Drains every entry that became ready after this offer, so a single offer can release a whole
    // run of held entries.
    while (reliable_in_pop(&in, &kind, &p, &n)) {
      EXPECT_EQ(n, 4);
      delivered.push_back(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24));
    }
    return v;
  }
};

TEST(ReliableIn, TwoOneZeroAreDeliveredAsZeroOneTwo) {
  Window w;
  EXPECT_EQ(w.offer(2), reliable_accepted);
  EXPECT_EQ(w.offer(1), reliable_accepted);
  // 2 and 1 are held and not delivered, because 0 has not arrived yet.
  EXPECT_TRUE(w.delivered.empty());
  EXPECT_EQ(w.offer(0), reliable_accepted);
  EXPECT_EQ(w.delivered, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ReliableIn, RepeatsAreAcknowledgedButDeliveredOnce) {
  Window w;
  EXPECT_EQ(w.offer(0), reliable_accepted);
  // A second copy of a delivered sequence is reported as a duplicate, and so is a second copy of
  // one still held (3), while each is delivered only once.
  EXPECT_EQ(w.offer(0), reliable_duplicate);
  EXPECT_EQ(w.offer(3), reliable_accepted);
  EXPECT_EQ(w.offer(3), reliable_duplicate);
  EXPECT_EQ(w.delivered, (std::vector<uint32_t>{0}));
}

TEST(ReliableIn, FarAheadIsNeitherHeldNorAcknowledged) {
  Window w;
  // With 0 expected next, a window of 64 covers 0 to 63, so 64 and anything further ahead are
  // refused.
  EXPECT_EQ(w.offer(63), reliable_accepted);
  EXPECT_EQ(w.offer(64), reliable_refused);
  EXPECT_EQ(w.offer(1000000000u), reliable_refused);
  uint8_t big[65] = {};
  // A 65-byte payload is refused even though sequence 1 lies inside the window.
  EXPECT_EQ(reliable_in_offer(&w.in, 1, 19, big, 65), reliable_refused);
  // Offering 0 to 62 fills the gap below the held 63, so all 64 are released at once and the
  // window moves on to cover 64.
  for (uint32_t s = 0; s < 63; ++s) w.offer(s);
  ASSERT_EQ(w.delivered.size(), 64u);
  EXPECT_EQ(w.delivered.back(), 63u);
  EXPECT_EQ(w.offer(64), reliable_accepted);
}

TEST(ReliableIn, TenThousandOutOfOrderDeliveredInOrder) {
  Window w;
  std::mt19937 rng(7);
  std::vector<uint32_t> seqs(10000);
  for (uint32_t i = 0; i < seqs.size(); ++i) seqs[i] = i;
  // Shuffled within blocks of 64, the way a lossy link with resends reorders.
  for (size_t b = 0; b < seqs.size(); b += 64) std::shuffle(seqs.begin() + static_cast<long>(b),
                                                             seqs.begin() + static_cast<long>(std::min(seqs.size(), b + 64)), rng);
  for (uint32_t s : seqs) w.offer(s);
  ASSERT_EQ(w.delivered.size(), seqs.size());
  for (uint32_t i = 0; i < w.delivered.size(); ++i) ASSERT_EQ(w.delivered[i], i);
  // Fully shuffled: only what fits the window is held, the rest comes again later.
  Window v;
  std::shuffle(seqs.begin(), seqs.end(), rng);
  std::vector<uint32_t> pending = seqs;
  // The round limit stops the loop even if some sequence were never accepted.
  for (int round = 0; round < 10000 && !pending.empty(); ++round) {
    std::vector<uint32_t> again;
    for (uint32_t s : pending)
      if (v.offer(s) == reliable_refused) again.push_back(s);
    pending.swap(again);
  }
  ASSERT_EQ(v.delivered.size(), seqs.size());
  for (uint32_t i = 0; i < v.delivered.size(); ++i) ASSERT_EQ(v.delivered[i], i);
}

TEST(ReliableOut, OneInFlightResentAfterHalfASecond) {
  ReliableOut q{};
  uint8_t d[10] = {17};
  for (int i = 0; i < 3; ++i) {
    // reliable_out_next gives the sequence that the next push will receive: 0, 1 and 2 here.
    EXPECT_EQ(reliable_out_next(&q), static_cast<uint32_t>(i));
    ASSERT_TRUE(reliable_out_push(&q, d, 10));
  }
  const ReliableOutEntry* e = reliable_out_due(&q, 5.0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->sequence, 0u);
  // Marked sent at 5.0, the head is not due before 5.5, the half-second resend interval.
  reliable_out_sent(&q, 5.0);
  EXPECT_EQ(reliable_out_due(&q, 5.49), nullptr);
  ASSERT_NE(reliable_out_due(&q, 5.5), nullptr);
  EXPECT_FALSE(reliable_out_ack(&q, 1));  // only the head is in flight
  EXPECT_TRUE(reliable_out_ack(&q, 0));
  // A second acknowledgement of the same sequence reports false.
  EXPECT_FALSE(reliable_out_ack(&q, 0));
  e = reliable_out_due(&q, 5.6);
  ASSERT_NE(e, nullptr);
  // Once 0 is acknowledged, 1 becomes the head, and it is due at once because it has never been
  // sent.
  EXPECT_EQ(e->sequence, 1u);
  EXPECT_EQ(reliable_out_count(&q), 2);
  uint8_t long_one[481] = {};
  // A 481-byte payload is refused by push.
  EXPECT_FALSE(reliable_out_push(&q, long_one, 481));
  // Long queues keep their order while the spent front is reclaimed.
  for (int i = 0; i < 1000; ++i) reliable_out_push(&q, d, 10);
  // Two entries remain (1 and 2), and 1000 more are added, so sequences 1 to 1002 must come out in
  // order, each acknowledged as it becomes the head.
  for (uint32_t s = 1; s < 1003; ++s) {
    e = reliable_out_due(&q, 100.0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->sequence, s);
    ASSERT_TRUE(reliable_out_ack(&q, s));
  }
  EXPECT_EQ(reliable_out_count(&q), 0);
  reliable_out_free(&q);
}

}  // namespace
