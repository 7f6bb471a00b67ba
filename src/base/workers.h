// A small pool of worker threads for the simulation's per-rider work. A job runs one function
// for every index of a range; the calling thread takes part and the call returns once every
// index has run. Which thread runs which index is left to chance, so a job that writes only the
// records of its own index gives the same bytes with any number of threads.
#pragma once

constexpr int max_sim_threads = 64;

// Threads that share a job, the caller's included: 1 runs every job on the caller alone; n > 1
// keeps n - 1 workers. 0 or less means the machine's cores. Not to be called while a job runs.
void workers_set_threads(int threads);
int workers_threads();
// The machine's cores, at least 1.
int workers_machine_cores();

using WorkerFn = void (*)(void* context, int index);
// Runs fn(context, i) for i = 0 .. count - 1 and returns when all have run; a job of very few
// indices runs on the caller alone. Jobs do not nest: a job's function runs its own loop instead
// of starting another job.
void workers_for_each(int count, WorkerFn fn, void* context);

// A job left to the workers while the caller goes on with other work: fn(context, i) runs for
// i = 0 .. count - 1, on the workers or, asked for with workers_wait, on the caller. With no
// workers, or very few indices, every index runs before workers_start returns. Whatever fn
// reads must stay as it is until the job is joined. Any other call of this pool joins a pending
// job first.
void workers_start(int count, WorkerFn fn, void* context);
// Returns once index of the pending job has run (running it here when no worker took it yet,
// and other indices no worker took yet while a worker runs it); returns at once when no job is
// pending.
void workers_wait(int index);
// Finishes the pending job, the caller taking part; nothing when none is pending.
void workers_join();

// A job will follow after a stretch of work on the caller alone (a world step): the workers
// keep watching for it, for a few milliseconds at most, rather than fall asleep and be woken
// late. The watch burns the workers' cores meanwhile, so only worth it when the job is sure and
// the caller's work does not share a core with them: on a machine of two cores it slowed the
// world step that ran meanwhile by more than the late wake-up cost.
void workers_expect_job();

// Stops the workers (program exit and tests); the next job runs on the caller until the count
// is set again.
void workers_shutdown();
