#pragma once
// A render window: the engine's view of a platform GL window. Opening it on
// a window makes the GL context on the calling thread; that thread then
// renders into it (the start-up context on the main thread, the main window
// on the render thread).

#include <string>

namespace os {
class Window;
class GlWindow;
}  // namespace os

namespace Tarvos_nsp {

/// A GL drawing surface opened on a platform window. Made by Tarvos::createRenderWindow.
class tvRenderWindow {
public:
  tvRenderWindow() = default;
  ~tvRenderWindow();
  tvRenderWindow(const tvRenderWindow&) = delete;
  tvRenderWindow& operator=(const tvRenderWindow&) = delete;

  /// Opens on `window` (an os::GlWindow) with the size and format asked for:
  /// makes its GL context current on the calling thread. The window's own
  /// format (fixed at its creation) is what is granted; more samples than it
  /// has are reported through getSamples, not an error. Returns 0, or 1 when
  /// the window is not a GL window or the context can't be made.
  int open(os::Window* window, int width, int height, int color_bits, int depth_bits, int stencil_bits,
           int samples);
  /// Deletes the GL context (call on the thread that renders). Safe to repeat.
  void close();
  bool isOpen() const { return gl_window_ != nullptr; }

  /// Makes the context current on the calling thread; false when not open.
  bool makeCurrent();
  /// Presents the frame (headless: waits for the GPU to finish it).
  void present();
  /// Drawing size in pixels (the window's size; the open size before that).
  int getWidth() const;
  int getHeight() const;
  /// MSAA samples granted (0 = none).
  int getSamples() const;
  /// Samples that were asked for.
  int getRequestedSamples() const { return requested_samples_; }
  /// True on the headless (offscreen) driver.
  bool isHeadless() const;
  /// The platform window, null when not open.
  os::GlWindow* glWindow() const { return gl_window_; }
  /// Last failure text of open.
  const std::string& lastError() const { return error_; }

private:
  os::GlWindow* gl_window_ = nullptr;
  int width_ = 0, height_ = 0;
  int requested_samples_ = 0;
  std::string error_;
};

}  // namespace Tarvos_nsp
