// The SDK object: version word, hardware answers, parameters, scene creation
// and fallback, and releasing whole object trees.

#include <gtest/gtest.h>

#include "physics/nx_physics.h"

namespace {

struct VersionCase {
  NxU32 word;
  bool starts;
};

// Packed version words against whether creation should succeed. In these cases only words whose
// first two fields read 2.8 are accepted, whatever the third field holds. Every refused word must
// report NXCE_WRONG_VERSION.
TEST(NxSdk, StartsOnlyForA28VersionWord) {
  const VersionCase cases[] = {
      {0x02080100, true},   // 2.8.1
      {0x02080000, true},   // 2.8.0
      {0x02080400, true},   // 2.8.4
      {0x02070100, false},  // 2.7.1
      {0x02090100, false},  // 2.9.1
      {0x03080100, false},  // 3.8.1
      {0x00000000, false},
      {0xFFFFFFFF, false},  // every field -1
  };
  for (const VersionCase& c : cases) {
    // err starts at a value that neither expected outcome uses, so the check below shows that the
    // call wrote it in both the success and the refusal case.
    NxSDKCreateError err = NXCE_BUNDLE_ERROR;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(c.word, nullptr, nullptr, NxPhysicsSDKDesc(), &err);
    EXPECT_EQ(sdk != nullptr, c.starts) << std::hex << c.word;
    EXPECT_EQ(err, c.starts ? NXCE_NO_ERROR : NXCE_WRONG_VERSION) << std::hex << c.word;
    // Only a created SDK is released; a refused word gives nullptr and leaves nothing to free.
    if (sdk) sdk->release();
  }
}

TEST(NxSdk, RejectsAnInvalidDescriptor) {
  NxPhysicsSDKDesc desc;
  // The descriptor differs from the default only in hwPageSize. err is preset to NXCE_NO_ERROR, so
  // NXCE_DESCRIPTOR_INVALID can only come from the call.
  desc.hwPageSize = 65535;
  NxSDKCreateError err = NXCE_NO_ERROR;
  EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, desc, &err), nullptr);
  EXPECT_EQ(err, NXCE_DESCRIPTOR_INVALID);
}

TEST(NxSdk, NoHardwareSoHardwareScenesFailAndSoftwareScenesWork) {
  // Runs once with default flags and once with NX_SDKF_NO_HARDWARE. Both must report no hardware,
  // so a hardware scene is refused either way, while a software scene is created and counted.
  for (NxU32 flags : {0u, NxU32(NX_SDKF_NO_HARDWARE)}) {
    NxPhysicsSDKDesc desc;
    desc.flags = flags;
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, desc);
    ASSERT_NE(sdk, nullptr);
    EXPECT_EQ(sdk->getHWVersion(), NX_HW_VERSION_NONE);
    NxSceneDesc scene_desc;
    scene_desc.simType = NX_SIMULATION_HW;
    // A hardware request gives nullptr; it does not fall back to a software scene.
    EXPECT_EQ(sdk->createScene(scene_desc), nullptr);
    scene_desc.simType = NX_SIMULATION_SW;
    NxScene* scene = sdk->createScene(scene_desc);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->getSimType(), NX_SIMULATION_SW);
    // The SDK counts the one live scene, and releaseScene takes the count back to zero.
    EXPECT_EQ(sdk->getNbScenes(), 1u);
    sdk->releaseScene(*scene);
    EXPECT_EQ(sdk->getNbScenes(), 0u);
    sdk->release();
  }
}

// Each case sets one parameter and reads it back. An accepted value is stored exactly. A refused
// one leaves the earlier value in place: a negative skin width, a NaN epsilon, NX_BOUNCE_THRESHOLD
// at 1.0 and an out-of-range enum.
TEST(NxSdk, ParametersKeepValidValuesAndRefuseOthers) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
  ASSERT_NE(sdk, nullptr);
  struct Case {
    NxParameter param;
    NxReal value;
    bool accepted;
  };
  const Case cases[] = {
      {NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.0225f, true},
      {NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.0196f, true},
      {NX_SKIN_WIDTH, 0.01f, true},
      {NX_CONTINUOUS_CD, 1.0f, true},
      {NX_CCD_EPSILON, 0.01f, true},
      {NX_SKIN_WIDTH, -1.0f, false},
      {NX_CCD_EPSILON, std::numeric_limits<float>::quiet_NaN(), false},
      {NX_BOUNCE_THRESHOLD, 1.0f, false},
      {static_cast<NxParameter>(999), 1.0f, false},
  };
  for (const Case& c : cases) {
    // Read before setting, so a refusal can be checked as no change at all.
    const NxReal before = sdk->getParameter(c.param);
    EXPECT_EQ(sdk->setParameter(c.param, c.value), c.accepted) << c.param;
    EXPECT_EQ(sdk->getParameter(c.param), c.accepted ? c.value : before) << c.param;
  }
  sdk->release();
}

