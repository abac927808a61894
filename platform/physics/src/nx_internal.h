#pragma once
// The objects behind the public interfaces of the physics API. One scene owns
// its materials, actors (with their shapes) and fluids (with their emitters);
// one SDK owns its scenes. Everything is single-threaded: the thread that
// drives a scene calls all of it; the fluid solver has workers of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "physics/nx_physics.h"
#include "sph_collide.h"
#include "sph_solver.h"

namespace nximpl {

class SceneImpl;
class ActorImpl;
class FluidImpl;

/// SDK-wide parameters, shared by every scene of one SDK.
struct SdkParams {
  NxReal skin_width = 0.025f;
  NxReal sleep_lin_vel_sq = 0.0225f;
  NxReal sleep_ang_vel_sq = 0.0196f;
  NxReal bounce_threshold = -2.0f;
  NxReal dyn_frict_scaling = 1.0f;
  NxReal sta_frict_scaling = 1.0f;
  NxReal max_angular_velocity = 7.0f;
  NxReal continuous_cd = 0.0f;
  NxReal ccd_epsilon = 0.01f;
};

/// Unit quaternion (w, x, y, z) for body orientations.
struct Quat {
  float w = 1, x = 0, y = 0, z = 0;
  static Quat fromMatrix(const NxMat33& m);
  NxMat33 toMatrix() const;
  /// Advances by angular velocity `omega` (rad/s, world) over `dt`, renormalised.
  void integrate(const NxVec3& omega, float dt);
};

/// Shape data, whatever the kind.
struct ShapeCore {
  NxShapeType type = NX_SHAPE_PLANE;
  ActorImpl* actor = nullptr;
  NxMat34 local;
  NxU16 material = 0;
  NxReal skin = -1.0f;  // -1: SDK parameter
  NxVec3 plane_normal{0, 1, 0};
  NxReal plane_d = 0.0f;
  NxReal radius = 0.0f;
  NxVec3 half{0, 0, 0};

  NxMat34 globalPose() const;
  NxReal volume() const;
};

/// The owning side of every shape object: its core, and a public destructor for the actor that owns it.
class HasCore {
public:
  virtual ShapeCore& core() = 0;
  virtual ~HasCore() = default;
};

/// A shape placed in the world for one sub-step.
struct WorldShape {
  ShapeCore* core = nullptr;
  NxMat34 pose;
  NxVec3 plane_normal;  // world
  NxReal plane_d = 0;   // world
};

class MaterialImpl final : public NxMaterial {
public:
  MaterialImpl(NxU16 index, const NxMaterialDesc& d) : index_(index), desc_(d) {}
  void loadFromDesc(const NxMaterialDesc& desc) override {
    if (desc.isValid()) desc_ = desc;
  }
  void saveToDesc(NxMaterialDesc& desc) const override { desc = desc_; }
  NxU16 getMaterialIndex() const override { return index_; }
  NxReal getRestitution() const override { return desc_.restitution; }
  NxReal getDynamicFriction() const override { return desc_.dynamicFriction; }
  NxReal getStaticFriction() const override { return desc_.staticFriction; }
  const NxMaterialDesc& desc() const { return desc_; }

private:
  NxU16 index_;
  NxMaterialDesc desc_;
};

class ActorImpl final : public NxActor {
public:
  ActorImpl(SceneImpl& scene, const NxActorDesc& desc);
  ~ActorImpl() override = default;

  NxScene& getScene() const override;
  NxU32 getNbShapes() const override { return static_cast<NxU32>(shape_ptrs_.size()); }
  NxShape* const* getShapes() const override { return shape_ptrs_.data(); }
  bool isDynamic() const override { return has_body_; }
  void raiseBodyFlag(NxU32 flag) override;
  void clearBodyFlag(NxU32 flag) override;
  bool readBodyFlag(NxU32 flag) const override { return has_body_ && (body_flags_ & flag) == flag; }

  NxMat34 getGlobalPose() const override { return {rot_, pos_}; }
  NxVec3 getGlobalPosition() const override { return pos_; }
  NxMat33 getGlobalOrientation() const override { return rot_; }
  void setGlobalPose(const NxMat34& pose) override;
  void setGlobalPosition(const NxVec3& position) override;
  void moveGlobalPose(const NxMat34& pose) override;
  void moveGlobalPosition(const NxVec3& position) override;

  NxVec3 getLinearVelocity() const override { return lin_vel_; }
  NxVec3 getAngularVelocity() const override { return ang_vel_; }
  void setLinearVelocity(const NxVec3& v) override;
  void setAngularVelocity(const NxVec3& w) override;
  NxVec3 getPointVelocity(const NxVec3& p) const override;
  NxReal getMass() const override { return has_body_ ? mass_ : 0.0f; }
  NxVec3 getCMassGlobalPosition() const override { return rot_ * com_local_ + pos_; }

  bool isSleeping() const override { return has_body_ && sleeping_; }
  void wakeUp() override;
  void putToSleep() override;

