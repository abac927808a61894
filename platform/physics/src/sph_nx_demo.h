#pragma once
// The demo's fluid scene built through the public Nx API, as the demo builds
// it: SDK 2.8.1, gravity (0, -14.8, 0), fixed 0.02 s steps (at most 2 per
// simulate), a static ground plane, a dynamic sphere of radius 2 that drops
// one radius onto (0, 2, 4), a kinematic 0.5 x 1 x 0.5 box at (0, 0.5, -10)
// carrying the jet emitter, the demo's fluid descriptor and 48-byte particle
// records. For the benchmark and the picture tool.

#include <cmath>
#include <cstdint>
#include <vector>

#include "physics/nx_physics.h"

namespace nxsph {

/// The particle record the demo reads back (position, velocity, density, lifetime, normal, id).
struct DemoParticleRecord {
  float position[3];
  float velocity[3];
  float density;
  float lifetime;
  float normal[3];
  uint32_t id;
};
static_assert(sizeof(DemoParticleRecord) == 48);

class NxDemoFluid {
public:
  /// `rate` particles/s, `capacity` particles, `threads` solver workers (0 = one per hardware thread).
  NxDemoFluid(float rate, uint32_t capacity, uint32_t threads) : records_(capacity) {
    sdk_ = NxCreatePhysicsSDK(0x02080100u, nullptr, nullptr, NxPhysicsSDKDesc(), nullptr);
    if (sdk_ == nullptr) return;
    NxSceneDesc scene_desc;
    scene_desc.gravity = NxVec3(0.0f, -14.8f, 0.0f);
    scene_desc.simThreadCount = threads;
    scene_ = sdk_->createScene(scene_desc);
    if (scene_ == nullptr) return;
    NxMaterialDesc material;
    material.dynamicFriction = 0.2f;
    material.staticFriction = 0.2f;
    material.restitution = 0.5f;
    scene_->getMaterialFromIndex(0)->loadFromDesc(material);
    scene_->setTiming(0.02f, 2, NX_TIMESTEP_FIXED);

    NxPlaneShapeDesc plane;
    plane.normal = NxVec3(0.0f, 1.0f, 0.0f);
    plane.d = 0.0f;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    scene_->createActor(ground);

    NxSphereShapeDesc sphere;
    sphere.radius = 2.0f;
    sphere.localPose.t = NxVec3(0.0f, 2.0f, 0.0f);
    NxBodyDesc sphere_body;
    NxActorDesc ball;
    ball.shapes.push_back(&sphere);
    ball.globalPose.t = NxVec3(0.0f, 2.0f, 4.0f);
    ball.body = &sphere_body;
    ball.density = 2.0f;
    scene_->createActor(ball);

    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.25f, 0.5f, 0.25f);
    NxBodyDesc box_body;
    NxActorDesc box_actor;
    box_actor.shapes.push_back(&box);
    box_actor.globalPose.t = NxVec3(0.0f, 0.5f, -10.0f);
    box_actor.body = &box_body;
    box_actor.density = 2.0f;
    NxActor* frame = scene_->createActor(box_actor);
    if (frame == nullptr) return;
    frame->raiseBodyFlag(NX_BF_KINEMATIC);

    NxFluidDesc desc;
    desc.maxParticles = capacity;
    desc.restParticlesPerMeter = 7.0f;
    desc.restDensity = 1000.0f;
    desc.kernelRadiusMultiplier = 2.0f;
    desc.motionLimitMultiplier = 3.0f;
    desc.collisionDistanceMultiplier = 0.1f;
    desc.packetSizeMultiplier = 8;
    desc.stiffness = 140.0f;
    desc.viscosity = 140.0f;
    desc.damping = 0.5f;
    desc.restitutionForStaticShapes = 0.1f;
    desc.dynamicFrictionForStaticShapes = 0.4f;
    desc.staticFrictionForStaticShapes = 0.05f;
    desc.simulationMethod = NX_F_SPH;
    desc.collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;
    desc.flags = NX_FF_VISUALIZATION | NX_FF_ENABLED;
    NxParticleData& data = desc.particlesWriteData;
    constexpr NxU32 kStride = sizeof(DemoParticleRecord);
    data.numParticlesPtr = &count_;
    data.bufferPos = records_[0].position;
    data.bufferPosByteStride = kStride;
    data.bufferVel = records_[0].velocity;
    data.bufferVelByteStride = kStride;
    data.bufferDensity = &records_[0].density;
    data.bufferDensityByteStride = kStride;
    data.bufferLife = &records_[0].lifetime;
    data.bufferLifeByteStride = kStride;
    data.bufferId = &records_[0].id;
    data.bufferIdByteStride = kStride;
    fluid_ = scene_->createFluid(desc);
    if (fluid_ == nullptr) return;

    NxFluidEmitterDesc emitter;
    emitter.frameShape = frame->getShapes()[0];
    const float c = std::cos(-1.0f), s = std::sin(-1.0f);
    emitter.relPose.M = NxMat33(NxVec3(1, 0, 0), NxVec3(0, c, -s), NxVec3(0, s, c));
    emitter.relPose.t = NxVec3(0.0f, 0.6f, 0.0f);
    emitter.type = NX_FE_CONSTANT_FLOW_RATE;
    emitter.shape = NX_FE_RECTANGULAR;
    emitter.dimensionX = 0.1f;
    emitter.dimensionY = 0.1f;
    emitter.randomPos = NxVec3(0.4f, 0.4f, 0.4f);
    emitter.randomAngle = 0.2f;
    emitter.fluidVelocityMagnitude = 50.0f;
    emitter.rate = rate;
    emitter.particleLifetime = 15.0f;
    emitter.repulsionCoefficient = 0.02f;
    emitter.flags = NX_FEF_VISUALIZATION | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;
    emitter_ = fluid_->createEmitter(emitter);
  }

  ~NxDemoFluid() {
    if (sdk_ == nullptr) return;
    if (scene_ != nullptr) sdk_->releaseScene(*scene_);
    sdk_->release();
  }
  NxDemoFluid(const NxDemoFluid&) = delete;
  NxDemoFluid& operator=(const NxDemoFluid&) = delete;

  /// True when every object of the scene was created.
  bool ok() const { return emitter_ != nullptr; }

  /// One 0.02 s step, fetched: the records are up to date afterwards.
  void step() {
    scene_->simulate(0.02f);
    scene_->flushStream();
    scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }

  NxFluid& fluid() { return *fluid_; }
  uint32_t count() const { return count_; }
  const DemoParticleRecord* records() const { return records_.data(); }

private:
  NxPhysicsSDK* sdk_ = nullptr;
  NxScene* scene_ = nullptr;
  NxFluid* fluid_ = nullptr;
  NxFluidEmitter* emitter_ = nullptr;
  NxU32 count_ = 0;
  std::vector<DemoParticleRecord> records_;
};

}  // namespace nxsph
