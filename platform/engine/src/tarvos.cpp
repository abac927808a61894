#include "engine/tarvos.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "engine/tv_hud.h"
#include "engine/tv_kma.h"
#include "engine/tv_mesh.h"
#include "engine/tv_render_window.h"
#include "engine/tv_trace_mgr.h"

namespace Tarvos_nsp {

Tarvos* Tarvos::getInstance() {
  static Tarvos* instance = new Tarvos();
  return instance;
}

int Tarvos::startup(const char* data_path) {
  tvTraceMgr::getInstance()->logTrace(TV_TRACE_INFO, "Tarvos::startup: data path \"%s\"",
                                      data_path ? data_path : "");
  return 0;
}

int Tarvos::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    meshes_.clear();
    huds_.clear();
    windows_.clear();
    current_window_ = nullptr;
    renderer_initialized_ = false;
  }
  tvKma::reportLeaks();
  return 0;
}

int Tarvos::initializeRenderer(int type) {
  if (type != TV_RENDERER_OPENGL) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "Tarvos::initializeRenderer: unknown renderer type %d",
                                        type);
    return 0;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  renderer_initialized_ = true;
  return 1;
}

tvRenderWindow* Tarvos::createRenderWindow() {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.push_back(std::make_unique<tvRenderWindow>());
  return windows_.back().get();
}

void Tarvos::destroyRenderWindow(tvRenderWindow* window) {
  if (!window) return;
  std::unique_ptr<tvRenderWindow> doomed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.get() == window; });
    if (it == windows_.end()) return;
    doomed = std::move(*it);
    windows_.erase(it);
    if (current_window_ == window) current_window_ = nullptr;
  }
  doomed->close();
}

void Tarvos::setCurrentRenderWindow(tvRenderWindow* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_window_ = window;
  if (window) window->makeCurrent();
}

tvRenderWindow* Tarvos::getCurrentRenderWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_window_;
}

int Tarvos::startupRenderer() {
  tvRenderWindow* w = getCurrentRenderWindow();
  if (!w || !w->isOpen()) return 1;
  return epoxy_gl_version() >= 20 ? 0 : 1;
}

int Tarvos::shutdownRenderer() { return 0; }

tvMesh* Tarvos::createMesh(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  meshes_.push_back(std::make_unique<tvMesh>(name));
  return meshes_.back().get();
}

tvHud* Tarvos::createHud(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  huds_.push_back(std::make_unique<tvHud>(name));
  return huds_.back().get();
}

void Tarvos::displayCurrentRenderWindow() {
  tvRenderWindow* w = getCurrentRenderWindow();
  if (w) w->present();
}

}  // namespace Tarvos_nsp
