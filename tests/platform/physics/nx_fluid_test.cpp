// Fluids through the public API: emission over time, capacity and lifetime,
// particle ids, the write-back buffers, collisions with each kind of shape,
// emitters riding on moving shapes, and repeatability.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "physics/nx_physics.h"

namespace {

// The demo's particle record: the layout is fixed by the program that reads it.
struct ParticleRecord {
  float position[3];
  float velocity[3];
  float density;
  float lifetime;
  float normal[3];
  uint32_t id;
};
// The asserts pin the size at 48 bytes and fix each field's offset, so the strided buffers built
// in recordsData reach the right fields: 3 + 3 + 1 + 1 + 3 floats plus a 4-byte id come to 48
// bytes with no padding.
static_assert(sizeof(ParticleRecord) == 48);
static_assert(offsetof(ParticleRecord, velocity) == 12 && offsetof(ParticleRecord, density) == 24 &&
              offsetof(ParticleRecord, lifetime) == 28 && offsetof(ParticleRecord, normal) == 32 &&
              offsetof(ParticleRecord, id) == 44);

// Points every write-back buffer at the matching field of records[0], with the record size as the
// stride, so particle i's fields land in records[i]. records must be non-empty and must outlive
// the fluid's writes. The normal buffer is set up only when normals is true, and one test relies
// on that.
NxParticleData recordsData(std::vector<ParticleRecord>& records, NxU32* count, bool normals = false) {
  NxParticleData d;
  d.numParticlesPtr = count;
  d.bufferPos = records[0].position;
  d.bufferPosByteStride = sizeof(ParticleRecord);
  d.bufferVel = records[0].velocity;
  d.bufferVelByteStride = sizeof(ParticleRecord);
  d.bufferDensity = &records[0].density;
  d.bufferDensityByteStride = sizeof(ParticleRecord);
  d.bufferLife = &records[0].lifetime;
  d.bufferLifeByteStride = sizeof(ParticleRecord);
  d.bufferId = &records[0].id;
  d.bufferIdByteStride = sizeof(ParticleRecord);
  if (normals) {
    d.bufferCollisionNormal = records[0].normal;
    d.bufferCollisionNormalByteStride = sizeof(ParticleRecord);
  }
  return d;
}

// The demo's fluid settings.
NxFluidDesc demoFluidDesc(NxU32 capacity) {
  NxFluidDesc d;
  d.maxParticles = capacity;
  d.restParticlesPerMeter = 7;
  d.restDensity = 1000;
  d.kernelRadiusMultiplier = 2;
  d.motionLimitMultiplier = 3;
  d.collisionDistanceMultiplier = 0.1f;
  d.packetSizeMultiplier = 8;
  d.stiffness = 140;
  d.viscosity = 140;
  d.damping = 0.5f;
  d.restitutionForStaticShapes = 0.1f;
  d.dynamicFrictionForStaticShapes = 0.4f;
  d.flags = NX_FF_VISUALIZATION | NX_FF_ENABLED;
  return d;
}

// The demo's jet: 0.6 m above the centre of `frame`, tilted 1 rad about x
// (up and towards +z), 50 m/s with the demo's jitter and spread.
NxFluidEmitterDesc demoJetDesc(NxShape* frame, float rate) {
  NxFluidEmitterDesc e;
  e.frameShape = frame;
  e.relPose.M.rotX(-1.0f);
  e.relPose.t = NxVec3(0, 0.6f, 0);
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.dimensionX = e.dimensionY = 0.1f;
  e.randomPos = NxVec3(0.4f, 0.4f, 0.4f);
  e.randomAngle = 0.2f;
  e.fluidVelocityMagnitude = 50;
  e.rate = rate;
  e.particleLifetime = 15;
  e.repulsionCoefficient = 0.02f;
  return e;
}

class FluidFixture : public ::testing::Test {
protected:
  void SetUp() override {
    sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
    ASSERT_NE(sdk_, nullptr);
  }
  void TearDown() override { sdk_->release(); }

