#pragma once
// The demo object: the one cDemo of the process, built and stepped on the
// render thread. This header holds the fluid side's members (SDK, scene,
// fluid, emitter, particle records and drawing arrays) and the few scene
// members it uses; the scene construction and the frame pipeline add theirs.
//
// `paused` is written by the main thread (the [P] key) and read by the render
// thread once per frame, so it is atomic; everything else belongs to the
// render thread, except the process-wide physx_version_registry, which the
// main thread writes once before the render thread exists.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/tv_math.h"
#include "physics/nx_physics.h"

namespace Tarvos_nsp {
class tvMesh;
class tvTexture;
}  // namespace Tarvos_nsp

namespace swirl {

struct RunSettings;

/// One particle as the physics library writes it back after each step (48 bytes, fixed layout).
struct ParticleRecord {
  float position[3];  ///< m
  float velocity[3];  ///< m/s
  float density;      ///< kg/m^3
  float lifetime;     ///< seconds left, counting down from the emitter's particle lifetime
  float normal[3];    ///< collision normal; written only when asked for (the demo never asks)
  uint32_t id;        ///< particle id
};
static_assert(sizeof(ParticleRecord) == 48, "ParticleRecord must be 48 bytes");
static_assert(offsetof(ParticleRecord, velocity) == 12 && offsetof(ParticleRecord, density) == 24 &&
                  offsetof(ParticleRecord, lifetime) == 28 && offsetof(ParticleRecord, normal) == 32 &&
                  offsetof(ParticleRecord, id) == 44,
              "ParticleRecord field offsets are fixed");

/// Version number of the installed PhysX driver as the registry stand-in records it; 0 when absent.
/// Written once by readPhysXVersionRegistry on the main thread before the render thread starts.
extern uint32_t physx_version_registry;

/// Reads "PhysX Version" of "SOFTWARE\AGEIA Technologies" into physx_version_registry (unchanged when absent).
void readPhysXVersionRegistry();

/// The demo object.
class cDemo {
public:
  /// 1 = the fluid is paused. Main thread writes, render thread reads once per frame. Kept first.
  std::atomic<uint8_t> paused{0};
  /// State table 0..12; index 0 = scene ready.
  int32_t states[13] = {};

  // --- scene members used by the fluid side (the scene construction owns them)
  Tarvos_nsp::tvMesh* ground = nullptr;                ///< ground mesh: its plane is the fluid's floor
  Tarvos_nsp::tvTexture* particle_texture = nullptr;   ///< texture of the particle squares
  const RunSettings* settings = nullptr;               ///< run settings, read-only; null: rate 2000/s
  int32_t physx_threads = 0;                           ///< fluid solver threads; 0 = one per hardware thread

  // --- PhysX members
  uint8_t hardware_physx = 0;          ///< 1 when the SDK reported physics hardware at start-up
  int32_t requested_physx_mode = 3;    ///< 0 software only; 1 or 2 hardware; 3 hardware if present
  int32_t sdk_version[3] = {-1, -1, -1};  ///< major, minor, bugfix the SDK was asked for
  NxPhysicsSDK* physics_sdk = nullptr; ///< owned; released by shutdownPhysX
  NxScene* physx_scene = nullptr;      ///< the one scene; released by shutdownPhysX
  NxFluid* fluid = nullptr;            ///< owned by the scene; released by releasePhysXFluid
  NxFluidEmitter* fluid_emitter = nullptr;  ///< owned by the fluid
  int32_t max_particles = 1000;        ///< fluid capacity
  ParticleRecord* particles = nullptr; ///< max_particles records from the engine heap, written by each fetched step
  int32_t num_particles = 0;           ///< valid records at the front of `particles`
  float* quad_positions = nullptr;     ///< drawing arrays (engine heap), 12 floats per particle
  float* quad_colors = nullptr;        ///< 16 floats per particle
  float* quad_texcoords = nullptr;     ///< 12 floats per particle
  uint8_t physx_busy = 0;              ///< a step was started and its results not yet fetched
  float particle_lifetime = 0.0f;      ///< s, the emitter's particle lifetime (for the drawing)

  cDemo() = default;
  cDemo(const cDemo&) = delete;
  cDemo& operator=(const cDemo&) = delete;

  /// Starts the physics SDK at major.minor.bugfix (any -1: 2.8.1) in `mode` (see requested_physx_mode);
  /// true when it runs. Does nothing and returns true while an SDK exists. Render thread.
  bool startPhysX(int32_t major, int32_t minor, int32_t bugfix, int32_t mode);
  /// Creates the scene (gravity -14.8 y, default material, 0.02 s fixed steps, at most 2 per frame),
  /// hardware first when asked for and present, falling back to software; null on failure.
  NxScene* createPhysXScene();
  /// Releases the scene (after fetching any pending step) and the SDK; always true.
  bool shutdownPhysX();

  /// Creates the fluid of `capacity` particles with its record array (normals only with `want_normals`);
  /// null on failure (logged).
  NxFluid* createPhysXFluid(int32_t capacity, bool want_normals);
  /// Static plane actor where `ground_mesh` lies; null without a mesh or on failure.
  NxActor* createPlaneActor(Tarvos_nsp::tvMesh* ground_mesh);
  /// Sphere resting on `position` (its centre one radius above); dynamic with `density` > 0, else static.
  NxActor* createSphereActor(const Tarvos_nsp::tvVector3& position, float radius, float density);
  /// Box of full extents `size` centred on `position`; made kinematic when it has a body.
  NxActor* createBoxActor(const Tarvos_nsp::tvVector3& position, const Tarvos_nsp::tvVector3& size, float density);
  /// Emitter on `frame`'s first shape pouring particles of `lifetime` seconds; null on failure
  /// (logged unless fluid or frame is missing).
  NxFluidEmitter* createPhysXEmitter(NxFluid* fluid_to_feed, float lifetime, NxActor* frame);
  /// Releases `fluid_to_release` with its emitter, the record array and the drawing arrays; null does nothing.
  void releasePhysXFluid(NxFluid* fluid_to_release);

  /// Advances the fluid by `dt` seconds and waits for the step (no step while one is open or without a scene).
  void stepPhysX(float dt);
  /// Completes an open step: the records and num_particles are then current.
  void fetchPhysXResults();
};

}  // namespace swirl
