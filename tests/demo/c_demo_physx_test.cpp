// The demo's fluid side on the real physics library, engine heap and engine
// log: start-up and its version handling, scene fallback, shutdown, the fluid
// and its record array, the colliders and emitter, the step, and the release.
// Log lines are read back from a log file in a temporary folder.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo/c_demo.h"
#include "engine/tv_kma.h"
#include "engine/tv_mesh.h"
#include "engine/tv_trace_mgr.h"

namespace {

using swirl::cDemo;
using Tarvos_nsp::tvKma;
using Tarvos_nsp::tvTraceMgr;
using Tarvos_nsp::tvVector3;

// Drives cDemo's PhysX side against the real SDK, the engine heap and the engine log, checking
// both the state each call leaves and the exact log lines it writes. The fixture gives every test
// its own log folder and file by restarting the singleton trace manager, and records the heap's
// live block count so TearDown can demand that release and shutdown free everything. newLines
// reads the log incrementally, so each check sees only what was written since the previous call.
// The constants are the log lines as they appear after the time stamp.
const char* const kStarted = "[INFO] NVIDIA PhysX engine version 2.8.1 successfully started.";
const char* const kNoHardware = "[INFO] NVIDIA PhysX: PhysX hardware not detected.";
const char* const kStartedOk = "[INFO] NVIDIA PhysX started up ok.";
const char* const kShutDown = "[INFO] NVIDIA PhysX shutted down ok.";
const char* const kFluidFailed = "[ERROR] NVIDIA PhysX: fluid creation failed.";

class DemoPhysX : public ::testing::Test {
protected:
  // Gives each test a fresh log folder, log file and heap baseline, with the singleton trace
  // manager restarted on them.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after the test so tests never share a log; remove_all clears whatever a
    // previous run left there.
    dir_ = std::filesystem::temp_directory_path() / (std::string("swirl_cdemo_") + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // Set before the trace manager starts so its log file lands in this folder; the last argument
    // 1 overwrites an older value.
    setenv("SWIRLBENCH_LOG_DIR", dir_.c_str(), 1);
    tvTraceMgr* log = tvTraceMgr::getInstance();
    // The trace manager is a process-wide singleton that an earlier test may have left running, so
    // it is stopped before its level and file name are changed and it is started again.
    log->shutdown();
    log->setTraceLevel(4);
    log->setLogFileName((std::string("cdemo-") + info->name() + "-").c_str());
    ASSERT_EQ(log->startup(), 0);
    // Taken after the log has started, so the log's own blocks are part of the baseline and only
    // the demo's allocations must balance out.
    blocks_before_ = tvKma::liveBlocks();
    // At 2000 particles per second the emitter built by createPhysXEmitter yields 2000 × 0.02 = 40
    // records per 0.02 s step, the count the emitter tests expect.
    demo_.settings.particles_rate = 2000;
  }
  // Releases the fluid and shuts the SDK down before comparing heap blocks, so the leak check
  // covers everything a test left behind.
  void TearDown() override {
    // demo_.fluid may be null here; releasing null frees nothing, as the release test shows.
    demo_.releasePhysXFluid(demo_.fluid);
    demo_.shutdownPhysX();
    EXPECT_EQ(tvKma::liveBlocks(), blocks_before_) << "everything from the engine heap is freed again";
    // Stopped before the folder is removed so the log file is closed first.
    tvTraceMgr::getInstance()->shutdown();
    unsetenv("SWIRLBENCH_LOG_DIR");
    std::filesystem::remove_all(dir_);
  }

  // Log lines written since the last call, without their time stamps.
  std::vector<std::string> newLines() {
    // Re-reads the whole file on each call and skips the lines already returned.
    std::ifstream in(tvTraceMgr::getInstance()->getLogFilePath());
    std::vector<std::string> lines;
    std::string line;
    size_t index = 0;
    while (std::getline(in, line)) {
      // index counts every line read, so lines_seen_ ends at the file's total and the next call
      // starts after it.
      if (index++ < lines_seen_) continue;
      const size_t space = line.find(' ');
      // Keeps the text after the first space, dropping the time stamp; for example "12:00:01.123
      // [INFO] x" becomes "[INFO] x". A line with no space is kept whole.
      lines.push_back(space == std::string::npos ? line : line.substr(space + 1));
    }
    lines_seen_ = index;
    return lines;
  }