  // Stores the scene in scene_, which frame() and makeFluid() use. The default timing is fixed
  // 0.02 s sub-steps, at most two per simulate call. Tests that need other timing call setTiming
  // again afterwards.
  NxScene* makeScene(NxVec3 gravity, NxU32 threads = 1) {
    NxSceneDesc d;
    d.gravity = gravity;
    d.simThreadCount = threads;
    scene_ = sdk_->createScene(d);
    scene_->setTiming(0.02f, 2, NX_TIMESTEP_FIXED);
    return scene_;
  }
  NxFluid* makeFluid(NxFluidDesc d) {
    // The buffer holds one record more than the capacity, so the spare record past the last live
    // particle can be checked as never written. The 0xAB fill marks every byte the solver leaves
    // alone.
    records_.assign(d.maxParticles + 1, ParticleRecord{});
    std::memset(records_.data(), 0xAB, records_.size() * sizeof(ParticleRecord));
    // The solver writes the live particle count through count_, and every check in the fixture
    // reads count_ against records_.
    d.particlesWriteData = recordsData(records_, &count_);
    return scene_->createFluid(d);
  }
  // The demo's kinematic 0.5 x 1 x 0.5 box at (0, 0.5, -10) that carries the jet.
  static NxActor* makeDemoBox(NxScene* scene) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.25f, 0.5f, 0.25f);
    NxBodyDesc body;
    NxActorDesc carrier;
    carrier.shapes.push_back(&box);
    carrier.body = &body;
    carrier.density = 2;
    carrier.globalPose.t = NxVec3(0, 0.5f, -10);
    NxActor* actor = scene->createActor(carrier);
    if (actor) actor->raiseBodyFlag(NX_BF_KINEMATIC);
    return actor;
  }
  // The demo's ground, box and 2000/s jet into a 5000-particle fluid; null when the jet could not be made.
  NxFluid* makeDemoJetScene(NxU32 threads) {
    NxScene* s = makeScene(NxVec3(0, -14.8f, 0), threads);
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    s->createActor(ground);
    NxActor* actor = makeDemoBox(s);
    NxFluid* fluid = makeFluid(demoFluidDesc(5000));
    // Returns the fluid only when the jet emitter was created. The determinism and step-check
    // tests need this whole scene rebuilt the same way each time.
    return fluid->createEmitter(demoJetDesc(actor->getShapes()[0], 2000)) ? fluid : nullptr;
  }
  // An emitter fixed in the world at `at`, pointing along +z (or `pose`).
  NxFluidEmitter* makeEmitter(NxFluid* fluid, float rate, float lifetime, NxMat34 pose = NxMat34()) {
    NxFluidEmitterDesc e;
    e.relPose = pose;
    e.type = NX_FE_CONSTANT_FLOW_RATE;
    e.rate = rate;
    e.particleLifetime = lifetime;
    e.fluidVelocityMagnitude = 2;
    e.randomPos = NxVec3(0.2f, 0.2f, 0.0f);
    e.randomSeed = 7;
    return fluid->createEmitter(e);
  }
  // One frame: step, flush, then a blocking fetch. After the fetch, count_ and records_ hold the
  // new particles. The error code is read but never checked.
  void frame(float dt) {
    scene_->simulate(dt);
    scene_->flushStream();
    NxU32 error = 0;
    scene_->fetchResults(NX_RIGID_BODY_FINISHED, true, &error);
  }
  // Each id must be below the capacity, and the set must be as large as count_, which proves no
  // two live particles share an id.
  void expectIdsDistinctAndBelow(NxU32 capacity) {
    std::set<uint32_t> ids;
    for (NxU32 i = 0; i < count_; ++i) {
      EXPECT_LT(records_[i].id, capacity);
      ids.insert(records_[i].id);
    }
    EXPECT_EQ(ids.size(), count_);
  }

  NxPhysicsSDK* sdk_ = nullptr;
  NxScene* scene_ = nullptr;
  std::vector<ParticleRecord> records_;
  NxU32 count_ = 0;
};

TEST_F(FluidFixture, EmitsExactlyRateTimesSimulatedTimeWithFractionsCarried) {
  struct Case {
    const char* what;
    float rate;
    float step;
    NxU32 max_iter;
    NxTimeStepMethod method;
    std::vector<float> frames;
    NxU32 expected;
  };
  // Worked counts: 2000/s × 0.02 s = 40 per step. At 333/s each step yields 6.66, so three steps
  // give 19.98, floored to 19 with 0.98 carried, and the fourth step gives 0.98 + 6.66 = 7.64,
  // floored to 7, for 26. Three 0.01 s frames make one whole step with 0.01 s left over. A 2 s
  // frame is capped at two steps, giving 80.
  const Case cases[] = {
      {"2000/s, one 0.02 s step", 2000, 0.02f, 2, NX_TIMESTEP_FIXED, {0.02f}, 40},
      {"2000/s, five steps", 2000, 0.02f, 2, NX_TIMESTEP_FIXED, {0.02f, 0.02f, 0.02f, 0.02f, 0.02f}, 200},
      {"3000/s, two sub-steps", 3000, 0.02f, 2, NX_TIMESTEP_FIXED, {0.04f}, 120},
      {"1000/s over 0.015 s in 0.005 s steps", 1000, 0.005f, 4, NX_TIMESTEP_FIXED, {0.015f}, 15},
      {"1000/s over 0.015 s, variable step", 1000, 0.02f, 2, NX_TIMESTEP_VARIABLE, {0.015f}, 15},
      {"333/s: 6.66 per step, fractions carried", 333, 0.02f, 2, NX_TIMESTEP_FIXED, {0.02f, 0.02f, 0.02f}, 19},
      {"333/s: the fourth step completes the carried particle", 333, 0.02f, 2, NX_TIMESTEP_FIXED,
       {0.02f, 0.02f, 0.02f, 0.02f}, 26},
      {"0.01 s frames: a step every other frame", 2000, 0.02f, 2, NX_TIMESTEP_FIXED, {0.01f, 0.01f, 0.01f}, 40},
      {"a 2 s frame steps at most twice", 2000, 0.02f, 2, NX_TIMESTEP_FIXED, {2.0f}, 80},
      {"rate 0", 0, 0.02f, 2, NX_TIMESTEP_FIXED, {0.1f}, 0},
  };
  for (const Case& c : cases) {
    NxScene* s = makeScene(NxVec3(0, 0, 0));
    // This overrides the timing set in makeScene, so each case controls the sub-step length, the
    // iteration cap and the method.
    s->setTiming(c.step, c.max_iter, c.method);
    NxFluid* fluid = makeFluid(demoFluidDesc(10000));
    ASSERT_NE(fluid, nullptr);
    ASSERT_NE(makeEmitter(fluid, c.rate, 0), nullptr);
    for (float f : c.frames) frame(f);
    EXPECT_EQ(count_, c.expected) << c.what;
    // The written-back count and the fluid's own count must agree.
    EXPECT_EQ(fluid->getNbParticles(), c.expected) << c.what;
    sdk_->releaseScene(*s);
  }
}

