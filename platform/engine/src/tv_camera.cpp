/*
 * Perspective camera whose setters only store values and mark the projection, view or viewport
 * dirty under the object's mutex. recompute rebuilds the dirty matrices, and both update and apply
 * call it. apply copies the results under the lock, then sends them to the renderer outside it.
 * Getters return cached matrices, or build a fresh one when it is still dirty. tvCameraMgr owns
 * cameras, rejects bad perspective parameters and looks cameras up by name.
 */
#include "engine/tv_camera.h"

#include <cmath>
#include <cstring>

#include "engine/tv_enums.h"
#include "engine/tv_renderer.h"

namespace Tarvos_nsp {

tvCamera::tvCamera(const char* name, float fov_deg, float aspect, float z_near, float z_far)
    : tvObject(name, TV_OBJECT_CAMERA), fov_(fov_deg), aspect_(aspect), near_(z_near), far_(z_far) {
  // recompute is called without taking mutex_, since no other thread can reach the object while it
  // is being constructed.
  recompute();
}

void tvCamera::setPerspective(float fov_deg, float aspect, float z_near, float z_far) {
  std::lock_guard<std::mutex> lock(mutex_);
  fov_ = fov_deg;
  aspect_ = aspect;
  near_ = z_near;
  far_ = z_far;
  dirty_projection_ = true;
}

void tvCamera::setView(const tvVector3& eye, const tvVector3& target, const tvVector3& up) {
  std::lock_guard<std::mutex> lock(mutex_);
  eye_ = eye;
  target_ = target;
  up_ = up;
  // position_ follows the eye, so the object position and the camera eye stay equal.
  position_ = eye;
  dirty_view_ = true;
}

void tvCamera::setView(const tvVector3& eye, const tvVector3& target) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Here the stored up is only a hint and is rebuilt at right angles to the new forward direction.
  // Example: with forward (0,0,-1) and up (0,1,0), side is (1,0,0) and the new up is (0,1,0).
  tvVector3 f = normalize(target - eye);
  tvVector3 side = cross(f, up_);
  // A squared length under 1e-8 means forward and up are nearly parallel, so their cross product
  // is too short to normalise.
  if (dot(side, side) < 1e-8f) {
    // Looking along the old up: keep the old sideways direction instead.
    tvVector3 old_f = normalize(target_ - eye_);
    side = cross(old_f, up_);
    // If the previous direction is parallel to up as well, the x axis is used as the sideways
    // direction.
    if (dot(side, side) < 1e-8f) side = {1, 0, 0};
    up_ = normalize(cross(normalize(side), f));
  } else {
    up_ = normalize(cross(normalize(side), f));
  }
  eye_ = eye;
  target_ = target;
  position_ = eye;
  dirty_view_ = true;
}

void tvCamera::setViewport(int x, int y, int width, int height) {
  std::lock_guard<std::mutex> lock(mutex_);
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = width;
  viewport_[3] = height;
  dirty_viewport_ = true;
}

void tvCamera::setOption(int option, bool on) {
  tvObject::setOption(option, on);
  // Only switching an option on marks anything dirty; switching it off leaves the flags as they
  // are.
  if (!on) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (option == TV_CAMERA_UPDATE_PROJECTION) dirty_projection_ = true;
  if (option == TV_CAMERA_UPDATE_VIEWPORT) dirty_viewport_ = true;
  if (option == TV_CAMERA_UPDATE_VIEW) dirty_view_ = true;
}

// The caller must hold mutex_ or be the constructor. The viewport flag is simply cleared, because
// apply reads viewport_ directly each time.
void tvCamera::recompute() {
  if (dirty_projection_) {
    projection_ = tvPerspective(fov_, aspect_, near_, far_);
    dirty_projection_ = false;
  }
  if (dirty_view_) {
    view_ = tvLookAt(eye_, target_, up_);
    inverse_view_ = tvInverse(view_);
    dirty_view_ = false;
  }
  dirty_viewport_ = false;
}

void tvCamera::update(float) {
  std::lock_guard<std::mutex> lock(mutex_);
  recompute();
}

