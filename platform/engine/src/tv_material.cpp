/*
 * Materials store colors, shininess, a 32-bit render-state mask, blend factors, per-face polygon
 * modes, up to seven textures and two GPU shader slots. detail::applyMaterial turns one material
 * into renderer and OpenGL state for a given pass. tvMaterialMgr owns materials in a mutex-guarded
 * list. Its createMaterial returns the existing material when a non-empty name is already taken,
 * so names act as keys. classifyMaterials marks each material blended or opaque from its current
 * blending state, so it has to run again after that state changes.
 */
#include "engine/tv_material.h"

#include <algorithm>
#include <cstring>

#include "engine/tv_enums.h"
#include "engine/tv_gpu_shader.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "render_internal.h"

namespace Tarvos_nsp {

// A new material starts with only lighting switched on in its state mask.
tvMaterial::tvMaterial(const char* name) : name_(name ? name : ""), states_(1u << TV_RS_LIGHTING) {}

void tvMaterial::setAmbient(float r, float g, float b, float a) { ambient_ = {r, g, b, a}; }
void tvMaterial::setDiffuse(float r, float g, float b, float a) { diffuse_ = {r, g, b, a}; }
void tvMaterial::setSpecular(float r, float g, float b, float a) { specular_ = {r, g, b, a}; }
void tvMaterial::setEmissive(float r, float g, float b, float a) { emissive_ = {r, g, b, a}; }
// Shininess is clamped to 0..128, the range fixed-function OpenGL accepts: 200 becomes 128.
void tvMaterial::setShininess(float s) { shininess_ = std::clamp(s, 0.0f, 128.0f); }

void tvMaterial::setState(int state, bool on) {
  if (state < 0 || state >= 32) return;
  states_ = on ? (states_ | 1u << state) : (states_ & ~(1u << state));
}

bool tvMaterial::getState(int state) const { return state >= 0 && state < 32 && ((states_ >> state) & 1); }

void tvMaterial::setBlendingFactors(int src, int dst) {
  blend_src_ = src;
  blend_dst_ = dst;
}

void tvMaterial::setPolygonMode(int face, int mode) {
  if (mode < TV_POLYGON_POINT || mode > TV_POLYGON_FILL) return;
  if (face == TV_FACE_FRONT || face == TV_FACE_FRONT_AND_BACK) polygon_mode_[TV_FACE_FRONT] = mode;
  if (face == TV_FACE_BACK || face == TV_FACE_FRONT_AND_BACK) polygon_mode_[TV_FACE_BACK] = mode;
}

int tvMaterial::getPolygonMode(int face) const {
  return (face == TV_FACE_BACK) ? polygon_mode_[TV_FACE_BACK] : polygon_mode_[TV_FACE_FRONT];
}

int tvMaterial::addTexture(tvTexture* texture) {
  // At most seven textures are kept. The returned slot is the index in the list, so the first
  // texture gets 0.
  if (!texture || textures_.size() >= 7) return -1;
  textures_.push_back(texture);
  return static_cast<int>(textures_.size()) - 1;
}

void tvMaterial::clearTextures() { textures_.clear(); }

tvTexture* tvMaterial::getTexture(int slot) const {
  return (slot >= 0 && slot < static_cast<int>(textures_.size())) ? textures_[slot] : nullptr;
}

void tvMaterial::setGPUShader(int type, tvGpuShader* shader) {
  // Only slots 0 and 1 exist; any other type is ignored.
  if (type == 0 || type == 1) shaders_[type] = shader;
}

tvGpuShader* tvMaterial::getGPUShader(int type) const { return (type == 0 || type == 1) ? shaders_[type] : nullptr; }

namespace detail {

bool applyMaterial(tvMaterial* m, int pass) {
  tvRenderer* r = tvRenderer::getInstance();
  // With no material, rendering goes back to fixed function and 2D texturing is switched off on
  // the pass's first texture unit. Unit 0 is left active.
  if (!m) {
    r->useFixedFunction();
    r->setActiveTextureUnit(pass == TV_PASS_LIGHT ? 1 : 0);
    r->setState(TV_RS_TEXTURE_UNIT_2D, false);
    r->setActiveTextureUnit(0);
    return true;
  }
  tvVector4 c[4] = {m->getAmbient(), m->getDiffuse(), m->getSpecular(), m->getEmissive()};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, &c[0].x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, &c[1].x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, &c[2].x);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, &c[3].x);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m->getShininess());
  r->setState(TV_RS_LIGHTING, m->getState(TV_RS_LIGHTING));
  r->setState(TV_RS_CULL_FACE, m->getState(TV_RS_CULL_FACE));
  // The light pass leaves blending as the caller set it. Only other passes take blending and its
  // factors from the material.
  if (pass != TV_PASS_LIGHT) {
    bool blend = m->getState(TV_RS_BLENDING);
    r->setState(TV_RS_BLENDING, blend);
    if (blend) r->setBlendingFactors(m->getBlendSrc(), m->getBlendDst());
  }
  int front = m->getPolygonMode(TV_FACE_FRONT), back = m->getPolygonMode(TV_FACE_BACK);
  // When both faces use the same mode, one call covers front and back.
  if (front == back) {
    r->setPolygonMode(TV_FACE_FRONT_AND_BACK, front);
  } else {
    r->setPolygonMode(TV_FACE_FRONT, front);
    r->setPolygonMode(TV_FACE_BACK, back);
  }
  // The light pass starts at texture unit 1, and material texture i goes to unit first+i. For
  // example, two textures on the light pass bind units 1 and 2, and every unit from 3 on is
  // disabled.
  int first = pass == TV_PASS_LIGHT ? 1 : 0;
  bool texturing = m->getState(TV_RS_TEXTURING) && m->getNumTextures() > 0;
  int used = first;
  if (texturing) {
    for (int i = 0; i < m->getNumTextures(); ++i) {
      r->setActiveTextureUnit(first + i);
      r->setState(TV_RS_TEXTURE_UNIT_2D, true);
      r->bindTexture(m->getTexture(i));
    }
    used = first + m->getNumTextures();
  }
  r->disableTextureUnitsFrom(used);
  r->setActiveTextureUnit(0);
  // Passes other than light and ambient get type -1, which getGPUShader rejects, so they always
  // run fixed function.
  int type = pass == TV_PASS_LIGHT ? TV_SHADER_LIGHT_PASS : pass == TV_PASS_AMBIENT ? TV_SHADER_AMBIENT_PASS : -1;
  tvGpuShader* shader = m->getGPUShader(type);
  // A shader that fails to bind (non-zero result) also falls back to fixed function. The function
  // returns true either way.
  if (!shader || shader->bind() != 0) r->useFixedFunction();
  return true;
}

}  // namespace detail

