#pragma once
// SPH particle fluids and their emitters.
//
// A fluid is a fixed-capacity set of particles simulated by smoothed-particle
// hydrodynamics at every fixed sub-step of its scene. Particles collide with
// the scene's planes, spheres and boxes (moving ones included) but do not push
// them. Emitters attached to a shape pour new particles in; particles die when
// their lifetime runs out. After each fetched step the live particles are
// written, packed at the front, into the user's NxParticleData buffers.

#include <cstdint>
#include <vector>

#include "physics/nx_math.h"

class NxScene;
class NxShape;
class NxFluid;

/// Fluid simulation methods.
enum NxFluidSimulationMethod : NxU32 {
  NX_F_SPH = 1,                      ///< smoothed-particle hydrodynamics (the one supported)
  NX_F_NO_PARTICLE_INTERACTION = 2,  ///< not supported: createFluid refuses it
  NX_F_MIXED_MODE = 4,               ///< not supported: createFluid refuses it
};

/// What fluid particles collide with (bit set).
enum NxFluidCollisionMethod : NxU32 {
  NX_F_STATIC = 1,   ///< shapes of static actors
  NX_F_DYNAMIC = 2,  ///< shapes of dynamic and kinematic actors
};

/// Fluid flags (bit set).
enum NxFluidFlag : NxU32 {
  NX_FF_VISUALIZATION = 1,     ///< kept for the user; no effect
  NX_FF_DISABLE_GRAVITY = 2,   ///< the scene's gravity does not act on the particles
  NX_FF_COLLISION_TWOWAY = 4,  ///< not supported (particles never push bodies): createFluid refuses it
  NX_FF_ENABLED = 8,           ///< simulated; while clear, the fluid and its emitters stand still
  NX_FF_HARDWARE = 16,         ///< accepted; there is no fluid hardware, the fluid runs on the CPU like any other
};

/// Emitter types.
enum NxEmitterType : NxU32 {
  NX_FE_CONSTANT_PRESSURE = 1,   ///< emits layers of particles at rest spacing, as fast as the flow carries them away
  NX_FE_CONSTANT_FLOW_RATE = 2,  ///< emits `rate` particles per second
};

/// Emitter outlet shapes.
enum NxEmitterShape : NxU32 {
  NX_FE_RECTANGULAR = 1,  ///< rectangle of dimensionX × dimensionY
  NX_FE_ELLIPSE = 2,      ///< ellipse with axes dimensionX × dimensionY
};

/// Emitter flags (bit set).
enum NxFluidEmitterFlag : NxU32 {
  NX_FEF_VISUALIZATION = 1,      ///< kept for the user; no effect
  NX_FEF_FORCE_ON_BODY = 4,      ///< not supported (no reaction force on the frame body); ignored
  NX_FEF_ADD_BODY_VELOCITY = 8,  ///< new particles also get the frame shape's velocity at the outlet
  NX_FEF_ENABLED = 16,           ///< emits; while clear the emitter is idle
};

/// Where particle data is read from (initial particles) or written to (write-back).
/// Each field has its own buffer and byte stride; null buffers are skipped; a
/// stride of 0 means tightly packed. Buffers for write-back must hold the
/// fluid's maxParticles entries.
struct NxParticleData {
  NxU32* numParticlesPtr = nullptr;         ///< particle count: written after each fetched step / read for initial data
  NxF32* bufferPos = nullptr;               ///< 3 floats per particle, m
  NxU32 bufferPosByteStride = 0;
  NxF32* bufferVel = nullptr;               ///< 3 floats, m/s
  NxU32 bufferVelByteStride = 0;
  NxF32* bufferDensity = nullptr;           ///< 1 float, kg/m^3 (write-back only)
  NxU32 bufferDensityByteStride = 0;
  NxF32* bufferLife = nullptr;              ///< 1 float, seconds left; 0 for particles that live forever
  NxU32 bufferLifeByteStride = 0;
  NxU32* bufferId = nullptr;                ///< 1 uint32, the particle's slot id (write-back only)
  NxU32 bufferIdByteStride = 0;
  NxF32* bufferCollisionNormal = nullptr;   ///< 3 floats: unit normal of the surface the particle touches, else 0 (write-back only)
  NxU32 bufferCollisionNormalByteStride = 0;
  const char* name = nullptr;               ///< optional, not copied
  /// Clears every buffer and stride.
  void setToDefault() { *this = NxParticleData(); }
  /// True when every given stride is 0 or at least its element's size.
  bool isValid() const;
};

