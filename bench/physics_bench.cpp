// The demo's fluid at steady state, built by the demo's own code: jet of 3000 particles/s from the kinematic box onto the sphere
// and the ground, 15 s lifetime (about 45000 live particles), fixed 0.02 s
// steps with write-back into 48-byte records. Reports wall time per live
// particle per step (simulate + fetch) and each stage's time per live
// particle per step, for 1 and 2 solver threads. Each thread count warms its
// own scene for 20 simulated seconds once; later repetitions continue from
// where the last one stopped.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "tools/demo_fluid_scene.h"

namespace {

constexpr int kRate = 3000;
constexpr int kWarmSteps = 1000;  // 20 s

DemoFluidScene* warmFluid(int threads) {
  static std::map<int, std::unique_ptr<DemoFluidScene>> fluids;
  std::unique_ptr<DemoFluidScene>& f = fluids[threads];
  if (!f) {
    f = std::make_unique<DemoFluidScene>(kRate, 60000, threads);
    if (!f->ok()) return nullptr;
    for (int s = 0; s < kWarmSteps; ++s) f->step();
  }
  return f->ok() ? f.get() : nullptr;
}

void BM_DemoFluidStep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  DemoFluidScene* demo = warmFluid(threads);
  if (demo == nullptr) {
    state.SkipWithError("the demo scene could not be built");
    return;
  }
  demo->fluid().resetStageTimes();
  double particle_steps = 0.0, seconds = 0.0;
  for (auto _ : state) {
    particle_steps += demo->count();
    const auto t0 = std::chrono::steady_clock::now();
    demo->step();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const NxFluidStageTimes t = demo->fluid().getStageTimes();
  const double per = particle_steps > 0.0 ? 1.0 / particle_steps : 0.0;
  state.counters["threads_used"] = static_cast<double>(demo->fluid().getThreadCount());
  state.counters["live"] = static_cast<double>(demo->count());
  state.counters["ns_per_particle_step"] = seconds * 1e9 * per;
  state.counters["neighbours_ns"] = static_cast<double>(t.neighbours) * per;
  state.counters["density_ns"] = static_cast<double>(t.density) * per;
  state.counters["forces_ns"] = static_cast<double>(t.forces) * per;
  state.counters["collisions_ns"] = static_cast<double>(t.collisions) * per;
  state.counters["integration_ns"] = static_cast<double>(t.integration) * per;
  state.counters["emission_ns"] = static_cast<double>(t.emission) * per;
  state.counters["writeback_ns"] = static_cast<double>(t.writeback) * per;
}

BENCHMARK(BM_DemoFluidStep)->Arg(1)->Arg(2)->ArgName("threads")->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
