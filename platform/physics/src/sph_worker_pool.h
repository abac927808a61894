#pragma once
// A fixed set of worker threads that run one job at a time, each worker with
// its own index, the calling thread taking index 0. The solver splits every
// pass into `size()` fixed index ranges, so the partition of work depends only
// on the thread count, never on timing.
//
// Hand-off. Passes are short (tens of microseconds) and come in quick
// succession within a step, so a worker that has finished one polls for the
// next instead of sleeping: the caller publishes a run by bumping an atomic
// generation, which a polling worker sees within a cache-line transfer, and
// no lock is taken on that path. After about 50 microseconds without a run
// (between steps, or while the program renders) a worker sleeps on the
// generation's futex and costs no CPU; the caller wakes sleepers only when
// there are any. The caller waits for the others the same way: it polls,
// then sleeps until the last worker wakes it. Polling is bounded in time, not
// in rounds, because one `pause` costs from 10 to 140 cycles depending on the
// CPU. With more workers than CPUs, a polling thread yields its CPU instead,
// so that the worker it waits for can run.
//
// Within a run, arrive() and waitForEarlier() order a worker after the
// workers below it (the solver's neighbour passes add into later particles
// only, so a worker may finish particles of its own share once every earlier
// worker is done with the pass that feeds them): a wait for one's
// predecessors in place of a barrier across all workers and a hand-off.
//
// Measured per run (times()): each worker's start delay after the run is
// published and how it met the run — polling, asleep, or polling but late
// because the system had given its CPU away (descheduled) — so the wake-up
// cost can be told apart from the machine's load; the spread of the
// workers' busy time (the split's imbalance); waits for earlier workers.
//
// CPUs: the workers run on the CPUs they are given, or else on those the
// process may use (its main thread's affinity), never merely on those of the
// thread that starts them. A program that pins its render thread to one CPU
// and steps the fluid from there still gets every CPU it was given; the
// calling thread keeps its own pin. A program that narrows its main thread
// too hands over the set it was started with.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace nxsph {

class WorkerPool {
public:
  /// Starts `thread_count - 1` workers (the caller is worker 0); at least one in
  /// all. They run on `cpus` (CPU numbers; empty: the process's CPUs), or on the
  /// process's CPUs when the system refuses that set.
  explicit WorkerPool(int thread_count, const std::vector<uint32_t>& cpus = {});
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Number of workers, the calling thread included.
  int size() const { return size_; }

  /// CPUs the process may run on (its main thread's affinity), at least 1.
  static int processCpuCount();
  /// Distinct CPUs of `cpus` (numbers below 1024), or processCpuCount() when it names none.
  static int cpuCount(const std::vector<uint32_t>& cpus);

  /// How a worker other than the caller met a run.
  enum Start : int { kPolling = 0, kAsleep = 1, kDescheduled = 2 };
  static constexpr int kStartKinds = 3;
  /// Start-delay histogram: bucket b holds delays below kDelayBucketEndNs[b]; the last bucket the rest.
  static constexpr int kDelayBuckets = 7;
  static constexpr uint64_t kDelayBucketEndNs[kDelayBuckets - 1] = {1000, 4000, 16000, 64000, 256000, 1024000};
  /// A polling worker that starts this much after the run was published had lost its CPU, ns.
  static constexpr uint64_t kLateNs = 20000;

  /// What run() has cost since resetTimes(), nanoseconds: how many runs,
  /// their wall time, the calling thread's wait for the others after its own
  /// share, the time all workers together were not running a share (wall
  /// time x workers - their busy time), the sum over runs of the longest
  /// minus the shortest busy time of a worker (busy: running the job, its
  /// waits in waitForEarlier left out), the other workers' start
  /// delays (sum, and count and histogram per kind of start), and the waits
  /// in waitForEarlier (count, time). Calling thread only.
  struct Times {
    uint64_t runs = 0, wall = 0, wait = 0, idle = 0, imbalance = 0;
    uint64_t start_delay = 0;
    uint64_t starts[kStartKinds] = {};
    uint64_t delays[kStartKinds][kDelayBuckets] = {};
    uint64_t earlier_waits = 0, earlier_wait = 0;
  };
  Times times() const;
  void resetTimes();

  /// Runs `job(worker_index)` on every worker and returns when all are done.
  template <class Job>
  void run(Job& job) {
    runRaw([](void* ctx, int index) { (*static_cast<Job*>(ctx))(index); }, &job);
  }

  /// Inside a job: worker `index` has finished the part of its share that later workers wait for.
  void arrive(int index);
  /// Inside a job: returns once every worker below `index` has called arrive() in this run.
  void waitForEarlier(int index);

  /// The range [begin, end) of `count` items that worker `index` takes.
  static void split(uint32_t count, int workers, int index, uint32_t& begin, uint32_t& end) {
    const uint64_t c = count;
    begin = static_cast<uint32_t>(c * static_cast<uint64_t>(index) / static_cast<uint64_t>(workers));
    end = static_cast<uint32_t>(c * static_cast<uint64_t>(index + 1) / static_cast<uint64_t>(workers));
  }

  /// split() with every boundary but the last rounded down to a multiple of
  /// `align`, so that whole-vector stores of one worker never reach the next's items.
  static void alignedSplit(uint32_t count, int workers, int index, uint32_t align, uint32_t& begin, uint32_t& end) {
    split(count, workers, index, begin, end);
    begin -= begin % align;
    if (index + 1 < workers) end -= end % align;
  }

private:
  using RawJob = void (*)(void*, int);
  // Per worker, on a cache line of its own: written by that worker during a
  // run, read by the caller after it.
  struct alignas(64) Slot {
    std::atomic<uint32_t> arrived{0};  // generation of the last run in which the worker called arrive()
    uint64_t busy = 0, run_busy = 0, run_wait = 0, start_delay = 0, earlier_waits = 0, earlier_wait = 0;
    uint64_t starts[kStartKinds] = {};
    uint64_t delays[kStartKinds][kDelayBuckets] = {};
  };
  void runRaw(RawJob fn, void* ctx);
  void workerMain(int index);
  void relax() const;

  int size_ = 1;
  // More workers than they have CPUs. Atomic: a refused CPU set is found, and
  // the count changes, only once the first worker runs.
  std::atomic<bool> oversubscribed_{false};
  std::vector<std::thread> threads_;
  std::unique_ptr<Slot[]> slots_;
  alignas(64) std::atomic<uint32_t> generation_{0};  // bumped to publish a run (and to stop)
  std::atomic<int> sleepers_{0};                     // workers asleep on generation_
  std::atomic<bool> stop_{false};
  alignas(64) std::atomic<int> pending_{0};  // workers other than the caller still running their share
  std::atomic<bool> caller_asleep_{false};   // the caller sleeps on pending_
  // Written by the caller before it publishes a run, read by the workers after.
  RawJob fn_ = nullptr;
  void* ctx_ = nullptr;
  uint64_t published_ns_ = 0;
  Times times_;  // calling thread only
};

}  // namespace nxsph
