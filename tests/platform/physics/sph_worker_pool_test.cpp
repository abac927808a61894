#include "platform/physics/src/sph_worker_pool.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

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

}  // namespace
}  // namespace nxsph
