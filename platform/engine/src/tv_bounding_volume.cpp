/*
 * Axis-aligned box grown point by point: the first point after a reset sets both corners, later
 * points widen them, and an empty box reports zero size and zero centre.
 */
#include "engine/tv_bounding_volume.h"

#include <algorithm>

namespace Tarvos_nsp {

void tvBoundingVolume::reset() {
  empty_ = true;
  min_ = max_ = {};
}

void tvBoundingVolume::addPoint(const tvVector3& p) {
  if (empty_) {
    min_ = max_ = p;
    empty_ = false;
    return;
  }
  min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z)};
  max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z)};
}

tvVector3 tvBoundingVolume::getSize() const { return empty_ ? tvVector3{} : max_ - min_; }

tvVector3 tvBoundingVolume::getCenter() const { return empty_ ? tvVector3{} : (min_ + max_) * 0.5f; }

}  // namespace Tarvos_nsp
