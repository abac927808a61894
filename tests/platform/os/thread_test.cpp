/*
 * Tests os::Thread, which is created suspended, started by resume, and waited on with waitFor or
 * join. It also tests how priority values and priority classes map to nice levels, and CPU
 * affinity set per thread and per process. The message queue tests cover posting from other
 * threads, getMessage and peekMessage, quit, and pumps. A thread must call ensureMessageQueue
 * before it can receive, and posting to a thread without a queue fails.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "os/message_queue.h"
#include "os/thread.h"
#include "os/window.h"

TEST(Thread, CreatedSuspendedRunsOnlyAfterResume) {
  std::atomic<int> runs{0};
  os::Thread thread([&] { ++runs; });
  EXPECT_NE(thread.id(), 0u);
  EXPECT_NE(thread.id(), os::currentThreadId());
  // The body has not been resumed, so a 20 ms wait must time out with runs still 0.
  EXPECT_FALSE(thread.waitFor(20));
  EXPECT_EQ(runs, 0);
  thread.resume();
  EXPECT_TRUE(thread.waitFor(5000));
  EXPECT_EQ(runs, 1);
}

TEST(Thread, NeverResumedThreadIsReleasedWithoutRunning) {
  std::atomic<int> runs{0};
  { os::Thread thread([&] { ++runs; }); }
  EXPECT_EQ(runs, 0);
}

TEST(Thread, WaitForTimesOutWhileTheBodyRuns) {
  std::atomic<bool> release{false};
  os::Thread thread([&] {
    while (!release) os::yieldThread();
  });
  thread.resume();
  EXPECT_FALSE(thread.waitFor(30));
  release = true;
  thread.join();
  // After join, waitFor(0) reports the thread finished without waiting.
  EXPECT_TRUE(thread.waitFor(0));
}

TEST(ThreadPriority, WindowsValuesMapToNiceLevels) {
  struct Case {
    int priority, nice;
  } cases[] = {{15, -20}, {2, -10}, {1, -5}, {0, 0}, {-1, 5}, {-2, 10}, {-15, 19}, {7, -10}, {-7, 19}};
  for (const Case& c : cases) EXPECT_EQ(os::niceForThreadPriority(c.priority), c.nice) << c.priority;

  struct ClassCase {
    int priority_class;
    bool known;
    int nice;
  } classes[] = {{0x20, true, 0}, {0x40, true, 19}, {0x80, true, -10}, {0x100, true, -20},
                 {0x4000, true, 5}, {0x8000, true, -5}, {33, false, 0}};
  for (const ClassCase& c : classes) {
    int nice = 0;
    EXPECT_EQ(os::niceForPriorityClass(c.priority_class, nice), c.known) << c.priority_class;
    if (c.known) {
      EXPECT_EQ(nice, c.nice) << c.priority_class;
    }
  }
  EXPECT_FALSE(os::setProcessPriorityClass(33));
}

TEST(ThreadAffinity, MasksWithoutAnOnlineCpuAreRefused) {
  // These run on a separate thread, so the test thread's own mask is untouched. Mask 0 names no
  // CPU and is refused, while a mask with all 32 bits set is accepted even on machines with fewer
  // CPUs.
  std::thread worker([] {
    EXPECT_FALSE(os::setCurrentThreadAffinity(0));
    EXPECT_TRUE(os::setCurrentThreadAffinity(1));
    EXPECT_TRUE(os::setCurrentThreadAffinity(0xFFFFFFFFu));
  });
  worker.join();
  EXPECT_GE(os::processorCount(), 1);
}

TEST(ThreadAffinity, CurrentThreadCpusNameTheCpusOfTheThreadsMask) {
  std::thread worker([] {
    ASSERT_TRUE(os::setCurrentThreadAffinity(1));
    EXPECT_EQ(os::currentThreadCpus(), std::vector<uint32_t>{0});
    if (os::processorCount() > 1) {
      // Mask 3 sets bits 0 and 1, naming CPUs 0 and 1.
      ASSERT_TRUE(os::setCurrentThreadAffinity(3));
      EXPECT_EQ(os::currentThreadCpus(), (std::vector<uint32_t>{0, 1}));
    }
  });
  worker.join();
}

// Process-wide settings reach a thread that was already running, and threads it starts later.
TEST(ProcessSettings, AffinityAndPriorityReachThreadsThatAlreadyExist) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  uint32_t original_mask = 0;
  // Only the first 32 CPUs are recorded, since setProcessAffinity takes a 32-bit mask.
  for (int cpu = 0; cpu < 32; ++cpu)
    if (CPU_ISSET(cpu, &original)) original_mask |= 1u << cpu;

  std::atomic<pid_t> tid{0};
  std::atomic<bool> go{false}, done{false};
  std::atomic<int> later_cpus{0};
  std::thread existing([&] {
    // The id from currentThreadId is used as a kernel thread id for sched_getaffinity and
    // getpriority below.
    tid = static_cast<pid_t>(os::currentThreadId());
    while (!go) std::this_thread::yield();
    std::thread later([&] {
      cpu_set_t set;
      if (sched_getaffinity(0, sizeof set, &set) == 0) later_cpus = CPU_COUNT(&set);
    });
    later.join();
    while (!done) std::this_thread::yield();
  });
  while (tid == 0) std::this_thread::yield();

  ASSERT_TRUE(os::setProcessAffinity(1));
  ASSERT_TRUE(os::setProcessPriorityClass(0x4000));
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(tid, sizeof cpus, &cpus), 0);
  EXPECT_EQ(CPU_COUNT(&cpus), 1);
  EXPECT_TRUE(CPU_ISSET(0, &cpus));
  // getpriority can legitimately return -1, so errno is cleared first to tell a failure from that
  // value.
  errno = 0;
  // Class 0x4000 maps to nice 5 in the table above, and the already running thread must show that
  // value.
  EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid.load())), 5);
  // The existing thread starts its later thread only once the process mask has been set, so the
  // new thread inherits the one-CPU mask.
  go = true;
  while (later_cpus == 0) std::this_thread::yield();
  EXPECT_EQ(later_cpus, 1) << "a thread started later inherits the mask";
  done = true;
  existing.join();

  // Back to where the process was (lowering nice again needs privileges some runs lack).
  EXPECT_TRUE(os::setProcessAffinity(original_mask));
  // The result is not checked, because returning to nice 0 from 5 lowers nice and may need
  // privileges.
  os::setProcessPriorityClass(0x20);
}

namespace {
// A minimal Window whose only real member is ownerThreadId, which tells postMessage which thread's
// queue to use.
struct QueueWindow : os::Window {
  uint32_t owner;
  explicit QueueWindow(uint32_t o) : owner(o) {}
  void setTitle(const char*) override {}
  void updateNow() override {}
  void showCursor(bool) override {}
  void restoreDisplayMode() override {}
  uint32_t ownerThreadId() const override { return owner; }
};
}  // namespace

TEST(MessageQueue, MessagesFromOtherThreadsArriveInOrderAndQuitEndsTheLoop) {
  os::ensureMessageQueue();
  uint32_t me = os::currentThreadId();
  QueueWindow window(me);
  std::thread poster([&] {
    // The negative lparam checks that signed values survive the queue.
    for (uint32_t i = 0; i < 100; ++i) os::postThreadMessage(me, os::WM_COMMAND, i, -static_cast<intptr_t>(i));
    os::postMessage(&window, os::WM_CLOSE, 0, 0);
  });
  poster.join();
  // Quit is posted after every other message and comes out after them.
  os::postQuitMessage(3);
  os::Message m;
  for (uint32_t i = 0; i < 100; ++i) {
    ASSERT_TRUE(os::getMessage(m));
    EXPECT_EQ(m.message, os::WM_COMMAND);
    EXPECT_EQ(m.wparam, i);
    EXPECT_EQ(m.lparam, -static_cast<intptr_t>(i));
    // Messages posted to a thread carry no window.
    EXPECT_EQ(m.window, nullptr);
  }
  ASSERT_TRUE(os::getMessage(m));
  EXPECT_EQ(m.message, os::WM_CLOSE);
  EXPECT_EQ(m.window, &window);
  // getMessage returns false on WM_QUIT, and wparam carries the exit code given to
  // postQuitMessage.
  EXPECT_FALSE(os::getMessage(m));
  EXPECT_EQ(m.message, os::WM_QUIT);
  EXPECT_EQ(m.wparam, 3u);
  EXPECT_FALSE(os::peekMessage(m, true));
}

TEST(MessageQueue, PostingToAThreadWithoutAQueueFails) {
  uint32_t other = 0;
  // This thread has already ended and never created a queue, so posting to its id must fail.
  std::thread t([&] { other = os::currentThreadId(); });
  t.join();
  EXPECT_FALSE(os::postThreadMessage(other, os::WM_CLOSE, 0, 0));
  EXPECT_FALSE(os::postMessage(nullptr, os::WM_CLOSE, 0, 0));
}

TEST(MessageQueue, GetMessageWaitsForAPostFromAnotherThread) {
  os::ensureMessageQueue();
  uint32_t me = os::currentThreadId();
  std::thread poster([&] {
    // The 20 ms sleep lets getMessage block on an empty queue before the post arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    os::postThreadMessage(me, os::WM_CLOSE, 0, 0);
  });
  os::Message m;
  EXPECT_TRUE(os::getMessage(m));
  EXPECT_EQ(m.message, os::WM_CLOSE);
  poster.join();
}

// A pump removed while another thread posts is never woken afterwards, so its
// owner may destroy it as soon as setMessagePump returns.
TEST(MessageQueue, ARemovedPumpIsNeverWokenAgain) {
  // FlagPump counts any wake that arrives after its owner has marked it removed.
  struct FlagPump : os::MessagePump {
    std::atomic<bool> removed{false};
    std::atomic<int> wakes_after_removal{0};
    void pump(uint32_t) override {}
    void wake() override {
      if (removed) ++wakes_after_removal;
    }
  };
  os::ensureMessageQueue();
  const uint32_t me = os::currentThreadId();
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    for (int i = 0; i < 300000 && !stop; ++i) os::postThreadMessage(me, os::WM_COMMAND, 0, 0);
  });
  int late_wakes = 0;
  // The race is rare, so up to 3000 rounds are tried while another thread posts, stopping at the
  // first late wake.
  for (int round = 0; round < 3000 && late_wakes == 0; ++round) {
    FlagPump pump;
    os::setMessagePump(&pump);
    std::this_thread::yield();
    os::setMessagePump(nullptr);
    // removed is set only after setMessagePump(nullptr) has returned, so any wake counted from
    // then on came after the removal.
    pump.removed = true;
    std::this_thread::yield();
    late_wakes = pump.wakes_after_removal;
  }
  stop = true;
  poster.join();
  EXPECT_EQ(late_wakes, 0);
  os::Message m;
  // Leftover posts are drained so that later tests on this thread start with an empty queue.
  while (os::peekMessage(m, true)) {
  }
}
