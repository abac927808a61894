/*
 * Base object with a fixed-size name buffer, a type, a position, a 64-bit option mask and a list
 * of material pointers. Clearing that list does not delete the materials. Derived objects such as
 * tvHud override update.
 */
#include "engine/tv_object.h"

#include <cstdio>

namespace Tarvos_nsp {

tvObject::tvObject(const char* name, TV_OBJECT_TYPE type) : type_(type) {
  // snprintf truncates a name longer than the buffer and always terminates it. A null name leaves
  // name_ as it was initialised.
  if (name) std::snprintf(name_, sizeof(name_), "%s", name);
}

tvObject::~tvObject() = default;

void tvObject::update(float) {}

void tvObject::setPosition(float x, float y, float z) { position_ = {x, y, z}; }

void tvObject::setOption(int option, bool on) {
  if (option < 0 || option >= 64) return;
  if (on)
    options_ |= uint64_t(1) << option;
  else
    options_ &= ~(uint64_t(1) << option);
}

bool tvObject::getOption(int option) const {
  if (option < 0 || option >= 64) return false;
  return (options_ >> option) & 1;
}

void tvObject::clearMaterials() { materials_.clear(); }

int tvObject::addMaterial(tvMaterial* material) {
  if (!material) return -1;
  materials_.push_back(material);
  return static_cast<int>(materials_.size()) - 1;
}

tvMaterial* tvObject::getMaterial(int index) const {
  if (index < 0 || index >= static_cast<int>(materials_.size())) return nullptr;
  return materials_[index];
}

}  // namespace Tarvos_nsp
