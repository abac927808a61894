#pragma once
// The demo's fluid set up directly on the solver, for the benchmark, the
// picture tool and the solver's own tests: ground plane, resting sphere,
// kinematic box carrying a jet emitter, and the demo's fluid constants. The
// emitter here is a plain stand-in (constant flow through a small square,
// position jitter, a cone of directions, fractional particles carried over);
// the full emitter lives behind the NxFluidEmitter API.

#include <cmath>
#include <cstdint>
#include <memory>

#include "sph_solver.h"

namespace nxsph {

/// The demo's fluid constants as the NxFluidDesc layer converts them.
inline SphParams demoFluidParams() {
  SphParams p;
  const float spacing = 1.0f / 7.0f;
  p.rest_spacing = spacing;
  p.rest_density = 1000.0f;
  p.particle_mass = 1000.0f * spacing * spacing * spacing;
  p.kernel_radius = 2.0f * spacing;
  p.motion_limit = 3.0f * spacing;
  p.collision_distance = 0.1f * spacing;
  p.stiffness = 140.0f;
  p.viscosity = 140.0f;
  p.damping = 0.5f;
  p.restitution_static = 0.1f;
  p.dynamic_friction_static = 0.4f;
  p.static_friction_static = 0.05f;
  p.restitution_dynamic = p.dynamic_friction_dynamic = p.static_friction_dynamic = 0.5f;
  p.gravity[0] = 0.0f;
  p.gravity[1] = -14.8f;
  p.gravity[2] = 0.0f;
  return p;
}

/// Demo scene on a bare solver: 0.02 s steps, emission before each step.
class DemoFluid {
public:
  DemoFluid(float rate, uint32_t capacity, int threads, uint64_t seed = 1, const SphParams& params = demoFluidParams())
      : solver_(std::make_unique<SphSolver>(params, capacity, threads)), rate_(rate), rng_(seed ? seed : 1) {
    ColliderShape& ground = shapes_[0];
    ground.kind = ColliderShape::Plane;
    ColliderShape& sphere = shapes_[1];
    sphere.kind = ColliderShape::Sphere;
    sphere.is_dynamic = true;
    sphere.position[1] = 2.0f;
    sphere.position[2] = 4.0f;
    sphere.radius = 2.0f;
    ColliderShape& box = shapes_[2];
    box.kind = ColliderShape::Box;
    box.is_dynamic = true;
    box.position[1] = 0.5f;
    box.position[2] = -10.0f;
    box.half_extents[0] = 0.25f;
    box.half_extents[1] = 0.5f;
    box.half_extents[2] = 0.25f;
  }

  SphSolver& solver() { return *solver_; }
  const ColliderShape* shapes() const { return shapes_; }
  static constexpr int kShapeCount = 3;
  static constexpr float kStep = 0.02f;

  /// Emits this step's particles, then steps the solver once.
  void step() {
    emit(kStep);
    solver_->step(kStep, shapes_, kShapeCount);
  }

  /// Emission alone, for timing it apart from the solver.
  void emit(float dt) {
    const float c = std::cos(-1.0f), s = std::sin(-1.0f);
    // Emitter frame: box centre + (0, 0.6, 0), rotated by -1 rad about x.
    const float origin[3] = {shapes_[2].position[0], shapes_[2].position[1] + 0.6f, shapes_[2].position[2]};
    const float ax[3] = {1.0f, 0.0f, 0.0f}, ay[3] = {0.0f, c, s}, az[3] = {0.0f, -s, c};
    carry_ += rate_ * dt;
    while (carry_ >= 1.0f) {
      carry_ -= 1.0f;
      const float u = uniform() * 0.05f + uniform() * 0.4f, v = uniform() * 0.05f + uniform() * 0.4f,
                  w = uniform() * 0.4f;
      // Direction within a cone of 0.2 rad about the local z axis.
      const float theta = 0.2f * std::sqrt(0.5f * (uniform() + 1.0f)), phi = 3.14159265f * uniform();
      const float dx = std::sin(theta) * std::cos(phi), dy = std::sin(theta) * std::sin(phi), dz = std::cos(theta);
      float pos[3], vel[3];
      for (int k = 0; k < 3; ++k) {
        pos[k] = origin[k] + ax[k] * u + ay[k] * v + az[k] * w;
        vel[k] = 50.0f * (ax[k] * dx + ay[k] * dy + az[k] * dz);
      }
      if (!solver_->add(pos, vel, 15.0f, next_id_)) {
        carry_ = 0.0f;
        break;
      }
      ++next_id_;
    }
  }

private:
  // Uniform in [-1, 1).
  float uniform() {
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 7;
    rng_ ^= rng_ << 17;
    return static_cast<float>(rng_ >> 40) * (2.0f / 16777216.0f) - 1.0f;
  }

  std::unique_ptr<SphSolver> solver_;
  ColliderShape shapes_[kShapeCount];
  float rate_;
  float carry_ = 0.0f;
  uint64_t rng_;
  uint32_t next_id_ = 0;
};

}  // namespace nxsph