// Constant pressure: a layer of particles at rest spacing each time the flow has moved one spacing on.
TEST_F(FluidFixture, ConstantPressureEmitsWholeLayersAtRestSpacing) {
  struct Case {
    const char* what;
    NxU32 shape;
    NxU32 per_layer;
  };
  // At 7 particles per metre, a 1 m outlet holds 7 × 7 = 49 grid points. The ellipse case drops
  // the 12 corner points outside the circle, leaving 37.
  const Case cases[] = {
      {"1 m square: 7 x 7 per layer", NX_FE_RECTANGULAR, 49},
      {"1 m ellipse: the 7 x 7 grid without the 12 points outside the circle", NX_FE_ELLIPSE, 37},
  };
  for (const Case& c : cases) {
    NxScene* s = makeScene(NxVec3(0, 0, 0));
    NxFluid* fluid = makeFluid(demoFluidDesc(1000));
    NxFluidEmitterDesc e;
    e.type = NX_FE_CONSTANT_PRESSURE;
    e.shape = c.shape;
    e.dimensionX = e.dimensionY = 1.0f;
    e.fluidVelocityMagnitude = 1.0f;  // 7 layers per second at 7 particles per metre
    e.rate = 123456;                  // not used in this mode
    ASSERT_NE(fluid->createEmitter(e), nullptr);
    for (int i = 0; i < 50; ++i) frame(0.02f);
    // 50 frames of 0.02 s make 1 s. At 1 m/s the flow moves one 1/7 m spacing seven times, so the
    // count is seven whole layers.
    EXPECT_EQ(count_, 7 * c.per_layer) << c.what;
    sdk_->releaseScene(*s);
  }
}

