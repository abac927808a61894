#include "os/message_box.h"

#include "os/video.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace os {
namespace {

std::mutex hook_mutex;
MessageBoxHook& hookSlot() {
  static MessageBoxHook* hook = new MessageBoxHook();
  return *hook;
}
std::atomic<bool> forced_headless{false};

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

const char* iconName(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::Information: return "information";
    case BoxIcon::Warning: return "warning";
    case BoxIcon::Error: return "error";
  }
  return "?";
}

}  // namespace

void setMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  hookSlot() = std::move(hook);
}

void setHeadless(bool headless) { forced_headless = headless; }

bool isHeadless() { return forced_headless || videoIsHeadless() || environmentWantsHeadless(nullptr); }

int showMessageBox(const char* caption, const char* text, BoxIcon icon) {
  caption = caption ? caption : "";
  text = text ? text : "";
  // The hook runs on a copy, outside the lock: a hook may show a box itself or replace the hook.
  MessageBoxHook hook;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    hook = hookSlot();
  }
  if (hook) return hook(caption, text, icon);
  if (!isHeadless() && !envSet("CI")) {
    Uint32 flags = icon == BoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                   : icon == BoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    if (SDL_ShowSimpleMessageBox(flags, caption, text, nullptr) == 0) return 1;
  }
  std::fprintf(stderr, "[%s] %s: %s\n", iconName(icon), caption, text);
  return 1;
}

}  // namespace os
