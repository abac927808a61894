#pragma once
// A scene: the meshes, screen quads, lights and cameras drawn together.
// Render passes draw the meshes with their materials (pass 1 with each
// material's light-pass shader, pass 2 with its ambient-pass shader); the
// depth render draws them depth-only for shadow maps. Screen quads are drawn
// once per frame over the 3D image: at the renderer's beginText, or at
// endFrame when no text was drawn.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tv_math.h"

namespace Tarvos_nsp {

class tvObject;
class tvCamera;
class tvHud;
class tvMesh;
class tvLight;

/// A set of objects rendered together. Render thread (object lists may be
/// changed from the thread that builds the scene before it renders).
class tvScene {
public:
  /// `name` may be null (unnamed).
  /// An empty scene; `name` may be null.
  explicit tvScene(const char* name);
  ~tvScene();
  const char* getName() const { return name_.c_str(); }

  /// Background (clear) colour.
  void setBackgroundColor(float r, float g, float b, float a);
  tvVector4 getBackgroundColor() const { return background_; }
  /// Adds a mesh, screen quad, light or camera (null or a second add ignored).
  void addObject(tvObject* object);
  /// Removes an object; false when not in the scene.
  bool removeObject(tvObject* object);
  int getNumObjects() const;

  /// Makes `camera` the scene's camera (the one the input moves).
  void setActiveCamera(tvCamera* camera);
  tvCamera* getActiveCamera() const;

  /// Updates every object (dt seconds).
  void update(float dt);
  /// Draws the meshes in pass `pass` (1 light pass, 2 ambient pass), opaque
  /// materials first, with the camera already applied. dt is unused.
  void render(float dt, int pass);
  /// Applies `camera` for the depth render that follows.
  void renderCamera(tvCamera* camera);
  /// Draws the meshes depth-only from the camera of renderCamera (shadow maps).
  void renderDepth(float dt);
  /// Draws the screen quads now (once per frame; a second call in the frame does nothing).
  void drawOverlays();
  /// Ends the frame: draws the screen quads if not yet drawn. `reserved` is 1.
  void endFrame(int reserved);

  const std::vector<tvMesh*>& meshes() const { return meshes_; }
  const std::vector<tvHud*>& huds() const { return huds_; }
  const std::vector<tvLight*>& lights() const { return lights_; }

private:
  void drawMeshes(int pass, bool depth_only);
  std::string name_;
  mutable std::mutex mutex_;
  tvVector4 background_{0, 0, 0, 1};
  std::vector<tvMesh*> meshes_;
  std::vector<tvHud*> huds_;
  std::vector<tvLight*> lights_;
  std::vector<tvCamera*> cameras_;
  tvCamera* active_camera_ = nullptr;
  tvCamera* render_camera_ = nullptr;
  bool overlays_drawn_ = false;
};

/// Scene manager singleton; owns every scene.
class tvSceneMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvSceneMgr* getInstance();
  /// A new scene; null on failure.
  tvScene* createScene(const char* name);
  /// The object named `name`, null when none.
  tvScene* getScene(const char* name);
  /// Destroys a scene (not its objects); null ignored.
  void destroyScene(tvScene* scene);
  /// Destroys every object this manager owns.
  void destroyAll();
  /// Removes `object` from every scene (before the object is destroyed).
  void removeFromAll(tvObject* object);

private:
  tvSceneMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvScene>> scenes_;
};

}  // namespace Tarvos_nsp
