#pragma once
// Cameras: a perspective projection, a view (eye, target, up) and a
// viewport. Setters mark parts for recomputation; apply() recomputes what is
// marked and loads the projection, view and viewport into GL. The view may
// be changed from another thread (mouse input) while the render thread
// draws: every member is guarded, so a frame never reads a half-written view.

#include <memory>
#include <mutex>
#include <vector>
#include <string>

#include "engine/tv_math.h"
#include "engine/tv_object.h"

namespace Tarvos_nsp {

/// A perspective camera.
class tvCamera : public tvObject {
public:
  /// Perspective camera: vertical field of view in degrees, aspect width / height, near and far planes.
  tvCamera(const char* name, float fov_deg, float aspect, float z_near, float z_far);

  /// Vertical field of view (degrees), aspect (width / height), near and far planes.
  void setPerspective(float fov_deg, float aspect, float z_near, float z_far);
  /// View from `eye` to `target` with `up`.
  void setView(const tvVector3& eye, const tvVector3& target, const tvVector3& up);
  /// View from `eye` to `target`, keeping the camera's own up vector.
  void setView(const tvVector3& eye, const tvVector3& target);
  /// Viewport in window pixels (origin bottom-left).
  void setViewport(int x, int y, int width, int height);
  /// Options 29 (projection), 30 (viewport), 31 (view): on marks that part for recomputation at apply.
  void setOption(int option, bool on);

  /// Per-frame update (dt seconds): recomputes the matrices of anything changed.
  void update(float dt) override;
  /// Loads the projection, the view (model-view) and the viewport into GL. Render thread.
  void apply();

  /// Eye position.
  tvVector3 getPosition() const;
  /// Target point.
  tvVector3 getTarget() const;
  /// Up vector.
  tvVector3 getUp() const;
  /// View direction: target − eye (not normalised).
  tvVector3 getView() const;
  /// World-to-eye matrix.
  tvMatrix4 getViewMatrix() const;
  /// Eye-to-world matrix.
  tvMatrix4 getInverseViewMatrix() const;
  tvMatrix4 getProjectionMatrix() const;
  void getViewport(int rect[4]) const;
  float getFov() const;
  float getAspect() const;

  /// Moves eye and target sideways (along view × up) by `distance`; returns the displacement.
  tvVector3 strafeHorizontal(float distance);
  /// Moves eye and target along the camera's up by `distance`; returns the displacement.
  tvVector3 strafeVertical(float distance);
  /// Moves the eye (and the target) along the normalised view direction; returns the displacement.
  tvVector3 moveForward(float distance);

private:
  void recompute();
  /// Moves eye and target by `d` and returns it; the caller holds the lock.
  tvVector3 translate(const tvVector3& d);
  mutable std::mutex mutex_;
  float fov_, aspect_, near_, far_;
  tvVector3 eye_{0, 0, 0}, target_{0, 0, -1}, up_{0, 1, 0};
  int viewport_[4] = {0, 0, 0, 0};
  bool dirty_projection_ = true, dirty_view_ = true, dirty_viewport_ = true;
  tvMatrix4 projection_, view_, inverse_view_;
};

/// Camera manager singleton; owns every camera.
class tvCameraMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvCameraMgr* getInstance();
  /// A new perspective camera; null on a bad field of view or planes.
  tvCamera* createCameraPerspective(const char* name, float fov_deg, float aspect, float z_near, float z_far);
  /// The object named `name`, null when none.
  tvCamera* getCamera(const char* name);
  /// Destroys one object (null or unknown pointers are ignored).
  void destroyCamera(tvCamera* camera);
  /// Destroys every object this manager owns.
  void destroyAll();

private:
  tvCameraMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvCamera>> cameras_;
};

}  // namespace Tarvos_nsp