  // Starts SDK version 2.8.1 in mode 3, builds the scene and drains the log, so the caller's next
  // newLines holds only its own lines.
  void startAndCreateScene() {
    ASSERT_TRUE(demo_.startPhysX(2, 8, 1, 3));
    demo_.physx_scene = demo_.createPhysXScene();
    ASSERT_NE(demo_.physx_scene, nullptr);
    newLines();
  }

  std::filesystem::path dir_;
  size_t lines_seen_ = 0;
  size_t blocks_before_ = 0;
  cDemo demo_;
};

TEST_F(DemoPhysX, StartsTheSdkLogsEachStageAndSetsItsParameters) {
  // Constructor defaults, checked before any start.
  EXPECT_EQ(demo_.requested_physx_mode, 3);
  EXPECT_EQ(demo_.max_particles, 1000);
  ASSERT_TRUE(demo_.startPhysX(2, 8, 1, 3));
  ASSERT_NE(demo_.physics_sdk, nullptr);
  // Zero here matches the "hardware not detected" line expected next.
  EXPECT_EQ(demo_.hardware_physx, 0);
  EXPECT_EQ(newLines(), (std::vector<std::string>{kStarted, kNoHardware, kStartedOk}));
  // The file holds exactly these lines, each behind its time of day.
  {
    std::ifstream in(tvTraceMgr::getInstance()->getLogFilePath(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Each line must begin with HH:MM:SS.mmm and a space; regex_match covers the whole file read
    // in binary, so any extra line or other line ending fails the check.
    const std::string stamp = R"(\d\d:\d\d:\d\d\.\d\d\d )";
    const std::string lines = stamp + R"(\[INFO\] NVIDIA PhysX engine version 2\.8\.1 successfully started\.\n)" + stamp +
                              R"(\[INFO\] NVIDIA PhysX: PhysX hardware not detected\.\n)" + stamp +
                              R"(\[INFO\] NVIDIA PhysX started up ok\.\n)";
    EXPECT_TRUE(std::regex_match(bytes.str(), std::regex(lines))) << bytes.str();
  }
  NxPhysicsSDK* sdk = demo_.physics_sdk;
  // Values startPhysX sets on the SDK, read back from the library itself.
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED), 0.0225f);
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED), 0.0196f);
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.01f);
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_CONTINUOUS_CD), 1.0f);
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_CCD_EPSILON), 0.01f);

  // A second start changes nothing and says nothing.
  EXPECT_TRUE(demo_.startPhysX(2, 7, 0, 0));
  // The second start returned true yet kept the first SDK, version and mode.
  EXPECT_EQ(demo_.physics_sdk, sdk);
  EXPECT_EQ(demo_.requested_physx_mode, 3);
  EXPECT_EQ(demo_.sdk_version[1], 8);
  EXPECT_TRUE(newLines().empty());

  EXPECT_TRUE(demo_.shutdownPhysX());
  EXPECT_EQ(demo_.physics_sdk, nullptr);
  EXPECT_EQ(newLines(), (std::vector<std::string>{kShutDown}));
}

