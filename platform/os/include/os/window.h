#pragma once
// A top-level window as the program sees it. The main thread creates, owns
// and destroys windows. The window system allows its calls on the main thread
// only: the program's main window (os/main_window.h) carries out a call made
// on another thread (the render thread sets titles and, after a failed start,
// restores the display) by queueing it to the main thread.

#include <cstdint>

namespace os {

/// Base of every window the platform makes (and of the recording windows tests use).
class Window {
public:
  virtual ~Window() = default;
  /// Sets the title bar text (bytes taken as Windows-1252 / Latin-1). Main thread; other threads through the owner's queue (MainWindow).
  virtual void setTitle(const char* title) = 0;
  /// Carries out any pending repaint at once. Main thread; other threads through the owner's queue (MainWindow).
  virtual void updateNow() = 0;
  /// Shows or hides the mouse cursor over the window. Main thread; other threads through the owner's queue (MainWindow).
  virtual void showCursor(bool show) = 0;
  /// Leaves a switched display mode and returns to the desktop's own. Main thread; other threads through the owner's queue (MainWindow).
  virtual void restoreDisplayMode() = 0;
  /// Identifier of the thread whose message queue receives this window's messages.
  virtual uint32_t ownerThreadId() const = 0;
};

}  // namespace os