  // --- used by the scene's rigid-body step
  bool isKinematic() const { return has_body_ && (body_flags_ & NX_BF_KINEMATIC) != 0; }
  /// Dynamic, not kinematic: moved by the solver.
  bool isSimulated() const { return has_body_ && !isKinematic(); }
  bool isAwakeSimulated() const { return isSimulated() && !sleeping_; }
  const std::vector<ShapeCore*>& cores() const { return cores_; }
  float invMass() const { return isSimulated() ? inv_mass_ : 0.0f; }
  /// Inverse inertia in world space (zero for static and kinematic actors).
  NxMat33 invInertiaWorld() const;
  void applyKinematicTarget(float dt);
  void integrateVelocity(const NxVec3& gravity, float dt, const SdkParams& p);
  void integratePosition(const NxVec3& delta, float dt);
  /// Moves the actor without touching its velocities or sleep state.
  void translate(const NxVec3& d) { pos_ += d; }
  void updateSleep(float dt, const SdkParams& p);
  void addVelocity(const NxVec3& dv, const NxVec3& dw) {
    lin_vel_ += dv;
    ang_vel_ += dw;
  }
  uint32_t solverIterations() const { return solver_iterations_; }

private:
  void setPoseFromQuat();

  SceneImpl& scene_;
  std::vector<std::unique_ptr<HasCore>> shapes_;  // the NxShape objects, owned
  std::vector<NxShape*> shape_ptrs_;
  std::vector<ShapeCore*> cores_;

  NxVec3 pos_;
  NxMat33 rot_;
  Quat quat_;

  bool has_body_ = false;
  NxU32 body_flags_ = 0;
  float mass_ = 0, inv_mass_ = 0;
  NxVec3 com_local_;
  NxMat33 inv_inertia_local_;  // about the centre of mass, actor frame
  NxVec3 lin_vel_, ang_vel_;
  float linear_damping_ = 0, angular_damping_ = 0;
  float max_angular_velocity_ = -1;
  float sleep_lin_ = -1, sleep_ang_ = -1;
  uint32_t solver_iterations_ = 4;
  bool sleeping_ = false;
  float still_time_ = 0;
  bool has_target_ = false;
  NxMat34 target_;
};

class EmitterImpl;

class FluidImpl final : public NxFluid {
public:
  FluidImpl(SceneImpl& scene, const NxFluidDesc& desc, int thread_count, const std::vector<NxU32>& cpus);
  ~FluidImpl() override;

  NxScene& getScene() const override;
  NxFluidEmitter* createEmitter(const NxFluidEmitterDesc& desc) override;
  void releaseEmitter(NxFluidEmitter& emitter) override;
  NxU32 getNbEmitters() const override { return static_cast<NxU32>(emitter_ptrs_.size()); }
  NxFluidEmitter** getEmitters() const override { return const_cast<NxFluidEmitter**>(emitter_ptrs_.data()); }
  NxU32 getMaxParticles() const override { return capacity_; }
  NxU32 getNbParticles() const override;
  NxParticleData getParticlesWriteData() const override { return write_; }
  void setParticlesWriteData(const NxParticleData& data) override;
  NxU32 addParticles(const NxParticleData& data) override;
  void setFlag(NxU32 flag, bool value) override;
  bool getFlag(NxU32 flag) const override { return (flags_ & flag) == flag; }
  NxFluidStageTimes getStageTimes() const override;
  void resetStageTimes() override;
  NxU32 getThreadCount() const override;
  void saveState(NxFluidState& state) const override;
  bool loadState(const NxFluidState& state) override;
  void checkNextStep(NxFluidCheckHook hook, void* context) override;
  NxFluidStepCheck getStepCheck() const override { return check_; }

  // --- used by the scene
  /// One sub-step: solver against `shapes` (already filtered by this fluid), then the emitters.
  void step(float dt, const std::vector<WorldShape>& world, const std::vector<nxsph::ColliderShape>& colliders);
  /// Writes the live particles into the write-back buffers.
  void writeBack(const std::vector<WorldShape>& world);
  /// A shape is going away: emitters attached to it stay fixed in the world.
  void detachShape(NxShape* shape);
  NxU32 collisionMethod() const { return collision_method_; }

  // --- used by emitters
  bool full() const;
  /// Adds one particle with a fresh id; false when full.
  bool emit(const NxVec3& pos, const NxVec3& vel, float lifetime, uint16_t owner);
  /// Moves a particle born during the current sub-step out of the shapes it
  /// would start inside, as the solver's collision pass would have.
  void keepOutOfShapes(NxVec3& pos, NxVec3& vel) const;
  float restSpacing() const { return params_.rest_spacing; }
  float maxSpeed() const { return params_.motion_limit / 0.02f; }

private:
  void freeId(uint32_t id);