TEST_F(DemoPhysX, VersionNumbersChooseTheSdkAndAreLoggedAsPassed) {
  struct Case {
    int major, minor, bugfix;
    bool starts;
    int stored[3];
    const char* first_line;
  };
  // A -1 component leads to 2.8.1 being stored: {2,-1,5} keeps neither the 2 nor the 5. The log
  // line still prints the numbers as passed. 2.8.4 starts; 2.7.0 and 3.0.0 fail but are stored
  // anyway.
  const Case cases[] = {
      {-1, -1, -1, true, {2, 8, 1}, "[INFO] NVIDIA PhysX engine version -1.-1.-1 successfully started."},
      {2, -1, 5, true, {2, 8, 1}, "[INFO] NVIDIA PhysX engine version 2.-1.5 successfully started."},
      {2, 8, 4, true, {2, 8, 4}, "[INFO] NVIDIA PhysX engine version 2.8.4 successfully started."},
      {2, 7, 0, false, {2, 7, 0},
       "[ERROR] NVIDIA PhysX initialization failed. Could not start NVIDIA PhysX Engine version 2.7.0"},
      {3, 0, 0, false, {3, 0, 0},
       "[ERROR] NVIDIA PhysX initialization failed. Could not start NVIDIA PhysX Engine version 3.0.0"},
  };
  for (const Case& c : cases) {
    // A fresh cDemo per case, but the same log file, so newLines carries on from the previous
    // case.
    cDemo demo;
    EXPECT_EQ(demo.startPhysX(c.major, c.minor, c.bugfix, 3), c.starts) << c.first_line;
    EXPECT_EQ(demo.physics_sdk != nullptr, c.starts);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(demo.sdk_version[i], c.stored[i]) << c.first_line;
    const std::vector<std::string> lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.first_line);
    // A start writes the started, hardware and ok lines, three in all; a failure writes only its
    // error line.
    EXPECT_EQ(lines.size(), c.starts ? 3u : 1u);
    demo.shutdownPhysX();
    newLines();
  }
}

TEST_F(DemoPhysX, EveryModeEndsWithASoftwareSceneAndOnlyAFailedSoftwareAttemptLogs) {
  // Every mode from 0 to 3 must end with a software scene, since no hardware is present.
  for (int mode : {0, 1, 2, 3}) {
    cDemo demo;
    ASSERT_TRUE(demo.startPhysX(2, 8, 1, mode));
    newLines();
    NxScene* scene = demo.createPhysXScene();
    ASSERT_NE(scene, nullptr) << "mode " << mode;
    EXPECT_EQ(scene->getSimType(), NX_SIMULATION_SW);
    EXPECT_TRUE(newLines().empty()) << "mode " << mode << ": the fallback is silent";
    // Scene settings from createPhysXScene: gravity -14.8 on y, a fixed 0.02 s step with 2
    // iterations, and material 0 with restitution 0.5 and friction 0.2.
    EXPECT_EQ(scene->getGravity(), NxVec3(0, -14.8f, 0));
    NxReal step = 0;
    NxU32 iterations = 0;
    NxTimeStepMethod method = NX_TIMESTEP_VARIABLE;
    scene->getTiming(step, iterations, method);
    EXPECT_EQ(step, 0.02f);
    EXPECT_EQ(iterations, 2u);
    EXPECT_EQ(method, NX_TIMESTEP_FIXED);
    NxMaterial* m = scene->getMaterialFromIndex(0);
    EXPECT_EQ(m->getRestitution(), 0.5f);
    EXPECT_EQ(m->getDynamicFriction(), 0.2f);
    EXPECT_EQ(m->getStaticFriction(), 0.2f);
    // Handed to the demo so shutdownPhysX releases the scene and clears the pointer.
    demo.physx_scene = scene;
    demo.shutdownPhysX();
    EXPECT_EQ(demo.physx_scene, nullptr);
    newLines();
  }
  cDemo without_sdk;
  // Without a started SDK no scene is made, and nothing is logged.
  EXPECT_EQ(without_sdk.createPhysXScene(), nullptr);
  EXPECT_TRUE(newLines().empty());
}

TEST_F(DemoPhysX, ShutdownWithoutSdkDoesNothingAndWithAPendingStepFetchesItFirst) {
  EXPECT_TRUE(demo_.shutdownPhysX());
  EXPECT_TRUE(newLines().empty());
  startAndCreateScene();
  // A step is begun but its results are not fetched; shutdown must still succeed and log once.
  demo_.physx_scene->simulate(0.02f);  // left open
  EXPECT_TRUE(demo_.shutdownPhysX());
  EXPECT_EQ(demo_.physx_scene, nullptr);
  EXPECT_EQ(demo_.physics_sdk, nullptr);
  EXPECT_EQ(newLines(), (std::vector<std::string>{kShutDown}));
}

