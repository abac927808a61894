#pragma once
// Chooses SDL's video driver once per process. Headless runs use the
// "offscreen" driver (EGL on Mesa, no X server); they are chosen explicitly
// (initVideo(true) or SWIRLBENCH_HEADLESS=1) or, when neither DISPLAY nor
// WAYLAND_DISPLAY is set, automatically, and the choice is said once on stderr.

#include <cstdint>
#include <string>

namespace os {

/// Starts SDL's video subsystem. `headless` forces the offscreen driver;
/// otherwise SWIRLBENCH_HEADLESS=1 or a missing display selects it. Later
/// calls do nothing and return the first call's result. Main thread.
bool initVideo(bool headless, std::string& error);
/// The environment's say on headless runs, the one place it is read: true with SWIRLBENCH_HEADLESS=1
/// or when neither DISPLAY nor WAYLAND_DISPLAY is set; `reason` (may be null) then says which. Any thread.
bool environmentWantsHeadless(const char** reason);
/// True when video runs on the offscreen driver (valid after initVideo).
bool videoIsHeadless();
/// The thread that started video (the one that owns windows and dialogs); 0 before initVideo. Any thread.
uint32_t videoThreadId();
/// Name of the SDL video driver in use, "" before initVideo.
const char* videoDriverName();
/// Stops the video subsystem (every window must be gone). Main thread.
void shutdownVideo();

}  // namespace os
