#pragma once
// The engine's front door: start-up and shutdown, the renderer choice, render
// windows and the factories for meshes and screen quads. The main thread
// starts and stops the engine; the render thread uses it in between.
//
// A program's use, in order:
//   Tarvos::startup, initializeRenderer(1), createRenderWindow, then
//   tvRenderWindow::open on an os::GlWindow (its GL context becomes current on
//   the calling thread), setCurrentRenderWindow, startupRenderer, and
//   tvRenderer::setDefaultStates. Objects come from the managers (tvSceneMgr,
//   tvCameraMgr, tvLightMgr, tvMaterialMgr, tvTextureMgr, tvGPUShaderMgr) and
//   from createMesh/createHud here. A frame: tvScene::update, tvRenderer::
//   beginFrame(1), clears, camera apply, tvScene::render per pass (the ambient
//   pass between two tvRenderer::toggleAmbientPass calls), the shadow pass
//   (tvRenderTarget::activate, tvRenderer::setShadowMap(0, -1) before the
//   depth render, setColorMaterial, state 25 off, polygon offset with state
//   30, cull mode 2, tvScene::renderCamera + renderDepth), the particle pass
//   (useFixedFunction, drawParticles), the post effect (drawFullScreenQuad),
//   text (beginText, drawFont, endText), tvScene::endFrame(1) and
//   displayCurrentRenderWindow. At the end: tvRenderWindow::close,
//   destroyRenderWindow, shutdownRenderer, shutdown.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tv_enums.h"

namespace os {
class Window;
}

namespace Tarvos_nsp {

class tvMesh;
class tvObject;
class tvHud;
class tvRenderWindow;

/// The engine singleton.
class Tarvos {
public:
  /// The one instance; created on first use, never destroyed.
  static Tarvos* getInstance();

  /// Starts the engine; `data_path` is the folder that relative data names
  /// ("data/missf.jpg") are looked up in; null, "" or "./" mean the working directory. Returns 0.
  int startup(const char* data_path);
  /// `name` as the engine opens it: a relative name under the data path, anything else unchanged. Any thread.
  std::string dataFilePath(const char* name) const;
  /// Destroys every engine object still alive and writes the heap's leak report. Returns 0.
  int shutdown();

  /// Chooses the renderer back end: TV_RENDERER_OPENGL (1) returns 1, any other type 0.
  int initializeRenderer(int type);

  /// A new render window, not yet open on any surface (tvRenderWindow::open). Owned by the engine.
  tvRenderWindow* createRenderWindow();
  /// Closes and destroys a render window; null is ignored.
  void destroyRenderWindow(tvRenderWindow* window);
  /// Makes `window`'s GL context current on the calling thread and the renderer's target.
  void setCurrentRenderWindow(tvRenderWindow* window);
  /// The window set by setCurrentRenderWindow (null when none).
  tvRenderWindow* getCurrentRenderWindow() const;

  /// Starts the renderer on the current render window (loads GL, reads the
  /// hardware caps, sets default states). Returns 0, non-zero when there is no
  /// current open window or OpenGL is older than 2.0.
  int startupRenderer();
  /// Stops the renderer: releases GL objects of the current context. Returns 0.
  int shutdownRenderer();

  /// A new mesh (no geometry yet), owned by the engine; null on failure. `name` may be null.
  tvMesh* createMesh(const char* name);
  /// A new screen-space quad, owned by the engine; null on failure. `name` may be null.
  tvHud* createHud(const char* name);
  /// Destroys a mesh or screen quad made here (removing it from every scene).
  void destroyObject(tvObject* object);

  /// Presents the current window's frame. Headless, where a swap does no work,
  /// it first waits for the GPU to finish the frame (glFinish).
  void displayCurrentRenderWindow();

private:
  Tarvos() = default;
  mutable std::mutex mutex_;
  bool renderer_initialized_ = false;
  std::string data_path_;  // "" = the working directory
  tvRenderWindow* current_window_ = nullptr;
  std::vector<std::unique_ptr<tvRenderWindow>> windows_;
  std::vector<std::unique_ptr<tvMesh>> meshes_;
  std::vector<std::unique_ptr<tvHud>> huds_;
};

}  // namespace Tarvos_nsp