TEST_F(DemoPhysX, FluidFlagsFollowTheHardwareFlag) {
  for (uint8_t hardware : {uint8_t(0), uint8_t(1)}) {
    cDemo demo;
    ASSERT_TRUE(demo.startPhysX(2, 8, 1, 3));
    demo.physx_scene = demo.createPhysXScene();
    // Set after the scene but before the fluid, because createPhysXFluid reads it to choose the
    // fluid's flags.
    demo.hardware_physx = hardware;
    NxFluid* fluid = demo.createPhysXFluid(2000, false);
    ASSERT_NE(fluid, nullptr);
    const NxU32 expected = hardware ? 25u : 9u;
    // Compares each bit from 1 to 64 with the expected mask for that hardware setting.
    for (NxU32 bit = 1; bit <= 64; bit <<= 1) EXPECT_EQ(fluid->getFlag(bit), (expected & bit) != 0) << bit;
    // The requested capacity of 2000 replaces the default max_particles of 1000, and the record
    // count starts at 0.
    EXPECT_EQ(fluid->getMaxParticles(), 2000u);
    EXPECT_EQ(demo.max_particles, 2000);
    EXPECT_EQ(demo.num_particles, 0);
    demo.fluid = fluid;
    demo.releasePhysXFluid(fluid);
    demo.shutdownPhysX();
  }
  newLines();
}

TEST_F(DemoPhysX, ASecondFluidFreesTheOldRecordsAndTheOldFluidNoLongerWritesThere) {
  startAndCreateScene();
  demo_.fluid = demo_.createPhysXFluid(1000, false);
  ASSERT_NE(demo_.fluid, nullptr);
  NxFluidEmitterDesc e;
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.rate = 5000;
  ASSERT_NE(demo_.fluid->createEmitter(e), nullptr);
  // 5000 particles per second × 0.02 s = 100 records after one step.
  demo_.stepPhysX(0.02f);
  EXPECT_EQ(demo_.num_particles, 100);
  const size_t blocks = tvKma::liveBlocks();

  NxFluid* second = demo_.createPhysXFluid(1500, false);
  ASSERT_NE(second, nullptr);
  // An unchanged count means the old record array was freed and one new array allocated in its
  // place.
  EXPECT_EQ(tvKma::liveBlocks(), blocks) << "old array freed, new one allocated";
  EXPECT_EQ(demo_.num_particles, 0);
  demo_.stepPhysX(0.02f);
  EXPECT_EQ(demo_.num_particles, 0) << "only the new, empty fluid reports";
  // The first fluid is still in the scene; it is released by hand because TearDown releases only
  // demo_.fluid.
  demo_.physx_scene->releaseFluid(*demo_.fluid);
  demo_.fluid = second;
}

TEST_F(DemoPhysX, ARecordArrayTooLargeForThirtyTwoBitsFailsTheFluid) {
  startAndCreateScene();
  // 100000000, -5 and 0 all fail, yet each is still stored in max_particles and leaves no record
  // array.
  for (int32_t capacity : {100000000, -5, 0}) {
    EXPECT_EQ(demo_.createPhysXFluid(capacity, false), nullptr) << capacity;
    EXPECT_EQ(demo_.particles, nullptr);
    EXPECT_EQ(demo_.max_particles, capacity);
    const std::vector<std::string> lines = newLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), kFluidFailed) << capacity;
  }
  // None of the failed attempts left a fluid in the scene.
  EXPECT_EQ(demo_.physx_scene->getNbFluids(), 0u);
}

// The records of a fluid that never came to be are freed at once: nothing else would free them.
TEST_F(DemoPhysX, AFluidTheLibraryRefusesLeavesNoRecordsBehind) {
  startAndCreateScene();
  NxScene* scene = demo_.physx_scene;
  struct Case {
    const char* what;
    int32_t capacity;
    bool with_scene;
  } cases[] = {{"capacity above the library's limit", 4194305, true}, {"no scene", 1000, false}};
  for (const Case& c : cases) {
    // The second case clears the scene pointer so creation fails before the library is asked.
    demo_.physx_scene = c.with_scene ? scene : nullptr;
    const size_t blocks = tvKma::liveBlocks();
    EXPECT_EQ(demo_.createPhysXFluid(c.capacity, false), nullptr) << c.what;
    EXPECT_EQ(demo_.particles, nullptr) << c.what;
    EXPECT_EQ(tvKma::liveBlocks(), blocks) << c.what;
    EXPECT_EQ(newLines(), std::vector<std::string>{kFluidFailed}) << c.what;
  }
  // Restored so TearDown's shutdown releases the scene.
  demo_.physx_scene = scene;
}