void tvCamera::apply() {
  tvMatrix4 p, v;
  int vp[4];
  {
    std::lock_guard<std::mutex> lock(mutex_);
    recompute();
    p = projection_;
    v = view_;
    std::memcpy(vp, viewport_, sizeof(vp));
  }
  tvRenderer* r = tvRenderer::getInstance();
  // A zero or negative width or height leaves the renderer's viewport as it was.
  if (vp[2] > 0 && vp[3] > 0) r->setViewport(vp[0], vp[1], vp[2], vp[3]);
  r->setMatrixMode(TV_MATRIX_PROJECTION);
  r->loadMatrix(p.m);
  r->setMatrixMode(TV_MATRIX_MODELVIEW);
  r->loadMatrix(v.m);
}

tvVector3 tvCamera::getPosition() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return eye_;
}

tvVector3 tvCamera::getTarget() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_;
}

tvVector3 tvCamera::getUp() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return up_;
}

tvVector3 tvCamera::getView() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_ - eye_;
}

tvMatrix4 tvCamera::getViewMatrix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A dirty view is built for this caller only, without being stored or clearing the flag.
  return dirty_view_ ? tvLookAt(eye_, target_, up_) : view_;
}

tvMatrix4 tvCamera::getInverseViewMatrix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_view_ ? tvInverse(tvLookAt(eye_, target_, up_)) : inverse_view_;
}

tvMatrix4 tvCamera::getProjectionMatrix() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dirty_projection_ ? tvPerspective(fov_, aspect_, near_, far_) : projection_;
}

void tvCamera::getViewport(int rect[4]) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::memcpy(rect, viewport_, sizeof(viewport_));
}

float tvCamera::getFov() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fov_;
}

float tvCamera::getAspect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return aspect_;
}

// The caller must hold mutex_; the offset that was applied is returned.
tvVector3 tvCamera::translate(const tvVector3& d) {
  eye_ += d;
  target_ += d;
  position_ = eye_;
  dirty_view_ = true;
  return d;
}

tvVector3 tvCamera::strafeHorizontal(float distance) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The sideways vector is forward × up; with forward (0,0,-1) and up (0,1,0) it is (1,0,0), so a
  // positive distance moves toward +x.
  return translate(normalize(cross(target_ - eye_, up_)) * distance);
}

tvVector3 tvCamera::strafeVertical(float distance) {
  std::lock_guard<std::mutex> lock(mutex_);
  tvVector3 f = normalize(target_ - eye_);
  tvVector3 right = normalize(cross(f, up_));
  // The move follows the camera's true up (right × forward), which differs from up_ when up_ is
  // not perpendicular to the view direction.
  return translate(normalize(cross(right, f)) * distance);
}

tvVector3 tvCamera::moveForward(float distance) {
  std::lock_guard<std::mutex> lock(mutex_);
  return translate(normalize(target_ - eye_) * distance);
}

// ---- manager ----

tvCameraMgr* tvCameraMgr::getInstance() {
  static tvCameraMgr* instance = new tvCameraMgr();
  return instance;
}

tvCamera* tvCameraMgr::createCameraPerspective(const char* name, float fov, float aspect, float z_near,
                                                float z_far) {
  // The negated comparisons also reject NaN. Example: fov 60, near 0.1 and far 0.05 fail the far >
  // near test and return nullptr.
  if (!(fov > 0 && fov < 180) || !(z_near > 0) || !(z_far > z_near) || !std::isfinite(aspect)) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  // Duplicate names are allowed; getCamera returns the earliest one.
  cameras_.push_back(std::make_unique<tvCamera>(name, fov, aspect, z_near, z_far));
  return cameras_.back().get();
}

tvCamera* tvCameraMgr::getCamera(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : cameras_)
    if (std::strcmp(c->getName(), name) == 0) return c.get();
  return nullptr;
}

void tvCameraMgr::destroyCamera(tvCamera* camera) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A pointer that is not in the list is ignored; other holders of a destroyed camera keep a
  // dangling pointer.
  std::erase_if(cameras_, [&](auto& c) { return c.get() == camera; });
}

void tvCameraMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.clear();
}

}  // namespace Tarvos_nsp
