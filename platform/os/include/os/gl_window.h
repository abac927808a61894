#pragma once
// A plain SDL2 window with an OpenGL context: what the engine renders into.
//
// The pixel format (colour, depth, stencil bits, MSAA samples) is fixed when
// the window is made, because X11 and EGL choose the visual/config then; when
// the driver can't give the requested samples, creation falls back to half as
// many, down to none, and grantedSamples() tells what was obtained. The GL
// context is made separately, on whichever thread will render (it becomes
// current there), so a window built on the main thread can be drawn by the
// render thread. Headless (see os/video.h) the same code runs on SDL's
// offscreen driver: the "window" is an EGL pbuffer and swaps do no work.

#include <cstdint>
#include <memory>
#include <string>

#include "os/window.h"

struct SDL_Window;

namespace os {

/// How a GL window is made.
struct GlWindowDesc {
  const char* title = "SwirlBench";  ///< title bar text
  int x = -1, y = -1;                ///< position; -1 centres the window
  int width = 640, height = 480;     ///< drawing area, pixels
  bool visible = true;               ///< false: made hidden (the start-up context's window)
  bool borderless = false;           ///< no frame or caption
  bool fullscreen = false;           ///< fullscreen at the desktop's mode
  int color_bits = 32;               ///< 32 (RGBA8) or 24 (RGB8)
  int depth_bits = 24;
  int stencil_bits = 8;
  int samples = 0;                   ///< MSAA samples wanted; 0 or 1 = none
};

/// The pixel format a window really got.
struct GlFormat {
  int color_bits = 0, depth_bits = 0, stencil_bits = 0, samples = 0;
};

/// An SDL window with an OpenGL 2.0 (compatibility) context.
class GlWindow : public Window {
public:
  /// Makes the window (main thread), starting video first if needed (os::initVideo).
  /// Null and a message in `error` when no format, not even without MSAA, works.
  static std::unique_ptr<GlWindow> create(const GlWindowDesc& desc, std::string& error);
  ~GlWindow() override;
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;

  /// Makes the GL context and makes it current on the calling thread. False
  /// and a message when the driver refuses; true at once when one exists.
  bool createContext(std::string& error);
  /// Deletes the context (releasing it first when current on this thread).
  void destroyContext();
  bool hasContext() const { return context_ != nullptr; }
  /// Makes the context current on the calling thread. False when there is none or it fails.
  bool makeCurrent();
  /// Leaves the calling thread without a current context.
  void releaseCurrent();
  /// Presents the back buffer (no work headless), after drawDecorations.
  void swapBuffers();
  /// Sets the swap interval (0 off, 1 vsync). False when the driver can't; that is not an error.
  bool setSwapInterval(int interval);

  /// The format obtained (samples as the driver reports them once a context exists).
  GlFormat format() const { return format_; }
  int grantedSamples() const { return format_.samples; }
  /// Size of the 3D image in pixels: the drawable less the band reserved at its top (a menu bar).
  int width() const;
  int height() const;
  /// True on the offscreen (headless) driver.
  bool headless() const { return headless_; }
  /// SDL's window id (to match events to this window).
  uint32_t sdlWindowId() const;
  /// The SDL_Window*, for platform code that needs it.
  void* nativeHandle() const { return window_; }

  void setTitle(const char* title) override;
  void updateNow() override;
  void showCursor(bool show) override;
  void restoreDisplayMode() override;
  uint32_t ownerThreadId() const override { return owner_thread_; }

protected:
  /// For windows that build on this one (the program's main window): construct,
  /// then call init before anything else.
  GlWindow() = default;
  /// Makes the SDL window as create() does; false and a message on failure.
  bool init(const GlWindowDesc& desc, std::string& error);
  /// Keeps the top `pixels` rows of the drawable out of the 3D image (the GL
  /// viewport origin is the bottom left, so the image stays at (0, 0)).
  void reserveTop(int pixels) { reserved_top_ = pixels; }
  /// Draws what the window shows over the image, right before each present. Thread with the context.
  virtual void drawDecorations() {}
  /// Releases GL objects of drawDecorations while the context still exists. Thread with the context.
  virtual void releaseDecorations() {}

private:
  ::SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  GlFormat format_;
  bool headless_ = false;
  uint32_t owner_thread_ = 0;
  int reserved_top_ = 0;
};

}  // namespace os
