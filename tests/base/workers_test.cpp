// The worker pool: every index of a job runs exactly once whatever the thread count, jobs follow
// each other without losing or repeating work, and the count can change between jobs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/workers.h"

namespace {

struct Tally {
  std::vector<std::atomic<int>> runs;
  std::atomic<int> other_threads{0};
  std::thread::id caller;
  explicit Tally(int n) : runs(n) {}
};

void count_run(void* context, int index) {
  auto* t = static_cast<Tally*>(context);
  t->runs[index].fetch_add(1);
  if (std::this_thread::get_id() != t->caller) t->other_threads.fetch_add(1);
  // A little work, so that a worker gets its share.
  volatile double x = 1;
  for (int k = 0; k < 2000; ++k) x = x * 1.0000001 + 1e-9;
}

struct WorkersTest : ::testing::Test {
  void TearDown() override { workers_shutdown(); }
};

TEST_F(WorkersTest, EveryIndexRunsOnceForAnyThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    workers_set_threads(threads);
    EXPECT_EQ(workers_threads(), threads);
    for (int count : {0, 1, 2, 7, 160, 1000}) {
      Tally t(count);
      t.caller = std::this_thread::get_id();
      workers_for_each(count, count_run, &t);
      for (int i = 0; i < count; ++i) {
        ASSERT_EQ(t.runs[i].load(), 1) << threads << " threads, index " << i;
      }
      if (threads == 1) {
        EXPECT_EQ(t.other_threads.load(), 0);
      }
    }
  }
}

TEST_F(WorkersTest, ManyShortJobsInARowLoseNothing) {
  workers_set_threads(2);
  struct Job {
    std::atomic<int> total{0};
  };
  for (int round = 0; round < 2000; ++round) {
    Job job;
    workers_for_each(
        5,
        [](void* c, int i) {
          auto* j = static_cast<Job*>(c);
          j->total.fetch_add(i + 1);
        },
        &job);
    ASSERT_EQ(job.total.load(), 15) << "round " << round;
  }
}

// A job left to the workers: the caller asks for indices out of turn (each then has run, once),
// and whatever it never asked for runs by the join, or by the next job, or by a new count.
TEST_F(WorkersTest, AStartedJobRunsEveryIndexOnceWhoeverAsksForIt) {
  for (int threads : {1, 2, 3}) {
    workers_set_threads(threads);
    for (int count : {1, 7, 160}) {
      for (int ending = 0; ending < 3; ++ending) {
        Tally t(count);
        t.caller = std::this_thread::get_id();
        workers_start(count, count_run, &t);
        for (int i = count - 1; i >= 0; i -= 3) {
          workers_wait(i);
          ASSERT_EQ(t.runs[i].load(), 1) << threads << " threads, index " << i;
        }
        Tally next(5);
        if (ending == 0) workers_join();
        if (ending == 1) workers_for_each(5, count_run, &next);
        if (ending == 2) workers_set_threads(threads == 1 ? 2 : 1);
        for (int i = 0; i < count; ++i) ASSERT_EQ(t.runs[i].load(), 1) << threads << " threads, index " << i;
        if (ending == 2) workers_set_threads(threads);
      }
    }
  }
  workers_wait(3);  // nothing pending: returns at once
  workers_join();
}

// Waits up to 5 s for a condition another thread makes true; false when it never came.
template <class Condition>
bool within_seconds(Condition done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

struct Hold {
  std::thread::id caller;
  std::atomic<bool> held{false};
  std::atomic<bool> stalled{false};
  std::atomic<int> caller_runs{0};
  std::vector<std::atomic<int>> runs = std::vector<std::atomic<int>>(8);
};

// On a worker, index 0 is held until the caller has run an index of its own.
void hold_first(void* context, int index) {
  auto* h = static_cast<Hold*>(context);
  h->runs[index].fetch_add(1);
  if (std::this_thread::get_id() == h->caller) {
    h->caller_runs.fetch_add(1);
  } else if (index == 0) {
    h->held = true;
    if (!within_seconds([h] { return h->caller_runs.load() > 0; })) h->stalled = true;
  }
}

// A caller waiting for an index a worker holds runs other indices meanwhile. Waiting idly, it
// trailed the worker (which claims indices in order) through the whole job and ran almost none.
TEST_F(WorkersTest, ACallerWaitingForAHeldIndexRunsOthersMeanwhile) {
  workers_set_threads(2);
  Hold h;
  h.caller = std::this_thread::get_id();
  workers_start(8, hold_first, &h);
  if (!within_seconds([&h] { return h.held.load(); })) {
    workers_join();
    GTEST_SKIP() << "the worker never took the job";
  }
  workers_wait(0);
  EXPECT_FALSE(h.stalled.load()) << "the caller sat idle while the worker held index 0";
  EXPECT_GT(h.caller_runs.load(), 0);
  workers_join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(h.runs[i].load(), 1) << "index " << i;
}

// A job announced ahead (the workers watching for it through a world step) runs like any other,
// and an announcement no job follows leaves the pool free to stop or take a new count.
TEST_F(WorkersTest, AnAnnouncedJobRunsLikeAnyOther) {
  for (int threads : {1, 2, 3}) {
    workers_set_threads(threads);
    for (int round = 0; round < 50; ++round) {
      workers_expect_job();
      Tally t(160);
      t.caller = std::this_thread::get_id();
      if (round % 2) {
        workers_for_each(160, count_run, &t);
      } else {
        workers_start(160, count_run, &t);
        workers_join();
      }
      for (int i = 0; i < 160; ++i) ASSERT_EQ(t.runs[i].load(), 1) << threads << " threads, index " << i;
    }
    workers_expect_job();
  }
  workers_set_threads(2);
  workers_expect_job();
  workers_shutdown();
  EXPECT_EQ(workers_threads(), 1);
}

TEST_F(WorkersTest, MachineCoresAndTheDefault) {
  EXPECT_GE(workers_machine_cores(), 1);
  workers_set_threads(0);
  EXPECT_EQ(workers_threads(), workers_machine_cores());
  workers_set_threads(1000);
  EXPECT_EQ(workers_threads(), max_sim_threads);
  workers_shutdown();
  EXPECT_EQ(workers_threads(), 1);
  Tally t(3);
  workers_for_each(3, count_run, &t);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t.runs[i].load(), 1);
}

}  // namespace