// The demo's whole fluid: ground, sphere, kinematic box and emitter, stepped frame by frame.
TEST_F(DemoPhysX, DemoSceneFillsTheRecordsAtTheSetRate) {
  startAndCreateScene();
  // Same rate as SetUp, stated again because the counts below depend on it.
  demo_.settings.particles_rate = 2000;
  demo_.fluid = demo_.createPhysXFluid(60000, false);
  ASSERT_NE(demo_.fluid, nullptr);
  Tarvos_nsp::tvMesh ground("GroundMesh");
  ASSERT_TRUE(ground.createPlane(100, 100, 10, 10));
  ground.build();
  EXPECT_NE(demo_.createPlaneActor(&ground), nullptr);
  // A null mesh gives no actor.
  EXPECT_EQ(demo_.createPlaneActor(nullptr), nullptr);
  NxActor* sphere = demo_.createSphereActor(tvVector3(0, 2, 4), 2.0f, 2.0f);
  ASSERT_NE(sphere, nullptr);
  EXPECT_TRUE(sphere->isDynamic());
  // The size is passed as full extents and stored as half extents, so (0.5, 1, 0.5) becomes (0.25,
  // 0.5, 0.25).
  NxActor* box = demo_.createBoxActor(tvVector3(0, 0.5f, -10), tvVector3(0.5f, 1, 0.5f), 2.0f);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->readBodyFlag(NX_BF_KINEMATIC));
  NxBoxShape* shape = box->getShapes()[0]->isBox();
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->getDimensions(), NxVec3(0.25f, 0.5f, 0.25f));
  // The emitter is fixed to the kinematic box, and 15 s becomes the lifetime of every record.
  demo_.fluid_emitter = demo_.createPhysXEmitter(demo_.fluid, 15.0f, box);
  ASSERT_NE(demo_.fluid_emitter, nullptr);
  EXPECT_EQ(demo_.particle_lifetime, 15.0f);
  EXPECT_TRUE(newLines().empty());

  demo_.stepPhysX(0.02f);
  // stepPhysX fetches its own results, so no step is left open afterwards.
  EXPECT_EQ(demo_.physx_busy, 0);
  ASSERT_EQ(demo_.num_particles, 40);
  NxVec3 mean_dir;
  for (int i = 0; i < demo_.num_particles; ++i) {
    const swirl::ParticleRecord& r = demo_.particles[i];
    EXPECT_EQ(r.lifetime, 15.0f);
    EXPECT_LT(r.id, 60000u);
    NxVec3 v(r.velocity[0], r.velocity[1], r.velocity[2]);
    // Emitted at 50 m/s, held to the motion limit: 3/7 m per 0.02 s step.
    EXPECT_NEAR(v.magnitude(), 3.0f / 7.0f / 0.02f, 1e-3f);
    // Averages the unit directions of the 40 records, so the checks below hold for the jet as a
    // whole.
    mean_dir += v / v.magnitude();
  }
  mean_dir = mean_dir / 40.0f;
  EXPECT_GT(mean_dir.y, 0.7f) << "the jet leaves upwards";
  EXPECT_GT(mean_dir.z, 0.4f) << "and towards the sphere";

  // 49 more steps make 50 in all: 50 × 40 = 2000 records.
  for (int frame = 0; frame < 49; ++frame) demo_.stepPhysX(0.02f);
  EXPECT_EQ(demo_.num_particles, 2000);
  demo_.stepPhysX(2.0f);  // the longest frame: two sub-steps
  // A 2 s frame adds only 80 records, 40 for each of its two sub-steps, not the 4000 a full 2 s at
  // 2000 per second would give.
  EXPECT_EQ(demo_.num_particles, 2080);
  for (int i = 0; i < demo_.num_particles; ++i) {
    const swirl::ParticleRecord& r = demo_.particles[i];
    ASSERT_TRUE(std::isfinite(r.position[0]) && std::isfinite(r.position[1]) && std::isfinite(r.position[2]));
    // No record has fallen through the ground plane by more than 1e-3.
    ASSERT_GE(r.position[1], -1e-3f);
    ASSERT_LE(r.lifetime, 15.0f);
  }
  for (int frame = 0; frame < 100; ++frame) demo_.stepPhysX(0.02f);
  EXPECT_NEAR(sphere->getCMassGlobalPosition().y, 2.0f, 0.02f) << "the sphere has settled on the ground";
  // The kinematic box has not moved after 150 steps with the fluid hitting it.
  EXPECT_EQ(box->getGlobalPosition(), NxVec3(0, 0.5f, -10));
}

