#pragma once
// The per-frame look at the fluid's particles: every value a number, every
// particle above the ground, outside the sphere and the box and within the
// scene's bounds, every id once and below the capacity, and as many records
// as the fluid says it has. The shapes are read from the physics scene as
// they stand after the step, so a moving body is judged where it is. A
// particle counts as inside a shape only when it is more than
// kShapeTolerance deep: the solver keeps particles a small gap outside, and
// a sub-step may leave a particle a little way in.

#include <cstdint>
#include <span>
#include <vector>

#include "demo/c_demo.h"

namespace swirl {

/// How deep (m) a particle may be inside a shape before it counts.
inline constexpr float kShapeTolerance = 0.05f;
/// Distance (m) from the origin along any axis beyond which a particle has left the scene.
inline constexpr float kSceneBound = 1000.0f;

/// What one frame's look found.
struct FluidSanity {
  uint64_t invalid_particles = 0;  ///< NaN or infinite fields, below the ground, inside a shape, out of bounds
  uint64_t id_errors = 0;          ///< ids at or above the capacity, repeated ids, a record count unlike the fluid's
};

/// Reusable checker (keeps its id table between frames). Render thread.
class FluidSanityCheck {
public:
  /// Checks `records` (the live particles) of a fluid of `capacity` that says it holds `fluid_count`, against `scene`'s shapes (may be null).
  FluidSanity check(std::span<const ParticleRecord> records, uint32_t capacity, uint32_t fluid_count, NxScene* scene);

private:
  std::vector<uint8_t> seen_;
};

}  // namespace swirl