  SceneImpl& scene_;
  nxsph::SphParams params_;
  std::unique_ptr<nxsph::SphSolver> solver_;
  uint32_t capacity_ = 0;
  NxU32 flags_ = 0;
  NxU32 collision_method_ = 3;
  NxParticleData write_;
  std::vector<uint32_t> free_ids_;   // stack: the next id is at the back
  std::vector<uint16_t> owner_;      // per id: emitter slot, or kNoOwner
  std::vector<std::unique_ptr<EmitterImpl>> emitters_;
  std::vector<NxFluidEmitter*> emitter_ptrs_;
  std::vector<nxsph::PreparedShape> emit_shapes_;  // the shapes at the end of the current sub-step
  uint32_t emitters_created_ = 0;
  uint64_t emission_ns_ = 0, writeback_ns_ = 0, steps_ = 0;
  // Step check: armed by checkNextStep, carried out by the next step.
  void checkedStep(float dt, const std::vector<nxsph::ColliderShape>& colliders);
  bool check_armed_ = false;
  NxFluidCheckHook check_hook_ = nullptr;
  void* check_context_ = nullptr;
  NxFluidStepCheck check_;
  std::unique_ptr<nxsph::SphSolver> rerun_;
  nxsph::SphState before_, live_, again_;

public:
  static constexpr uint16_t kNoOwner = 0xFFFF;
  /// Called when a particle of emitter `owner` dies or the emitter goes away.
  void particleGone(uint16_t owner);
  EmitterImpl* emitterBySlot(uint16_t slot);
};

class SceneImpl final : public NxScene {
public:
  SceneImpl(NxPhysicsSDK& sdk, const SdkParams& params, const NxSceneDesc& desc);
  ~SceneImpl() override;

  NxPhysicsSDK& getPhysicsSDK() const override { return sdk_; }
  NxSimulationType getSimType() const override { return NX_SIMULATION_SW; }
  NxVec3 getGravity() const override { return gravity_; }
  NxMaterial* getMaterialFromIndex(NxU16 index) override;
  NxMaterial* createMaterial(const NxMaterialDesc& desc) override;
  NxU16 getNbMaterials() const override { return static_cast<NxU16>(materials_.size()); }
  void setTiming(NxReal maxTimestep, NxU32 maxIter, NxTimeStepMethod method) override;
  void getTiming(NxReal& maxTimestep, NxU32& maxIter, NxTimeStepMethod& method) const override;
  NxActor* createActor(const NxActorDesc& desc) override;
  void releaseActor(NxActor& actor) override;
  NxU32 getNbActors() const override { return static_cast<NxU32>(actor_ptrs_.size()); }
  NxActor** getActors() const override { return const_cast<NxActor**>(actor_ptrs_.data()); }
  NxFluid* createFluid(const NxFluidDesc& desc) override;
  void releaseFluid(NxFluid& fluid) override;
  NxU32 getNbFluids() const override { return static_cast<NxU32>(fluid_ptrs_.size()); }
  NxFluid** getFluids() const override { return const_cast<NxFluid**>(fluid_ptrs_.data()); }
  void simulate(NxReal elapsedTime) override;
  void flushStream() override {}
  bool checkResults(NxSimulationStatus status, bool block) override { return pending_; }
  bool fetchResults(NxSimulationStatus status, bool block, NxU32* errorState) override;
  uint64_t getStepCount() const override { return step_count_; }
  NxF64 getSimulationTime() const override { return sim_time_; }

  const SdkParams& params() const { return params_; }
  const MaterialImpl& material(NxU16 index) const;
  /// True when `shape` belongs to an actor of this scene.
  bool ownsShape(NxShape* shape) const;
  /// Duration of the sub-step being taken (for kinematic velocities outside a step: the configured one).
  float subStepLength() const { return max_timestep_; }

private:
  void subStep(float dt);
  void rigidStep(float dt);
  void projectOut();
  void gatherWorldShapes();

  NxPhysicsSDK& sdk_;
  const SdkParams& params_;
  NxVec3 gravity_;
  NxU32 thread_count_ = 0;
  std::vector<NxU32> cpus_;  // the workers' CPUs; empty = the process's
  float max_timestep_ = 1.0f / 60.0f;
  NxU32 max_iter_ = 8;
  NxTimeStepMethod method_ = NX_TIMESTEP_FIXED;
  double carry_ = 0;
  bool pending_ = false;
  uint64_t step_count_ = 0;
  double sim_time_ = 0;

  std::vector<std::unique_ptr<MaterialImpl>> materials_;
  std::vector<std::unique_ptr<ActorImpl>> actors_;
  std::vector<NxActor*> actor_ptrs_;
  std::vector<std::unique_ptr<FluidImpl>> fluids_;
  std::vector<NxFluid*> fluid_ptrs_;

  // Per-sub-step scratch, kept to avoid allocating every step.
  std::vector<WorldShape> world_;
  std::vector<nxsph::ColliderShape> colliders_;
  std::vector<nxsph::ColliderShape> fluid_colliders_;
  struct Contact;
  std::vector<Contact> contacts_;
};

/// Rigid-body contact generation between two placed shapes; normals point from b to a.
struct ContactPoint {
  NxVec3 normal;
  NxVec3 point;
  float separation;  // negative: penetration
};
void collideShapes(const WorldShape& a, const WorldShape& b, float margin, std::vector<ContactPoint>& out);

/// World-space collider for the fluid solver.
nxsph::ColliderShape toCollider(const WorldShape& w);

}  // namespace nximpl
