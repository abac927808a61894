#pragma once
// Axis-aligned box around an object, in world space.

#include "engine/tv_math.h"

namespace Tarvos_nsp {

/// An axis-aligned bounding box; empty until something is added.
class tvBoundingVolume {
public:
  /// Empties the volume.
  void reset();
  /// Grows the volume to hold `p`.
  void addPoint(const tvVector3& p);
  bool isEmpty() const { return empty_; }
  tvVector3 getMin() const { return min_; }
  tvVector3 getMax() const { return max_; }
  /// Extent along x, y, z (max − min); zero when empty.
  tvVector3 getSize() const;
  /// Middle of the box; zero when empty.
  tvVector3 getCenter() const;

private:
  bool empty_ = true;
  tvVector3 min_, max_;
};

}  // namespace Tarvos_nsp
