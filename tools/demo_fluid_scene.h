#pragma once
// The demo's fluid exactly as the demo builds it at start-up, with the
// demo's own code: cDemo's PhysX start-up, scene, fluid and records, the
// ground plane taken from a 100 x 100 plane mesh, the sphere dropped onto
// (0, 2, 4), the kinematic box at (0, 0.5, -10) and the emitter on it, and
// cDemo::stepPhysX for each 0.02 s frame. The physics benchmark and the
// fluid pictures both run this, so they measure the scene the program runs.

#include "demo/c_demo.h"
#include "engine/tv_mesh.h"

/// The demo's fluid scene without any rendering. Render-thread rules apply: one thread uses it.
class DemoFluidScene {
public:
  /// `rate` particles/s, `capacity` particles, `threads` solver workers (0 = one per hardware thread).
  DemoFluidScene(int rate, int capacity, int threads) : ground_("GroundMesh") {
    demo_.settings.particles_rate = rate;
    demo_.physx_threads = threads;
    if (!demo_.startPhysX(2, 8, 1, 3)) return;
    demo_.physx_scene = demo_.createPhysXScene();
    if (demo_.physx_scene == nullptr) return;
    demo_.fluid = demo_.createPhysXFluid(capacity, false);
    if (demo_.fluid == nullptr || !ground_.createPlane(100, 100, 10, 10)) return;
    ground_.build();
    demo_.ground = &ground_;
    demo_.createPlaneActor(&ground_);
    sphere_ = demo_.createSphereActor(Tarvos_nsp::tvVector3(0.0f, 2.0f, 4.0f), 2.0f, 2.0f);
    box_ = demo_.createBoxActor(Tarvos_nsp::tvVector3(0.0f, 0.5f, -10.0f),
                                        Tarvos_nsp::tvVector3(0.5f, 1.0f, 0.5f), 2.0f);
    if (sphere_ == nullptr || box_ == nullptr) return;
    demo_.fluid_emitter = demo_.createPhysXEmitter(demo_.fluid, 15.0f, box_);
  }
  ~DemoFluidScene() {
    demo_.releasePhysXFluid(demo_.fluid);
    demo_.shutdownPhysX();
  }
  DemoFluidScene(const DemoFluidScene&) = delete;
  DemoFluidScene& operator=(const DemoFluidScene&) = delete;

  /// True when every object of the scene was created.
  bool ok() const { return demo_.fluid_emitter != nullptr; }
  /// One 0.02 s frame, simulated and fetched as the demo does it.
  void step() { demo_.stepPhysX(0.02f); }
  /// Live particles after the last step.
  int count() const { return demo_.num_particles; }
  /// The records the last step wrote.
  const swirl::ParticleRecord* records() const { return demo_.particles; }
  NxFluid& fluid() { return *demo_.fluid; }
  NxFluidEmitter& emitter() { return *demo_.fluid_emitter; }
  /// The dynamic sphere (radius 2) and the kinematic box (0.5 x 1 x 0.5 m).
  NxActor& sphere() { return *sphere_; }
  NxActor& box() { return *box_; }

private:
  Tarvos_nsp::tvMesh ground_;
  NxActor* sphere_ = nullptr;
  NxActor* box_ = nullptr;
  swirl::cDemo demo_;
};
