/*
 * Linux threading helpers: kernel thread ids, CPU affinity and nice values for the calling thread
 * or the whole process, and a Thread that starts suspended until resume. Thread priorities and
 * priority classes map onto nice values. Process-wide changes walk /proc/self/task, because Linux
 * keeps these settings per thread. Each Thread shares a State with its OS thread through a
 * shared_ptr, guarded by one mutex and one condition variable.
 */
#include "os/thread.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace os {

// The kernel tid, not a pthread_t; it matches /proc/self/task entries and is what setpriority and
// sched_setaffinity take.
uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

int processorCount() {
  // Falls back to 1 when sysconf fails.
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

namespace {

// Only bits 0 to 31 below the online CPU count are used. Mask 0x5 on 4 CPUs selects CPUs 0 and 2;
// mask 0x10 on 4 CPUs selects none and returns false.
bool maskToSet(uint32_t mask, cpu_set_t& set) {
  CPU_ZERO(&set);
  int cpus = processorCount();
  bool any = false;
  for (int cpu = 0; cpu < 32 && cpu < cpus; ++cpu) {
    if (mask & (1u << cpu)) {
      CPU_SET(cpu, &set);
      any = true;
    }
  }
  return any;
}

// On Linux, PRIO_PROCESS with a tid changes that one thread's nice value.
bool setNice(pid_t tid, int nice) { return ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0; }

// Linux keeps affinity and nice per thread, and a new thread copies its
// creator's. Acting on the process therefore means acting on every thread in
// /proc/self/task; the list is read again until a pass finds no thread it has
// not seen, so a thread started during the pass is not missed. True when the
// calling thread and every other thread still alive took the change.
template <typename Apply>
bool forEveryThread(Apply apply) {
  std::set<pid_t> done;
  // The calling thread is done first and marked seen, so the walk skips it.
  bool ok = apply(static_cast<pid_t>(currentThreadId()));
  done.insert(static_cast<pid_t>(currentThreadId()));
  for (bool found = true; found;) {
    found = false;
    DIR* dir = ::opendir("/proc/self/task");
    // Returns false if the task list cannot be opened, even when some threads were already
    // changed.
    if (!dir) return false;
    while (dirent* entry = ::readdir(dir)) {
      char* end = nullptr;
      const long tid = std::strtol(entry->d_name, &end, 10);
      // Skips "." and "..", other non-numeric names, and threads already handled.
      if (end == entry->d_name || *end != '\0' || tid <= 0 || !done.insert(static_cast<pid_t>(tid)).second) continue;
      found = true;
      // A thread that ended since the listing (ESRCH) is no failure.
      if (!apply(static_cast<pid_t>(tid)) && errno != ESRCH) ok = false;
    }
    ::closedir(dir);
  }
  return ok;
}

}  // namespace

bool setCurrentThreadAffinity(uint32_t mask) {
  cpu_set_t set;
  if (!maskToSet(mask, set)) return false;
  // Changes the calling thread only, unlike setProcessAffinity.
  return ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) == 0;
}

// Thresholds run from the top: 15 or more gives -20, 2 gives -10, -1 gives 5, -3 or less gives 19.
int niceForThreadPriority(int priority) {
  if (priority >= 15) return -20;
  if (priority >= 2) return -10;
  if (priority >= 1) return -5;
  if (priority >= 0) return 0;
  if (priority >= -1) return 5;
  if (priority >= -2) return 10;
  return 19;
}

// Unknown classes return false and leave `nice` untouched.
bool niceForPriorityClass(int priority_class, int& nice) {
  switch (priority_class) {
    case 0x100: nice = -20; return true;
    case 0x80: nice = -10; return true;
    case 0x8000: nice = -5; return true;
    case 0x20: nice = 0; return true;
    case 0x4000: nice = 5; return true;
    case 0x40: nice = 19; return true;
    default: return false;
  }
}

bool setCurrentThreadPriority(int priority) {
  return setNice(static_cast<pid_t>(currentThreadId()), niceForThreadPriority(priority));
}

// Pid 0 reads the calling thread's mask. Failure gives an empty vector; otherwise CPU numbers in
// ascending order.
std::vector<uint32_t> currentThreadCpus() {
  std::vector<uint32_t> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (uint32_t c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

bool setProcessAffinity(uint32_t mask) {
  cpu_set_t set;
  if (!maskToSet(mask, set)) return false;
  return forEveryThread([&](pid_t tid) { return ::sched_setaffinity(tid, sizeof set, &set) == 0; });
}

bool setProcessPriorityClass(int priority_class) {
  int nice = 0;
  if (!niceForPriorityClass(priority_class, nice)) return false;
  return forEveryThread([&](pid_t tid) { return setNice(tid, nice); });
}

void yieldThread() { std::this_thread::yield(); }

// Shared by the Thread object and its OS thread, so either can outlive the other.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool resumed = false;
  bool cancelled = false;
  bool finished = false;
  uint32_t id = 0;
  std::function<void()> body;
  std::thread thread;
};

Thread::Thread(std::function<void()> body) : state_(std::make_shared<State>()) {
  state_->body = std::move(body);
  std::shared_ptr<State> s = state_;
  // The lock is held while the thread starts, so the new thread's first lock waits until the
  // constructor's wait below releases it.
  std::unique_lock<std::mutex> lock(s->mutex);
  s->thread = std::thread([s] {
    std::unique_lock<std::mutex> l(s->mutex);
    s->id = currentThreadId();
    s->cv.notify_all();
    // Parks until resume or the destructor; the body has not run yet.
    s->cv.wait(l, [&] { return s->resumed || s->cancelled; });
    if (!s->cancelled) {
      // The body runs without the lock, so resume, waitFor and id stay usable meanwhile.
      l.unlock();
      s->body();
      l.lock();
    }
    s->finished = true;
    s->cv.notify_all();
  });
  // The constructor returns only once the thread's id is recorded, so id() is never 0 afterwards.
  s->cv.wait(lock, [&] { return s->id != 0; });
}

Thread::~Thread() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Never resumed: cancelling lets the thread finish without running the body. If it was
    // resumed, the join waits for the body to end.
    if (!state_->resumed) state_->cancelled = true;
    state_->cv.notify_all();
  }
  if (state_->thread.joinable()) state_->thread.join();
}

void Thread::resume() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->resumed = true;
  state_->cv.notify_all();
}

// True when the body finished within the time-out. A thread never resumed only finishes once the
// destructor cancels it.
bool Thread::waitFor(uint32_t timeout_ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return state_->finished; });
}

void Thread::join() {
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    // Returns at once for a thread never resumed; otherwise waits for the body to end.
    state_->cv.wait(lock, [&] { return state_->finished || !state_->resumed; });
  }
  if (state_->resumed && state_->thread.joinable()) state_->thread.join();
}

uint32_t Thread::id() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->id;
}

}  // namespace os
