// The demo's fluid side: physics SDK start-up and shutdown, the scene, the
// fluid with its record array, the three colliders, the emitter, the
// per-frame step and the drawing of the particles.
//
// Progress goes to the log through logInfo and failures through logError. The
// record array and the three drawing arrays come from the engine heap with a
// 32-bit size guard; a refused allocation fails the fluid's creation instead
// of handing the library a null buffer to write into, and a refused drawing
// array leaves the particles undrawn instead of writing through null.
//
// The particle squares are rebuilt every frame for up to 100000 particles.
// Their texture coordinates never change, so they are written once when the
// arrays are made; each frame writes the positions and colours in one pass
// over the records, a straight loop the compiler turns into vector code.

#include <chrono>
#include <cmath>
#include <cstdint>

#include "demo/c_demo.h"
#include "engine/tv_camera.h"
#include "engine/tv_kma.h"
#include "engine/tv_mesh.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "os/registry.h"
#include "report/reporting.h"

namespace swirl {

// Runs the demo's fluid through the physics SDK. startPhysX creates the SDK and createPhysXScene a
// scene for it; createPhysXFluid makes the fluid that writes into the particle records held in
// physx_scene; the actor helpers build colliders and createPhysXEmitter feeds the fluid. Every
// frame, stepPhysX simulates and fetches at once, with physx_busy marking a step whose results are
// still pending. drawParticles then builds camera-facing squares from the records.
// releasePhysXFluid and shutdownPhysX free the records and reset the counts.
// readPhysXVersionRegistry sets this global from a registry value and leaves it unchanged when the
// key or value is missing.
uint32_t physx_version_registry = 0;

namespace {

constexpr const char* kUnit = "cDemo_PhysX";

/// Bytes for `count` items of `item_size`, or 0xFFFFFFFF (which the heap refuses) when that does not fit 32 bits.
uint32_t guardedSize(int64_t count, uint32_t item_size) {
  // A negative count is refused too. For example, 100000 × 48 bytes = 4800000 fits, while 2^30 ×
  // 16 = 2^34 exceeds 32 bits.
  if (count < 0) return 0xFFFFFFFFu;
  const uint64_t bytes = static_cast<uint64_t>(count) * item_size;
  return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

void heapFree(void* block, int line) {
  if (block == nullptr) return;
  // The unit and source line are recorded for the heap before each free. A null block is ignored,
  // so callers can free unconditionally.
  Tarvos_nsp::tvKma::_set_next_free(kUnit, line);
  Tarvos_nsp::tvKma::heap_free(block);
}

// An actor at `position` made of `shape` alone: dynamic with a default body
// when `density` is non-zero, static otherwise.
NxActor* createSingleShapeActor(NxScene& scene, const NxShapeDesc& shape, const Tarvos_nsp::tvVector3& position,
                                float density) {
  // Both descriptors live on the stack, and createActor runs while they are still in scope. The
  // body is attached only for a non-zero density.
  NxBodyDesc body;
  NxActorDesc actor;
  actor.shapes.push_back(&shape);
  actor.globalPose.t = NxVec3(position.x, position.y, position.z);
  if (density != 0.0f) {
    actor.body = &body;
    actor.density = density;
  }
  return scene.createActor(actor);
}

}  // namespace

void readPhysXVersionRegistry() {
  os::RegistryKey* key = os::registryOpenKey("SOFTWARE\\AGEIA Technologies");
  if (key == nullptr) return;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  if (os::registryQueryValue(key, "PhysX Version", &value, &size)) physx_version_registry = value;
  os::registryCloseKey(key);
}

bool cDemo::startPhysX(int32_t major, int32_t minor, int32_t bugfix, int32_t mode) {
  // Once started, this returns true without touching the version or the mode.
  if (physics_sdk != nullptr) return true;
  // Any -1 part selects version 2.8.1 as a whole.
  if (major == -1 || minor == -1 || bugfix == -1) {
    sdk_version[0] = 2;
    sdk_version[1] = 8;
    sdk_version[2] = 1;
  } else {
    sdk_version[0] = major;
    sdk_version[1] = minor;
    sdk_version[2] = bugfix;
  }
  requested_physx_mode = mode;
  NxPhysicsSDKDesc desc;
  desc.hwPageSize = 65536;
  desc.hwMaxPages = 256;
  desc.hwConvexMax = 2048;
  desc.cookerThreadMask = 0;
  desc.flags = mode == 0 ? NxU32(NX_SDKF_NO_HARDWARE) : 0u;

  // Each part takes one byte, with the low byte zero. For 2.8.1: ((2·256 + 8)·256 + 1)·256 =
  // 34078976, which is 0x02080100.
  const uint32_t word = ((static_cast<uint32_t>(sdk_version[0]) * 256u + static_cast<uint32_t>(sdk_version[1])) * 256u +
                         static_cast<uint32_t>(sdk_version[2])) *
                        256u;
  physics_sdk = NxCreatePhysicsSDK(word, nullptr, nullptr, desc, nullptr);
  if (physics_sdk == nullptr) {
    logError("NVIDIA PhysX initialization failed. Could not start NVIDIA PhysX Engine version %d.%d.%d",
             major, minor, bugfix);
    return false;
  }
  logInfo("NVIDIA PhysX engine version %d.%d.%d successfully started.", major, minor, bugfix);

  // hardware_physx is read later by createPhysXScene (mode 3) and by createPhysXFluid.
  if (physics_sdk->getHWVersion() != NX_HW_VERSION_NONE) {
    hardware_physx = 1;
    logInfo("NVIDIA PhysX: PhysX hardware detected.");
  } else {
    hardware_physx = 0;
    logInfo("NVIDIA PhysX: PhysX hardware not detected.");
  }

  physics_sdk->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.0225f);
  physics_sdk->setParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.0196f);
  physics_sdk->setParameter(NX_SKIN_WIDTH, 0.01f);
  physics_sdk->setParameter(NX_CONTINUOUS_CD, 1.0f);
  physics_sdk->setParameter(NX_CCD_EPSILON, 0.01f);
  logInfo("NVIDIA PhysX started up ok.");
  return true;
}

