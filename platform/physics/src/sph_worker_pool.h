#pragma once
// A fixed set of worker threads that run one job at a time, each worker with
// its own index, the calling thread taking index 0. The solver splits every
// pass into `size()` fixed index ranges, so the partition of work depends only
// on the thread count, never on timing. Workers spin briefly before sleeping
// on a condition variable: passes are short (tens of microseconds) and come in
// quick succession within a step, so a sleeping hand-off would cost as much
// as the pass itself; between steps the workers sleep.
//
// CPUs: the workers run on the CPUs the process may use (its main thread's
// affinity), not on those of the thread that starts them. A program that
// pins its render thread to one CPU and steps the fluid from there still
// gets every CPU it was given; the calling thread keeps its own pin.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace nxsph {

class WorkerPool {
public:
  /// Starts `thread_count - 1` workers (the caller is worker 0); at least one in all.
  explicit WorkerPool(int thread_count);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// Number of workers, the calling thread included.
  int size() const { return size_; }

  /// CPUs the process may run on (its main thread's affinity), at least 1.
  static int processCpuCount();

  /// What run() has cost since resetTimes(), nanoseconds: how many runs,
  /// their wall time, the calling thread's wait for the others after its own
  /// share, and the time all workers together were not running a share
  /// (wall time x workers - their busy time). Calling thread only.
  struct Times {
    uint64_t runs = 0, wall = 0, wait = 0, idle = 0;
  };
  Times times() const;
  void resetTimes();

  /// Runs `job(worker_index)` on every worker and returns when all are done.
  template <class Job>
  void run(Job& job) {
    runRaw([](void* ctx, int index) { (*static_cast<Job*>(ctx))(index); }, &job);
  }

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
  void runRaw(RawJob fn, void* ctx);
  void workerMain(int index);
  void pause() const;

  int size_ = 1;
  bool oversubscribed_ = false;  // more workers than the process has CPUs
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::atomic<uint64_t> generation_{0};
  std::atomic<int> pending_{0};
  bool stop_ = false;  // guarded by mutex_
  RawJob fn_ = nullptr;  // written before generation_ is released
  void* ctx_ = nullptr;
  Times times_;                  // calling thread only
  std::vector<uint64_t> busy_;  // per worker, written by that worker during a run
};

}  // namespace nxsph