/// Fluid settings. Lengths derive from the rest spacing s = 1 / restParticlesPerMeter.
struct NxFluidDesc {
  NxU32 maxParticles = 32767;             ///< capacity, 1 .. 4194304; default 32767
  NxU32 numReserveParticles = 0;          ///< kept for the user; must be < maxParticles; default 0
  NxReal restParticlesPerMeter = 50.0f;   ///< 1/m, particles along a metre at rest; default 50
  NxReal restDensity = 1000.0f;           ///< kg/m^3; particle mass = restDensity × s^3; default 1000
  NxReal kernelRadiusMultiplier = 1.2f;   ///< kernel radius = multiplier × s; >= 1; default 1.2
  NxReal motionLimitMultiplier = 3.6f;    ///< farthest move per 0.02 s step = multiplier × s; default 3.6
  NxReal collisionDistanceMultiplier = 0.12f;  ///< gap kept to shapes = multiplier × s; default 0.12
  NxU32 packetSizeMultiplier = 16;        ///< spatial grouping size (performance only), power of two >= 4; default 16
  NxReal stiffness = 20.0f;               ///< gas constant of the pressure law, > 0; default 20
  NxReal viscosity = 6.0f;                ///< strength of relative-velocity damping between neighbours, > 0; default 6
  NxReal surfaceTension = 0.0f;           ///< not simulated; must be >= 0; default 0
  NxReal damping = 0.0f;                  ///< 1/s, global velocity damping, >= 0; default 0
  NxReal fadeInTime = 0.0f;               ///< kept for the user; >= 0; default 0
  NxVec3 externalAcceleration;            ///< m/s^2 added to gravity; default 0
  NxReal restitutionForStaticShapes = 0.5f;      ///< 0..1; default 0.5
  NxReal dynamicFrictionForStaticShapes = 0.05f; ///< 0..1; default 0.05
  NxReal staticFrictionForStaticShapes = 0.05f;  ///< >= 0; default 0.05
  NxReal attractionForStaticShapes = 0.0f;       ///< not simulated; default 0
  NxReal restitutionForDynamicShapes = 0.5f;     ///< 0..1; default 0.5
  NxReal dynamicFrictionForDynamicShapes = 0.5f; ///< 0..1; default 0.5
  NxReal staticFrictionForDynamicShapes = 0.5f;  ///< >= 0; default 0.5
  NxReal attractionForDynamicShapes = 0.0f;      ///< not simulated; default 0
  NxReal collisionResponseCoefficient = 0.2f;    ///< two-way coupling strength; unused (no two-way); default 0.2
  NxU32 simulationMethod = NX_F_SPH;      ///< NxFluidSimulationMethod; default SPH
  NxU32 collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;  ///< NxFluidCollisionMethod bits; default both
  NxU32 flags = NX_FF_VISUALIZATION | NX_FF_ENABLED;  ///< NxFluidFlag bits; default visualization | enabled
  NxParticleData initialParticleData;     ///< particles placed at creation (positions, velocities, lifetimes); default none
  NxParticleData particlesWriteData;      ///< where live particles go after each fetched step; default nowhere
  const char* name = nullptr;             ///< optional, not copied
  void* userData = nullptr;               ///< for the user
  /// Restores the defaults.
  void setToDefault() { *this = NxFluidDesc(); }
  /// True when the numbers are finite and in range and the method and flags are supported.
  bool isValid() const;
};