NxScene* cDemo::createPhysXScene() {
  if (physics_sdk == nullptr) return nullptr;
  NxSceneDesc desc;
  desc.gravity = NxVec3(0.0f, -14.8f, 0.0f);
  // Thread counts of zero or less pass as 0. The CPU list is copied in.
  desc.simThreadCount = physx_threads > 0 ? static_cast<NxU32>(physx_threads) : 0;
  desc.simCpus.assign(physx_cpus.begin(), physx_cpus.end());
  // Modes 1 and 2 always ask for hardware and mode 3 only when hardware was detected. Any other
  // mode gets software.
  const bool want_hardware =
      requested_physx_mode == 1 || requested_physx_mode == 2 || (requested_physx_mode == 3 && hardware_physx);
  desc.simType = want_hardware ? NX_SIMULATION_HW : NX_SIMULATION_SW;

  NxScene* scene = physics_sdk->createScene(desc);
  // A failed hardware scene is retried once in software, and a second failure returns null without
  // a log. A failed software scene logs.
  if (scene == nullptr) {
    if (desc.simType == NX_SIMULATION_HW) {
      desc.simType = NX_SIMULATION_SW;
      scene = physics_sdk->createScene(desc);
      if (scene == nullptr) return nullptr;
    } else {
      logError("NVIDIA PhysX: could not create PhysX scene!");
      return nullptr;
    }
  }

  NxMaterialDesc material;
  material.dynamicFriction = 0.2f;
  material.staticFriction = 0.2f;
  material.restitution = 0.5f;
  scene->getMaterialFromIndex(0)->loadFromDesc(material);
  // Fixed 0.02 s steps, with at most two steps per simulate call.
  scene->setTiming(0.02f, 2, NX_TIMESTEP_FIXED);
  return scene;
}

bool cDemo::shutdownPhysX() {
  if (physics_sdk == nullptr) return true;
  if (physx_scene != nullptr) {
    // Pending results are fetched without blocking until none are left, plus one more call, before
    // the scene is released.
    while (physx_scene->fetchResults(NX_RIGID_BODY_FINISHED, false)) {
    }
    physx_scene->fetchResults(NX_RIGID_BODY_FINISHED, false);
    physics_sdk->releaseScene(*physx_scene);
    physx_scene = nullptr;
    // A fluid still in the scene went with it: forget it, and free the records it wrote into.
    if (fluid != nullptr) {
      fluid = nullptr;
      fluid_emitter = nullptr;
      heapFree(particles, __LINE__);
      particles = nullptr;
      num_particles = 0;
    }
  }
  physics_sdk->release();
  physics_sdk = nullptr;
  logInfo("NVIDIA PhysX shutted down ok.");
  return true;
}

