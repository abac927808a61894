/*
 * Checks one frame of fluid particle records for values that are not finite, positions beyond the
 * scene bound or sunk into a scene shape, and bad ids. solidsOf takes a snapshot of every plane,
 * sphere and box shape with its size shrunk by kShapeTolerance, and inside tests one point against
 * one snapshot; check runs both for each particle and tallies the results. seen_ is resized and
 * zeroed on each call, so ids are compared only within one frame.
 */
#include "stability/fluid_sanity.h"

#include <cmath>

namespace swirl {

namespace {

// A shape as it stands this frame, read once from the scene.
struct Solid {
  // Kind decides which fields count: planes use normal and d, spheres centre and radius, boxes
  // centre, axes and half.
  enum Kind { Plane, Sphere, Box } kind = Plane;
  NxVec3 normal, centre, axes[3], half;
  float d = 0, radius = 0;
};

std::vector<Solid> solidsOf(NxScene* scene) {
  std::vector<Solid> solids;
  if (!scene) return solids;
  for (NxU32 a = 0; a < scene->getNbActors(); ++a) {
    NxActor* actor = scene->getActors()[a];
    for (NxU32 i = 0; i < actor->getNbShapes(); ++i) {
      NxShape& shape = *actor->getShapes()[i];
      Solid s;
      const NxMat34 pose = shape.getGlobalPose();
      s.centre = pose.t;
      if (NxPlaneShape* plane = shape.isPlane()) {
        plane->getWorldPlane(s.normal, s.d);
      } else if (NxSphereShape* sphere = shape.isSphere()) {
        s.kind = Solid::Sphere;
        // Shrinking by the tolerance makes a point count only when it is more than kShapeTolerance
        // deep; a sphere no bigger than the tolerance is skipped entirely.
        s.radius = sphere->getRadius() - kShapeTolerance;
        if (s.radius <= 0) continue;
      } else if (NxBoxShape* box = shape.isBox()) {
        s.kind = Solid::Box;
        // Local coordinates: the pose's columns are the box's axes.
        for (int k = 0; k < 3; ++k) s.axes[k] = pose.M.getColumn(k);
        s.half = box->getDimensions() - NxVec3(kShapeTolerance, kShapeTolerance, kShapeTolerance);
      } else {
        // Shapes of any other kind are not tested.
        continue;
      }
      solids.push_back(s);
    }
  }
  return solids;
}

bool inside(const Solid& s, const NxVec3& p) {
  switch (s.kind) {
    // With the normal pointing up and d = 0, y = -0.06 counts as inside and y = -0.04 does not.
    case Solid::Plane: return s.normal.dot(p) - s.d < -kShapeTolerance;
    case Solid::Sphere: return (p - s.centre).magnitudeSquared() < s.radius * s.radius;
    case Solid::Box: {
      const NxVec3 rel = p - s.centre;
      for (int k = 0; k < 3; ++k)
        if (std::fabs(s.axes[k].dot(rel)) >= s.half[k]) return false;
      return true;
    }
  }
  return false;
}

}  // namespace

FluidSanity FluidSanityCheck::check(std::span<const ParticleRecord> records, uint32_t capacity, uint32_t fluid_count,
                                    NxScene* scene) {
  FluidSanity found;
  if (records.size() != fluid_count) ++found.id_errors;
  seen_.assign(capacity, 0);
  const std::vector<Solid> solids = solidsOf(scene);
  for (const ParticleRecord& r : records) {
    // The range test comes first so that seen_ is never indexed at or past capacity; the
    // post-increment flags the second and later records of an id.
    if (r.id >= capacity || seen_[r.id]++ != 0) ++found.id_errors;
    bool bad = false;
    for (float v : {r.position[0], r.position[1], r.position[2], r.velocity[0], r.velocity[1], r.velocity[2], r.density,
                    r.lifetime})
      bad = bad || !std::isfinite(v);
    for (float v : {r.position[0], r.position[1], r.position[2]}) bad = bad || std::fabs(v) > kSceneBound;
    // Shape tests run only on finite, in-bound positions; each particle adds at most one to
    // invalid_particles.
    if (!bad) {
      const NxVec3 p(r.position[0], r.position[1], r.position[2]);
      for (const Solid& s : solids) bad = bad || inside(s, p);
    }
    found.invalid_particles += bad;
  }
  return found;
}

}  // namespace swirl
