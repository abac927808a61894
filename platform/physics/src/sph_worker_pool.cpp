#include "sph_worker_pool.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>

namespace nxsph {
namespace {

// The process's CPU set: its main thread's (the thread id of the main thread is the process id).
bool processCpus(cpu_set_t& set) {
  CPU_ZERO(&set);
  return sched_getaffinity(getpid(), sizeof set, &set) == 0 && CPU_COUNT(&set) > 0;
}

uint64_t monotonicNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// About 20-50 microseconds of polling before a thread goes to sleep.
constexpr int kSpinLimit = 2000;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

int WorkerPool::processCpuCount() {
  cpu_set_t set;
  return processCpus(set) ? CPU_COUNT(&set) : 1;
}

WorkerPool::WorkerPool(int thread_count) {
  size_ = thread_count < 1 ? 1 : thread_count;
  busy_.assign(static_cast<size_t>(size_), 0);
  threads_.reserve(static_cast<size_t>(size_ - 1));
  cpu_set_t cpus;
  const bool known = processCpus(cpus);
  oversubscribed_ = size_ > (known ? CPU_COUNT(&cpus) : 1);
  for (int i = 1; i < size_; ++i) {
    threads_.emplace_back([this, i] { workerMain(i); });
    // A thread starts with its creator's affinity; this one may use the process's.
    if (known) pthread_setaffinity_np(threads_.back().native_handle(), sizeof cpus, &cpus);
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// More workers than CPUs: a waiting worker gives its CPU to one whose share
// is not done yet instead of spinning on it.
void WorkerPool::pause() const {
  if (oversubscribed_)
    std::this_thread::yield();
  else
    cpuRelax();
}

WorkerPool::Times WorkerPool::times() const {
  Times t = times_;
  uint64_t busy = 0;
  for (uint64_t b : busy_) busy += b;
  const uint64_t capacity = t.wall * static_cast<uint64_t>(size_);
  t.idle = capacity > busy ? capacity - busy : 0;
  return t;
}

void WorkerPool::resetTimes() {
  times_ = Times{};
  for (uint64_t& b : busy_) b = 0;
}

void WorkerPool::runRaw(RawJob fn, void* ctx) {
  const uint64_t start = monotonicNs();
  ++times_.runs;
  if (size_ == 1) {
    fn(ctx, 0);
    const uint64_t wall = monotonicNs() - start;
    times_.wall += wall;
    busy_[0] += wall;
    return;
  }
  fn_ = fn;
  ctx_ = ctx;
  pending_.store(size_ - 1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_release);
  }
  wake_.notify_all();
  fn(ctx, 0);
  const uint64_t own_end = monotonicNs();
  busy_[0] += own_end - start;
  bool done = pending_.load(std::memory_order_acquire) == 0;
  for (int spin = 0; !done && spin < kSpinLimit; ++spin) {
    pause();
    done = pending_.load(std::memory_order_acquire) == 0;
  }
  if (!done) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
  }
  const uint64_t end = monotonicNs();
  times_.wait += end - own_end;
  times_.wall += end - start;
}

void WorkerPool::workerMain(int index) {
  uint64_t seen = 0;
  for (;;) {
    uint64_t g = generation_.load(std::memory_order_acquire);
    for (int spin = 0; g == seen && spin < kSpinLimit; ++spin) {
      pause();
      g = generation_.load(std::memory_order_acquire);
    }
    if (g == seen) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
      if (stop_) return;
      g = generation_.load(std::memory_order_acquire);
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    seen = g;
    const uint64_t t0 = monotonicNs();
    fn_(ctx_, index);
    busy_[static_cast<size_t>(index)] += monotonicNs() - t0;
    if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace nxsph
