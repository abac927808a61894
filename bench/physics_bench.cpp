// The demo's fluid at steady state, built by the demo's own code: a jet from
// the kinematic box onto the sphere and the ground, 15 s lifetime, fixed
// 0.02 s steps with write-back into 48-byte records. Reports wall time per
// live particle per step (simulate + fetch), each stage's time per live
// particle per step, the passes handed to the workers per step, how long
// the stepping thread waited for the others, the split's imbalance, the
// other workers' start delay and, per step, how they met the passes
// (polling, asleep, or late because their CPU was taken). Each case warms its own
// scene for 20 simulated seconds once; later repetitions continue from
// where the last one stopped.
//
// Cases: 1, 2, 4 and 8 solver threads at 3000 particles/s (about 45000
// live) and 1 and 2 at 6700/s (about 100000); the program's own set-up,
// where the thread that creates and steps the fluid is pinned to one CPU
// and the solver sizes its pool itself; a plain OpenMP solver on the same
// particles (plain_wcsph.h); with --kernel_targets=all, 1 and 2 threads for
// every instruction set this CPU runs. The last line compares the solver
// with the plain one at the most threads both ran.
//
// --callgrind_steps=N skips the benchmarks: it warms the 1-thread scene,
// then counts instructions for N steps only, for per-stage figures that do
// not depend on the machine's load:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/physics_bench --callgrind_steps=5
//   callgrind_annotate --inclusive=yes callgrind.out.PID
// (valgrind does not run AVX-512, so the best instruction set there is AVX2.)
//
//   physics_bench [--kernel_target=NAME] [--kernel_targets=all] [--callgrind_steps=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/plain_wcsph.h"
#include "platform/physics/src/sph_demo_scene.h"
#include "platform/physics/src/sph_kernels.h"
#include "tools/demo_fluid_scene.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