TEST_F(DemoPhysX, RestartEmptiesTheFluidAndItFillsAgainAtTheSameRate) {
  // With no fluid, restartFluid returns false.
  EXPECT_FALSE(demo_.restartFluid());  // nothing to restart
  startAndCreateScene();
  demo_.settings.num_max_particles = 5000;
  demo_.fluid = demo_.createPhysXFluid(5000, false);
  demo_.emitter_frame = demo_.createBoxActor(tvVector3(0, 0.5f, -10), tvVector3(0.5f, 1, 0.5f), 2.0f);
  demo_.fluid_emitter = demo_.createPhysXEmitter(demo_.fluid, 15.0f, demo_.emitter_frame);
  for (int frame = 0; frame < 10; ++frame) demo_.stepPhysX(0.02f);
  // 10 steps × 40 = 400 records.
  ASSERT_EQ(demo_.num_particles, 400);
  const size_t blocks = tvKma::liveBlocks();

  ASSERT_TRUE(demo_.restartFluid());
  EXPECT_EQ(demo_.num_particles, 0);
  // An unchanged count means the restart freed the old fluid's blocks and allocated the same
  // number for the new one.
  EXPECT_EQ(tvKma::liveBlocks(), blocks) << "the old fluid's records and arrays are freed";
  demo_.stepPhysX(0.02f);
  EXPECT_EQ(demo_.num_particles, 40);
  for (int frame = 0; frame < 9; ++frame) demo_.stepPhysX(0.02f);
  // Refilled at the same rate: 10 steps again give 400.
  EXPECT_EQ(demo_.num_particles, 400);
  EXPECT_TRUE(newLines().empty());
}

TEST_F(DemoPhysX, EmitterNeedsAFluidAndAFrame) {
  startAndCreateScene();
  demo_.fluid = demo_.createPhysXFluid(1000, false);
  NxActor* box = demo_.createBoxActor(tvVector3(0, 0.5f, -10), tvVector3(0.5f, 1, 0.5f), 2.0f);
  // A null fluid or a null frame returns null without logging.
  EXPECT_EQ(demo_.createPhysXEmitter(nullptr, 15.0f, box), nullptr);
  EXPECT_EQ(demo_.createPhysXEmitter(demo_.fluid, 15.0f, nullptr), nullptr);
  EXPECT_TRUE(newLines().empty());
  // The lifetime is stored before the library refuses the emitter, and the refusal is logged.
  EXPECT_EQ(demo_.createPhysXEmitter(demo_.fluid, -1.0f, box), nullptr);  // a negative lifetime is refused
  EXPECT_EQ(demo_.particle_lifetime, -1.0f);
  EXPECT_EQ(newLines(), (std::vector<std::string>{"[ERROR] NVIDIA PhysX: fluid emitter creation failed."}));
  // With 0 as its last argument createBoxActor gives an actor that is not dynamic.
  NxActor* static_box = demo_.createBoxActor(tvVector3(3, 0.5f, 0), tvVector3(1, 1, 1), 0.0f);
  ASSERT_NE(static_box, nullptr);
  EXPECT_FALSE(static_box->isDynamic());
}