/// Emitter settings. The emitter frame is frameShape's world pose × relPose;
/// particles leave through a rectangle or ellipse in the frame's xy-plane,
/// moving along its +z axis.
struct NxFluidEmitterDesc {
  NxMat34 relPose;                   ///< emitter frame relative to frameShape (or the world when null); identity by default
  NxShape* frameShape = nullptr;     ///< shape the emitter is attached to and moves with; null = fixed in the world
  NxU32 type = NX_FE_CONSTANT_PRESSURE;  ///< NxEmitterType; default constant pressure
  NxU32 maxParticles = 0;            ///< most live particles of this emitter at once; 0 (default) = no limit of its own
  NxU32 shape = NX_FE_RECTANGULAR;   ///< NxEmitterShape; default rectangle
  NxReal dimensionX = 0.25f;         ///< m, full width of the outlet along frame x, >= 0; default 0.25
  NxReal dimensionY = 0.25f;         ///< m, full height along frame y, >= 0; default 0.25
  NxVec3 randomPos;                  ///< m, uniform jitter ± per frame axis added to each start position; default 0
  NxReal randomAngle = 0.0f;         ///< radians, largest deviation of the start direction from +z, 0..pi; default 0
  NxReal fluidVelocityMagnitude = 1.0f;  ///< m/s, start speed; default 1
  NxReal rate = 100.0f;              ///< particles/s (constant flow rate only), >= 0; default 100
  NxReal particleLifetime = 0.0f;    ///< s, life of each particle; 0 (default) = forever
  NxReal repulsionCoefficient = 1.0f;    ///< kept for the user (no two-way coupling); default 1
  NxU32 flags = NX_FEF_VISUALIZATION | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;  ///< NxFluidEmitterFlag bits
  NxU32 randomSeed = 0;              ///< seed of the emitter's own random numbers; 0 (default) = a fixed
                                     ///< seed mixed with the emitter's creation index in its fluid
  const char* name = nullptr;        ///< optional, not copied
  void* userData = nullptr;          ///< for the user
  /// Restores the defaults.
  void setToDefault() { *this = NxFluidEmitterDesc(); }
  /// True when the numbers are finite and in range and type and shape are known.
  bool isValid() const;
};

/// Time spent per stage of the fluid's sub-steps, nanoseconds, summed since the last reset.
struct NxFluidStageTimes {
  uint64_t neighbours = 0;   ///< spatial grid and neighbour search
  uint64_t density = 0;      ///< density and pressure
  uint64_t forces = 0;       ///< pressure, viscosity, gravity
  uint64_t collisions = 0;   ///< particle-shape collisions
  uint64_t integration = 0;  ///< integration, motion limit, lifetimes
  uint64_t emission = 0;     ///< emitters
  uint64_t writeback = 0;    ///< copying the particles into the user's buffers
  uint64_t steps = 0;        ///< fixed sub-steps taken
  uint64_t serial = 0;       ///< parts of the solver stages that only the stepping thread runs
  uint64_t passes = 0;       ///< solver passes handed to the worker threads (count, not ns)
  uint64_t pass_wait = 0;    ///< the stepping thread's wait for the other workers after its own share
  uint64_t worker_idle = 0;  ///< all workers together: time within passes not spent on a share
  uint64_t split_imbalance = 0;  ///< per pass, the longest minus the shortest time a worker spent on its share, summed
  uint64_t start_delay = 0;  ///< workers other than the stepping thread: from a pass being handed out to their start
  uint64_t starts_polling = 0;      ///< passes a worker met polling for them (count)
  uint64_t starts_asleep = 0;       ///< passes a worker met asleep, woken by the stepping thread (count)
  uint64_t starts_descheduled = 0;  ///< passes a polling worker met late, its CPU taken by another thread (count)
  uint64_t earlier_wait = 0;  ///< workers' waits, inside a pass, for the workers before them
};

/// A fluid's live particles, in the fluid's own order (what saveState gives
/// and loadState takes). Positions and velocities have 3 floats a particle.
struct NxFluidState {
  std::vector<NxF32> position;  ///< m
  std::vector<NxF32> velocity;  ///< m/s
  std::vector<NxF32> density;   ///< kg/m^3
  std::vector<NxF32> lifetime;  ///< seconds left; 0 = forever
  std::vector<NxU32> id;
};

/// What the step checks found so far (see NxFluid::checkNextStep).
struct NxFluidStepCheck {
  NxU32 checks = 0;                ///< sub-steps run twice and compared
  NxU32 failed_checks = 0;         ///< of those, the ones with any difference
  uint64_t particles_compared = 0; ///< summed over the checks
  uint64_t particles_differing = 0;///< summed: particles differing in any bit of any field, or missing from one side
};

/// Called by a checked sub-step on the stepping thread between the live step
/// and the comparison, with the fluid and the context given to checkNextStep.
using NxFluidCheckHook = void (*)(void* context, NxFluid& fluid);

