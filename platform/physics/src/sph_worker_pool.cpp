/*
 * Runs one job at a time on a fixed set of threads: the calling thread is worker 0 and each
 * started thread is a worker from 1 up. runRaw() stores the job, sets pending_ to the number of
 * other workers and bumps generation_. Each thread in workerMain() polls generation_, sleeps on it
 * after kPollNs, runs its share, and decrements pending_, waking the caller only if the caller has
 * gone to sleep on it. Within a run, arrive() stamps a worker's slot with the generation, and
 * waitForEarlier() spins on the lower slots. Each thread keeps its timings in its own Slot, which
 * times() adds up between runs.
 */
#include "sph_worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace nxsph {
namespace {

// The process's CPU set: its main thread's (the thread id of the main thread is the process id).
bool processCpus(cpu_set_t& set) {
  CPU_ZERO(&set);
  // Returns false also when the call succeeds with an empty set, so callers fall back to a count
  // of 1.
  return sched_getaffinity(getpid(), sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
}

// The set named by `cpus`; false when it names no CPU below CPU_SETSIZE.
bool givenCpus(const std::vector<uint32_t>& cpus, cpu_set_t& set) {
  // Numbers at or above CPU_SETSIZE are dropped and repeats count once: {2, 2, 5000} gives a set
  // of one CPU.
  CPU_ZERO(&set);
  for (uint32_t cpu : cpus)
    if (cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
  return CPU_COUNT(&set) > 0;
}

uint64_t monotonicNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// How long a thread polls before it sleeps.
constexpr uint64_t kPollNs = 50000;
// Polling rounds between two looks at the clock.
constexpr unsigned kRoundsPerClock = 32;

// A spin-wait hint to the core; where neither instruction exists, giving up the time slice is used
// instead.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#else
  std::this_thread::yield();
#endif
}

// A linear search over the bucket ends. For 5000 ns it passes 1000 and 4000 but stops at 16000, so
// bucket 2; any delay from 1024000 ns on stays in the last bucket, 6.
int delayBucket(uint64_t ns) {
  int b = 0;
  while (b + 1 < WorkerPool::kDelayBuckets && ns >= WorkerPool::kDelayBucketEndNs[b]) ++b;
  return b;
}

}  // namespace

int WorkerPool::processCpuCount() {
  cpu_set_t set;
  return processCpus(set) ? CPU_COUNT(&set) : 1;
}

int WorkerPool::cpuCount(const std::vector<uint32_t>& cpus) {
  cpu_set_t set;
  return givenCpus(cpus, set) ? CPU_COUNT(&set) : processCpuCount();
}

WorkerPool::WorkerPool(int thread_count, const std::vector<uint32_t>& given) {
  // A count below 1 still gives one worker, the caller, which then runs every job inline.
  size_ = thread_count < 1 ? 1 : thread_count;
  slots_ = std::make_unique<Slot[]>(static_cast<size_t>(size_));
  threads_.reserve(static_cast<size_t>(size_ - 1));
  cpu_set_t cpus, process;
  const bool process_known = processCpus(process);
  bool known = givenCpus(given, cpus);
  if (!known && process_known) {
    cpus = process;
    known = true;
  }
  // Compared with 1 when neither CPU set could be read.
  oversubscribed_.store(size_ > (known ? CPU_COUNT(&cpus) : 1), std::memory_order_relaxed);
  for (int i = 1; i < size_; ++i) {
    threads_.emplace_back([this, i] { workerMain(i); });
    // A thread starts with its creator's affinity; this one may use the given CPUs, else the process's.
    const pthread_t t = threads_.back().native_handle();
    // When the given set is refused, cpus is replaced by the process's set, so this thread and
    // every later one get that set, and oversubscribed_ is judged against it.
    if (known && pthread_setaffinity_np(t, sizeof cpus, &cpus) != 0 && process_known) {
      cpus = process;
      oversubscribed_.store(size_ > CPU_COUNT(&cpus), std::memory_order_relaxed);
      pthread_setaffinity_np(t, sizeof cpus, &cpus);
    }
  }
}

WorkerPool::~WorkerPool() {
  // stop_ is stored before the generation bump, so a worker that sees the new generation also sees
  // stop_ and returns without running a job.
  stop_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// More workers than CPUs: a waiting thread gives its CPU to one whose share
// is not done yet instead of spinning on it.
void WorkerPool::relax() const {
  if (oversubscribed_.load(std::memory_order_relaxed))
    std::this_thread::yield();
  else
    cpuRelax();
}

WorkerPool::Times WorkerPool::times() const {
  // Adds the slots' counters to the caller's totals. Idle is wall time times workers minus busy
  // time, clamped at 0: 100 us of wall time with 4 workers busy 300 us in all gives 100 us idle.
  Times t = times_;
  uint64_t busy = 0;
  for (int w = 0; w < size_; ++w) {
    const Slot& s = slots_[static_cast<size_t>(w)];
    busy += s.busy;
    t.start_delay += s.start_delay;
    t.earlier_waits += s.earlier_waits;
    t.earlier_wait += s.earlier_wait;
    for (int k = 0; k < kStartKinds; ++k) {
      t.starts[k] += s.starts[k];
      for (int b = 0; b < kDelayBuckets; ++b) t.delays[k][b] += s.delays[k][b];
    }
  }
  const uint64_t capacity = t.wall * static_cast<uint64_t>(size_);
  t.idle = capacity > busy ? capacity - busy : 0;
  return t;
}

void WorkerPool::resetTimes() {
  times_ = Times{};
  for (int w = 0; w < size_; ++w) {
    Slot& s = slots_[static_cast<size_t>(w)];
    s.busy = s.start_delay = s.earlier_waits = s.earlier_wait = 0;
    for (int k = 0; k < kStartKinds; ++k) {
      s.starts[k] = 0;
      for (int b = 0; b < kDelayBuckets; ++b) s.delays[k][b] = 0;
    }
  }
}

void WorkerPool::arrive(int index) {
  // The release store makes everything this worker wrote before it visible to a later worker that
  // reads the stamp with acquire. The stamp changes every run, so it needs no reset between runs.
  slots_[static_cast<size_t>(index)].arrived.store(generation_.load(std::memory_order_relaxed),
                                                   std::memory_order_release);
}

void WorkerPool::waitForEarlier(int index) {
  const uint32_t g = generation_.load(std::memory_order_relaxed);
  Slot& mine = slots_[static_cast<size_t>(index)];
  // Worker 0 waits for nobody; worker k checks slots 0 to k-1 in turn and skips those already
  // stamped with this run's generation.
  for (int v = 0; v < index; ++v) {
    const std::atomic<uint32_t>& arrived = slots_[static_cast<size_t>(v)].arrived;
    if (arrived.load(std::memory_order_acquire) == g) continue;
    const uint64_t start = monotonicNs();
    for (unsigned round = 1; arrived.load(std::memory_order_acquire) != g; ++round) {
      // Past the polling time the worker waited for has most likely lost
      // its CPU: give this one up so that it may run here.
      if (round % kRoundsPerClock == 0 && monotonicNs() - start > kPollNs)
        std::this_thread::yield();
      else
        relax();
    }
    const uint64_t waited = monotonicNs() - start;
    ++mine.earlier_waits;
    mine.earlier_wait += waited;
    // Added to run_wait so that the run's busy time counts only work, not these waits.
    mine.run_wait += waited;
  }
}

void WorkerPool::runRaw(RawJob fn, void* ctx) {
  const uint64_t start = monotonicNs();
  ++times_.runs;
  Slot& own = slots_[0];
  // With one worker the job runs inline, and nothing is published or waited for.
  if (size_ == 1) {
    fn(ctx, 0);
    const uint64_t wall = monotonicNs() - start;
    times_.wall += wall;
    own.busy += wall;
    return;
  }
  // These plain fields are written before the sequentially consistent bump, so a worker that
  // acquires the new generation reads this run's job, context and start time.
  fn_ = fn;
  ctx_ = ctx;
  published_ns_ = start;
  own.run_wait = 0;
  // Set before publishing, so that no worker can decrement it before it holds this run's count.
  pending_.store(size_ - 1, std::memory_order_relaxed);
  generation_.fetch_add(1);  // sequentially consistent: paired with the sleepers' count below
  // A worker increments sleepers_ before its last look at generation_. So either the caller sees
  // the sleeper here and wakes it, or the worker sees the new generation and never sleeps.
  if (sleepers_.load() > 0) generation_.notify_all();
  fn(ctx, 0);
  const uint64_t own_end = monotonicNs();
  // The caller's own waits in waitForEarlier() are left out of its busy time.
  own.run_busy = own_end - start - own.run_wait;
  own.busy += own.run_busy;
  if (pending_.load(std::memory_order_acquire) != 0) {
    for (unsigned round = 1; pending_.load(std::memory_order_acquire) != 0; ++round) {
      if (round % kRoundsPerClock == 0 && monotonicNs() - own_end > kPollNs) {
        // This store and the reload of pending_ are sequentially consistent with the last worker's
        // decrement and its read of caller_asleep_. So either this thread sees 0, or that worker
        // sees the flag and notifies.
        caller_asleep_.store(true);  // paired with the last worker's decrement
        for (int p = pending_.load(); p != 0; p = pending_.load()) pending_.wait(p);
        caller_asleep_.store(false, std::memory_order_relaxed);
        break;
      }
      relax();
    }
  }
  const uint64_t end = monotonicNs();
  times_.wait += end - own_end;
  times_.wall += end - start;
  // Each worker wrote its run_busy before its decrement of pending_, which this thread has
  // acquired, so the values compared here belong to this run.
  uint64_t lo = own.run_busy, hi = own.run_busy;
  for (int w = 1; w < size_; ++w) {
    const uint64_t b = slots_[static_cast<size_t>(w)].run_busy;
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  times_.imbalance += hi - lo;
}

void WorkerPool::workerMain(int index) {
  Slot& mine = slots_[static_cast<size_t>(index)];
  // Starts at generation_'s initial value, so the first bump is the first run this thread takes.
  uint32_t seen = 0;
  for (;;) {
    uint32_t g = generation_.load(std::memory_order_acquire);
    Start kind = kPolling;
    if (g == seen) {
      const uint64_t poll_start = monotonicNs();
      for (unsigned round = 1; g == seen; ++round) {
        if (round % kRoundsPerClock == 0 && monotonicNs() - poll_start > kPollNs) break;
        relax();
        g = generation_.load(std::memory_order_acquire);
      }
      if (g == seen) {
        sleepers_.fetch_add(1);  // paired with the caller's publishing
        while ((g = generation_.load()) == seen) generation_.wait(seen);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        kind = kAsleep;
      }
    }
    // Checked after the wait and before the job, so the destructor's bump ends the thread without
    // calling fn_.
    if (stop_.load(std::memory_order_relaxed)) return;
    seen = g;
    const uint64_t t0 = monotonicNs();
    const uint64_t delay = t0 > published_ns_ ? t0 - published_ns_ : 0;
    // A polling worker would normally start within a cache-line transfer; a delay of kLateNs or
    // more is counted as having lost its CPU.
    if (kind == kPolling && delay >= kLateNs) kind = kDescheduled;
    ++mine.starts[kind];
    ++mine.delays[kind][delayBucket(delay)];
    mine.start_delay += delay;
    mine.run_wait = 0;
    fn_(ctx_, index);
    mine.run_busy = monotonicNs() - t0 - mine.run_wait;
    mine.busy += mine.run_busy;
    // Only the worker that brings pending_ to 0 wakes the caller, and only when the caller has
    // announced that it sleeps.
    if (pending_.fetch_sub(1) == 1 && caller_asleep_.load()) pending_.notify_one();
  }
}

}  // namespace nxsph
