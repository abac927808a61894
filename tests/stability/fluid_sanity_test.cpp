// The per-frame look at the fluid against a real physics scene (ground
// plane, a sphere, a turned box): one bad particle of each kind among good
// ones is found and counted once, and a sound set passes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stability/fluid_sanity.h"

namespace {

using swirl::ParticleRecord;

class SanityScene : public ::testing::Test {
protected:
  void SetUp() override {
    sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
    ASSERT_NE(sdk_, nullptr);
    scene_ = sdk_->createScene(NxSceneDesc());
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    scene_->createActor(ground);
    NxSphereShapeDesc sphere;
    sphere.radius = 2;
    NxActorDesc ball;
    ball.shapes.push_back(&sphere);
    ball.globalPose.t = NxVec3(0, 2, 4);
    scene_->createActor(ball);
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(1, 0.5f, 0.25f);
    NxActorDesc block;
    block.shapes.push_back(&box);
    block.globalPose.M.rotY(0.5f);
    block.globalPose.t = NxVec3(5, 0.5f, -5);
    scene_->createActor(block);
  }
  void TearDown() override { sdk_->release(); }

  static ParticleRecord at(float x, float y, float z, uint32_t id) {
    ParticleRecord r{};
    r.position[0] = x, r.position[1] = y, r.position[2] = z;
    r.density = 1000;
    r.lifetime = 3;
    r.id = id;
    return r;
  }
  // Good particles: on the ground, on the sphere's top, beside the box (inside by less than the tolerance).
  std::vector<ParticleRecord> good() const {
    return {at(10, 0.02f, 10, 0), at(0, 4.01f, 4, 1), at(-3, -0.03f, 0, 2), at(5, 1.04f, -5, 3)};
  }

  NxPhysicsSDK* sdk_ = nullptr;
  NxScene* scene_ = nullptr;
};

TEST_F(SanityScene, ASoundSetPasses) {
  swirl::FluidSanityCheck check;
  const std::vector<ParticleRecord> records = good();
  const swirl::FluidSanity found = check.check(records, 8, 4, scene_);
  EXPECT_EQ(found.invalid_particles, 0u);
  EXPECT_EQ(found.id_errors, 0u);
}

TEST_F(SanityScene, EachKindOfBadParticleCountsOnce) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    ParticleRecord bad;
    uint64_t invalid, id_errors;
  };
  ParticleRecord nan_velocity = at(10, 1, 10, 4);
  nan_velocity.velocity[1] = nan;
  ParticleRecord infinite_density = at(10, 1, 10, 4);
  infinite_density.density = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"NaN position", at(nan, 1, 1, 4), 1, 0},
      {"NaN velocity", nan_velocity, 1, 0},
      {"infinite density", infinite_density, 1, 0},
      {"below the ground", at(1, -0.06f, 1, 4), 1, 0},
      {"inside the sphere", at(0.5f, 2.5f, 4.5f, 4), 1, 0},
      {"inside the turned box", at(5.6f, 0.5f, -5.3f, 4), 1, 0},
      {"out of bounds", at(1001, 1, 0, 4), 1, 0},
      {"repeated id", at(10, 1, 10, 2), 0, 1},
      {"id beyond the capacity", at(10, 1, 10, 8), 0, 1},
  };
  swirl::FluidSanityCheck check;  // reused: its id table must start clean each frame
  for (const Case& c : cases) {
    std::vector<ParticleRecord> records = good();
    records.push_back(c.bad);
    const swirl::FluidSanity found = check.check(records, 8, 5, scene_);
    EXPECT_EQ(found.invalid_particles, c.invalid) << c.what;
    EXPECT_EQ(found.id_errors, c.id_errors) << c.what;
  }
  // A point the turned box's corner would not hold were the box not turned.
  std::vector<ParticleRecord> records = good();
  NxMat33 turn;
  turn.rotY(0.5f);
  const NxVec3 along = turn.getColumn(0) * 0.8f;  // 0.8 m along the box's long axis: outside it, were it not turned
  records.push_back(at(5 + along.x, 0.5f, -5 + along.z, 4));
  EXPECT_EQ(check.check(records, 8, 5, scene_).invalid_particles, 1u);

  EXPECT_EQ(check.check(good(), 8, 5, scene_).id_errors, 1u) << "the fluid says 5, 4 came";
}

}  // namespace
