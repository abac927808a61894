/*
 * Light objects keep colors, a position with a separate w, a look-at target, attenuation and
 * shadow parameters. apply pushes the colors, position and attenuation into the fixed-function
 * OpenGL light slot picked by setIndex and enables it. tvLightMgr owns each light it creates in a
 * mutex-guarded list and hands out raw pointers. It finds a light by name with a linear scan that
 * returns the first match. destroyLight and destroyAll free lights, so any pointer obtained
 * earlier must not be used after that.
 */
#include "engine/tv_light.h"

#include <epoxy/gl.h>

#include <cstring>

#include "engine/tv_enums.h"
#include "engine/tv_renderer.h"

namespace Tarvos_nsp {

tvLight::tvLight(const char* name, const float v[6]) : tvObject(name, TV_OBJECT_LIGHT) {
  // v[1] is the range, and v[3], v[4] and v[5] are the constant, linear and quadratic attenuation
  // terms.
  range_ = v[1];
  attenuation_ = {v[3], v[4], v[5]};
  // If no attenuation term is positive, the light falls back to constant 1 with no falloff: {0, 0,
  // 0} becomes {1, 0, 0}.
  if (attenuation_.x <= 0 && attenuation_.y <= 0 && attenuation_.z <= 0) attenuation_ = {1, 0, 0};
}

void tvLight::setAmbient(float r, float g, float b, float a) { ambient_ = {r, g, b, a}; }
void tvLight::setDiffuse(float r, float g, float b, float a) { diffuse_ = {r, g, b, a}; }
void tvLight::setSpecular(float r, float g, float b, float a) { specular_ = {r, g, b, a}; }

void tvLight::setPosition4(float x, float y, float z, float w) {
  setPosition(x, y, z);
  w_ = w;
}

// The w set by setPosition4 rides along as the fourth component. In fixed-function OpenGL, w 0
// makes a directional light and w 1 a positional one.
tvVector4 tvLight::getAbsolutePosition() const { return {position_.x, position_.y, position_.z, w_}; }

void tvLight::setLookAt(float x, float y, float z) { look_at_ = {x, y, z}; }

tvVector4 tvLight::getDirection() const {
  tvVector3 d = normalize(look_at_ - position_);
  return {d.x, d.y, d.z, 0};
}

void tvLight::setShadowProjection(float fov_deg, float z_near, float z_far) {
  shadow_fov_ = fov_deg;
  shadow_near_ = z_near;
  shadow_far_ = z_far;
}

void tvLight::setShadowViewMatrix(const float m[16]) {
  if (m) std::memcpy(shadow_view_.m, m, sizeof(shadow_view_.m));
}

void tvLight::setShadowProjectionMatrix(const float m[16]) {
  if (m) std::memcpy(shadow_projection_.m, m, sizeof(shadow_projection_.m));
}

void tvLight::setIndex(int index) {
  // An index outside 0..7 is dropped, so index_ keeps its last accepted value.
  if (index >= 0 && index < 8) index_ = index;
}

void tvLight::apply() {
  // OpenGL transforms GL_POSITION by the modelview matrix current at the glLightfv call, so the
  // matrix mode is switched before the position is sent.
  tvRenderer::getInstance()->setMatrixMode(TV_MATRIX_MODELVIEW);
  GLenum l = GL_LIGHT0 + GLenum(index_);
  const float pos[4] = {position_.x, position_.y, position_.z, w_};
  glLightfv(l, GL_AMBIENT, &ambient_.x);
  glLightfv(l, GL_DIFFUSE, &diffuse_.x);
  glLightfv(l, GL_SPECULAR, &specular_.x);
  glLightfv(l, GL_POSITION, pos);
  glLightf(l, GL_CONSTANT_ATTENUATION, attenuation_.x);
  glLightf(l, GL_LINEAR_ATTENUATION, attenuation_.y);
  glLightf(l, GL_QUADRATIC_ATTENUATION, attenuation_.z);
  glEnable(l);
}

// ---- manager ----

tvLightMgr* tvLightMgr::getInstance() {
  static tvLightMgr* instance = new tvLightMgr();
  return instance;
}

tvLight* tvLightMgr::createLightPoint(const char* name, float v0, float v1, float v2, float v3, float v4, float v5) {
  const float v[6] = {v0, v1, v2, v3, v4, v5};
  std::lock_guard<std::mutex> lock(mutex_);
  lights_.push_back(std::make_unique<tvLight>(name, v));
  return lights_.back().get();
}

tvLight* tvLightMgr::getLight(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& l : lights_)
    if (std::strcmp(l->getName(), name) == 0) return l.get();
  return nullptr;
}

void tvLightMgr::destroyLight(tvLight* light) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing the unique_ptr destroys the light. A pointer not in the list leaves the list
  // unchanged.
  std::erase_if(lights_, [&](auto& l) { return l.get() == light; });
}

void tvLightMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  lights_.clear();
}

}  // namespace Tarvos_nsp
