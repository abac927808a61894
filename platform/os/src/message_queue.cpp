#include "os/message_queue.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "os/thread.h"
#include "os/window.h"

namespace os {
namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Message> messages;
  MessagePump* pump = nullptr;  // set by the owner thread; read under the lock
  int waking = 0;               // posters inside pump->wake(); a pump is only replaced at 0
  bool replacing = false;       // setMessagePump waits for `waking` to drain; new posts leave the pump be
  std::condition_variable wakes_done;
};

struct Registry {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::shared_ptr<Queue>> queues;
};

Registry& registry() {
  static Registry* r = new Registry();
  return *r;
}

std::shared_ptr<Queue> find(uint32_t thread_id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.queues.find(thread_id);
  return it == r.queues.end() ? nullptr : it->second;
}

std::shared_ptr<Queue> own() {
  uint32_t id = currentThreadId();
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::shared_ptr<Queue>& q = r.queues[id];
  if (!q) q = std::make_shared<Queue>();
  return q;
}

// The pump is woken outside the lock (a wake may take the window system's
// own locks), but counted, so that setMessagePump waits for every wake that
// began before it and a removed pump is never touched again. A post that
// arrives while the owner thread is replacing the pump wakes nothing: the
// owner is not waiting in a pump then, and finds the message when it looks.
bool post(const std::shared_ptr<Queue>& q, const Message& m) {
  if (!q) return false;
  MessagePump* pump = nullptr;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    q->messages.push_back(m);
    pump = q->replacing ? nullptr : q->pump;
    if (pump) ++q->waking;
  }
  q->cv.notify_all();
  if (pump) {
    pump->wake();
    std::lock_guard<std::mutex> lock(q->mutex);
    if (--q->waking == 0) q->wakes_done.notify_all();
  }
  return true;
}

}  // namespace

void ensureMessageQueue() { own(); }

void setMessagePump(MessagePump* pump) {
  std::shared_ptr<Queue> q = own();
  std::unique_lock<std::mutex> lock(q->mutex);
  q->replacing = true;
  q->wakes_done.wait(lock, [&] { return q->waking == 0; });
  q->pump = pump;
  q->replacing = false;
}

bool postThreadMessage(uint32_t thread_id, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return post(find(thread_id), Message{nullptr, message, wparam, lparam});
}

bool postMessage(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  if (!window) return false;
  return post(find(window->ownerThreadId()), Message{window, message, wparam, lparam});
}

void postQuitMessage(int exit_code) {
  post(own(), Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}

bool getMessage(Message& out) {
  std::shared_ptr<Queue> q = own();
  for (;;) {
    MessagePump* pump;
    {
      std::unique_lock<std::mutex> lock(q->mutex);
      if (!q->messages.empty()) {
        out = q->messages.front();
        q->messages.pop_front();
        return out.message != WM_QUIT;
      }
      pump = q->pump;
      if (!pump) {
        q->cv.wait(lock, [&] { return !q->messages.empty() || q->pump; });
        continue;
      }
    }
    pump->pump(50);
  }
}

bool peekMessage(Message& out, bool remove) {
  std::shared_ptr<Queue> q = own();
  MessagePump* pump;
  {
    std::lock_guard<std::mutex> lock(q->mutex);
    pump = q->pump;
  }
  if (pump) pump->pump(0);
  std::lock_guard<std::mutex> lock(q->mutex);
  if (q->messages.empty()) return false;
  out = q->messages.front();
  if (remove) q->messages.pop_front();
  return true;
}

void destroyMessageQueue() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.queues.erase(currentThreadId());
}

}  // namespace os
