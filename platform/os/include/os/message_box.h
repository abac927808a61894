#pragma once
// Modal message boxes, drawn by our own dialog host (os/dialog_host.h) like
// every other dialog, so they show on any desktop. Each box's kind, caption
// and text also go to stderr, once, so scripts learn what the user was told.
// With no display, in a headless run or under CI (CI set in the
// environment) that line is all: the call returns at once and never waits.
//
// Windows and their events belong to the thread that started video. A box
// asked for on another thread (the render thread's start-up failures), or
// while a dialog draws its frame (a check of the startup dialog's Go!), is
// queued and the call returns at once; the video thread shows it when it
// dispatches the message WM_MESSAGE_BOX posted to it, or, inside a dialog,
// right after that dialog's frame, over it.

#include <cstdint>
#include <functional>

namespace os {

enum class BoxIcon { Information, Warning, Error };

/// Thread message that has the video thread show the boxes queued for it.
inline constexpr uint32_t WM_MESSAGE_BOX = 0x0402;

/// Receives every box instead of the screen and stderr while installed (tests).
using MessageBoxHook = std::function<int(const char* caption, const char* text, BoxIcon icon)>;

/// Shows a modal box with one OK button and waits for it (Enter, Escape, the
/// close box or a quit request end it too); returns 1 (OK). Any thread (see
/// the file comment). Null caption or text count as empty.
int showMessageBox(const char* caption, const char* text, BoxIcon icon);
/// Shows, one after another, the boxes queued by other threads or during a
/// dialog's frame; true when it showed any. Video thread; dispatchMessage and the dialog host call it.
bool showQueuedMessageBoxes();
/// Installs a hook that takes every box (empty function: back to the screen).
void setMessageBoxHook(MessageBoxHook hook);
/// Forces the headless behaviour (true) or lets the display decide (false).
void setHeadless(bool headless);
/// True when boxes and windows must not use a display: set by setHeadless,
/// video started headless, SWIRLBENCH_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY set.
bool isHeadless();

}  // namespace os
