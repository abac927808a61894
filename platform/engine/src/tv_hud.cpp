/*
 * Holds a flat quad object. setSize rebuilds four corners centred on the origin, moveVertex then
 * offsets any one of them, and getVertex reads them back. The color is stored as given, and update
 * does nothing.
 */
#include "engine/tv_hud.h"

#include <cmath>

namespace Tarvos_nsp {

tvHud::tvHud(const char* name) : tvObject(name, TV_OBJECT_HUD) {}

void tvHud::setSize(float width, float height) {
  // A non-finite width or height is ignored, which keeps the old size and corners.
  if (!std::isfinite(width) || !std::isfinite(height)) return;
  width_ = width;
  height_ = height;
  float hw = width * 0.5f, hh = height * 0.5f;
  vertices_[0] = {-hw, -hh, 0};
  vertices_[1] = {hw, -hh, 0};
  vertices_[2] = {-hw, hh, 0};
  vertices_[3] = {hw, hh, 0};
}

void tvHud::setColor(float r, float g, float b, float a) { color_ = {r, g, b, a}; }

void tvHud::moveVertex(int index, float dx, float dy, float dz) {
  if (index < 0 || index > 3) return;
  vertices_[index] += tvVector3{dx, dy, dz};
}

tvVector3 tvHud::getVertex(int index) const {
  if (index < 0 || index > 3) return {};
  return vertices_[index];
}

void tvHud::update(float) {}

}  // namespace Tarvos_nsp