/// An emitter, owned by its fluid.
class NxFluidEmitter {
public:
  /// The fluid it feeds.
  virtual NxFluid& getFluid() const = 0;
  /// The shape it is attached to (null: fixed in the world).
  virtual NxShape* getFrameShape() const = 0;
  /// Emitter frame in the world, now.
  virtual NxMat34 getGlobalPose() const = 0;
  /// Frame relative to the frame shape.
  virtual NxMat34 getLocalPose() const = 0;
  virtual void setLocalPose(const NxMat34& pose) = 0;
  /// Particles per second (constant flow rate); negative values count as 0.
  virtual NxReal getRate() const = 0;
  virtual void setRate(NxReal rate) = 0;
  /// Sets (`value` true) or clears NxFluidEmitterFlag bits.
  virtual void setFlag(NxU32 flag, bool value) = 0;
  /// True when all bits of `flag` are set.
  virtual bool getFlag(NxU32 flag) const = 0;
  /// Particles emitted since creation.
  virtual NxU32 getNbParticlesEmitted() const = 0;
  /// Live particles that came from this emitter.
  virtual NxU32 getNbLiveParticles() const = 0;
  const char* name = nullptr;  ///< from the descriptor
  void* userData = nullptr;    ///< for the user

protected:
  virtual ~NxFluidEmitter() = default;
};

/// A fluid of a scene.
class NxFluid {
public:
  /// The owning scene.
  virtual NxScene& getScene() const = 0;
  /// Creates an emitter; null when the descriptor is invalid or its frame shape belongs to another scene.
  virtual NxFluidEmitter* createEmitter(const NxFluidEmitterDesc& desc) = 0;
  /// Releases an emitter of this fluid (its particles live on).
  virtual void releaseEmitter(NxFluidEmitter& emitter) = 0;
  virtual NxU32 getNbEmitters() const = 0;
  virtual NxFluidEmitter** getEmitters() const = 0;
  /// Capacity.
  virtual NxU32 getMaxParticles() const = 0;
  /// Live particles after the last sub-step.
  virtual NxU32 getNbParticles() const = 0;
  /// Where particles are written after each fetched step.
  virtual NxParticleData getParticlesWriteData() const = 0;
  /// Replaces the write-back buffers (an invalid one is ignored).
  virtual void setParticlesWriteData(const NxParticleData& data) = 0;
  /// Adds particles now (positions required; velocities and lifetimes optional); returns how many fit.
  virtual NxU32 addParticles(const NxParticleData& data) = 0;
  /// Sets (`value` true) or clears NxFluidFlag bits; NX_FF_ENABLED takes effect at the next sub-step,
  /// the others only count at creation.
  virtual void setFlag(NxU32 flag, bool value) = 0;
  virtual bool getFlag(NxU32 flag) const = 0;
  /// Time spent per stage since the last reset.
  virtual NxFluidStageTimes getStageTimes() const = 0;
  virtual void resetStageTimes() = 0;
  /// Worker threads of the solver (see NxSceneDesc::simThreadCount).
  virtual NxU32 getThreadCount() const = 0;
  /// Copies the live particles.
  virtual void saveState(NxFluidState& state) const = 0;
  /// Overwrites the live particles' positions, velocities, densities and
  /// lifetimes with `state`, which must hold the live ids in the live order
  /// (a state saved since the last sub-step, edited); false (nothing changed) otherwise.
  virtual bool loadState(const NxFluidState& state) = 0;
  /// Checks the next sub-step: the particles are copied before it, the step is
  /// run again from the copy on a second solver with the same settings and
  /// thread count (made at the first check and kept), and every particle of
  /// the two results is compared bit for bit; a sound machine gives the same
  /// bits. `hook` (may be null) runs between the live step and the comparison.
  /// A second request before the step replaces the first.
  virtual void checkNextStep(NxFluidCheckHook hook = nullptr, void* context = nullptr) = 0;
  /// What the checks found so far.
  virtual NxFluidStepCheck getStepCheck() const = 0;
  const char* name = nullptr;  ///< from the descriptor
  void* userData = nullptr;    ///< for the user

protected:
  virtual ~NxFluid() = default;
};
