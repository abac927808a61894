// Scene stepping and rigid bodies: fixed sub-steps with their carry, fetch
// semantics, and bodies falling, bouncing, resting and sleeping on each kind
// of static shape.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/nx_physics.h"

namespace {

class SceneFixture : public ::testing::Test {
protected:
  void SetUp() override {
    sdk_ = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
    ASSERT_NE(sdk_, nullptr);
  }
  void TearDown() override {
    if (sdk_) sdk_->release();
  }
  NxScene* makeScene(NxVec3 gravity) {
    NxSceneDesc d;
    d.gravity = gravity;
    NxScene* s = sdk_->createScene(d);
    s->setTiming(0.02f, 2, NX_TIMESTEP_FIXED);
    return s;
  }
  NxActor* addGround(NxScene* s) {
    NxPlaneShapeDesc plane;
    NxActorDesc a;
    a.shapes.push_back(&plane);
    return s->createActor(a);
  }
  // The shape is raised by its radius, so pos is the bottom of the sphere and its centre sits at
  // pos.y + radius. A density of 0 gives a static actor with no body.
  NxActor* addSphere(NxScene* s, NxVec3 pos, float radius, float density) {
    NxSphereShapeDesc sphere;
    sphere.radius = radius;
    sphere.localPose.t = NxVec3(0, radius, 0);
    NxBodyDesc body;
    NxActorDesc a;
    a.shapes.push_back(&sphere);
    a.globalPose.t = pos;
    a.body = density > 0 ? &body : nullptr;
    a.density = density;
    return s->createActor(a);
  }
  NxActor* addBox(NxScene* s, NxVec3 pos, NxVec3 half, float density) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    NxBodyDesc body;
    NxActorDesc a;
    a.shapes.push_back(&box);
    a.globalPose.t = pos;
    a.body = density > 0 ? &body : nullptr;
    a.density = density;
    return s->createActor(a);
  }
  void run(NxScene* s, float seconds, float frame = 0.02f) {
    // The 1e-6 slack stops float drift in t from adding an extra frame. For example, run(s, 0.02f)
    // runs exactly one frame.
    for (float t = 0; t < seconds - 1e-6f; t += frame) {
      s->simulate(frame);
      s->flushStream();
      s->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  NxPhysicsSDK* sdk_ = nullptr;
};

// A body in free fall tells how much time the scene stepped: v = g × steps × 0.02.
TEST_F(SceneFixture, FixedStepsOfTwoHundredthsAtMostTwoPerCallWithTheRemainderCarried) {
  struct Case {
    std::vector<float> frames;
    uint64_t steps;
  };
  // Worked carry: three 0.015 s frames give 0 steps with 0.015 carried, then 0.03 gives one step
  // with 0.01 left, then 0.025 gives one more step, for 2. A frame of 0 or a negative frame steps
  // nothing.
  const Case cases[] = {
      {{0.02f}, 1},
      {{0.04f}, 2},
      {{0.01f}, 0},
      {{0.01f, 0.01f}, 1},        // the carried half step completes
      {{0.015f, 0.015f, 0.015f}, 2},
      {{0.03f, 0.03f}, 3},        // 1 + (0.01 carried + 0.03 = 2)
      {{0.1f}, 2},                // at most two; the rest is dropped
      {{2.0f, 0.02f}, 3},         // a 2 s frame does not leave a backlog behind
      {{0.05f, 0.01f}, 3},        // 2 steps, 0.01 carried (0.01 dropped), then one more
      {{0.0f, -1.0f}, 0},
  };
  for (const Case& c : cases) {
    NxScene* s = makeScene(NxVec3(0, -10, 0));
    // The ball starts 100 m up, so nothing stops its fall during any case.
    NxActor* ball = addSphere(s, NxVec3(0, 100, 0), 0.5f, 1.0f);
    for (float f : c.frames) {
      s->simulate(f);
      s->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    EXPECT_EQ(s->getStepCount(), c.steps) << c.frames.size() << " frames starting " << c.frames[0];
    // Free fall gives v = -10 × 0.02 × steps. For example, 3 steps give -0.6.
    EXPECT_NEAR(ball->getLinearVelocity().y, -10.0f * 0.02f * static_cast<float>(c.steps), 1e-4f);
    sdk_->releaseScene(*s);
  }
}

TEST_F(SceneFixture, VariableTimingSplitsTheFrameIntoEqualSubSteps) {
  NxScene* s = makeScene(NxVec3(0, -10, 0));
  s->setTiming(0.02f, 8, NX_TIMESTEP_VARIABLE);
  NxActor* ball = addSphere(s, NxVec3(0, 100, 0), 0.5f, 1.0f);
  s->simulate(0.05f);
  // 0.05 s over a 0.02 s maximum needs three equal sub-steps of about 0.0167 s. The total time
  // still comes to 0.05 s, so v = -10 × 0.05 = -0.5.
  EXPECT_EQ(s->getStepCount(), 3u);
  EXPECT_NEAR(s->getSimulationTime(), 0.05, 1e-6);
  EXPECT_NEAR(ball->getLinearVelocity().y, -0.5f, 1e-4f);
}

TEST_F(SceneFixture, NonBlockingFetchIsTrueOnlyWhileAStepIsPending) {
  NxScene* s = makeScene(NxVec3(0, -10, 0));
  // error starts at 77 to show that the failing fetch still writes 0 into it.
  NxU32 error = 77;
  EXPECT_FALSE(s->fetchResults(NX_RIGID_BODY_FINISHED, false, &error));
  EXPECT_EQ(error, 0u);
  s->simulate(0.02f);
  EXPECT_TRUE(s->checkResults(NX_RIGID_BODY_FINISHED, false));
  EXPECT_TRUE(s->fetchResults(NX_RIGID_BODY_FINISHED, false));
  EXPECT_FALSE(s->fetchResults(NX_RIGID_BODY_FINISHED, false));
  // Once the one pending step has been fetched, even a blocking fetch returns false.
  EXPECT_FALSE(s->fetchResults(NX_RIGID_BODY_FINISHED, true));
  s->simulate(0.005f);  // no whole sub-step, but still a step to fetch
  EXPECT_TRUE(s->fetchResults(NX_RIGID_BODY_FINISHED, true));
}

// The demo's sphere: radius 2, density 2, placed one radius above its resting point under g = 14.8.
TEST_F(SceneFixture, DemoSphereFallsBouncesSettlesOnTheGroundAndSleeps) {
  NxScene* s = makeScene(NxVec3(0, -14.8f, 0));
  NxMaterialDesc m;
  m.restitution = 0.5f;
  m.staticFriction = m.dynamicFriction = 0.2f;
  s->getMaterialFromIndex(0)->loadFromDesc(m);
  sdk_->setParameter(NX_SKIN_WIDTH, 0.01f);
  addGround(s);
  NxActor* sphere = addSphere(s, NxVec3(0, 2, 4), 2.0f, 2.0f);
  ASSERT_NE(sphere, nullptr);
  // Mass = density × 4/3 π r³ = 2 × 4/3 × π × 8 ≈ 67.02.
  EXPECT_NEAR(sphere->getMass(), 2.0f * 4.0f / 3.0f * 3.14159265f * 8.0f, 0.01f);
  // The actor is placed by its bottom at y = 2, so the centre starts at 4 and comes to rest at 2.
  EXPECT_NEAR(sphere->getCMassGlobalPosition().y, 4.0f, 1e-5f);

  float highest_bounce = 0, lowest = 10;
  bool left_ground = false, touched = false;
  for (int i = 0; i < 100; ++i) {  // 2 s
    run(s, 0.02f);
    const float y = sphere->getCMassGlobalPosition().y;
    lowest = std::min(lowest, y);
    if (y < 2.05f) touched = true;
    if (touched && sphere->getLinearVelocity().y > 0.5f) left_ground = true;
    if (left_ground) highest_bounce = std::max(highest_bounce, y);
  }
  EXPECT_TRUE(left_ground) << "restitution 0.5 from 2 m should bounce";
  EXPECT_GT(highest_bounce, 2.3f);
  // A 2 m drop at restitution 0.5 rebounds to about 0.5² × 2 = 0.5 m, so the centre should peak
  // near 2.5.
  EXPECT_LT(highest_bounce, 3.0f);  // about a quarter of the drop
  EXPECT_GT(lowest, 2.0f - 0.05f);  // never sinks much beyond the skin
  run(s, 3.0f);
  EXPECT_NEAR(sphere->getCMassGlobalPosition().y, 2.0f, 0.02f);
  EXPECT_NEAR(sphere->getCMassGlobalPosition().x, 0.0f, 1e-3f);
  EXPECT_NEAR(sphere->getCMassGlobalPosition().z, 4.0f, 1e-3f);
  EXPECT_TRUE(sphere->isSleeping());
  EXPECT_EQ(sphere->getLinearVelocity().magnitude(), 0.0f);

  // Setting a velocity is expected to wake the sleeping sphere at once.
  sphere->setLinearVelocity(NxVec3(0, 3, 0));
  EXPECT_FALSE(sphere->isSleeping());
  run(s, 0.1f);
  EXPECT_GT(sphere->getCMassGlobalPosition().y, 2.1f);
}

TEST_F(SceneFixture, BodiesComeToRestOnEachKindOfStaticShape) {
  struct Case {
    const char* what;
    bool ball;           // falling body: ball (radius 0.5) or cube (half 0.5)
    int support;         // 0 ground plane, 1 static box top at y = 1, 2 static sphere top at y = 2
    float rest_y;        // expected centre height
  };
  const Case cases[] = {
      {"ball on plane", true, 0, 0.5f},  {"cube on plane", false, 0, 0.5f},
      {"ball on box", true, 1, 1.5f},    {"cube on box", false, 1, 1.5f},
      {"ball on sphere", true, 2, 2.5f},
  };
  for (const Case& c : cases) {
    NxScene* s = makeScene(NxVec3(0, -9.81f, 0));
    NxMaterialDesc m;
    m.staticFriction = m.dynamicFriction = 0.8f;
    s->getMaterialFromIndex(0)->loadFromDesc(m);
    if (c.support == 0) addGround(s);
    if (c.support == 1) addBox(s, NxVec3(0, 0.5f, 0), NxVec3(2, 0.5f, 2), 0);
    // The static sphere is raised by its radius, so its centre is at y = 1 and its top at y = 2.
    if (c.support == 2) addSphere(s, NxVec3(0, 0, 0), 1.0f, 0);
    // Each body is placed with its centre 1 m above its expected rest height. addSphere takes the
    // bottom point, so the ball's pos is rest_y + 1 - 0.5.
    NxActor* body = c.ball ? addSphere(s, NxVec3(0, c.rest_y + 1.0f - 0.5f, 0), 0.5f, 1.0f)
                           : addBox(s, NxVec3(0, c.rest_y + 1.0f, 0), NxVec3(0.5f, 0.5f, 0.5f), 1.0f);
    ASSERT_NE(body, nullptr) << c.what;
    float lowest = 100;
    // 150 frames of 0.02 s make 3 s to fall, land and settle.
    for (int i = 0; i < 150; ++i) {
      run(s, 0.02f);
      lowest = std::min(lowest, body->getCMassGlobalPosition().y);
    }
    EXPECT_NEAR(body->getCMassGlobalPosition().y, c.rest_y, 0.05f) << c.what;
    EXPECT_GT(lowest, c.rest_y - 0.1f) << c.what;
    EXPECT_LT(body->getLinearVelocity().magnitude(), 0.05f) << c.what;
    EXPECT_TRUE(body->getCMassGlobalPosition().isFinite()) << c.what;
    sdk_->releaseScene(*s);
  }
}

TEST_F(SceneFixture, KinematicActorsStayPutAndMoveOnlyWhereTheyAreTold) {
  NxScene* s = makeScene(NxVec3(0, -9.81f, 0));
  NxActor* box = addBox(s, NxVec3(0, 0.5f, -10), NxVec3(0.25f, 0.5f, 0.25f), 2.0f);
  ASSERT_NE(box, nullptr);
  box->raiseBodyFlag(NX_BF_KINEMATIC);
  EXPECT_TRUE(box->readBodyFlag(NX_BF_KINEMATIC));
  run(s, 1.0f);
  EXPECT_EQ(box->getGlobalPosition(), NxVec3(0, 0.5f, -10));
  box->moveGlobalPosition(NxVec3(1, 0.5f, -10));
  s->simulate(0.02f);
  s->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_NEAR(box->getGlobalPosition().x, 1.0f, 1e-6f);
  // A kinematic move of 1 m completed in one 0.02 s sub-step shows up as a velocity of 50 m/s.
  EXPECT_NEAR(box->getLinearVelocity().x, 50.0f, 1e-3f);  // 1 m in one 0.02 s sub-step
  run(s, 0.04f);
  // With no further move requested, the kinematic velocity drops back to zero.
  EXPECT_EQ(box->getLinearVelocity().magnitude(), 0.0f);

  // A kinematic box moving into a sleeping ball wakes it and pushes it.
  NxActor* ball = addSphere(s, NxVec3(3, 0, -10), 0.5f, 1.0f);
  addGround(s);
  run(s, 1.0f);
  ASSERT_TRUE(ball->isSleeping());
  // The box's front face starts at x = 1.25 and advances 0.05 m per frame to x = 3.75, past the
  // ball's centre at 3. The ball must be pushed beyond x = 3.5.
  for (int i = 1; i <= 50; ++i) {
    box->moveGlobalPosition(NxVec3(1 + 0.05f * i, 0.5f, -10));
    run(s, 0.02f);
  }
  EXPECT_GT(ball->getCMassGlobalPosition().x, 3.5f);
}

TEST_F(SceneFixture, ContinuousCollisionKeepsAFastBallOutOfAThinStaticBox) {
  for (float ccd : {0.0f, 1.0f}) {
    // The parameter is set on the SDK, not the scene, so it carries over into the next loop
    // iteration.
    sdk_->setParameter(NX_CONTINUOUS_CD, ccd);
    NxScene* s = makeScene(NxVec3(0, 0, 0));
    addBox(s, NxVec3(0, 0, 0), NxVec3(5, 0.05f, 5), 0);  // a 10 cm slab
    NxActor* ball = addSphere(s, NxVec3(0, 1, 0), 0.1f, 1.0f);
    // At 1.2 m per sub-step, the ball starting at y = 1 ends the first sub-step at y = -0.2,
    // already past the 10 cm slab without ever overlapping it at a step boundary.
    ball->setLinearVelocity(NxVec3(0, -60, 0));  // 1.2 m per sub-step
    run(s, 0.1f);
    if (ccd != 0)
      EXPECT_GT(ball->getCMassGlobalPosition().y, 0.0f);
    else
      EXPECT_LT(ball->getCMassGlobalPosition().y, 0.0f) << "without the sweep the ball tunnels";
    sdk_->releaseScene(*s);
  }
}

TEST_F(SceneFixture, InvalidActorsAreRefused) {
  NxScene* s = makeScene(NxVec3(0, -9.81f, 0));
  NxActorDesc empty;
  EXPECT_EQ(s->createActor(empty), nullptr);
  NxPlaneShapeDesc plane;
  NxBodyDesc body;
  NxActorDesc dynamic_plane;
  dynamic_plane.shapes.push_back(&plane);
  dynamic_plane.body = &body;
  dynamic_plane.density = 1;
  EXPECT_EQ(s->createActor(dynamic_plane), nullptr);
  NxSphereShapeDesc sphere;
  NxActorDesc massless;
  massless.shapes.push_back(&sphere);
  massless.body = &body;
  // A body whose density is left at its default is expected to count as massless and be refused.
  EXPECT_EQ(s->createActor(massless), nullptr);
  sphere.radius = -1;
  NxActorDesc bad_radius;
  bad_radius.shapes.push_back(&sphere);
  EXPECT_EQ(s->createActor(bad_radius), nullptr);
  // None of the four descriptors may leave an actor behind.
  EXPECT_EQ(s->getNbActors(), 0u);
}

}  // namespace
