// The worker pool: threads that wait for a job, claim its indices one at a time and count what
// they ran; the caller claims indices too, so a job finishes even while the workers sleep.
#include "base/workers.h"

#include <atomic>
#include <cassert>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Job {
  WorkerFn fn;
  void* context;
  int count;
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  // A started job's indices: 0 free, 1 running, 2 done; the caller may take any of them out of
  // turn. Null for a job the caller waits for at once.
  std::unique_ptr<std::atomic<int>[]> state;
};

// A worker that has just finished looks for the next job for this long before it sleeps: the
// jobs of one race tick follow each other closely.
constexpr int spin_rounds = 4000;
// After workers_expect_job, the workers watch this much longer: about as long as a world step of
// a full field, and a bound should the job never come (a race paused after its step).
constexpr int expect_rounds = 100 * spin_rounds;
// Fewer indices than this run on the caller alone: waking a worker costs more than they take.
constexpr int min_shared_count = 4;

std::mutex pool_mutex;
std::condition_variable pool_wake;
std::vector<std::thread> pool_threads;
std::shared_ptr<Job> pool_job;  // the latest job; guarded by pool_mutex
std::atomic<unsigned> pool_generation{0};
std::atomic<bool> pool_expecting{false};
bool pool_stopping = false;
int pool_size = 1;  // threads sharing a job, the caller's included
bool job_running = false;
std::shared_ptr<Job> pending;  // a started job not yet joined

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Runs index i unless the job's caller took it already; true when it ran here.
bool run_index(Job& job, int i) {
  if (job.state) {
    int expected = 0;
    if (!job.state[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
  }
  job.fn(job.context, i);
  if (job.state) job.state[i].store(2, std::memory_order_release);
  return true;
}

void run_indices(Job& job) {
  int ran = 0;
  for (int i = job.next.fetch_add(1, std::memory_order_relaxed); i < job.count;
       i = job.next.fetch_add(1, std::memory_order_relaxed))
    ran += run_index(job, i);
  if (ran) job.done.fetch_add(ran, std::memory_order_acq_rel);
}

void wait_done(const Job& job) {
  // The last indices may still run on a worker.
  int spins = 0;
  while (job.done.load(std::memory_order_acquire) < job.count) {
    if (++spins < spin_rounds)
      pause_briefly();
    else
      std::this_thread::yield();
  }
}

void publish(const std::shared_ptr<Job>& job) {
  {
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool_job = job;
    pool_expecting.store(false, std::memory_order_relaxed);
    pool_generation.fetch_add(1);
  }
  pool_wake.notify_all();
}

void worker_main(unsigned seen) {
  std::unique_lock<std::mutex> lock(pool_mutex);
  for (;;) {
    pool_wake.wait(lock, [&] {
      return pool_stopping || pool_generation.load() != seen || pool_expecting.load(std::memory_order_relaxed);
    });
    if (pool_stopping) return;
    for (;;) {
      seen = pool_generation.load();
      std::shared_ptr<Job> job = pool_job;
      lock.unlock();
      if (job) run_indices(*job);
      int spins = 0;
      while (pool_generation.load(std::memory_order_acquire) == seen &&
             spins < (pool_expecting.load(std::memory_order_relaxed) ? expect_rounds : spin_rounds)) {
        pause_briefly();
        ++spins;
      }
      // Expecting a job that has not come: give up the watch and sleep.
      pool_expecting.store(false, std::memory_order_relaxed);
      lock.lock();
      if (pool_stopping || pool_generation.load() == seen) break;
    }
    if (pool_stopping) return;
  }
}

void stop_workers() {
  {
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool_stopping = true;
  }
  pool_wake.notify_all();
  for (std::thread& t : pool_threads) t.join();
  pool_threads.clear();
  std::lock_guard<std::mutex> lock(pool_mutex);
  pool_stopping = false;
  pool_job.reset();
  pool_size = 1;
}

// Threads still running when the program's statics go away would end it with an error.
struct PoolGuard {
  ~PoolGuard() {
    workers_join();
    stop_workers();
  }
} pool_guard;

}  // namespace

int workers_machine_cores() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n > static_cast<unsigned>(max_sim_threads) ? max_sim_threads : n);
}

void workers_set_threads(int threads) {
  workers_join();
  assert(!job_running);
  if (threads <= 0) threads = workers_machine_cores();
  if (threads > max_sim_threads) threads = max_sim_threads;
  if (threads == pool_size && static_cast<int>(pool_threads.size()) == threads - 1) return;
  stop_workers();
  std::lock_guard<std::mutex> lock(pool_mutex);
  pool_size = threads;
  const unsigned seen = pool_generation.load();
  for (int i = 1; i < threads; ++i) pool_threads.emplace_back(worker_main, seen);
}

int workers_threads() { return pool_size; }

namespace {

// Joins a pending job, then either runs a job too small to share (or any job without workers)
// on the caller and returns null, or returns the new job for the workers to share.
std::shared_ptr<Job> new_job(int count, WorkerFn fn, void* context) {
  workers_join();
  if (count <= 0) return nullptr;
  assert(!job_running);
  if (pool_threads.empty() || count < min_shared_count) {
    for (int i = 0; i < count; ++i) fn(context, i);
    return nullptr;
  }
  job_running = true;
  auto job = std::make_shared<Job>();
  job->fn = fn;
  job->context = context;
  job->count = count;
  return job;
}

}  // namespace

void workers_expect_job() {
  if (pool_threads.empty()) return;
  {
    std::lock_guard<std::mutex> lock(pool_mutex);
    pool_expecting.store(true, std::memory_order_relaxed);
  }
  pool_wake.notify_all();
}

void workers_for_each(int count, WorkerFn fn, void* context) {
  std::shared_ptr<Job> job = new_job(count, fn, context);
  if (!job) return;
  publish(job);
  run_indices(*job);
  wait_done(*job);
  job_running = false;
}

void workers_start(int count, WorkerFn fn, void* context) {
  std::shared_ptr<Job> job = new_job(count, fn, context);
  if (!job) return;
  job->state = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) job->state[i].store(0, std::memory_order_relaxed);
  pending = job;
  publish(job);
}

void workers_wait(int index) {
  if (!pending || index < 0 || index >= pending->count) return;
  Job& job = *pending;
  if (run_index(job, index)) {
    job.done.fetch_add(1, std::memory_order_acq_rel);
    return;
  }
  // A worker has it. The workers claim indices in order, so they stay just ahead of a caller
  // that waits for each in turn: waiting idly, the caller ran almost none itself and a job on
  // two threads took as long as on one. It takes the next free index meanwhile instead.
  int spins = 0;
  while (job.state[index].load(std::memory_order_acquire) != 2) {
    const int i = job.next.fetch_add(1, std::memory_order_relaxed);
    if (i < job.count) {
      if (run_index(job, i)) job.done.fetch_add(1, std::memory_order_acq_rel);
      continue;
    }
    if (++spins < spin_rounds)
      pause_briefly();
    else
      std::this_thread::yield();
  }
}

void workers_join() {
  if (!pending) return;
  std::shared_ptr<Job> job = std::move(pending);
  pending.reset();
  run_indices(*job);
  wait_done(*job);
  job_running = false;
}

void workers_shutdown() {
  workers_join();
  assert(!job_running);
  stop_workers();
}
