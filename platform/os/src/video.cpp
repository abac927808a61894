#include "os/video.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace os {
namespace {

std::mutex video_mutex;
bool started = false;
bool ok = false;
bool headless_mode = false;
std::string first_error;

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// Another thread's SDL_PushEvent wakes a thread waiting for events by sending
// an X event, over a second connection, to one of the process's windows. When
// the waiting thread wakes for another reason and destroys that window (a
// dialog closing while the render thread posts its frames), the late wake-up
// reaches the server after the window has gone and comes back as BadWindow,
// and Xlib's default answer to any error is to print it and exit the process.
// That one error is dropped: the waiter is awake already. Every other error
// goes on to the handler that was in place (SDL's, which restores the display
// mode, then Xlib's).
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
std::atomic<XErrorHandlerFn> previous_x_handler{nullptr};

int onXError(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow && event->request_code == X_SendEvent) return 0;
  XErrorHandlerFn previous = previous_x_handler.load();
  return previous ? previous(display, event) : 0;
}

// SDL loads Xlib itself; the handler goes in only when it has.
void installXErrorHandler() {
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return;
  using SetHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
  auto set_handler = reinterpret_cast<SetHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
  if (set_handler) {
    XErrorHandlerFn previous = set_handler(onXError);
    if (previous != onXError) previous_x_handler = previous;
  }
  dlclose(xlib);
}

}  // namespace

bool environmentWantsHeadless(const char** reason) {
  const char* forced = std::getenv("SWIRLBENCH_HEADLESS");
  const char* why = nullptr;
  if (forced && std::strcmp(forced, "1") == 0) {
    why = "SWIRLBENCH_HEADLESS=1";
  } else if (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY")) {
    why = "no DISPLAY or WAYLAND_DISPLAY";
  }
  if (reason) *reason = why;
  return why != nullptr;
}

bool initVideo(bool headless, std::string& error) {
  std::lock_guard<std::mutex> lock(video_mutex);
  if (started) {
    error = first_error;
    return ok;
  }
  started = true;
  const char* reason = "asked for";
  const bool want_headless = headless || environmentWantsHeadless(&reason);
  if (want_headless) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    std::fprintf(stderr, "initVideo: headless (%s): SDL offscreen driver with EGL\n", reason);
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    first_error = std::string("initVideo: SDL video failed: ") + SDL_GetError();
    error = first_error;
    ok = false;
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  headless_mode = driver && std::strcmp(driver, "offscreen") == 0;
  if (driver && std::strcmp(driver, "x11") == 0) installXErrorHandler();
  ok = true;
  return true;
}

bool videoIsHeadless() {
  std::lock_guard<std::mutex> lock(video_mutex);
  return headless_mode;
}

const char* videoDriverName() {
  std::lock_guard<std::mutex> lock(video_mutex);
  if (!ok) return "";
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

void shutdownVideo() {
  std::lock_guard<std::mutex> lock(video_mutex);
  if (!started) return;
  if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  started = ok = headless_mode = false;
  first_error.clear();
}

}  // namespace os
