#include "os/video.h"

#include <SDL.h>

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