NxFluid* cDemo::createPhysXFluid(int32_t capacity, bool want_normals) {
  NxFluidDesc desc;
  // max_particles changes before anything can fail. drawParticles sizes its arrays by it.
  desc.maxParticles = static_cast<NxU32>(capacity);
  max_particles = capacity;
  desc.numReserveParticles = 0;
  desc.restParticlesPerMeter = 7.0f;
  desc.restDensity = 1000.0f;
  desc.kernelRadiusMultiplier = 2.0f;
  desc.motionLimitMultiplier = 3.0f;
  desc.collisionDistanceMultiplier = 0.1f;
  desc.packetSizeMultiplier = 8;
  desc.stiffness = 140.0f;
  desc.viscosity = 140.0f;
  desc.surfaceTension = 0.0f;
  desc.damping = 0.5f;
  desc.fadeInTime = 0.0f;
  desc.externalAcceleration = NxVec3(0, 0, 0);
  desc.restitutionForStaticShapes = 0.1f;
  desc.dynamicFrictionForStaticShapes = 0.4f;
  desc.staticFrictionForStaticShapes = 0.05f;
  desc.restitutionForDynamicShapes = 0.5f;
  desc.dynamicFrictionForDynamicShapes = 0.5f;
  desc.staticFrictionForDynamicShapes = 0.5f;
  desc.attractionForStaticShapes = 0.0f;
  desc.attractionForDynamicShapes = 0.0f;
  desc.collisionResponseCoefficient = 0.2f;
  desc.simulationMethod = NX_F_SPH;
  desc.collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;
  desc.flags = hardware_physx ? (NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_HARDWARE)
                              : (NX_FF_VISUALIZATION | NX_FF_ENABLED);

  if (particles != nullptr) {
    // The fluid that wrote into the old array must not write into freed memory.
    if (fluid != nullptr) fluid->setParticlesWriteData(NxParticleData());
    heapFree(particles, __LINE__);
    particles = nullptr;
  }
  // num_particles restarts at 0 for the new array.
  particles = static_cast<ParticleRecord*>(
      Tarvos_nsp::tvKma::heap_alloc(guardedSize(capacity, sizeof(ParticleRecord)), kUnit, __LINE__));
  num_particles = 0;
  if (particles == nullptr) {
    logError("NVIDIA PhysX: fluid creation failed.");
    return nullptr;
  }

  // Position, velocity, density, lifetime, id and normal are interleaved in one ParticleRecord
  // array, each read at a record-sized stride. The SDK writes the live count into num_particles.
  NxParticleData& data = desc.particlesWriteData;
  constexpr NxU32 kStride = sizeof(ParticleRecord);
  data.numParticlesPtr = reinterpret_cast<NxU32*>(&num_particles);
  data.bufferPos = particles[0].position;
  data.bufferPosByteStride = kStride;
  data.bufferVel = particles[0].velocity;
  data.bufferVelByteStride = kStride;
  data.bufferDensity = &particles[0].density;
  data.bufferDensityByteStride = kStride;
  data.bufferLife = &particles[0].lifetime;
  data.bufferLifeByteStride = kStride;
  data.bufferId = &particles[0].id;
  data.bufferIdByteStride = kStride;
  // Normals are written only on request. restartFluid passes false.
  if (want_normals) {
    data.bufferCollisionNormal = particles[0].normal;
    data.bufferCollisionNormalByteStride = kStride;
  }

  // A missing scene counts as a failed creation.
  NxFluid* created = physx_scene ? physx_scene->createFluid(desc) : nullptr;
  if (created == nullptr) {
    // No fluid will ever write here and no release will come for it.
    heapFree(particles, __LINE__);
    particles = nullptr;
    logError("NVIDIA PhysX: fluid creation failed.");
  } else {
    fluid_cost.solver_threads = static_cast<int32_t>(created->getThreadCount());
    fluid_cost.kernel_target = NxGetFluidKernelTarget();
  }
  return created;
}