TEST_F(FluidFixture, ADisabledFluidStandsStillAndStageTimesCountTheSteps) {
  makeScene(NxVec3(0, -9.81f, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(1000));
  NxFluidEmitter* emitter = makeEmitter(fluid, 1000, 0);
  auto meanHeight = [&] {
    float sum = 0;
    for (NxU32 i = 0; i < count_; ++i) sum += records_[i].position[1];
    return sum / static_cast<float>(count_);
  };
  frame(0.02f);
  // 1000/s over one 0.02 s step gives 20 particles.
  ASSERT_EQ(count_, 20u);
  const float y = meanHeight();
  fluid->setFlag(NX_FF_ENABLED, false);
  frame(0.04f);
  EXPECT_EQ(count_, 20u);
  // Exact float equality: a disabled fluid must leave every position bit for bit as it was, and
  // the emitter must add nothing either.
  EXPECT_EQ(meanHeight(), y);
  fluid->setFlag(NX_FF_ENABLED, true);
  emitter->setFlag(NX_FEF_ENABLED, false);
  // The stage timers are cleared here, so the 0.04 s frame below must account for exactly two 0.02
  // s sub-steps.
  fluid->resetStageTimes();
  frame(0.04f);
  EXPECT_EQ(count_, 20u);
  EXPECT_LT(meanHeight(), y) << "falling again";
  const NxFluidStageTimes t = fluid->getStageTimes();
  EXPECT_EQ(t.steps, 2u);
  EXPECT_GT(t.neighbours + t.density + t.forces + t.collisions + t.integration, 0u);
}

TEST_F(FluidFixture, StopsWhileFullAndResumesAtTheRateWithoutABurst) {
  makeScene(NxVec3(0, 0, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(50));
  // With capacity 50, the fluid fills after three steps (20, 40, then 50 capped). The particles
  // then die after their 0.1 s lifetime and free slots.
  NxFluidEmitter* emitter = makeEmitter(fluid, 1000, 0.1f);  // 20 per step, each lives 5-6 steps
  ASSERT_NE(emitter, nullptr);
  NxU32 emitted_before = 0;
  bool was_full = false;
  for (int i = 0; i < 60; ++i) {
    frame(0.02f);
    const NxU32 emitted = emitter->getNbParticlesEmitted();
    // The difference is unsigned and the emitted total only grows. Capping each step at 20 shows
    // that particles held back while the fluid was full are not released as a burst later.
    EXPECT_LE(emitted - emitted_before, 20u) << "step " << i;
    emitted_before = emitted;
    EXPECT_LE(count_, 50u);
    if (count_ == 50) was_full = true;
    expectIdsDistinctAndBelow(50);
  }
  EXPECT_TRUE(was_full);
  EXPECT_EQ(emitter->getNbLiveParticles(), count_);
}

TEST_F(FluidFixture, ParticlesDieAtTheEndOfTheirLifetimeAndFreeTheirSlots) {
  makeScene(NxVec3(0, 0, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(1000));
  // The return value is not checked; a failed emitter would show up as a count outside the bounds
  // asserted below.
  makeEmitter(fluid, 500, 0.1f);  // 10 per step
  for (int i = 0; i < 100; ++i) {
    frame(0.02f);
    for (NxU32 k = 0; k < count_; ++k) {
      EXPECT_GT(records_[k].lifetime, 0.0f);
      EXPECT_LE(records_[k].lifetime, 0.1f);
    }
  }
  // 2 s of emission at 10 per step, but only about 0.1 s worth alive, and the slots get reused.
  EXPECT_GE(count_, 40u);
  // 100 steps at 10 per step emit 1000 particles in all. Only about five steps' worth, roughly 50,
  // can be alive at once under the 0.1 s lifetime.
  EXPECT_LE(count_, 60u);
  uint32_t highest = 0;
  for (NxU32 k = 0; k < count_; ++k) highest = std::max(highest, records_[k].id);
  // Ids staying below 70 after 1000 emissions show that freed slots are reused rather than each
  // new particle taking a fresh id.
  EXPECT_LT(highest, 70u);
  expectIdsDistinctAndBelow(1000);
}

TEST_F(FluidFixture, EmitterOwnLimitCapsItsLiveParticles) {
  makeScene(NxVec3(0, 0, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(1000));
  NxFluidEmitterDesc e;
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.rate = 2000;
  e.maxParticles = 70;
  ASSERT_NE(fluid->createEmitter(e), nullptr);
  for (int i = 0; i < 5; ++i) frame(0.02f);
  // At 2000/s, 0.1 s would emit 200 particles. The emitter's own cap of 70 binds, even though the
  // fluid could hold 1000.
  EXPECT_EQ(count_, 70u);
}

TEST_F(FluidFixture, WritesFreshRecordsPackedIntoTheFortyEightByteLayout) {
  makeScene(NxVec3(0, -9.81f, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(200));
  makeEmitter(fluid, 2000, 15.0f, NxMat34(NxMat33(), NxVec3(0, 5, 0)));
  frame(0.02f);
  // 2000/s over one step gives 40 particles.
  ASSERT_EQ(count_, 40u);
  for (NxU32 i = 0; i < count_; ++i) {
    const ParticleRecord& r = records_[i];
    EXPECT_NEAR(r.position[1], 5.0f, 0.125f + 0.2f + 1e-4f);  // half the outlet plus the jitter
    EXPECT_NEAR(r.velocity[2], 2.0f, 1e-5f);  // along the emitter's +z at its speed
    EXPECT_EQ(r.lifetime, 15.0f);
    EXPECT_TRUE(std::isfinite(r.density));
    uint32_t untouched;
    std::memcpy(&untouched, r.normal, 4);
    // The normal bytes still hold the 0xAB fill because recordsData was not asked to set up a
    // normal buffer.
    EXPECT_EQ(untouched, 0xABABABABu) << "normals were not asked for";
  }
  expectIdsDistinctAndBelow(200);
  uint32_t past_end;
  std::memcpy(&past_end, &records_[count_], 4);
  // The record just past the live count must stay unwritten.
  EXPECT_EQ(past_end, 0xABABABABu);
  frame(0.02f);
  EXPECT_EQ(count_, 80u);
  // All lifetimes are at most the 15 s set on the emitter, after the second step added another 40
  // particles.
  for (NxU32 i = 0; i < count_; ++i) EXPECT_LT(records_[i].lifetime, 15.0f + 1e-6f);
}

TEST_F(FluidFixture, EachBufferHasItsOwnStrideAndNullBuffersAreSkipped) {
  makeScene(NxVec3(0, 0, 0));
  NxFluidDesc d = demoFluidDesc(100);
  // Positions use a 16-byte stride, so the fourth float of each slot must survive. The id buffer's
  // stride is left at 0, which the test expects to mean tightly packed 4-byte ids.
  std::vector<float> positions(100 * 4, -1.0f);  // stride 16: one spare float each
  std::vector<uint32_t> ids(100, 0xFFFFFFFF);    // stride 0: packed
  NxU32 count = 0;
  d.particlesWriteData.numParticlesPtr = &count;
  d.particlesWriteData.bufferPos = positions.data();
  d.particlesWriteData.bufferPosByteStride = 16;
  d.particlesWriteData.bufferId = ids.data();
  NxFluid* fluid = scene_->createFluid(d);
  ASSERT_NE(fluid, nullptr);
  NxFluidEmitterDesc e;
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.rate = 500;
  e.relPose.t = NxVec3(1, 2, 3);
  fluid->createEmitter(e);
  frame(0.02f);
  // 500/s over one step gives 10 particles.
  ASSERT_EQ(count, 10u);
  for (NxU32 i = 0; i < count; ++i) {
    EXPECT_NEAR(positions[i * 4 + 0], 1.0f, 0.2f);
    EXPECT_NEAR(positions[i * 4 + 1], 2.0f, 0.2f);
    EXPECT_EQ(positions[i * 4 + 3], -1.0f) << "the spare float stays";
    EXPECT_LT(ids[i], 100u);
  }
  // The id slot after the last live particle keeps its 0xFFFFFFFF fill.
  EXPECT_EQ(ids[count], 0xFFFFFFFFu);

  NxParticleData bad;
  bad.bufferPos = positions.data();
  // A position needs 12 bytes, so an 8-byte stride would overlap consecutive particles, and
  // creation must fail.
  bad.bufferPosByteStride = 8;  // smaller than a position
  NxFluidDesc bad_desc = demoFluidDesc(10);
  bad_desc.particlesWriteData = bad;
  EXPECT_EQ(scene_->createFluid(bad_desc), nullptr);
}

struct ShapeCase {
  const char* what;
  NxShapeType type;
  bool kinematic;
};

// Blocks of particles dropped onto a shape standing on the ground never end up inside it or under the ground.
TEST_F(FluidFixture, ParticlesStayOutOfPlanesSpheresAndBoxes) {
  // One case per obstacle kind. The kinematic case moves its box under the falling block.
  const ShapeCase cases[] = {
      {"plane only", NX_SHAPE_PLANE, false},
      {"static sphere", NX_SHAPE_SPHERE, false},
      {"static box", NX_SHAPE_BOX, false},
      {"kinematic box sliding under the fluid", NX_SHAPE_BOX, true},
  };
  for (const ShapeCase& c : cases) {
    NxScene* s = makeScene(NxVec3(0, -14.8f, 0));
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    s->createActor(ground);
    NxSphereShapeDesc sphere;
    sphere.radius = 1.0f;
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1.0f, 0.5f, 1.0f);
    NxBodyDesc body;
    NxActorDesc obstacle;
    obstacle.globalPose.t = NxVec3(0, 1.0f, 0);
    if (c.type == NX_SHAPE_SPHERE) obstacle.shapes.push_back(&sphere);
    if (c.type == NX_SHAPE_BOX) obstacle.shapes.push_back(&box);
    if (c.kinematic) {
      obstacle.body = &body;
      obstacle.density = 1;
    }
    // The plane-only case has no obstacle actor, so actor stays null and the centre used below
    // falls back to the origin.
    NxActor* actor = obstacle.shapes.empty() ? nullptr : s->createActor(obstacle);
    if (actor && c.kinematic) actor->raiseBodyFlag(NX_BF_KINEMATIC);

    NxFluid* fluid = makeFluid(demoFluidDesc(2000));
    ASSERT_NE(fluid, nullptr);
    std::vector<float> start;
    // The block is 8 × 6 × 8 = 384 particles at 1/7 m spacing. It spans x and z from -0.5 to 0.5
    // and y from 2.6 to about 3.31, above obstacles whose tops are at y = 2 for the sphere and y =
    // 1.5 for the box.
    for (int x = 0; x < 8; ++x)
      for (int y = 0; y < 6; ++y)
        for (int z = 0; z < 8; ++z) {
          start.push_back(-0.5f + x / 7.0f);
          start.push_back(2.6f + y / 7.0f);
          start.push_back(-0.5f + z / 7.0f);
        }
    NxU32 n = static_cast<NxU32>(start.size() / 3);
    NxParticleData add;
    add.numParticlesPtr = &n;
    add.bufferPos = start.data();
    // Only positions are supplied. addParticles must accept all 384 for the counts below to hold.
    ASSERT_EQ(fluid->addParticles(add), n);

    for (int i = 0; i < 100; ++i) {
      // The box slides 0.01 m further along x each step, up to 0.99 m by the last step, while
      // staying at height 1.
      if (actor && c.kinematic) actor->moveGlobalPosition(NxVec3(0.01f * static_cast<float>(i), 1.0f, 0));
      frame(0.02f);
      // No particle may be lost or gain lifetime-driven removal during the fall.
      ASSERT_EQ(count_, n) << c.what;
      const NxVec3 centre = actor ? actor->getGlobalPosition() : NxVec3();
      for (NxU32 k = 0; k < count_; ++k) {
        const ParticleRecord& r = records_[k];
        const NxVec3 p(r.position[0], r.position[1], r.position[2]);
        ASSERT_TRUE(p.isFinite()) << c.what;
        ASSERT_GE(p.y, -1e-3f) << c.what << " step " << i;
        if (c.type == NX_SHAPE_SPHERE) {
          ASSERT_GE((p - centre).magnitude(), 1.0f - 1e-3f) << c.what << " step " << i;
        }
        if (c.type == NX_SHAPE_BOX) {
          const NxVec3 l = p - centre;
          // The interior is shrunk by 1e-3 on each axis, so particles resting on a face are not
          // counted as inside.
          const bool inside = std::fabs(l.x) < 1.0f - 1e-3f && std::fabs(l.y) < 0.5f - 1e-3f &&
                              std::fabs(l.z) < 1.0f - 1e-3f;
          ASSERT_FALSE(inside) << c.what << " step " << i;
        }
      }
    }
    // At rest on the ground the particles report its normal when asked for.
    if (c.type == NX_SHAPE_PLANE) {
      // The new buffer holds 2000 records plus one spare. After setParticlesWriteData, writes go
      // here with normals on, and the fluid gets another 2 s to settle.
      std::vector<ParticleRecord> with_normals(2001);
      NxU32 cnt = 0;
      fluid->setParticlesWriteData(recordsData(with_normals, &cnt, true));
      for (int i = 0; i < 100; ++i) frame(0.02f);
      int on_ground = 0;
      for (NxU32 k = 0; k < cnt; ++k)
        if (with_normals[k].position[1] < 0.05f) {
          ++on_ground;
          EXPECT_NEAR(with_normals[k].normal[1], 1.0f, 1e-5f);
        }
      EXPECT_GT(on_ground, 0);
    }
    sdk_->releaseScene(*s);
  }
}

// The demo's outlet sits 0.1 m above its box with 0.4 m of jitter, so some
// particles are born inside the box: they must come out of it at once, not
// after the next step, and leave the way the jet goes rather than bounce back.
TEST_F(FluidFixture, ParticlesBornInsideTheEmittersBoxStartOutsideIt) {
  NxScene* s = makeScene(NxVec3(0, -14.8f, 0));
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.25f, 0.5f, 0.25f);
  NxActorDesc frame_desc;
  frame_desc.shapes.push_back(&box);
  frame_desc.globalPose.t = NxVec3(0, 0.5f, 0);
  NxActor* frame_actor = s->createActor(frame_desc);
  ASSERT_NE(frame_actor, nullptr);
  NxFluid* fluid = makeFluid(demoFluidDesc(5000));
  ASSERT_NE(fluid, nullptr);
  NxFluidEmitterDesc e = demoJetDesc(frame_actor->getShapes()[0], 3000);
  e.randomSeed = 11;
  ASSERT_NE(fluid->createEmitter(e), nullptr);
  // This is the collision distance: collisionDistanceMultiplier 0.1 times the 1/7 m rest spacing.
  // The box test below uses it grown by 0.99 of that.
  const float cd = 0.1f / 7.0f;
  for (int i = 0; i < 20; ++i) {
    frame(0.02f);
    // 3000/s gives 60 new particles per step, and none die within the 15 s lifetime.
    ASSERT_EQ(count_, static_cast<NxU32>(60 * (i + 1)));
    for (NxU32 k = 0; k < count_; ++k) {
      const float* p = records_[k].position;
      // The box is centred at y = 0.5 with half extents 0.25, 0.5, 0.25, so its top is at y = 1.0.
      // The outlet is at 0.5 + 0.6 = 1.1.
      const bool inside = std::fabs(p[0]) < 0.25f + cd * 0.99f && std::fabs(p[1] - 0.5f) < 0.5f + cd * 0.99f &&
                          std::fabs(p[2]) < 0.25f + cd * 0.99f;
      ASSERT_FALSE(inside) << "step " << i << " particle " << k << " at " << p[0] << " " << p[1] << " " << p[2];
      // A lifetime of exactly 15 appears only on particles emitted this step, since earlier ones
      // have already had time subtracted.
      if (records_[k].lifetime == 15.0f) {  // born in this step
        ASSERT_GT(records_[k].velocity[2], 0.0f) << "step " << i << " particle " << k << " heads back";
      }
    }
  }
  sdk_->releaseScene(*s);
}

TEST_F(FluidFixture, EmitterRidesOnItsShapeAndAddsTheShapeVelocity) {
  for (bool add_velocity : {false, true}) {
    NxScene* s = makeScene(NxVec3(0, 0, 0));
    NxActor* actor = makeDemoBox(s);
    NxFluid* fluid = makeFluid(demoFluidDesc(1000));
    NxFluidEmitterDesc e;
    e.frameShape = actor->getShapes()[0];
    e.relPose.M.rotX(-1.0f);
    e.relPose.t = NxVec3(0, 0.6f, 0);
    e.type = NX_FE_CONSTANT_FLOW_RATE;
    e.rate = 1000;
    // A zero-size outlet with no randomPos makes every particle start at the same point with the
    // same velocity, so tight tolerances can be used.
    e.dimensionX = e.dimensionY = 0;
    e.fluidVelocityMagnitude = 10;
    e.flags = NX_FEF_ENABLED | (add_velocity ? NxU32(NX_FEF_ADD_BODY_VELOCITY) : 0u);
    NxFluidEmitter* emitter = fluid->createEmitter(e);
    ASSERT_NE(emitter, nullptr);

    // Moving the box 0.1 m per 0.02 s step (5 m/s along x).
    actor->moveGlobalPosition(NxVec3(0.1f, 0.5f, -10));
    frame(0.02f);
    ASSERT_EQ(count_, 20u);
    EXPECT_NEAR(emitter->getGlobalPose().t.x, 0.1f, 1e-5f);
    for (NxU32 i = 0; i < count_; ++i) {
      const ParticleRecord& r = records_[i];
      // The box moves 0.1 m in one 0.02 s step, so its velocity is 5 m/s along x. That velocity is
      // added only when the flag is set.
      EXPECT_NEAR(r.velocity[0], add_velocity ? 5.0f : 0.0f, 1e-3f);
      // rotX(-1) turns the frame's +z to (0, sin 1, cos 1), so a 10 m/s jet has components of
      // about 8.41 up and 5.40 forward.
      EXPECT_NEAR(r.velocity[1], 10.0f * std::sin(1.0f), 1e-4f);  // along the frame's +z: up and forward
      EXPECT_NEAR(r.velocity[2], 10.0f * std::cos(1.0f), 1e-4f);
    }
    sdk_->releaseScene(*s);
  }
}

TEST_F(FluidFixture, ReleasingTheFrameActorLeavesTheEmitterWhereItWas) {
  NxScene* s = makeScene(NxVec3(0, 0, 0));
  NxBoxShapeDesc box;
  NxActorDesc carrier;
  carrier.shapes.push_back(&box);
  carrier.globalPose.t = NxVec3(3, 4, 5);
  NxActor* actor = s->createActor(carrier);
  NxFluid* fluid = makeFluid(demoFluidDesc(1000));
  NxFluidEmitterDesc e;
  e.frameShape = actor->getShapes()[0];
  e.relPose.t = NxVec3(0, 2, 0);
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.rate = 1000;
  NxFluidEmitter* emitter = fluid->createEmitter(e);
  ASSERT_NE(emitter, nullptr);
  s->releaseActor(*actor);
  EXPECT_EQ(emitter->getFrameShape(), nullptr);
  // The box sits at (3, 4, 5) and the emitter is 2 above it. After the actor is released, the
  // emitter keeps that world pose, (3, 6, 5), with no frame shape.
  EXPECT_EQ(emitter->getGlobalPose().t, NxVec3(3, 6, 5));
  frame(0.02f);
  // The detached emitter still runs: 1000/s over one step gives 20 particles.
  EXPECT_EQ(count_, 20u);

  NxFluidEmitterDesc foreign = e;
  foreign.frameShape = reinterpret_cast<NxShape*>(&foreign);  // not a shape of this scene
  EXPECT_EQ(fluid->createEmitter(foreign), nullptr);
}

uint64_t hashRecords(const std::vector<ParticleRecord>& r, NxU32 n) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(r.data());
  // Folds each byte of the first n records into h by xor then multiply, and finally mixes in n.
  // Any bit changed in any field of any live record therefore changes the result.
  for (size_t i = 0; i < n * sizeof(ParticleRecord); ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h ^ n;
}

// The demo's scene for a simulated second: same inputs, same records, for each thread count.
TEST_F(FluidFixture, SameInputsGiveBitIdenticalRecords) {
  for (NxU32 threads : {1u, 2u}) {
    uint64_t hashes[2];
    for (uint64_t& h : hashes) {
      NxFluid* fluid = makeDemoJetScene(threads);
      ASSERT_NE(fluid, nullptr);
      NxScene* s = scene_;
      for (int i = 0; i < 50; ++i) frame(0.02f);
      // 2000/s for 1 s gives 2000 particles, and none reach their 15 s lifetime.
      ASSERT_EQ(count_, 2000u);
      h = hashRecords(records_, count_);
      EXPECT_EQ(fluid->getThreadCount(), threads);
      sdk_->releaseScene(*s);
    }
    // The two runs with the same thread count must hash the same.
    EXPECT_EQ(hashes[0], hashes[1]) << threads << " threads";
  }
}

TEST_F(FluidFixture, CheckedStepsMatchTheirRerunAndFindAParticleMovedByOneUlp) {
  for (NxU32 threads : {1u, 2u}) {
    NxFluid* fluid = makeDemoJetScene(threads);
    ASSERT_NE(fluid, nullptr);
    NxScene* s = scene_;
    for (int i = 0; i < 40; ++i) frame(0.02f);

    // Three sound checks: each is one sub-step compared particle by particle.
    for (int i = 0; i < 3; ++i) {
      // Asks the fluid to verify the next sub-step by running it again and comparing particle by
      // particle. The check is consumed by the following frame.
      fluid->checkNextStep();
      frame(0.02f);
    }
    NxFluidStepCheck c = fluid->getStepCheck();
    EXPECT_EQ(c.checks, 3u) << threads << " threads";
    EXPECT_EQ(c.failed_checks, 0u) << threads << " threads";
    EXPECT_EQ(c.particles_differing, 0u) << threads << " threads";
    // After 40 frames there are already more than 1000 live particles, so three checks compare
    // more than 3000 particles.
    EXPECT_GT(c.particles_compared, 3u * 1000u);

    // A fault in the live result: one coordinate of one particle one ulp off.
    auto nudge = [](void*, NxFluid& live) {
      NxFluidState state;
      live.saveState(state);
      // Index 3 × 10 + 1 is the y coordinate of the eleventh particle in saved order. Moving it
      // one ulp toward +1e9 is the smallest change a float can show.
      state.position[3 * 10 + 1] = std::nextafter(state.position[3 * 10 + 1], 1e9f);
      ASSERT_TRUE(live.loadState(state));
    };
    // The unary + turns the captureless lambda into the plain function pointer that checkNextStep
    // takes.
    fluid->checkNextStep(+nudge, nullptr);
    frame(0.02f);
    c = fluid->getStepCheck();
    EXPECT_EQ(c.checks, 4u);
    EXPECT_EQ(c.failed_checks, 1u);
    EXPECT_EQ(c.particles_differing, 1u) << threads << " threads";

    // No step, no check: a paused frame leaves the request waiting.
    fluid->checkNextStep();
    frame(0.0f);
    // frame(0) runs no sub-step, so the pending request makes no check and the count stays at 4.
    EXPECT_EQ(fluid->getStepCheck().checks, 4u);
    sdk_->releaseScene(*s);
  }
}

TEST_F(FluidFixture, LoadStateTakesOnlyTheLiveIdsInTheLiveOrder) {
  makeScene(NxVec3(0, -9.81f, 0));
  NxFluid* fluid = makeFluid(demoFluidDesc(100));
  ASSERT_NE(makeEmitter(fluid, 500, 0), nullptr);
  // 500/s for five steps gives 50 particles.
  for (int i = 0; i < 5; ++i) frame(0.02f);
  NxFluidState state;
  fluid->saveState(state);
  ASSERT_GT(state.id.size(), 1u);
  ASSERT_EQ(state.position.size(), state.id.size() * 3);

  NxFluidState swapped = state;
  std::swap(swapped.id[0], swapped.id[1]);
  NxFluidState shorter = state;
  shorter.lifetime.pop_back();
  // A state with two ids swapped, or with one array shorter than the others, must be refused.
  EXPECT_FALSE(fluid->loadState(swapped));
  EXPECT_FALSE(fluid->loadState(shorter));

  state.velocity[0] = 1.25f;
  ASSERT_TRUE(fluid->loadState(state));
  NxFluidState again;
  fluid->saveState(again);
  // A valid state loads in full: the changed velocity comes back, and ids and their order are
  // kept.
  EXPECT_EQ(again.velocity[0], 1.25f);
  EXPECT_EQ(again.id, state.id);
}

TEST_F(FluidFixture, DescriptorsTheSolverCannotHonourAreRefused) {
  makeScene(NxVec3(0, -9.81f, 0));
  struct Case {
    const char* what;
    void (*spoil)(NxFluidDesc&);
  };
  const Case cases[] = {
      {"no capacity", [](NxFluidDesc& d) { d.maxParticles = 0; }},
      {"two-way coupling", [](NxFluidDesc& d) { d.flags |= NX_FF_COLLISION_TWOWAY; }},
      {"no particle interaction", [](NxFluidDesc& d) { d.simulationMethod = NX_F_NO_PARTICLE_INTERACTION; }},
      {"kernel smaller than spacing", [](NxFluidDesc& d) { d.kernelRadiusMultiplier = 0.5f; }},
      {"NaN stiffness", [](NxFluidDesc& d) { d.stiffness = std::nanf(""); }},
      {"packet size not a power of two", [](NxFluidDesc& d) { d.packetSizeMultiplier = 6; }},
  };
  // Each case spoils one field of an otherwise valid demo descriptor, so a refusal can only come
  // from that field.
  for (const Case& c : cases) {
    NxFluidDesc d = demoFluidDesc(100);
    c.spoil(d);
    EXPECT_EQ(scene_->createFluid(d), nullptr) << c.what;
  }
  NxFluidDesc hw = demoFluidDesc(100);
  hw.flags |= NX_FF_HARDWARE;
  // The hardware flag alone does not cause a refusal.
  EXPECT_NE(scene_->createFluid(hw), nullptr) << "the hardware flag runs in software";
}

}  // namespace

namespace {

// Each thread of this process and how many CPUs it may run on.
std::map<pid_t, int> threadCpuCounts() {
  std::map<pid_t, int> threads;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) {
      // Entries that are not numbers, such as "." and "..", give 0 from atoi and are skipped.
      // Threads whose affinity cannot be read are left out.
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      cpu_set_t set;
      CPU_ZERO(&set);
      if (tid > 0 && sched_getaffinity(tid, sizeof set, &set) == 0) threads[tid] = CPU_COUNT(&set);
    }
    closedir(dir);
  }
  return threads;
}

// Puts the calling thread's CPUs back when the test ends, however it ends.
struct KeepCpus {
  // Saves the calling thread's affinity when constructed and restores it when destroyed, so
  // narrowing the main thread below does not leak into later tests.
  cpu_set_t set;
  KeepCpus() { sched_getaffinity(0, sizeof set, &set); }
  ~KeepCpus() { sched_setaffinity(0, sizeof set, &set); }
};

}  // namespace

