/*
 * Creates an SDL window with an OpenGL 2.0 context and tracks the pixel format it ends up with.
 * init checks the size, requests a format and retries window creation with fewer multisamples.
 * createContext then makes the context and replaces the requested format with what the driver
 * reports. SDL's GL attributes are shared by the whole process, so every set-and-create pair runs
 * under one lock. Decorations are drawn just before each swap and released before the context is
 * deleted.
 */
#include "os/gl_window.h"

#include <SDL.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "os/video.h"

namespace os {
namespace {

// SDL_GL_SetAttribute is process-wide state read by window and context
// creation; one lock keeps a format request and its use together.
std::mutex attribute_mutex;

void setContextAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

void setFormatAttributes(const GlWindowDesc& d, int samples) {
  // 32 or more color bits asks for an 8-bit alpha channel; fewer asks for none.
  int alpha = d.color_bits >= 32 ? 8 : 0;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, d.depth_bits > 0 ? d.depth_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, d.stencil_bits > 0 ? d.stencil_bits : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 1 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 1 ? samples : 0);
  setContextAttributes();
}

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

}  // namespace

std::unique_ptr<GlWindow> GlWindow::create(const GlWindowDesc& desc, std::string& error) {
  std::unique_ptr<GlWindow> w(new GlWindow());
  if (!w->init(desc, error)) return nullptr;
  return w;
}

bool GlWindow::init(const GlWindowDesc& desc, std::string& error) {
  if (window_) {
    error = "GlWindow::init: already made";
    return false;
  }
  // Each side must be from 1 to 16384.
  if (desc.width <= 0 || desc.height <= 0 || desc.width > 16384 || desc.height > 16384) {
    char text[128];
    std::snprintf(text, sizeof(text), "GlWindow::create: bad size %dx%d", desc.width, desc.height);
    error = text;
    return false;
  }
  if (!initVideo(false, error)) return false;
  GlWindow* w = this;
  w->headless_ = videoIsHeadless();
  w->owner_thread_ = currentThreadId();
  Uint32 flags = SDL_WINDOW_OPENGL | (desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  if (desc.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (desc.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  // A negative position centers the window.
  int x = desc.x < 0 ? int(SDL_WINDOWPOS_CENTERED) : desc.x;
  int y = desc.y < 0 ? int(SDL_WINDOWPOS_CENTERED) : desc.y;
  int samples = desc.samples > 1 ? desc.samples : 0;
  std::string last_error;
  // Held through every retry, so no other thread changes the attributes between setting them and
  // creating the window.
  std::lock_guard<std::mutex> lock(attribute_mutex);
  for (;;) {
    setFormatAttributes(desc, samples);
    w->window_ = SDL_CreateWindow(desc.title ? desc.title : "", x, y, desc.width, desc.height, flags);
    if (w->window_) break;
    last_error = SDL_GetError();
    if (samples == 0) break;
    // Multisampling halves after each failure until it is off: 8 gives 4, then 2, then 0, and a
    // failure at 0 is final.
    samples = samples > 2 ? samples / 2 : 0;
  }
  if (!w->window_) {
    error = "GlWindow::create: SDL_CreateWindow failed: " + last_error;
    return false;
  }
  // The requested format; createContext overwrites it with the real values.
  w->format_ = {desc.color_bits >= 32 ? 32 : 24, desc.depth_bits, desc.stencil_bits, samples};
  return true;
}

GlWindow::~GlWindow() {
  destroyContext();
  if (window_) SDL_DestroyWindow(window_);
}

bool GlWindow::createContext(std::string& error) {
  // A second call only makes the existing context current.
  if (context_) return makeCurrent();
  {
    std::lock_guard<std::mutex> lock(attribute_mutex);
    // Set again because another window's creation may have changed the process-wide attributes
    // since init.
    setContextAttributes();
    context_ = SDL_GL_CreateContext(window_);
  }
  if (!context_) {
    error = std::string("GlWindow::createContext: ") + SDL_GetError();
    return false;
  }
  // What the driver really gave.
  int value = 0;
  if (SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &value) == 0) format_.samples = value > 1 ? value : 0;
  if (SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &value) == 0) format_.depth_bits = value;
  if (SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &value) == 0) format_.stencil_bits = value;
  int r = 0, g = 0, b = 0, a = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &r);
  SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &g);
  SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &b);
  SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &a);
  // E.g. 8+8+8+8 gives 32; if the driver reports nothing, the requested value stays.
  if (r + g + b + a > 0) format_.color_bits = r + g + b + a;
  return true;
}

void GlWindow::destroyContext() {
  if (!context_) return;
  // Runs while the context still exists, so decorations can free what they made in it.
  releaseDecorations();
  if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  context_ = nullptr;
}

bool GlWindow::makeCurrent() {
  if (!context_) return false;
  return SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_)) == 0;
}

void GlWindow::releaseCurrent() { SDL_GL_MakeCurrent(window_, nullptr); }

void GlWindow::swapBuffers() {
  // Headless windows get neither decorations nor a swap.
  if (headless_) return;
  drawDecorations();
  SDL_GL_SwapWindow(window_);
}

bool GlWindow::setSwapInterval(int interval) { return SDL_GL_SetSwapInterval(interval) == 0; }

int GlWindow::width() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  return w;
}

int GlWindow::height() const {
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window_, &w, &h);
  // Rows reserved at the top are left out, so callers see only the image below them.
  return h - reserved_top_;
}

uint32_t GlWindow::sdlWindowId() const { return SDL_GetWindowID(window_); }

void GlWindow::setTitle(const char* title) { SDL_SetWindowTitle(window_, title ? title : ""); }

void GlWindow::updateNow() {}

void GlWindow::showCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void GlWindow::restoreDisplayMode() {
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_, 0);
}

}  // namespace os
