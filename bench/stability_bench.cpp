// stability_bench: what the stability test's checks cost, beside what they check.
//
// On the demo's fluid at the program's default settings (2000 particles/s,
// 60000 capacity, 15 s lifetime, the solver's own thread count), warmed for
// 20 simulated seconds to about 30000 live particles:
//   BM_FluidFrame          one frame of the fluid as the program runs it at
//                          5 to 10 frames/s (0.04 s: two 0.02 s sub-steps)
//   BM_FluidFrameChecked   the same with the physics check asked for: one
//                          sub-step copied, run again on the second solver and compared
//   BM_FluidSanity         the per-frame look at every particle (values, ground,
//                          sphere, box, bounds, ids)
// The checked frame minus the plain one is one physics check's cost; the
// look runs every frame. The pixel check's cost is in frame_bench
// (BM_PixelCheck beside BM_Frame).
//
// Run from the repository root. Headless; no GL.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <span>

#include "stability/fluid_sanity.h"
#include "tools/demo_fluid_scene.h"

namespace {

DemoFluidScene* warmScene() {
  static std::unique_ptr<DemoFluidScene> scene;
  if (!scene) {
    scene = std::make_unique<DemoFluidScene>(2000, 60000, 0);
    if (!scene->ok()) return nullptr;
    for (int s = 0; s < 1000; ++s) scene->step();
  }
  return scene->ok() ? scene.get() : nullptr;
}

void liveCounter(benchmark::State& state, DemoFluidScene& scene) {
  state.counters["live"] = static_cast<double>(scene.count());
  state.counters["threads"] = static_cast<double>(scene.fluid().getThreadCount());
}

void BM_FluidFrame(benchmark::State& state, bool checked) {
  DemoFluidScene* scene = warmScene();
  if (scene == nullptr) {
    state.SkipWithError("the demo scene could not be built");
    return;
  }
  const uint32_t checks_before = scene->fluid().getStepCheck().checks;
  for (auto _ : state) {
    if (checked) scene->fluid().checkNextStep();
    scene->step();
    scene->step();
  }
  const NxFluidStepCheck c = scene->fluid().getStepCheck();
  if (checked && c.checks - checks_before != state.iterations()) state.SkipWithError("a check did not run");
  if (c.particles_differing != 0) state.SkipWithError("a physics check found a difference");
  liveCounter(state, *scene);
}

void BM_FluidSanity(benchmark::State& state) {
  DemoFluidScene* scene = warmScene();
  if (scene == nullptr) {
    state.SkipWithError("the demo scene could not be built");
    return;
  }
  swirl::FluidSanityCheck check;
  const std::span<const swirl::ParticleRecord> records(scene->records(), static_cast<size_t>(scene->count()));
  NxFluid& fluid = scene->fluid();
  uint64_t bad = 0;
  for (auto _ : state) {
    const swirl::FluidSanity found = check.check(records, fluid.getMaxParticles(), fluid.getNbParticles(), &fluid.getScene());
    bad += found.invalid_particles + found.id_errors;
  }
  if (bad != 0) state.SkipWithError("the sound fluid was found faulty");
  liveCounter(state, *scene);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_FluidFrame", BM_FluidFrame, false)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FluidFrameChecked", BM_FluidFrame, true)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("BM_FluidSanity", BM_FluidSanity)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
