#pragma once
// A scene: gravity, materials, rigid actors and fluids, advanced together in
// fixed sub-steps.
//
// simulate(dt) adds dt to the scene's clock and takes as many sub-steps of
// maxTimestep as fit, at most maxIter; the fraction of a sub-step left over
// is carried to the next call. Time beyond maxIter sub-steps is dropped: a
// slow frame makes the simulation fall behind real time instead of piling
// up steps that would make every following frame slower still. The steps run
// inside simulate() (the fluid solver spreads each over its own worker
// threads); fetchResults() then publishes them: it writes the fluids'
// particles into the user's buffers. Call the scene from one thread.

#include <cstdint>
#include <vector>

#include "physics/nx_actor.h"
#include "physics/nx_fluid.h"
#include "physics/nx_math.h"

class NxPhysicsSDK;

/// Where a scene runs.
enum NxSimulationType : NxU32 {
  NX_SIMULATION_SW = 0,  ///< on the CPU
  NX_SIMULATION_HW = 1,  ///< on physics hardware; there is none, so such scenes are never created
};

/// How simulate() splits time.
enum NxTimeStepMethod : NxU32 {
  NX_TIMESTEP_FIXED = 0,     ///< sub-steps of exactly maxTimestep, remainder carried
  NX_TIMESTEP_VARIABLE = 1,  ///< the elapsed time split into equal sub-steps of at most maxTimestep
};

/// Parts of a step that fetchResults() waits for.
enum NxSimulationStatus : NxU32 {
  NX_RIGID_BODY_FINISHED = 1,  ///< everything (rigid bodies and fluids finish together here)
  NX_ALL_FINISHED = 1,
};

/// Scene settings.
struct NxSceneDesc {
  NxVec3 gravity;                        ///< m/s^2; default 0
  NxReal maxTimestep = 1.0f / 60.0f;     ///< s, sub-step length, > 0; default 1/60
  NxU32 maxIter = 8;                     ///< most sub-steps per simulate(), >= 1; default 8
  NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;  ///< default fixed
  NxSimulationType simType = NX_SIMULATION_SW;          ///< default software
  NxU32 simThreadCount = 0;              ///< worker threads of each fluid solver; 0 (default) = one per CPU of simCpus
  /// CPUs (numbers below 1024) the fluid solvers' workers run on, the thread that steps the scene
  /// keeping its own; empty (default) = those the process's main thread may use when a fluid is made.
  /// A program that narrows its own threads' CPUs passes here the set it was started with.
  std::vector<NxU32> simCpus;
  NxU32 flags = 0;                       ///< none defined; must be 0
  void* userData = nullptr;              ///< for the user
  /// Restores the defaults.
  void setToDefault() { *this = NxSceneDesc(); }
  /// True when gravity is finite, maxTimestep > 0, maxIter >= 1 and the type and method are known.
  bool isValid() const;
};

/// A scene, owned by its SDK.
class NxScene {
public:
  /// The SDK that owns the scene.
  virtual NxPhysicsSDK& getPhysicsSDK() const = 0;
  /// Software or hardware.
  virtual NxSimulationType getSimType() const = 0;
  /// Gravity, m/s^2.
  virtual NxVec3 getGravity() const = 0;

  /// Material at `index`; null when there is none. Index 0 always exists.
  virtual NxMaterial* getMaterialFromIndex(NxU16 index) = 0;
  /// New material from `desc`; null when invalid.
  virtual NxMaterial* createMaterial(const NxMaterialDesc& desc) = 0;
  virtual NxU16 getNbMaterials() const = 0;

  /// Sets the stepping: sub-step length (s, > 0), most sub-steps per simulate() (>= 1), method.
  virtual void setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) = 0;
  virtual void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method) const = 0;

  /// New actor; null when the descriptor is invalid.
  virtual NxActor* createActor(const NxActorDesc& desc) = 0;
  /// Releases an actor; emitters attached to its shapes stay where they are, fixed in the world.
  virtual void releaseActor(NxActor& actor) = 0;
  virtual NxU32 getNbActors() const = 0;
  virtual NxActor** getActors() const = 0;

  /// New fluid; null when the descriptor is invalid.
  virtual NxFluid* createFluid(const NxFluidDesc& desc) = 0;
  /// Releases a fluid and its emitters.
  virtual void releaseFluid(NxFluid& fluid) = 0;
  virtual NxU32 getNbFluids() const = 0;
  virtual NxFluid** getFluids() const = 0;

  /// Advances the scene by `elapsedTime` seconds (negative or non-finite counts as 0). A second call before
  /// fetchResults() simply steps further; the next fetch publishes the latest state.
  virtual void simulate(NxReal elapsedTime) = 0;
  /// Nothing to flush: commands take effect at once. Kept for callers that flush before fetching.
  virtual void flushStream() = 0;
  /// True when a step is done and not yet fetched (steps finish inside simulate, so `block` never waits).
  virtual bool checkResults(NxSimulationStatus status, bool block = false) = 0;
  /// Publishes the pending step: fluids write their particles to their write-back buffers. Returns true
  /// when a step was pending, false when there was none. `errorState`, when given, receives 0.
  virtual bool fetchResults(NxSimulationStatus status, bool block = false, NxU32* errorState = nullptr) = 0;
  /// Fixed sub-steps taken since creation.
  virtual uint64_t getStepCount() const = 0;
  /// Simulated seconds since creation (sub-steps × their length).
  virtual NxF64 getSimulationTime() const = 0;

  void* userData = nullptr;  ///< for the user

protected:
  virtual ~NxScene() = default;
};
