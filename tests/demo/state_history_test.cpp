// The per-slot state history: ordering, blending, extrapolation limits and stale riders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "base/constants.h"
#include "base/console.h"
#include "bike/state_record.h"
#include "demo/state_history.h"
#include "state_record_util.h"
#include "track/terrain.h"

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_history(); }
  void add(int slot, int tick, double x) {
    StateRecord r = record_at(x, 10);
    add_state_to_history(slot, &r, tick);
  }
  double x_at(int slot, int tick) {
    HistorySample s;
    EXPECT_TRUE(history_sample(slot, tick, false, &s));
    return u24(s.current, 0) * (1024.0 / 16777215);
  }
};

// Each add stores a record whose x is 100 plus its tick, delivered out of order, so the ring must
// end up sorted by tick with the duplicate tick 12 dropped.
TEST_F(HistoryTest, LateInsertsKeepTickOrderAndDuplicatesAreIgnored) {
  add(3, 8, 108);
  add(3, 16, 116);
  add(3, 12, 112);  // late
  add(3, 12, 500);  // same tick again: ignored
  add(3, 4, 104);   // older than all
  const SlotHistory& h = state_history.slots[3];
  EXPECT_EQ(h.entries[h.head].tick, 16);
  EXPECT_EQ(h.count, 4);
  int ticks[4];
  // Reads the four newest entries oldest first; the mask wraps the index into the 128-entry ring
  // even when head is below 3.
  for (int k = 0; k < 4; ++k) ticks[k] = h.entries[(h.head - 3 + k) & 127].tick;
  EXPECT_EQ(ticks[0], 4);
  EXPECT_EQ(ticks[1], 8);
  EXPECT_EQ(ticks[2], 12);
  EXPECT_EQ(ticks[3], 16);
  EXPECT_NEAR(x_at(3, 12), 112, 0.01);
  // Tick 10 lies halfway between the records at 8 (x 108) and 12 (x 112), so the blend gives 110.
  EXPECT_NEAR(x_at(3, 10), 110, 0.01);
}

TEST_F(HistoryTest, ExtrapolationStopsAfter64TicksAndTheRiderGoesStale) {
  for (int t = 0; t <= 40; t += 4) add(0, t, 100 + t);
  // The records climb one unit of x per tick, so tick 72, 32 ticks past the newest record at 40,
  // extrapolates to 140 + 32 = 172.
  EXPECT_NEAR(x_at(0, 72), 172, 0.02);
  EXPECT_NEAR(x_at(0, 104), 204, 0.02);   // 64 ticks beyond the newest
  EXPECT_NEAR(x_at(0, 400), 204, 0.02);   // frozen there
  // Staleness begins only once the asked tick is more than 128 past the newest record: 168 is
  // still fresh, 169 is stale.
  EXPECT_FALSE(history_is_stale(0, 40 + 128));
  EXPECT_TRUE(history_is_stale(0, 40 + 129));
  EXPECT_TRUE(history_is_stale(5, 10));   // nothing recorded
  int before, after;
  // Tick 20 holds a record itself, and the span reports the record before it (16) as before and
  // that record (20) as after.
  EXPECT_TRUE(history_span(0, 20, &before, &after));
  EXPECT_EQ(before, 16);
  EXPECT_EQ(after, 20);
}

TEST_F(HistoryTest, ExtrapolationOfAFullRingUsesTheTwoNewestRecords) {
  // 200 records wrap the ring; the entry after the head is the oldest kept (far behind).
  for (int t = 0; t < 200; ++t) add(1, t, t < 199 ? 100 : 110);
  // The two newest records are 100 at tick 198 and 110 at tick 199, a slope of 10 per tick, so
  // tick 200 gives 120; the far older entry after the head is not used.
  EXPECT_NEAR(x_at(1, 200), 120, 0.02);
  EXPECT_EQ(state_history.slots[1].count, 128);
}

TEST_F(HistoryTest, OneRecordOrAFutureRecordIsShownAsItIs) {
  add(2, 50, 300);
  // With a single record there is nothing to blend or extrapolate, so ticks before and after it
  // both show 300.
  EXPECT_NEAR(x_at(2, 10), 300, 0.01);
  EXPECT_NEAR(x_at(2, 90), 300, 0.01);
  HistorySample s;
  // Slot 4 has no records, so no sample is produced.
  EXPECT_FALSE(history_sample(4, 10, false, &s));
}

TEST_F(HistoryTest, ExactOnlyNeverBlends) {
  add(0, 0, 100);
  add(0, 10, 200);
  HistorySample s;
  ASSERT_TRUE(history_sample(0, 5, true, &s));
  // With exact only set, tick 5 gets the record at or before it (100), not the midpoint 150
  // between ticks 0 and 10.
  EXPECT_NEAR(u24(s.current, 0) * (1024.0 / 16777215), 100, 0.01);
}

TEST_F(HistoryTest, SlotsOutOfRangeAreRefusedOnTheConsole) {
  // Slot 160 is refused as well as 1000 and -1, so only slots 0 to 159 are accepted; each refusal
  // must leave the message as the first console line.
  for (int slot : {160, 1000, -1}) {
    console_clear();
    add(slot, 4, 100);
    ASSERT_NE(console_line(0), nullptr);
    EXPECT_STREQ(console_line(0), "add_state_to_history: slot out of range");
  }
}

TEST_F(HistoryTest, UnwrittenRecordsComeOldestFirst) {
  for (int t = 4; t <= 16; t += 4) add(7, t, t);
  HistoryEntry out[history_size];
  // All four records are unwritten, and they come back with the oldest (tick 4) first and the
  // newest (tick 16) last.
  ASSERT_EQ(history_unwritten(7, out, history_size), 4);
  EXPECT_EQ(out[0].tick, 4);
  EXPECT_EQ(out[3].tick, 16);
}
