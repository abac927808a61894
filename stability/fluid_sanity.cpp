#include "stability/fluid_sanity.h"

#include <cmath>

namespace swirl {

namespace {

bool insideShape(NxShape& shape, const NxVec3& p) {
  if (NxPlaneShape* plane = shape.isPlane()) {
    NxVec3 n;
    NxReal d = 0;
    plane->getWorldPlane(n, d);
    return n.dot(p) - d < -kShapeTolerance;
  }
  const NxMat34 pose = shape.getGlobalPose();
  if (NxSphereShape* sphere = shape.isSphere()) {
    const float r = sphere->getRadius() - kShapeTolerance;
    return r > 0 && (p - pose.t).magnitudeSquared() < r * r;
  }
  if (NxBoxShape* box = shape.isBox()) {
    const NxVec3 half = box->getDimensions();
    const NxVec3 rel = p - pose.t;
    // Local coordinates: the pose's columns are the box's axes.
    for (int axis = 0; axis < 3; ++axis) {
      const NxVec3 a = pose.M.getColumn(axis);
      if (std::fabs(a.dot(rel)) >= half[axis] - kShapeTolerance) return false;
    }
    return true;
  }
  return false;
}

}  // namespace

FluidSanity FluidSanityCheck::check(std::span<const ParticleRecord> records, uint32_t capacity, uint32_t fluid_count,
                                    NxScene* scene) {
  FluidSanity found;
  if (records.size() != fluid_count) ++found.id_errors;
  seen_.assign(capacity, 0);
  std::vector<NxShape*> shapes;
  if (scene)
    for (NxU32 a = 0; a < scene->getNbActors(); ++a) {
      NxActor* actor = scene->getActors()[a];
      for (NxU32 s = 0; s < actor->getNbShapes(); ++s) shapes.push_back(actor->getShapes()[s]);
    }
  for (const ParticleRecord& r : records) {
    if (r.id >= capacity || seen_[r.id]++ != 0) ++found.id_errors;
    bool bad = false;
    for (float v : {r.position[0], r.position[1], r.position[2], r.velocity[0], r.velocity[1], r.velocity[2], r.density,
                    r.lifetime})
      bad = bad || !std::isfinite(v);
    for (float v : {r.position[0], r.position[1], r.position[2]}) bad = bad || std::fabs(v) > kSceneBound;
    if (!bad) {
      const NxVec3 p(r.position[0], r.position[1], r.position[2]);
      for (NxShape* shape : shapes) bad = bad || insideShape(*shape, p);
    }
    found.invalid_particles += bad;
  }
  return found;
}

}  // namespace swirl
