#pragma once
// Base of everything a scene holds: a name, a position, option switches and
// a material list. Objects are created and owned by the engine's managers.

#include <cstdint>
#include <vector>

#include "engine/tv_enums.h"
#include "engine/tv_math.h"

namespace Tarvos_nsp {

class tvMaterial;

/// A named object placed in the world.
class tvObject {
public:
  /// `name` may be null (an unnamed object); at most 127 characters are kept.
  tvObject(const char* name, TV_OBJECT_TYPE type);
  virtual ~tvObject();
  tvObject(const tvObject&) = delete;
  tvObject& operator=(const tvObject&) = delete;

  /// The object's name ("" when unnamed).
  const char* getName() const { return name_; }
  TV_OBJECT_TYPE getType() const { return type_; }

  /// Per-frame update; dt in seconds. The base does nothing.
  virtual void update(float dt);

  /// Places the object (world units; pixels for HUD quads).
  void setPosition(float x, float y, float z);
  /// The object's position.
  tvVector3 getPosition() const { return position_; }

  /// Switches an option (TV_OBJECT_OPTION) on or off; unknown numbers are stored and ignored.
  void setOption(int option, bool on);
  bool getOption(int option) const;

  /// Empties the material list.
  void clearMaterials();
  /// Appends a material (null ignored); returns its index in the list.
  int addMaterial(tvMaterial* material);
  int getNumMaterials() const { return static_cast<int>(materials_.size()); }
  /// Material at `index`, null when out of range.
  tvMaterial* getMaterial(int index) const;

protected:
  char name_[128] = {};
  TV_OBJECT_TYPE type_;
  tvVector3 position_;
  uint64_t options_ = 0;
  std::vector<tvMaterial*> materials_;
};

}  // namespace Tarvos_nsp
