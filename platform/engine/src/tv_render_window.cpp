/*
 * Owns the GL context of an OS window and tracks, per thread, whether a context is current; render
 * targets and the renderer consult this before deleting GL objects. open() needs an os::GlWindow,
 * creates its context, marks the context current and logs when the granted pixel format is weaker
 * than requested. Presenting finishes GL work on headless windows and swaps buffers otherwise. The
 * size getters prefer the live window and fall back to the requested size.
 */
#include "engine/tv_render_window.h"

#include <epoxy/gl.h>

#include "engine/tv_trace_mgr.h"
#include "os/gl_window.h"
#include "render_internal.h"

namespace Tarvos_nsp {

namespace detail {
namespace {
// thread_local, so each thread keeps its own view of whether it has a current context; it is not a
// global GL query.
thread_local bool context_current = false;
}
bool hasCurrentContext() { return context_current; }
void setCurrentContext(bool current) { context_current = current; }
}  // namespace detail

tvRenderWindow::~tvRenderWindow() { close(); }

int tvRenderWindow::open(os::Window* window, int width, int height, int color_bits, int depth_bits,
                         int stencil_bits, int samples) {
  auto* gl = dynamic_cast<os::GlWindow*>(window);
  if (!gl) {
    error_ = "tvRenderWindow::open: not a GL window";
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "%s", error_.c_str());
    return 1;
  }
  if (!gl->createContext(error_)) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvRenderWindow::open: %s", error_.c_str());
    return 1;
  }
  gl_window_ = gl;
  detail::setCurrentContext(true);
  width_ = width;
  height_ = height;
  requested_samples_ = samples;
  os::GlFormat f = gl->format();
  // A sample request of 0 or 1 counts as asking for no multisampling, so only requests of 2 or
  // more can trigger the mismatch log. A weaker format is only logged; open() still succeeds.
  if (f.color_bits < color_bits || f.depth_bits < depth_bits || f.stencil_bits < stencil_bits ||
      f.samples < (samples > 1 ? samples : 0))
    tvTraceMgr::getInstance()->logTrace(
        TV_TRACE_INFO, "tvRenderWindow::open: asked %d/%d/%d bits and %d samples, got %d/%d/%d and %d",
        color_bits, depth_bits, stencil_bits, samples, f.color_bits, f.depth_bits, f.stencil_bits, f.samples);
  // A failing swap-interval call only means the driver has no control over it.
  if (!gl->headless()) gl->setSwapInterval(0);
  // Returns 0 on success and 1 on failure; error_ keeps the failure text.
  return 0;
}

void tvRenderWindow::close() {
  if (!gl_window_) return;
  // The context is destroyed before the flag is cleared. Objects released after close() then skip
  // their GL deletions.
  gl_window_->destroyContext();
  gl_window_ = nullptr;
  detail::setCurrentContext(false);
}

bool tvRenderWindow::makeCurrent() {
  bool ok = gl_window_ && gl_window_->makeCurrent();
  // A failed switch, or no window, clears the flag, so later destroy() calls on this thread will
  // not issue GL deletes.
  detail::setCurrentContext(ok);
  return ok;
}

void tvRenderWindow::present() {
  if (!gl_window_) return;
  if (gl_window_->headless())
    glFinish();
  else
    gl_window_->swapBuffers();
}

// The requested size from open() is used only when no window is attached.
int tvRenderWindow::getWidth() const { return gl_window_ ? gl_window_->width() : width_; }
int tvRenderWindow::getHeight() const { return gl_window_ ? gl_window_->height() : height_; }
int tvRenderWindow::getSamples() const { return gl_window_ ? gl_window_->grantedSamples() : 0; }
bool tvRenderWindow::isHeadless() const { return gl_window_ && gl_window_->headless(); }

}  // namespace Tarvos_nsp
