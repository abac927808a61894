#pragma once
// The fluid solver behind NxFluid: particles as arrays per field, kept sorted
// by grid cell, stepped with fixed time steps against a list of collision
// shapes. Knows nothing of scenes, actors or emitters: the NxScene layer adds
// particles (emission), passes the shapes' poses and velocities each step,
// and copies the live particles out into the user's NxParticleData buffers.
// SphParams::substeps was added by the solver side; its default (0, chosen
// by the solver) needs no change in callers. add() caps the velocity at the
// speed limit (motion_limit per 0.02 s), so no stored velocity exceeds it.

#include <cstdint>
#include <vector>

namespace nxsph {

/// Fluid constants, already converted from the NxFluidDesc fields (SI units).
struct SphParams {
  float rest_spacing = 1.0f / 7.0f;       ///< m, 1 / restParticlesPerMeter
  float rest_density = 1000.0f;           ///< kg/m^3
  float particle_mass = 1000.0f / 343.0f; ///< kg, rest_density * spacing^3
  float kernel_radius = 2.0f / 7.0f;      ///< m, kernelRadiusMultiplier * spacing
  float motion_limit = 3.0f / 7.0f;       ///< m, farthest move in one 0.02 s step (scaled to shorter steps)
  float collision_distance = 0.1f / 7.0f; ///< m, gap kept between particles and shapes
  float stiffness = 140.0f;               ///< gas constant of the pressure law
  float viscosity = 140.0f;               ///< strength of the relative-velocity damping between neighbours
  float damping = 0.5f;                   ///< global velocity damping, 1/s
  float restitution_static = 0.1f, dynamic_friction_static = 0.4f, static_friction_static = 0.05f;
  float restitution_dynamic = 0.5f, dynamic_friction_dynamic = 0.5f, static_friction_dynamic = 0.5f;
  float gravity[3] = {0.0f, -9.81f, 0.0f}; ///< m/s^2: scene gravity plus the fluid's external acceleration
  int substeps = 0;                        ///< internal sub-steps per step(); 0 = chosen from stiffness, kernel radius and motion limit
};

/// One collision shape as the solver sees it, in world space, at the end of
/// the step being taken. Box and sphere may move (kinematic or dynamic
/// actors): their velocities let particles take up the shape's motion.
struct ColliderShape {
  enum Kind : int32_t { Plane = 0, Sphere = 1, Box = 2 };
  Kind kind = Plane;
  bool is_dynamic = false;                  ///< true for shapes of dynamic/kinematic actors (dynamic-shape restitution/friction)
  float position[3] = {0, 0, 0};            ///< m, shape centre (unused by planes)
  float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}; ///< row-major 3x3; column k is the shape's local axis k in world space
  float linear_velocity[3] = {0, 0, 0};     ///< m/s of the shape's centre
  float angular_velocity[3] = {0, 0, 0};    ///< rad/s, world space
  float plane_normal[3] = {0, 1, 0};        ///< unit normal; the plane holds the points x with dot(n, x) = plane_d
  float plane_d = 0.0f;                     ///< m
  float radius = 0.0f;                      ///< m, spheres
  float half_extents[3] = {0, 0, 0};        ///< m, boxes, along the local axes
};

/// Time spent in each stage, nanoseconds, summed over all steps since the last reset.
struct StageTimes {
  uint64_t neighbours = 0, density = 0, forces = 0, collisions = 0, integration = 0;
  uint64_t serial = 0;         ///< parts of the stages above that only the stepping thread runs
  uint64_t passes = 0;         ///< passes handed to the workers (each ends when the last worker is done)
  uint64_t pass_wait = 0;      ///< the stepping thread's wait for the other workers after its own share
  uint64_t worker_idle = 0;    ///< all workers together, time within passes not spent on a share
  uint64_t split_imbalance = 0;  ///< per pass, the longest minus the shortest time a worker spent on its share, summed
  uint64_t start_delay = 0;    ///< workers other than the stepping thread: from a pass being handed out to their start, summed
  /// How those workers met the passes (counts): polling for them, asleep, or polling but late (their CPU taken).
  uint64_t starts_polling = 0, starts_asleep = 0, starts_descheduled = 0;
  /// Start delays per kind of start above (polling, asleep, descheduled), in WorkerPool's delay buckets.
  uint64_t start_delay_histogram[3][7] = {};
  uint64_t earlier_waits = 0;  ///< waits of a worker, inside a pass, for the workers before it (count)
  uint64_t earlier_wait = 0;   ///< their time
};

/// The particles as a step reads them, for running a step again on another
/// solver: the fields, and the work each particle took last time (it decides
/// how the particles are split between the workers, and so how sums round).
struct SphState {
  std::vector<float> px, py, pz, vx, vy, vz, life, density, work;
  std::vector<uint32_t> id;
};

/// SPH fluid of fixed capacity. Not thread-safe: one thread calls it; step()
/// spreads its work over `thread_count` worker threads of its own.
class SphSolver {
public:
  /// `thread_count` 0 means one per CPU of `cpus`; empty `cpus` means the
  /// CPUs the process may use (its main thread's affinity, whatever the
  /// calling thread is pinned to). See WorkerPool.
  SphSolver(const SphParams& params, uint32_t capacity, int thread_count, const std::vector<uint32_t>& cpus = {});
  ~SphSolver();
  SphSolver(const SphSolver&) = delete;
  SphSolver& operator=(const SphSolver&) = delete;

  uint32_t capacity() const;
  /// Live particles; they occupy indices [0, size()) of every field array.
  uint32_t size() const;
  int threadCount() const;

  /// Adds a particle; false (nothing added) when the fluid is full.
  /// `lifetime` in seconds, 0 = lives forever. `id` is opaque to the solver.
  bool add(const float position[3], const float velocity[3], float lifetime, uint32_t id);

  /// Advances every particle by `dt` seconds against `shapes`: SPH forces,
  /// collisions, integration, lifetime count-down. Particles whose lifetime
  /// runs out are removed; their ids are listed in removedIds() until the
  /// next step. Allocates nothing once the arrays have reached capacity.
  void step(float dt, const ColliderShape* shapes, int shape_count);

  /// Copies the live particles into `state`.
  void saveState(SphState& state) const;
  /// Replaces the live particles with `state`; false (nothing changed) when
  /// it holds more than the capacity or its arrays differ in length. A
  /// solver with the same parameters and thread count then takes the same
  /// next step, bit for bit, as the one the state was saved from.
  bool loadState(const SphState& state);

  /// Ids of the particles removed by the last step.
  const std::vector<uint32_t>& removedIds() const;

  /// Field arrays, valid until the next add() or step().
  const float* positionX() const;
  const float* positionY() const;
  const float* positionZ() const;
  const float* velocityX() const;
  const float* velocityY() const;
  const float* velocityZ() const;
  const float* density() const;   ///< kg/m^3
  const float* lifetime() const;  ///< seconds left; 0 for particles that live forever
  const uint32_t* ids() const;

  /// Runs `fn(ctx, begin, end)` over the live particles [0, size()) on the
  /// solver's workers, each on its own range (inner boundaries multiples of
  /// 16), and returns when all are done; for copying the results out. Same
  /// thread rules as step().
  void forEachRange(void (*fn)(void* ctx, uint32_t begin, uint32_t end), void* ctx);

  StageTimes stageTimes() const;
  void resetStageTimes();

private:
  struct Impl;
  Impl* impl_;
};

}  // namespace nxsph
