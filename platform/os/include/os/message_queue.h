#pragma once
// Per-thread message queues with the Windows message numbers, so the
// program's window procedure and message loop read like their Windows
// counterparts and tests can feed them messages directly.
//
// A queue belongs to the thread that first touched it. Any thread may post
// to it; only its own thread takes messages out. The window layer installs a
// pump on the main thread's queue that turns window-system events into
// posted messages while getMessage waits.

#include <cstdint>

namespace os {

class Window;

enum : uint32_t {
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_COMMAND = 0x0111,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_MOUSEWHEEL = 0x020A,
};
enum : uint32_t { MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

/// One queued message; `window` is null for thread messages.
struct Message {
  Window* window = nullptr;
  uint32_t message = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

/// Turns window-system events into posted messages for one thread's queue.
class MessagePump {
public:
  virtual ~MessagePump() = default;
  /// Waits at most `max_wait_ms` for events and posts what arrived. Queue's own thread.
  virtual void pump(uint32_t max_wait_ms) = 0;
  /// Makes a pump() that is waiting return early. Any thread.
  virtual void wake() = 0;
};

/// Creates the calling thread's queue if it has none.
void ensureMessageQueue();
/// Installs (or, with null, removes) the pump of the calling thread's queue. Not owned; once this
/// returns, no post touches the previous pump again, so it may be destroyed.
void setMessagePump(MessagePump* pump);
/// Posts a thread message (no window) to `thread_id`; false when that thread has no queue.
bool postThreadMessage(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam);
/// Posts a message for `window` to its owner thread's queue; false for a null window or no queue.
bool postMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/// Posts WM_QUIT with `exit_code` to the calling thread's queue.
void postQuitMessage(int exit_code);
/// Takes the next message of the calling thread's queue, waiting for one;
/// false when it is WM_QUIT (which is still stored in `out`).
bool getMessage(Message& out);
/// Takes (or with `remove` false, copies) the next message without waiting; false when the queue is empty.
bool peekMessage(Message& out, bool remove);
/// Drops the calling thread's queue and every message in it.
void destroyMessageQueue();

}  // namespace os