TEST(NxSdk, InvalidSceneDescriptorsGiveNoScene) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
  // Each descriptor changes one field from the default: infinite gravity, zero maxTimestep, zero
  // maxIter, or an out-of-range time-step method.
  NxSceneDesc bad[4];
  bad[0].gravity.y = std::numeric_limits<float>::infinity();
  bad[1].maxTimestep = 0;
  bad[2].maxIter = 0;
  bad[3].timeStepMethod = static_cast<NxTimeStepMethod>(7);
  for (const NxSceneDesc& d : bad) EXPECT_EQ(sdk->createScene(d), nullptr);
  sdk->release();
}

// Everything the demo builds, left in place for release() to take down (the sanitizer build checks for leaks).
TEST(NxSdk, ReleaseTakesScenesActorsFluidsAndEmittersWithIt) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
  ASSERT_NE(sdk, nullptr);
  // Two scenes, each with a ground plane, a dynamic box, a fluid and an emitter. None is released
  // on its own, so sdk->release() must free every one of them.
  for (int s = 0; s < 2; ++s) {
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    sd.simThreadCount = 2;
    NxScene* scene = sdk->createScene(sd);
    ASSERT_NE(scene, nullptr);
    NxPlaneShapeDesc plane;
    NxActorDesc ground;
    ground.shapes.push_back(&plane);
    ASSERT_NE(scene->createActor(ground), nullptr);
    NxBoxShapeDesc box;
    NxBodyDesc body;
    NxActorDesc carrier;
    carrier.shapes.push_back(&box);
    carrier.body = &body;
    carrier.density = 2;
    carrier.globalPose.t = NxVec3(0, 3, 0);
    NxActor* frame = scene->createActor(carrier);
    ASSERT_NE(frame, nullptr);
    NxFluidDesc fd;
    fd.maxParticles = 500;
    NxFluid* fluid = scene->createFluid(fd);
    ASSERT_NE(fluid, nullptr);
    NxFluidEmitterDesc ed;
    // The emitter's frame is the box actor's first shape.
    ed.frameShape = frame->getShapes()[0];
    ed.type = NX_FE_CONSTANT_FLOW_RATE;
    ed.rate = 1000;
    ASSERT_NE(fluid->createEmitter(ed), nullptr);
    for (int i = 0; i < 5; ++i) {
      scene->simulate(0.02f);
      // The blocking fetch finishes each step before the next simulate call.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    // Five 0.02 s steps at rate 1000 must leave some particles alive, still under the 500 cap.
    EXPECT_GT(fluid->getNbParticles(), 0u);
  }
  sdk->release();
}

TEST(NxSdk, ReleasingAFluidTakesItsEmittersAndLeavesTheSceneUsable) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr);
  NxScene* scene = sdk->createScene(NxSceneDesc());
  NxFluid* fluid = scene->createFluid(NxFluidDesc());
  ASSERT_NE(fluid, nullptr);
  NxFluidEmitterDesc ed;
  ASSERT_NE(fluid->createEmitter(ed), nullptr);
  ASSERT_NE(fluid->createEmitter(ed), nullptr);
  // Both emitters come from the same descriptor and are counted separately.
  EXPECT_EQ(fluid->getNbEmitters(), 2u);
  // Releasing the fluid must also remove its two emitters. The scene must still simulate
  // afterwards, and fetchResults must still report true.
  scene->releaseFluid(*fluid);
  EXPECT_EQ(scene->getNbFluids(), 0u);
  scene->simulate(0.1f);
  EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
  sdk->releaseScene(*scene);
  sdk->release();
}

}  // namespace
