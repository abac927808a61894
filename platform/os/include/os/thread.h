#pragma once
// Threads, priorities and CPU affinities with the Windows-style numbers the
// run settings carry. Priority and affinity calls report failure but callers
// are free to ignore it (an unprivileged user can't raise priorities).
//
// Thread priorities (-15, -2..2, 15) map to nice values of the calling
// thread: 15 (time critical) -> -20, 2 -> -10, 1 -> -5, 0 -> 0, -1 -> 5,
// -2 -> 10, -15 (idle) -> 19; values in between take the nearest lower step.
// Process priority classes map the same way: 0x100 realtime -> -20,
// 0x80 high -> -10, 0x8000 above normal -> -5, 0x20 normal -> 0,
// 0x4000 below normal -> 5, 0x40 idle -> 19; other values fail.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace os {

/// Identifier of the calling thread (the kernel thread id), never 0.
uint32_t currentThreadId();
/// Number of processors the machine has online (at least 1).
int processorCount();
/// Numbers of the CPUs the calling thread may run on now, ascending (empty when the system does not say).
std::vector<uint32_t> currentThreadCpus();
/// Restricts the calling thread to the CPUs whose bits are set in `mask`
/// (bit n = CPU n). False when the mask holds no usable CPU.
bool setCurrentThreadAffinity(uint32_t mask);
/// Sets the calling thread's priority from a Windows thread-priority value.
bool setCurrentThreadPriority(int priority);
/// Restricts the whole process to `mask`: every thread that exists, and so every thread created later.
/// False for a mask with no usable CPU or when a thread refused it.
bool setProcessAffinity(uint32_t mask);
/// Sets the nice value of every thread of the process (and so of threads created later) from a
/// Windows priority-class value. False for an unknown class or when a thread refused it.
bool setProcessPriorityClass(int priority_class);
/// Nice value a Windows thread priority maps to.
int niceForThreadPriority(int priority);
/// Nice value of a priority class; false for an unknown class.
bool niceForPriorityClass(int priority_class, int& nice);
/// Gives up the rest of the time slice (a zero-length sleep).
void yieldThread();

/// A thread created suspended: it runs its function only after resume().
/// Destroying a thread that was resumed joins it; one never resumed is
/// released without running.
class Thread {
public:
  explicit Thread(std::function<void()> body);
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  /// Lets the thread run its function. Only the first call counts.
  void resume();
  /// Waits at most `timeout_ms` for the function to return; true when it has.
  bool waitFor(uint32_t timeout_ms);
  /// Waits until the function has returned.
  void join();
  /// The thread's identifier (valid once created; the thread starts at once and waits).
  uint32_t id() const;

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace os
