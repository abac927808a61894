/*
 * Holds the engine's process-wide state: the data directory, the chosen-renderer flag, and owning
 * lists of meshes, HUDs and render windows, all guarded by one mutex. A caller sets the data path,
 * picks the OpenGL renderer, creates a window and makes it current. startupRenderer then drops the
 * GPU names held by meshes, textures and shaders and starts the renderer on that window. Created
 * objects are handed out as raw pointers while the unique_ptrs in the lists keep ownership until a
 * destroy call or shutdown.
 */
#include "engine/tarvos.h"

#include <algorithm>

#include "engine/tv_camera.h"
#include "engine/tv_gpu_shader.h"
#include "engine/tv_hud.h"
#include "engine/tv_kma.h"
#include "engine/tv_light.h"
#include "engine/tv_material.h"
#include "engine/tv_mesh.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "engine/tv_scene.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"

namespace Tarvos_nsp {

Tarvos* Tarvos::getInstance() {
  // Allocated on the first call; a function-local static is initialised once even when several
  // threads make that first call together.
  static Tarvos* instance = new Tarvos();
  return instance;
}

int Tarvos::startup(const char* data_path) {
  tvTraceMgr::getInstance()->logTrace(TV_TRACE_INFO, "Tarvos::startup: data path \"%s\"",
                                      data_path ? data_path : "");
  std::string path = data_path ? data_path : "";
  // "./" and "." both mean the current directory, so they become empty, and dataFilePath then
  // returns names unchanged instead of prefixing "./".
  if (path == "./" || path == ".") path.clear();
  // Example: "data" becomes "data/", so dataFilePath("a.glsl") later gives "data/a.glsl".
  if (!path.empty() && path.back() != '/') path += '/';
  std::lock_guard<std::mutex> lock(mutex_);
  data_path_ = std::move(path);
  return 0;
}

std::string Tarvos::dataFilePath(const char* name) const {
  if (!name) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  // Absolute names, empty names and an unset data path pass through as given; with data path
  // "data/", "/tmp/x" stays "/tmp/x".
  if (data_path_.empty() || name[0] == '/' || name[0] == '\0') return name;
  return data_path_ + name;
}

int Tarvos::shutdown() {
  // The other managers are emptied before the local lists, and leak reporting runs last so it sees
  // only allocations that outlived all of them.
  tvSceneMgr::getInstance()->destroyAll();
  tvMaterialMgr::getInstance()->destroyAll();
  tvTextureMgr::getInstance()->destroyAll();
  tvGPUShaderMgr::getInstance()->destroyAll();
  tvCameraMgr::getInstance()->destroyAll();
  tvLightMgr::getInstance()->destroyAll();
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
    // Only TV_RENDERER_OPENGL is accepted; this method returns 1 for success and 0 for failure,
    // the reverse of startup and startupRenderer.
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
  // The window is moved out of the list under the lock and closed after the lock is released, so
  // close and renderer shutdown run without holding mutex_.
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
  tvRenderer* r = tvRenderer::getInstance();
  // If the running renderer was started on this window, it is shut down as well.
  if (r->isStarted() && r->isWindow(window)) r->shutdown();
}

void Tarvos::setCurrentRenderWindow(tvRenderWindow* window) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The pointer is stored without checking that it is in windows_; a null clears the current
  // window without touching any context.
  current_window_ = window;
  if (window) window->makeCurrent();
}

tvRenderWindow* Tarvos::getCurrentRenderWindow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_window_;
}

int Tarvos::startupRenderer() {
  tvRenderWindow* w = getCurrentRenderWindow();
  if (!w || !w->isOpen()) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "Tarvos::startupRenderer: no open current render window");
    // Failures here return 1; on the success path the renderer's own startup result is passed
    // through.
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!renderer_initialized_) {
      tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "Tarvos::startupRenderer: no renderer chosen");
      return 1;
    }
    // GL names of an earlier context mean nothing in this one.
    for (auto& m : meshes_) m->releaseGpu();
  }
  // Textures and shaders drop their GPU names too, outside mutex_, before the renderer is started,
  // so they are recreated in the new context.
  tvTextureMgr::getInstance()->releaseGpuAll();
  tvGPUShaderMgr::getInstance()->releaseGpuAll();
  tvRenderer* r = tvRenderer::getInstance();
  // A renderer that is already running is shut down first, so calling this again moves it to
  // whichever window is current now.
  if (r->isStarted()) r->shutdown();
  return r->startup(w);
}

int Tarvos::shutdownRenderer() {
  tvRenderer::getInstance()->shutdown();
  return 0;
}

tvMesh* Tarvos::createMesh(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Names are not checked for duplicates here, unlike the shader manager's create.
  meshes_.push_back(std::make_unique<tvMesh>(name));
  return meshes_.back().get();
}

tvHud* Tarvos::createHud(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  huds_.push_back(std::make_unique<tvHud>(name));
  return huds_.back().get();
}

void Tarvos::destroyObject(tvObject* object) {
  if (!object) return;
  // The object is removed from every scene before its owner is destroyed; pointers not owned by
  // meshes_ or huds_ are only removed from scenes.
  tvSceneMgr::getInstance()->removeFromAll(object);
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(meshes_, [&](auto& m) { return m.get() == object; });
  std::erase_if(huds_, [&](auto& h) { return h.get() == object; });
}

void Tarvos::displayCurrentRenderWindow() {
  tvRenderWindow* w = getCurrentRenderWindow();
  // With no current window this does nothing.
  if (w) w->present();
}

}  // namespace Tarvos_nsp