// ---- manager ----

tvMaterialMgr* tvMaterialMgr::getInstance() {
  static tvMaterialMgr* instance = new tvMaterialMgr();
  return instance;
}

tvMaterial* tvMaterialMgr::createMaterial(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Null or empty names are never matched, so each such call adds a new, separate material.
  if (name && *name)
    for (auto& m : materials_)
      if (std::strcmp(m->getName(), name) == 0) return m.get();
  materials_.push_back(std::make_unique<tvMaterial>(name));
  return materials_.back().get();
}

tvMaterial* tvMaterialMgr::getMaterial(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& m : materials_)
    if (std::strcmp(m->getName(), name) == 0) return m.get();
  return nullptr;
}

void tvMaterialMgr::classifyMaterials() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A material with blending on is classed as blended; every other material is classed as opaque.
  for (auto& m : materials_) m->setClass(m->getState(TV_RS_BLENDING) ? TV_MATERIAL_BLENDED : TV_MATERIAL_OPAQUE);
}

void tvMaterialMgr::destroyMaterial(tvMaterial* material) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(materials_, [&](auto& m) { return m.get() == material; });
}

void tvMaterialMgr::destroyAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  materials_.clear();
}

int tvMaterialMgr::getCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(materials_.size());
}

}  // namespace Tarvos_nsp
