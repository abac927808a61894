#include "os/video.h"

#include "os/thread.h"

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
std::atomic<uint32_t> video_thread{0};

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

// SDL wakes a thread waiting for events (when another thread posts, or when
// an event it dispatches itself arrives mid-wait) by sending an X event, over
// a second connection, to one of the process's windows. When the window goes
// first (a dialog closing), the late wake-up comes back as BadWindow, read
// whenever that connection is next used: at the next wake-up, or when video
// shuts down. Xlib's default answer to any error is to print it and exit the
// process, which ended runs at random. That one error is dropped: its waiter
// is awake already.
//
// The handler sits below SDL's (installed before SDL starts, so SDL's own
// safety net, which puts the desktop's display mode back, passes errors down
// to it, and whatever SDL puts back when it stops is this one) and above it
// (installed again once SDL runs, so a dropped error never reaches the
// safety net). Errors it does not drop go to SDL's handler and then to
// Xlib's default. Xlib is loaded here and kept, so the handler outlives
// SDL's own load and unload of it.
using XErrorHandlerFn = int (*)(Display*, XErrorEvent*);
using SetXErrorHandlerFn = XErrorHandlerFn (*)(XErrorHandlerFn);
SetXErrorHandlerFn set_x_handler = nullptr;             // video_mutex
std::atomic<XErrorHandlerFn> xlib_handler{nullptr};     // the handler before ours: Xlib's default
std::atomic<XErrorHandlerFn> sdl_x_handler{nullptr};    // SDL's, installed over ours
thread_local bool passing_up = false;                   // this thread is inside SDL's handler

int onXError(Display* display, XErrorEvent* event) {
  if (event->error_code == BadWindow && event->request_code == X_SendEvent) return 0;
  XErrorHandlerFn sdl = sdl_x_handler.load();
  if (sdl && !passing_up) {
    passing_up = true;
    const int r = sdl(display, event);
    passing_up = false;
    return r;
  }
  XErrorHandlerFn below = xlib_handler.load();
  return below ? below(display, event) : 0;
}

void installXErrorHandlerBelowSdl() {
  if (!set_x_handler) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
    if (!xlib) return;
    set_x_handler = reinterpret_cast<SetXErrorHandlerFn>(dlsym(xlib, "XSetErrorHandler"));
    if (!set_x_handler) return;
  }
  // Only the first time: later SDL's handler from an earlier start may still be in place.
  XErrorHandlerFn before = set_x_handler(onXError);
  if (before != onXError && !xlib_handler.load()) xlib_handler = before;
  sdl_x_handler = nullptr;
}

void installXErrorHandlerAboveSdl() {
  if (!set_x_handler) return;
  XErrorHandlerFn sdl = set_x_handler(onXError);
  if (sdl != onXError) sdl_x_handler = sdl;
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
  video_thread = currentThreadId();
  const char* reason = "asked for";
  const bool want_headless = headless || environmentWantsHeadless(&reason);
  if (want_headless) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    std::fprintf(stderr, "initVideo: headless (%s): SDL offscreen driver with EGL\n", reason);
  }
  if (!want_headless) installXErrorHandlerBelowSdl();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    first_error = std::string("initVideo: SDL video failed: ") + SDL_GetError();
    error = first_error;
    ok = false;
    return false;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  headless_mode = driver && std::strcmp(driver, "offscreen") == 0;
  if (driver && std::strcmp(driver, "x11") == 0) installXErrorHandlerAboveSdl();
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

uint32_t videoThreadId() { return video_thread.load(); }

void shutdownVideo() {
  std::lock_guard<std::mutex> lock(video_mutex);
  if (!started) return;
  if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  started = ok = headless_mode = false;
  video_thread = 0;
  first_error.clear();
}

}  // namespace os
