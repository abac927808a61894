// The demo's fluid at steady state: jet of 3000 particles/s from the box onto
// the sphere and the ground, 15 s lifetime (about 45000 live particles),
// fixed 0.02 s steps. Reports wall time per live particle per step and the
// time of each solver stage per live particle per step, for 1 and 2 worker
// threads. Each thread count warms its own fluid for 20 simulated seconds
// once; later repetitions continue from where the last one stopped.

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "platform/physics/src/sph_demo_scene.h"

namespace {

constexpr float kRate = 3000.0f;
constexpr int kWarmSteps = 1000;  // 20 s

nxsph::DemoFluid& warmFluid(int threads) {
  static std::map<int, std::unique_ptr<nxsph::DemoFluid>> fluids;
  std::unique_ptr<nxsph::DemoFluid>& f = fluids[threads];
  if (!f) {
    f = std::make_unique<nxsph::DemoFluid>(kRate, 60000, threads);
    for (int s = 0; s < kWarmSteps; ++s) f->step();
  }
  return *f;
}

double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_DemoFluidStep(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  nxsph::DemoFluid& demo = warmFluid(threads);
  nxsph::SphSolver& solver = demo.solver();
  solver.resetStageTimes();
  double particle_steps = 0.0, emit_seconds = 0.0, step_seconds = 0.0;
  for (auto _ : state) {
    particle_steps += solver.size();
    const double t0 = nowSeconds();
    demo.emit(nxsph::DemoFluid::kStep);
    const double t1 = nowSeconds();
    solver.step(nxsph::DemoFluid::kStep, demo.shapes(), nxsph::DemoFluid::kShapeCount);
    const double t2 = nowSeconds();
    emit_seconds += t1 - t0;
    step_seconds += t2 - t1;
  }
  const nxsph::StageTimes& t = solver.stageTimes();
  const double per = particle_steps > 0.0 ? 1.0 / particle_steps : 0.0;
  state.counters["live"] = static_cast<double>(solver.size());
  state.counters["ns_per_particle_step"] = (emit_seconds + step_seconds) * 1e9 * per;
  state.counters["neighbours_ns"] = static_cast<double>(t.neighbours) * per;
  state.counters["density_ns"] = static_cast<double>(t.density) * per;
  state.counters["forces_ns"] = static_cast<double>(t.forces) * per;
  state.counters["collisions_ns"] = static_cast<double>(t.collisions) * per;
  state.counters["integration_ns"] = static_cast<double>(t.integration) * per;
  state.counters["emission_ns"] = emit_seconds * 1e9 * per;
}

BENCHMARK(BM_DemoFluidStep)->Arg(1)->Arg(2)->ArgName("threads")->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