NxActor* cDemo::createPlaneActor(Tarvos_nsp::tvMesh* ground_mesh) {
  if (ground_mesh == nullptr || physx_scene == nullptr) return nullptr;
  float a = 0, b = 0, c = 0, d = 0;
  ground_mesh->getPlaneEquation(a, b, c, d);
  NxPlaneShapeDesc plane;
  // The plane's normal comes from the mesh's plane equation with d negated. With no body, the
  // actor is static.
  plane.normal = NxVec3(a, b, c);
  plane.d = -d;
  NxActorDesc actor;
  actor.shapes.push_back(&plane);
  const Tarvos_nsp::tvVector3 p = ground_mesh->getPosition();
  actor.globalPose.t = NxVec3(p.x, p.y, p.z);
  return physx_scene->createActor(actor);
}

NxActor* cDemo::createSphereActor(const Tarvos_nsp::tvVector3& position, float radius, float density) {
  if (physx_scene == nullptr) return nullptr;
  NxSphereShapeDesc sphere;
  sphere.radius = radius;
  // Lifting the shape by its radius makes the position its bottom point.
  sphere.localPose.t = NxVec3(0.0f, radius, 0.0f);
  return createSingleShapeActor(*physx_scene, sphere, position, density);
}

NxActor* cDemo::createBoxActor(const Tarvos_nsp::tvVector3& position, const Tarvos_nsp::tvVector3& size,
                               float density) {
  if (physx_scene == nullptr) return nullptr;
  NxBoxShapeDesc box;
  // size is full edge lengths and the box takes half extents, so 2×1×4 becomes 1×0.5×2.
  box.dimensions = NxVec3(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
  NxActor* created = createSingleShapeActor(*physx_scene, box, position, density);
  if (created != nullptr) created->raiseBodyFlag(NX_BF_KINEMATIC);
  return created;
}

NxFluidEmitter* cDemo::createPhysXEmitter(NxFluid* fluid_to_feed, float lifetime, NxActor* frame) {
  if (fluid_to_feed == nullptr || frame == nullptr) return nullptr;
  NxFluidEmitterDesc desc;
  // The emitter rides on the frame actor's first shape, or on none when the actor has no shapes.
  desc.frameShape = frame->getNbShapes() > 0 ? frame->getShapes()[0] : nullptr;
  const float c = std::cos(-1.0f), s = std::sin(-1.0f);
  // A rotation of -1 radian about x, with the emitter placed 0.6 above the shape.
  desc.relPose.M = NxMat33(NxVec3(1, 0, 0), NxVec3(0, c, -s), NxVec3(0, s, c));
  desc.relPose.t = NxVec3(0.0f, 0.6f, 0.0f);
  desc.type = NX_FE_CONSTANT_FLOW_RATE;
  desc.maxParticles = 0;
  desc.shape = NX_FE_RECTANGULAR;
  desc.dimensionX = 0.1f;
  desc.dimensionY = 0.1f;
  desc.randomPos = NxVec3(0.4f, 0.4f, 0.4f);
  desc.randomAngle = 0.2f;
  desc.fluidVelocityMagnitude = 50.0f;
  desc.rate = static_cast<float>(settings.particles_rate);
  desc.particleLifetime = lifetime;
  desc.repulsionCoefficient = 0.02f;
  desc.flags = NX_FEF_VISUALIZATION | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;

  // buildParticleQuads divides by this lifetime to fade the particles.
  particle_lifetime = lifetime;
  NxFluidEmitter* emitter = fluid_to_feed->createEmitter(desc);
  if (emitter == nullptr) logError("NVIDIA PhysX: fluid emitter creation failed.");
  return emitter;
}

void cDemo::releasePhysXFluid(NxFluid* fluid_to_release) {
  if (fluid_to_release == nullptr) return;
  // Also drops the three drawing arrays and clears the failure flag, so drawParticles allocates
  // afresh at the next max_particles.
  heapFree(particles, __LINE__);
  particles = nullptr;
  num_particles = 0;
  if (physx_scene != nullptr) physx_scene->releaseFluid(*fluid_to_release);
  if (fluid_to_release == fluid) {
    fluid = nullptr;
    fluid_emitter = nullptr;
  }
  heapFree(quad_positions, __LINE__);
  quad_positions = nullptr;
  heapFree(quad_colors, __LINE__);
  quad_colors = nullptr;
  heapFree(quad_texcoords, __LINE__);
  quad_texcoords = nullptr;
  quad_alloc_failed = 0;
}

bool cDemo::restartFluid() {
  if (fluid == nullptr) return false;
  // Pending results are fetched first so no step is running when the fluid is released. The
  // rebuild uses the settings' capacity, no normals, a 15 s lifetime and the same frame actor.
  fetchPhysXResults();
  releasePhysXFluid(fluid);
  fluid = createPhysXFluid(settings.num_max_particles, false);
  if (fluid == nullptr) return false;
  fluid_emitter = createPhysXEmitter(fluid, 15.0f, emitter_frame);
  return fluid_emitter != nullptr;
}

void cDemo::stepPhysX(float dt) {
  // Nothing runs while a step is still pending.
  if (physx_busy || physx_scene == nullptr) return;
  // The cost counts live particles from before the step times the steps taken. For example, 50000
  // particles × 2 steps adds 100000.
  const uint64_t steps_before = physx_scene->getStepCount();
  const uint64_t live = fluid != nullptr ? fluid->getNbParticles() : 0;
  const auto start = std::chrono::steady_clock::now();
  physx_scene->simulate(dt);
  physx_busy = 1;
  // The fetch blocks, so the measured time covers the whole step.
  fetchPhysXResults();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
  const uint64_t steps = physx_scene->getStepCount() - steps_before;
  fluid_cost.step_ns += static_cast<uint64_t>(ns.count());
  fluid_cost.steps += steps;
  fluid_cost.particle_steps += live * steps;
  last_step_ms = std::chrono::duration<float, std::milli>(ns).count();
}

void cDemo::fetchPhysXResults() {
  if (!physx_busy || physx_scene == nullptr) return;
  // The stream is flushed, then the fetch blocks until the step ends. Its error code is not read.
  physx_scene->flushStream();
  NxU32 error = 0;
  physx_scene->fetchResults(NX_RIGID_BODY_FINISHED, true, &error);
  physx_busy = 0;
}

namespace {

// `a` scaled to length 1; zero when |a|^2 is below the drawing's threshold.
Tarvos_nsp::tvVector3 unitOrZero(const Tarvos_nsp::tvVector3& a) {
  // The cut-off is on the squared length, which means a length under about 0.00316.
  const float l2 = Tarvos_nsp::dot(a, a);
  if (l2 < 0.00001f) return {0, 0, 0};
  return a * (1.0f / std::sqrt(l2));
}

}  // namespace

bool cDemo::buildParticleQuads(const Tarvos_nsp::tvVector3& view, float size) {
  if (quad_positions == nullptr || quad_colors == nullptr || quad_texcoords == nullptr) return false;
  using Tarvos_nsp::tvVector3;
  // s is v turned within the horizontal plane, and u = v × s. A view straight up or down makes s
  // zero and collapses every square.
  const tvVector3 v = unitOrZero(view);
  const tvVector3 s = unitOrZero(tvVector3{v.z, 0.0f, -v.x});
  const tvVector3 u = Tarvos_nsp::cross(v, s);
  const float size2 = size * size;
  const float sx = s.x * size2, sy = s.y * size2, sz = s.z * size2;
  const float ux = u.x * size2, uy = u.y * size2, uz = u.z * size2;
  // f is a record's lifetime as a fraction of particle_lifetime, and k = 1.5 - f scales the
  // half-size. With size 0.4: size2 = 0.16. At f = 1, k = 0.5, the half-size is 0.08 and alpha is
  // 0.5. At f = 0, k = 1.5 and alpha is 0.
  const float inv_lifetime = particle_lifetime > 0.0f ? 1.0f / particle_lifetime : 0.0f;
  // count is clamped to 0 through max_particles, and is 0 when there are no records.
  int32_t count = num_particles < max_particles ? num_particles : max_particles;
  if (count < 0 || particles == nullptr) count = 0;

  const ParticleRecord* __restrict in = particles;
  float* __restrict pos = quad_positions;
  float* __restrict col = quad_colors;
  for (int32_t i = 0; i < count; ++i) {
    const float px = in[i].position[0], py = in[i].position[1], pz = in[i].position[2];
    const float f = in[i].lifetime * inv_lifetime;
    const float k = 1.5f - f;
    const float ax = sx * k, ay = sy * k, az = sz * k;
    const float bx = ux * k, by = uy * k, bz = uz * k;
    // Each square takes 12 position floats (4 corners × xyz) and 16 colour floats (4 × rgba).
    float* q = pos + size_t(i) * 12;
    // The corners run −s−u, −s+u, +s+u, +s−u, matching the texture corners (0,0), (0,1), (1,1),
    // (1,0).
    q[0] = px - ax - bx, q[1] = py - ay - by, q[2] = pz - az - bz;
    q[3] = px - ax + bx, q[4] = py - ay + by, q[5] = pz - az + bz;
    q[6] = px + ax + bx, q[7] = py + ay + by, q[8] = pz + az + bz;
    q[9] = px + ax - bx, q[10] = py + ay - by, q[11] = pz + az - bz;
    const float alpha = 0.5f * f;
    float* c = col + size_t(i) * 16;
    for (int corner = 0; corner < 4; ++corner) {
      c[corner * 4 + 0] = 0.6f;
      c[corner * 4 + 1] = 0.6f;
      c[corner * 4 + 2] = 0.6f;
      c[corner * 4 + 3] = alpha;
    }
  }
  return true;
}

void cDemo::drawParticles(float size) {
  // The arrays are allocated on first use, sized by max_particles.
  if (quad_positions == nullptr && !quad_alloc_failed) {
    quad_positions = static_cast<float*>(
        Tarvos_nsp::tvKma::heap_alloc(guardedSize(max_particles, 12 * sizeof(float)), kUnit, __LINE__));
    quad_colors = static_cast<float*>(
        Tarvos_nsp::tvKma::heap_alloc(guardedSize(max_particles, 16 * sizeof(float)), kUnit, __LINE__));
    quad_texcoords = static_cast<float*>(
        Tarvos_nsp::tvKma::heap_alloc(guardedSize(max_particles, 12 * sizeof(float)), kUnit, __LINE__));
    if (quad_positions == nullptr || quad_colors == nullptr || quad_texcoords == nullptr) {
      // Tried once: a heap that refused the arrays is not asked again every frame.
      heapFree(quad_positions, __LINE__);
      heapFree(quad_colors, __LINE__);
      heapFree(quad_texcoords, __LINE__);
      quad_positions = quad_colors = quad_texcoords = nullptr;
      quad_alloc_failed = 1;
    } else {
      // Texture coordinates are written once here, as x and y for each corner.
      static const float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      for (int32_t i = 0; i < max_particles; ++i)
        for (int corner = 0; corner < 4; ++corner) {
          quad_texcoords[size_t(i) * 12 + corner * 3 + 0] = kCorners[corner][0];
          quad_texcoords[size_t(i) * 12 + corner * 3 + 1] = kCorners[corner][1];
        }
    }
  }
  if (quad_positions == nullptr) return;
  // With no camera, a zero view gives zero offsets, so the squares have no area.
  drawParticlesSeenAlong(main_camera ? main_camera->getView() : Tarvos_nsp::tvVector3{}, size);
}

void cDemo::drawParticlesSeenAlong(const Tarvos_nsp::tvVector3& view, float size) {
  if (quad_positions == nullptr) return;
  buildParticleQuads(view, size);
  // Same clamp as in buildParticleQuads.
  const int32_t count = num_particles < max_particles ? (num_particles > 0 ? num_particles : 0) : max_particles;

  Tarvos_nsp::tvRenderer* r = Tarvos_nsp::tvRenderer::getInstance();
  if (particle_texture != nullptr) {
    r->setShadowMap(0, -1);
    r->setActiveTextureUnit(0);
    r->bindTexture(particle_texture);
  }
  // Depth writes are off and blending is SRC_ALPHA, ONE, so particles add light without hiding
  // each other. Culling is off so both faces show.
  r->setState(Tarvos_nsp::TV_RS_DEPTH_WRITE, false);
  r->setState(Tarvos_nsp::TV_RS_BLENDING, true);
  r->setBlendingFactors(Tarvos_nsp::TV_BLEND_SRC_ALPHA, Tarvos_nsp::TV_BLEND_ONE);
  r->setState(Tarvos_nsp::TV_RS_CULL_FACE, false);
  r->setState(Tarvos_nsp::TV_RS_LIGHTING, false);
  r->useFixedFunction();
  r->drawParticles(count, quad_positions, quad_colors, quad_texcoords);
  // Texturing, blending and depth writes are restored, while culling and lighting stay off.
  r->setState(Tarvos_nsp::TV_RS_TEXTURE_UNIT_2D, false);
  r->setState(Tarvos_nsp::TV_RS_BLENDING, false);
  r->setState(Tarvos_nsp::TV_RS_DEPTH_WRITE, true);
}

}  // namespace swirl
