#pragma once
// Modal message boxes that never hang an unattended run: with no display, in
// a headless run or under CI (CI set in the environment) the box's caption,
// kind and text go to stderr and the call returns at once.

#include <functional>

namespace os {

enum class BoxIcon { Information, Warning, Error };

/// Receives every box instead of the screen while installed (tests).
using MessageBoxHook = std::function<int(const char* caption, const char* text, BoxIcon icon)>;

/// Shows a modal box with one OK button and waits for it; returns 1 (OK).
/// Any thread. Null caption or text count as empty.
int showMessageBox(const char* caption, const char* text, BoxIcon icon);
/// Installs a hook that takes every box (empty function: back to the screen).
void setMessageBoxHook(MessageBoxHook hook);
/// Forces the headless behaviour (true) or lets the display decide (false).
void setHeadless(bool headless);
/// True when boxes and windows must not use a display: set by setHeadless,
/// video started headless, SWIRLBENCH_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY set.
bool isHeadless();

}  // namespace os