namespace {

constexpr int kWarmSteps = 1000;  // 20 s

struct Size {
  int rate, capacity;
};
constexpr Size kSizes[] = {{3000, 60000}, {6700, 110000}};

// ns per live particle per step of each case's repetitions, for the closing line.
std::map<std::string, std::vector<double>> g_results;
std::string g_chosen;  // the instruction set of the cases that name none

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

DemoFluidScene* warmFluid(int threads, int size) {
  static std::map<std::pair<int, int>, std::unique_ptr<DemoFluidScene>> fluids;
  std::unique_ptr<DemoFluidScene>& f = fluids[{threads, size}];
  if (!f) {
    f = std::make_unique<DemoFluidScene>(kSizes[size].rate, kSizes[size].capacity, threads);
    if (!f->ok()) return nullptr;
    for (int s = 0; s < kWarmSteps; ++s) f->step();
  }
  return f->ok() ? f.get() : nullptr;
}

// Steps `demo` once per iteration (through `step`, which may hand the work
// to another thread) and reports the counters.
void measure(benchmark::State& state, DemoFluidScene& demo, const std::function<void()>& step,
             const std::string& key) {
  demo.fluid().resetStageTimes();
  double particle_steps = 0.0, seconds = 0.0, steps = 0.0;
  for (auto _ : state) {
    particle_steps += demo.count();
    steps += 1.0;
    const auto t0 = std::chrono::steady_clock::now();
    step();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const NxFluidStageTimes t = demo.fluid().getStageTimes();
  const double per = particle_steps > 0.0 ? 1.0 / particle_steps : 0.0;
  const double ns = seconds * 1e9 * per;
  g_results[key].push_back(ns);
  state.SetLabel(nxsph::kernelTarget());
  state.counters["threads_used"] = static_cast<double>(demo.fluid().getThreadCount());
  state.counters["live"] = static_cast<double>(demo.count());
  state.counters["ns_per_particle_step"] = ns;
  state.counters["neighbours_ns"] = static_cast<double>(t.neighbours) * per;
  state.counters["density_ns"] = static_cast<double>(t.density) * per;
  state.counters["forces_ns"] = static_cast<double>(t.forces) * per;
  state.counters["collisions_ns"] = static_cast<double>(t.collisions) * per;
  state.counters["integration_ns"] = static_cast<double>(t.integration) * per;
  state.counters["emission_ns"] = static_cast<double>(t.emission) * per;
  state.counters["writeback_ns"] = static_cast<double>(t.writeback) * per;
  state.counters["serial_ns"] = static_cast<double>(t.serial) * per;
  state.counters["pass_wait_ns"] = static_cast<double>(t.pass_wait) * per;
  state.counters["worker_idle_ns"] = static_cast<double>(t.worker_idle) * per;
  state.counters["passes_per_step"] = steps > 0.0 ? static_cast<double>(t.passes) / steps : 0.0;
  state.counters["split_imbalance_ns"] = static_cast<double>(t.split_imbalance) * per;
  state.counters["start_delay_ns"] = static_cast<double>(t.start_delay) * per;
  state.counters["earlier_wait_ns"] = static_cast<double>(t.earlier_wait) * per;
  const double per_step = steps > 0.0 ? 1.0 / steps : 0.0;
  state.counters["starts_polling"] = static_cast<double>(t.starts_polling) * per_step;
  state.counters["starts_asleep"] = static_cast<double>(t.starts_asleep) * per_step;
  state.counters["starts_descheduled"] = static_cast<double>(t.starts_descheduled) * per_step;
}

void BM_DemoFluidStep(benchmark::State& state, int threads, int size, std::string target) {
  if (!target.empty() && !nxsph::useKernelTarget(target.c_str())) {
    state.SkipWithError("this CPU does not run that instruction set");
    return;
  }
  DemoFluidScene* demo = warmFluid(threads, size);
  if (demo == nullptr) {
    state.SkipWithError("the demo scene could not be built");
    return;
  }
  char key[64];
  std::snprintf(key, sizeof key, "ours/%d/%d/%s", threads, size, target.c_str());
  measure(state, *demo, [demo] { demo->step(); }, key);
  if (!target.empty()) nxsph::useKernelTarget(g_chosen.c_str());
}

// The program's set-up: one thread, pinned to one CPU as the render thread
// pins itself, creates the fluid with the solver choosing its thread count
// and steps it; the benchmark's thread hands each step over and waits.
class PinnedStepper {
public:
  explicit PinnedStepper(int cpu) : thread_([this, cpu] { run(cpu); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~PinnedStepper() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  DemoFluidScene* scene() { return scene_.get(); }
  bool pinned() const { return pinned_; }
  void step() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    cv_.notify_all();
    cv_.wait(lock, [this] { return done_ == asked_; });
  }

private:
  void run(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    auto scene = std::make_unique<DemoFluidScene>(kSizes[0].rate, kSizes[0].capacity, 0);
    if (scene->ok())
      for (int s = 0; s < kWarmSteps; ++s) scene->step();
    std::unique_lock<std::mutex> lock(mutex_);
    if (scene->ok()) scene_ = std::move(scene);
    ready_ = true;
    cv_.notify_all();
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || asked_ > done_; });
      if (stop_) break;
      lock.unlock();
      scene_->step();
      lock.lock();
      ++done_;
      cv_.notify_all();
    }
    scene_.reset();  // the solver's workers go with the thread that made them
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool ready_ = false, stop_ = false, pinned_ = false;
  uint64_t asked_ = 0, done_ = 0;
  std::unique_ptr<DemoFluidScene> scene_;
  std::thread thread_;
};

void BM_DemoFluidStepPinnedCreator(benchmark::State& state) {
  static PinnedStepper stepper(std::thread::hardware_concurrency() > 1 ? 1 : 0);
  if (stepper.scene() == nullptr || !stepper.pinned()) {
    state.SkipWithError("the pinned demo scene could not be built");
    return;
  }
  char key[64];
  std::snprintf(key, sizeof key, "pinned/%d", static_cast<int>(stepper.scene()->fluid().getThreadCount()));
  measure(state, *stepper.scene(), [] { stepper.step(); }, key);
}

// The plain solver on the warmed demo scene's particles, as they were then.
void BM_PlainWcsphStep(benchmark::State& state, int threads) {
  static std::unique_ptr<PlainWcsph> plain;
  if (!plain) {
    DemoFluidScene* demo = warmFluid(1, 0);
    if (demo == nullptr) {
      state.SkipWithError("the demo scene could not be built");
      return;
    }
    const uint32_t n = static_cast<uint32_t>(demo->count());
    std::vector<float> f[6];
    for (auto& v : f) v.resize(n);
    for (uint32_t i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        f[k][i] = demo->records()[i].position[k];
        f[3 + k][i] = demo->records()[i].velocity[k];
      }
    plain = std::make_unique<PlainWcsph>(nxsph::demoFluidParams(), f[0].data(), f[1].data(), f[2].data(),
                                         f[3].data(), f[4].data(), f[5].data(), n);
  }
  double particle_steps = 0.0, seconds = 0.0;
  for (auto _ : state) {
    particle_steps += plain->size();
    const auto t0 = std::chrono::steady_clock::now();
    plain->step(threads);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double ns = particle_steps > 0.0 ? seconds * 1e9 / particle_steps : 0.0;
  char key[32];
  std::snprintf(key, sizeof key, "plain/%d", threads);
  g_results[key].push_back(ns);
  state.counters["threads_used"] = threads;
  state.counters["live"] = plain->size();
  state.counters["ns_per_particle_step"] = ns;
}

void steps(benchmark::internal::Benchmark* b) { b->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime(); }

void registerCases(bool every_target) {
  const std::string none;
  for (int size = 0; size < 2; ++size)
    for (int threads : size == 0 ? std::vector<int>{1, 2, 4, 8} : std::vector<int>{1, 2}) {
      char name[80];
      std::snprintf(name, sizeof name, "BM_DemoFluidStep/live:%dk/threads:%d", size == 0 ? 45 : 100, threads);
      benchmark::RegisterBenchmark(name, BM_DemoFluidStep, threads, size, none)->Apply(steps);
    }
  benchmark::RegisterBenchmark("BM_DemoFluidStepPinnedCreator/live:45k/threads:auto", BM_DemoFluidStepPinnedCreator)
      ->Apply(steps);
  for (int threads : {1, 2}) {
    char name[64];
    std::snprintf(name, sizeof name, "BM_PlainWcsphStep/live:45k/threads:%d", threads);
    benchmark::RegisterBenchmark(name, BM_PlainWcsphStep, threads)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  if (every_target)
    for (const std::string& target : nxsph::kernelTargets())
      for (int threads : {1, 2}) {
        char name[80];
        std::snprintf(name, sizeof name, "BM_DemoFluidStep/live:45k/threads:%d/target:%s", threads, target.c_str());
        benchmark::RegisterBenchmark(name, BM_DemoFluidStep, threads, 0, target)->Apply(steps);
      }
}

}  // namespace

int main(int argc, char** argv) {
  bool every_target = false;
  int callgrind_steps = 0;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--callgrind_steps=", 18) == 0) {
      callgrind_steps = std::atoi(argv[i] + 18);
      continue;
    }
    if (std::strncmp(argv[i], "--kernel_target=", 16) == 0) {
      if (!nxsph::useKernelTarget(argv[i] + 16)) {
        std::fprintf(stderr, "physics_bench: this CPU does not run \"%s\"; it runs:", argv[i] + 16);
        for (const std::string& t : nxsph::kernelTargets()) std::fprintf(stderr, " %s", t.c_str());
        std::fprintf(stderr, "\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--kernel_targets=all") == 0) {
      every_target = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  g_chosen = nxsph::kernelTarget();
  const std::string& chosen = g_chosen;
  if (callgrind_steps > 0) {
    DemoFluidScene* demo = warmFluid(1, 0);
    if (demo == nullptr) return 1;
    CALLGRIND_START_INSTRUMENTATION;
    for (int s = 0; s < callgrind_steps; ++s) demo->step();
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("kernel_target=%s live=%d steps=%d\n", chosen.c_str(), demo->count(), callgrind_steps);
    return 0;
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 2;
  benchmark::AddCustomContext("kernel_target", chosen);
  registerCases(every_target);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  nxsph::useKernelTarget(chosen.c_str());

  // The solver against the plain one at the most threads both ran, medians of the repetitions.
  for (int threads : {2, 1}) {
    char ours_key[64], plain_key[32];
    std::snprintf(ours_key, sizeof ours_key, "ours/%d/0/", threads);
    std::snprintf(plain_key, sizeof plain_key, "plain/%d", threads);
    const auto o = g_results.find(ours_key), p = g_results.find(plain_key);
    if (o == g_results.end() || p == g_results.end()) continue;
    const double ours = median(o->second), plain = median(p->second);
    std::printf("threads=%d ours_ns=%.1f plain_ns=%.1f kernel_target=%s\nspeedup_vs_plain=%.2f\n", threads, ours,
                plain, chosen.c_str(), ours > 0.0 ? plain / ours : 0.0);
    return 0;
  }
  std::printf("speedup_vs_plain=n/a (run a BM_DemoFluidStep/live:45k and a BM_PlainWcsphStep case with the same threads)\n");
  return 0;
}