// As a program that narrows its own threads after start-up does: the main
// thread is down to one CPU and the fluid is made and stepped from a thread
// pinned to one CPU. Handed the CPUs the process started with, the solver
// sizes its pool from them and its workers run on all of them; the stepping
// thread keeps its pin.
TEST_F(FluidFixture, WorkersRunOnTheCpusTheSceneIsGivenNotOnTheNarrowedMainThreads) {
  const KeepCpus keep;
  const int cpus = CPU_COUNT(&keep.set);
  if (cpus < 2) GTEST_SKIP() << "one CPU: nothing to spread over";
  std::vector<NxU32> started;
  // Lists the indices of the CPUs the test started with, to hand to the scene and to pick the
  // single CPU to pin to.
  for (NxU32 c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &keep.set)) started.push_back(c);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(started[0], &one);
  // The main thread is narrowed to the first of those CPUs.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);

  const struct {
    bool hand_over;
    NxU32 threads;
  } cases[] = {{false, 1}, {true, static_cast<NxU32>(cpus)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hand_over ? "CPUs handed over" : "no CPUs handed over");
    std::map<pid_t, int> workers;
    int stepper_cpus = 0;
    NxU32 threads = 0;
    std::thread creator([&] {
      // The creator pins itself as well, so the scene is made and stepped from a thread with one
      // CPU.
      sched_setaffinity(0, sizeof one, &one);
      NxSceneDesc d;
      d.gravity = NxVec3(0, -9.81f, 0);
      if (c.hand_over) d.simCpus = started;
      scene_ = sdk_->createScene(d);
      ASSERT_NE(scene_, nullptr);
      // Threads present before the fluid is created are excluded, so only threads that appear with
      // the fluid count as its workers.
      const std::map<pid_t, int> before = threadCpuCounts();
      NxFluid* fluid = makeFluid(demoFluidDesc(1000));
      ASSERT_NE(fluid, nullptr);
      for (const auto& [tid, n] : threadCpuCounts())
        if (!before.count(tid)) workers[tid] = n;
      scene_->simulate(0.02f);
      scene_->fetchResults(NX_RIGID_BODY_FINISHED, true);
      threads = fluid->getThreadCount();
      stepper_cpus = threadCpuCounts()[static_cast<pid_t>(gettid())];
      sdk_->releaseScene(*scene_);
    });
    creator.join();
    EXPECT_EQ(threads, c.threads);
    // The stepping thread counts as one of the solver's threads, so the number of workers is one
    // less.
    EXPECT_EQ(workers.size(), c.threads - 1);
    for (const auto& [tid, n] : workers) EXPECT_EQ(n, cpus) << "worker " << tid;
    EXPECT_EQ(stepper_cpus, 1);
  }

  NxSceneDesc past_the_end;
  // glibc's cpu_set_t holds CPUs below CPU_SETSIZE, which is 1024, so CPU 1024 cannot be named and
  // the descriptor must be invalid.
  past_the_end.simCpus = {0, 1024};
  EXPECT_FALSE(past_the_end.isValid());
}
