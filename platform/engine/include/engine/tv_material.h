#pragma once
// Materials: colours, shininess, state switches, blending factors, textures
// by unit and one GPU shader per pass type.
//
// Texture units: in render pass 1 (the light pass) unit 0 holds the shadow
// map, so a material's textures go to units 1, 2, ...; in pass 2 and on
// screen quads they go to units 0, 1, .... Blending: pass 1 keeps the pass's
// own (additive) blending; a material's blending state and factors apply in
// pass 2 and on screen quads.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/tv_math.h"

namespace Tarvos_nsp {

class tvTexture;
class tvGpuShader;

/// Material classes set by tvMaterialMgr::classifyMaterials (drawing order: opaque first).
enum TV_MATERIAL_CLASS { TV_MATERIAL_OPAQUE = 0, TV_MATERIAL_BLENDED = 1 };

/// How a surface looks.
class tvMaterial {
public:
  /// `name` may be null (unnamed).
  explicit tvMaterial(const char* name);
  const char* getName() const { return name_.c_str(); }

  /// Colours (r, g, b, a) the fixed-function material and the shaders read.
  void setAmbient(float r, float g, float b, float a);
  void setDiffuse(float r, float g, float b, float a);
  void setSpecular(float r, float g, float b, float a);
  void setEmissive(float r, float g, float b, float a);
  /// Specular exponent (0..128).
  void setShininess(float shininess);
  tvVector4 getAmbient() const { return ambient_; }
  tvVector4 getDiffuse() const { return diffuse_; }
  tvVector4 getSpecular() const { return specular_; }
  tvVector4 getEmissive() const { return emissive_; }
  float getShininess() const { return shininess_; }

  /// Switches a state the material applies: lighting (2), texturing (8),
  /// culling (17), blending (21). Defaults: lighting on, texturing off, culling off, blending off.
  void setState(int state, bool on);
  bool getState(int state) const;
  /// Blending factors (TV_BLENDING_FACTOR) used when blending is on. Default (2, 5).
  void setBlendingFactors(int src, int dst);
  int getBlendSrc() const { return blend_src_; }
  int getBlendDst() const { return blend_dst_; }
  /// Polygon mode (TV_POLYGON_MODE) for faces (TV_FACE_TYPE); default fill.
  void setPolygonMode(int face, int mode);
  int getPolygonMode(int face) const;

  /// Appends a texture in unit order (null ignored); returns its slot.
  int addTexture(tvTexture* texture);
  void clearTextures();
  int getNumTextures() const { return static_cast<int>(textures_.size()); }
  tvTexture* getTexture(int slot) const;

  /// Shader for a TV_GPU_SHADER_TYPE (0 light pass, 1 ambient pass); null clears it.
  void setGPUShader(int type, tvGpuShader* shader);
  tvGpuShader* getGPUShader(int type) const;

  /// Class from the last classifyMaterials.
  int getClass() const { return class_; }
  void setClass(int c) { class_ = c; }

private:
  std::string name_;
  tvVector4 ambient_{0.2f, 0.2f, 0.2f, 1}, diffuse_{0.8f, 0.8f, 0.8f, 1}, specular_{0, 0, 0, 1},
      emissive_{0, 0, 0, 1};
  float shininess_ = 0;
  unsigned states_;
  int blend_src_ = 2, blend_dst_ = 5;
  int polygon_mode_[3] = {2, 2, 2};
  std::vector<tvTexture*> textures_;
  tvGpuShader* shaders_[2] = {nullptr, nullptr};
  int class_ = TV_MATERIAL_OPAQUE;
};

/// Material manager singleton; owns every material.
class tvMaterialMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvMaterialMgr* getInstance();
  /// A new material; `name` may be null (unnamed; never shared). A named one
  /// that exists already is returned.
  tvMaterial* createMaterial(const char* name);
  /// The object named `name`, null when none.
  tvMaterial* getMaterial(const char* name);
  /// Sorts materials into opaque and blended classes (blended ones draw after the opaque).
  void classifyMaterials();
  /// Destroys one object (null or unknown pointers are ignored).
  void destroyMaterial(tvMaterial* material);
  /// Destroys every object this manager owns.
  void destroyAll();
  /// Number of objects owned.
  int getCount();

private:
  tvMaterialMgr() = default;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tvMaterial>> materials_;
};

}  // namespace Tarvos_nsp
