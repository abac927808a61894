#include "platform/physics/src/sph_worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/physics/src/sph_demo_scene.h"

namespace nxsph {
namespace {

int cpusOf(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(tid, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// The program pins its render thread to one CPU and starts the fluid from
// there: the workers must still spread over every CPU the process has.
TEST(WorkerPoolTest, WorkersTakeTheProcessCpusNotThoseOfThePinnedThreadThatStartsThem) {
  cpu_set_t process;
  CPU_ZERO(&process);
  ASSERT_EQ(sched_getaffinity(getpid(), sizeof process, &process), 0);
  const int cpus = CPU_COUNT(&process);
  if (cpus < 2) GTEST_SKIP() << "one CPU: nothing to spread over";
  EXPECT_EQ(WorkerPool::processCpuCount(), cpus);
  int first = 0;
  while (!CPU_ISSET(first, &process)) ++first;

  std::vector<int> seen;
  int solver_threads = 0;
  std::thread creator([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    WorkerPool pool(cpus);
    seen.assign(static_cast<size_t>(pool.size()), 0);
    auto job = [&](int w) { seen[static_cast<size_t>(w)] = cpusOf(0); };
    pool.run(job);
    solver_threads = SphSolver(demoFluidParams(), 16, 0).threadCount();
  });
  creator.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(cpus));
  EXPECT_EQ(seen[0], 1) << "the creating thread keeps its own pin";
  for (size_t w = 1; w < seen.size(); ++w) EXPECT_EQ(seen[w], cpus) << "worker " << w;
  EXPECT_EQ(solver_threads, cpus);
}

// Workers take the CPUs they are given; a set the system refuses (no such
// CPU) leaves them on the process's CPUs, never on the creating thread's pin.
TEST(WorkerPoolTest, WorkersTakeTheGivenCpusOrTheProcessCpusWhenTheSetIsRefused) {
  cpu_set_t process;
  ASSERT_EQ(sched_getaffinity(getpid(), sizeof process, &process), 0);
  const int cpus = CPU_COUNT(&process);
  if (cpus < 2) GTEST_SKIP() << "one CPU: nothing to spread over";
  uint32_t first = 0;
  while (!CPU_ISSET(first, &process)) ++first;
  const struct {
    const char* name;
    std::vector<uint32_t> given;
    int worker_cpus;
  } cases[] = {{"one CPU given", {first}, 1}, {"no such CPU", {CPU_SETSIZE - 1}, cpus}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int seen = 0;
    std::thread creator([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(first, &one);
      sched_setaffinity(0, sizeof one, &one);
      WorkerPool pool(2, c.given);
      auto job = [&](int w) {
        if (w == 1) seen = cpusOf(0);
      };
      pool.run(job);
    });
    creator.join();
    EXPECT_EQ(seen, c.worker_cpus);
  }
  EXPECT_EQ(WorkerPool::cpuCount({first, first}), 1);
  EXPECT_EQ(WorkerPool::cpuCount({}), cpus);
}

// Whole-vector stores stay inside a worker's range only if every boundary
// but the last is a multiple of the alignment.
TEST(WorkerPoolTest, AlignedSplitCoversEveryItemOnceWithAlignedInnerBoundaries) {
  for (uint32_t count : {0u, 5u, 16u, 17u, 100u, 45001u}) {
    for (int workers : {1, 2, 3, 8}) {
      SCOPED_TRACE(testing::Message() << count << " items, " << workers << " workers");
      uint32_t expected_begin = 0;
      for (int w = 0; w < workers; ++w) {
        uint32_t lo, hi;
        WorkerPool::alignedSplit(count, workers, w, 16, lo, hi);
        EXPECT_EQ(lo, expected_begin);
        EXPECT_LE(lo, hi);
        if (w + 1 < workers) {
          EXPECT_EQ(hi % 16, 0u);
        }
        expected_begin = hi;
      }
      EXPECT_EQ(expected_begin, count);
    }
  }
}

// Every run reaches every worker exactly once, whether the workers poll, have
// gone to sleep (gaps past their polling time) or are woken right at its end;
// a worker past waitForEarlier() sees what every earlier worker wrote before
// arrive(); and each worker's start is counted once, in its histogram too.
// A lost wake-up hangs here (the test's time limit); a missing order shows as
// a stale token, and under ThreadSanitizer as a race.
TEST(WorkerPoolTest, RunsReachEveryWorkerOnceAndLaterWorkersSeeEarlierOnesWork) {
  using namespace std::chrono_literals;
  const std::chrono::microseconds gaps[] = {0us, 40us, 55us, 70us, 2000us};
  for (int workers : {1, 2, 3, 8}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    WorkerPool pool(workers);
    std::vector<int> ran(static_cast<size_t>(workers), 0), token(static_cast<size_t>(workers), -1);
    std::atomic<int> stale{0};
    constexpr int kRuns = 200;
    for (int r = 0; r < kRuns; ++r) {
      auto job = [&](int w) {
        ++ran[static_cast<size_t>(w)];
        token[static_cast<size_t>(w)] = r;
        pool.arrive(w);
        pool.waitForEarlier(w);
        for (int v = 0; v < w; ++v)
          if (token[static_cast<size_t>(v)] != r) stale.fetch_add(1, std::memory_order_relaxed);
      };
      pool.run(job);
      std::this_thread::sleep_for(gaps[r % 5]);
    }
    EXPECT_EQ(stale.load(), 0);
    for (int w = 0; w < workers; ++w) EXPECT_EQ(ran[static_cast<size_t>(w)], kRuns) << "worker " << w;
    const WorkerPool::Times t = pool.times();
    EXPECT_EQ(t.runs, static_cast<uint64_t>(kRuns));
    uint64_t starts = 0, in_histogram = 0;
    for (int k = 0; k < WorkerPool::kStartKinds; ++k) {
      starts += t.starts[k];
      for (int b = 0; b < WorkerPool::kDelayBuckets; ++b) in_histogram += t.delays[k][b];
    }
    EXPECT_EQ(starts, static_cast<uint64_t>(kRuns) * static_cast<uint64_t>(workers - 1));
    EXPECT_EQ(in_histogram, starts);
    // Forty gaps of 2 ms, forty times the polling time: workers must have
    // slept. On a loaded machine a worker may get no CPU in a whole gap; a
    // few longer gaps then give it the chance (the pool never sleeping would
    // still fail).
    if (workers > 1) {
      auto nothing = [](int) {};
      for (int extra = 0; extra < 20 && pool.times().starts[WorkerPool::kAsleep] == 0; ++extra) {
        std::this_thread::sleep_for(20ms);
        pool.run(nothing);
      }
      EXPECT_GT(pool.times().starts[WorkerPool::kAsleep], 0u);
    }
  }
}

}  // namespace
}  // namespace nxsph