TEST_F(DemoPhysX, ReleaseFreesRecordsAndDrawingArraysButNothingWithoutAFluid) {
  startAndCreateScene();
  demo_.fluid = demo_.createPhysXFluid(1000, false);
  ASSERT_NE(demo_.fluid, nullptr);
  // Drawing arrays allocated on the engine heap by hand so that the release has them to free.
  demo_.quad_positions = static_cast<float*>(tvKma::heap_alloc(1000 * 48, "test", __LINE__));
  demo_.quad_colors = static_cast<float*>(tvKma::heap_alloc(1000 * 64, "test", __LINE__));
  demo_.quad_texcoords = static_cast<float*>(tvKma::heap_alloc(1000 * 48, "test", __LINE__));
  const size_t blocks = tvKma::liveBlocks();

  // Releasing null frees nothing and leaves the drawing arrays in place.
  demo_.releasePhysXFluid(nullptr);
  EXPECT_EQ(tvKma::liveBlocks(), blocks);
  EXPECT_NE(demo_.quad_positions, nullptr);

  demo_.releasePhysXFluid(demo_.fluid);
  // Four blocks are freed: the record array and the three drawing arrays. Every pointer is cleared
  // and the fluid leaves the scene.
  EXPECT_EQ(tvKma::liveBlocks(), blocks - 4);
  EXPECT_EQ(demo_.particles, nullptr);
  EXPECT_EQ(demo_.quad_positions, nullptr);
  EXPECT_EQ(demo_.quad_colors, nullptr);
  EXPECT_EQ(demo_.quad_texcoords, nullptr);
  EXPECT_EQ(demo_.fluid, nullptr);
  EXPECT_EQ(demo_.physx_scene->getNbFluids(), 0u);
}

TEST_F(DemoPhysX, ShutdownTakesAFluidStillInTheSceneAndItsRecords) {
  startAndCreateScene();
  demo_.fluid = demo_.createPhysXFluid(1000, false);
  ASSERT_NE(demo_.fluid, nullptr);
  // Shutdown alone must release the fluid and free its records, or TearDown's leak check would
  // fail.
  demo_.shutdownPhysX();  // as after a failed start-up step: no releasePhysXFluid first
  EXPECT_EQ(demo_.fluid, nullptr);
  EXPECT_EQ(demo_.particles, nullptr);
}

TEST_F(DemoPhysX, StepDoesNothingWithoutASceneOrWhileAStepIsOpen) {
  // Without a scene both calls do nothing.
  demo_.stepPhysX(0.02f);
  demo_.fetchPhysXResults();
  EXPECT_EQ(demo_.physx_busy, 0);
  startAndCreateScene();
  demo_.fluid = demo_.createPhysXFluid(1000, false);
  NxFluidEmitterDesc e;
  e.type = NX_FE_CONSTANT_FLOW_RATE;
  e.rate = 1000;
  demo_.fluid->createEmitter(e);
  // With the busy flag set by hand, stepPhysX starts no new step, so the scene's step count stays
  // at 0.
  demo_.physx_busy = 1;  // as if a step were open
  demo_.stepPhysX(0.02f);
  EXPECT_EQ(demo_.physx_scene->getStepCount(), 0u);
  // Fetching clears the flag even though no step was begun.
  demo_.fetchPhysXResults();
  EXPECT_EQ(demo_.physx_busy, 0);
  demo_.stepPhysX(0.02f);
  // 1000 particles per second × 0.02 s = 20 records.
  EXPECT_EQ(demo_.num_particles, 20);
}

TEST_F(DemoPhysX, RegistryVersionIsReadWhenPresentAndOtherwiseLeftAtZero) {
  struct Case {
    const char* file;  // null: no file
    uint32_t expected;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"[SOFTWARE\\AGEIA Technologies]\n\"PhysX Version\"=dword:00013a0e\n", 80398},
      {"[SOFTWARE\\AGEIA Technologies]\n\"Other\"=dword:1\n", 0},
      {"[SOFTWARE\\Somebody Else]\n\"PhysX Version\"=dword:1\n", 0},
  };
  const std::string path = (dir_ / "registry.txt").string();
  // readPhysXVersionRegistry takes the registry file from this variable. The value is read only
  // under that exact section and value name; another name or section leaves it at 0.
  setenv("SWIRLBENCH_REGISTRY", path.c_str(), 1);
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.file) std::ofstream(path) << c.file;
    // Reset before each case so every expectation starts from 0.
    swirl::physx_version_registry = 0;
    swirl::readPhysXVersionRegistry();
    EXPECT_EQ(swirl::physx_version_registry, c.expected) << (c.file ? c.file : "no file");
  }
  unsetenv("SWIRLBENCH_REGISTRY");
  // Cleared so later tests do not see the last case's value.
  swirl::physx_version_registry = 0;
}

}  // namespace
