#pragma once
// Point lights. A light carries its colours, position and look-at point,
// and for shadow mapping its field of view, near and far planes plus the two
// matrices the shadow pass stores back into it.

#include <memory>
#include <mutex>
#include <vector>

#include "engine/tv_math.h"
#include "engine/tv_object.h"

namespace Tarvos_nsp {

/// A point light.
class tvLight : public tvObject {
public:
  /// `values`: flags (0), range, falloff distance, constant, linear and quadratic attenuation.
  tvLight(const char* name, const float values[6]);

  /// Colours of the light (r, g, b, a): ambient, diffuse, specular.
  void setAmbient(float r, float g, float b, float a);
  void setDiffuse(float r, float g, float b, float a);
  void setSpecular(float r, float g, float b, float a);
  tvVector4 getAmbient() const { return ambient_; }
  tvVector4 getDiffuse() const { return diffuse_; }
  tvVector4 getSpecular() const { return specular_; }
  /// Position (w = 1 for a point light).
  void setPosition4(float x, float y, float z, float w);
  /// Absolute (world) position.
  tvVector4 getAbsolutePosition() const;
  /// Point the light looks at (its shadow camera's target).
  void setLookAt(float x, float y, float z);
  tvVector3 getLookAt() const { return look_at_; }
  /// Direction from the position to the look-at point, normalised, w = 0.
  tvVector4 getDirection() const;
  /// Shadow projection: field of view (degrees), near and far planes.
  void setShadowProjection(float fov_deg, float z_near, float z_far);
  float getShadowFov() const { return shadow_fov_; }
  float getShadowNear() const { return shadow_near_; }
  float getShadowFar() const { return shadow_far_; }
  /// The light's view and projection matrices as the shadow pass computed them.
  void setShadowViewMatrix(const float m[16]);
  void setShadowProjectionMatrix(const float m[16]);
  const tvMatrix4& getShadowViewMatrix() const { return shadow_view_; }
  const tvMatrix4& getShadowProjectionMatrix() const { return shadow_projection_; }
  /// GL light number this light is applied as (0..7).
  void setIndex(int index);
  int getIndex() const { return index_; }
  /// Switches the light on as GL light getIndex() with its colours and its
  /// position taken through the current model-view (apply the camera first). Render thread.
  void apply();
  /// Attenuation (constant, linear, quadratic).
  tvVector3 getAttenuation() const { return attenuation_; }

private:
  tvVector4 ambient_{0, 0, 0, 1}, diffuse_{1, 1, 1, 1}, specular_{1, 1, 1, 1};
  float w_ = 1;
  tvVector3 look_at_{0, 0, 0};
  float shadow_fov_ = 90, shadow_near_ = 1, shadow_far_ = 100;
  tvMatrix4 shadow_view_, shadow_projection_;
  int index_ = 0;
  float range_ = 1000;
  tvVector3 attenuation_{1, 0, 0};
};

/// Light manager singleton; owns every light.
class tvLightMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvLightMgr* getInstance();
  /// A new point light (see tvLight for the six values).
  tvLight* createLightPoint(const char* name, float v0, float v1, float v2, float v3, float v4, float v5);
  /// The object named `name`, null when none.
  tvLight* getLight(const char* name);
  /// Destroys one object (null or unknown pointers are ignored).
  void destroyLight(tvLight* light);
  /// Destroys every object this manager owns.
  void destroyAll();

private:
  tvLightMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvLight>> lights_;
};

}  // namespace Tarvos_nsp
