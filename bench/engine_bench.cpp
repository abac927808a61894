// engine_bench: frame time of 30000 blended particle quads at 1280x1024
// through the engine versus a minimal raw-GL program drawing the same quads,
// in the same run on the same context. BM_Interleaved alternates the two
// frame by frame, so load from other processes and drift in the machine's
// speed hit both alike; the overhead is the median over frame pairs of
// engine time / raw time, minus one, printed last as "overhead=P%".
//
// Also reported: the main thread's CPU time per frame in the engine outside
// the driver (engine CPU time minus raw CPU time; the driver's own threads
// are not counted by either), and the CPU cost of the engine's calls for the
// particle pass alone (no draw).
//
// Run from the repository root (reads data/missf.jpg). Headless.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <ctime>
#include <vector>

#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_kma.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "os/gl_window.h"
#include "os/video.h"
#include "bench/raw_gl_particles.h"
#include "tools/particle_quads.h"

using namespace Tarvos_nsp;

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr int kParticles = 30000;
constexpr int kRounds = 1;
constexpr int kPairs = 16;

struct Bench {
  std::unique_ptr<os::GlWindow> window;
  tvRenderWindow* render_window = nullptr;
  tvCamera* camera = nullptr;
  tvTexture* texture = nullptr;
  GLuint raw_texture = 0;
  float* positions = nullptr;
  float* colors = nullptr;
  float* texcoords = nullptr;
};

Bench bench;

bool setUp(std::string& error) {
  if (!os::initVideo(true, error)) return false;
  os::GlWindowDesc d;
  d.width = kWidth;
  d.height = kHeight;
  d.visible = false;
  bench.window = os::GlWindow::create(d, error);
  if (!bench.window) return false;
  Tarvos* t = Tarvos::getInstance();
  t->startup("./");
  t->initializeRenderer(TV_RENDERER_OPENGL);
  bench.render_window = t->createRenderWindow();
  if (bench.render_window->open(bench.window.get(), kWidth, kHeight, 32, 24, 8, 0) != 0) {
    error = bench.render_window->lastError();
    return false;
  }
  t->setCurrentRenderWindow(bench.render_window);
  if (t->startupRenderer() != 0) {
    error = "the renderer did not start";
    return false;
  }
  bench.camera = tvCameraMgr::getInstance()->createCameraPerspective("bench", 60, float(kWidth) / kHeight, 1, 2000);
  bench.camera->setViewport(0, 0, kWidth, kHeight);
  bench.camera->setView({0, 4, 16}, {0, 2, 0}, {0, 1, 0});
  bench.camera->update(0);
  bench.texture = tvTextureMgr::getInstance()->createTexture2D("data/missf.jpg");
  if (!bench.texture) {
    error = "data/missf.jpg missing (run from the repository root)";
    return false;
  }
  bench.texture->convertToPixelFormat(TV_PF_R8G8B8A8);
  bench.texture->buildOpacityMap(0.1f, 1.0f);
  bench.raw_texture = bench.texture->getGLName();

  bench.positions = static_cast<float*>(tvKma::heap_alloc(kParticles * 48, __FILE__, __LINE__));
  bench.colors = static_cast<float*>(tvKma::heap_alloc(kParticles * 64, __FILE__, __LINE__));
  bench.texcoords = static_cast<float*>(tvKma::heap_alloc(kParticles * 48, __FILE__, __LINE__));
  swirl_tools::Lcg rnd{7};
  tvVector3 v = normalize(bench.camera->getView());
  tvVector3 s = normalize(tvVector3{v.z, 0, -v.x});
  tvVector3 u = cross(v, s);
  for (int i = 0; i < kParticles; ++i) {
    tvVector3 p{(rnd() - 0.5f) * 14, rnd() * 8, (rnd() - 0.5f) * 10};
    swirl_tools::writeParticleQuad(bench.positions, bench.colors, bench.texcoords, size_t(i), p, s, u, 0.16f, rnd());
  }
  return true;
}

void tearDown() {
  for (float* p : {bench.positions, bench.colors, bench.texcoords}) {
    tvKma::_set_next_free(__FILE__, __LINE__);
    tvKma::heap_free(p);
  }
  Tarvos* t = Tarvos::getInstance();
  t->destroyRenderWindow(bench.render_window);
  t->shutdownRenderer();
  t->shutdown();
  bench.window.reset();
}

// The particle pass as the program runs it, through the engine.
void engineParticlePass(int count) {
  tvRenderer* r = tvRenderer::getInstance();
  r->setShadowMap(0, -1);
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, true);
  bench.texture->bind(0);
  r->setState(TV_RS_DEPTH_WRITE, false);
  r->setState(TV_RS_BLENDING, true);
  r->setBlendingFactors(TV_BLEND_SRC_ALPHA, TV_BLEND_ONE);
  r->setState(TV_RS_CULL_FACE, false);
  r->setState(TV_RS_LIGHTING, false);
  r->useFixedFunction();
  r->drawParticles(count, bench.positions, bench.colors, bench.texcoords);
  r->setState(TV_RS_TEXTURE_UNIT_2D, false);
  r->setState(TV_RS_BLENDING, false);
  r->setState(TV_RS_DEPTH_WRITE, true);
}

void engineFrame() {
  tvRenderer* r = tvRenderer::getInstance();
  r->beginFrame(1);
  r->setClearColor(0, 0, 0, 1);
  r->clearColorBuffer();
  r->clearDepthBuffer();
  bench.camera->apply();
  engineParticlePass(kParticles);
  Tarvos::getInstance()->displayCurrentRenderWindow();
}

// The same frame in plain GL, as a minimal program would write it.
void rawFrame() {
  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0, 0, 0, 1);
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  swirl_bench::rawParticleDraw(kParticles, bench.camera->getProjectionMatrix().m, bench.camera->getViewMatrix().m,
                               bench.raw_texture, bench.positions, bench.colors, bench.texcoords);
  glFinish();
}

void BM_EngineFrame(benchmark::State& state) {
  tvRenderer::getInstance()->invalidateStateCache();  // raw GL ran in between
  for (auto _ : state) engineFrame();
  state.counters["particles"] = kParticles;
}

void BM_RawGLFrame(benchmark::State& state) {
  for (auto _ : state) rawFrame();
  state.counters["particles"] = kParticles;
}

// The engine's calls of the particle pass with nothing to draw: the engine's
// own CPU cost per pass (cache look-ups, no GL work beyond the first frame).
void BM_EngineParticlePassCalls(benchmark::State& state) {
  tvRenderer::getInstance()->invalidateStateCache();
  for (auto _ : state) engineParticlePass(0);
}

struct PairTimes {
  std::vector<double> engine_ms, raw_ms, engine_cpu_ms, raw_cpu_ms;
};
PairTimes pairs;

double nowMs(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec * 1e-6;
}

// One engine frame and one raw frame per iteration, each timed on its own
// (wall clock and this thread's CPU clock), the order swapped every pair.
void BM_Interleaved(benchmark::State& state) {
  tvRenderer* r = tvRenderer::getInstance();
  glFinish();
  int i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      bool engine = (k == 0) == (i % 2 == 0);
      double t0 = nowMs(CLOCK_MONOTONIC), c0 = nowMs(CLOCK_THREAD_CPUTIME_ID);
      if (engine) {
        r->invalidateStateCache();  // the raw frame changed GL behind the engine's back
        engineFrame();
      } else {
        rawFrame();
      }
      double t1 = nowMs(CLOCK_MONOTONIC), c1 = nowMs(CLOCK_THREAD_CPUTIME_ID);
      (engine ? pairs.engine_ms : pairs.raw_ms).push_back(t1 - t0);
      (engine ? pairs.engine_cpu_ms : pairs.raw_cpu_ms).push_back(c1 - c0);
    }
    ++i;
  }
}

struct Capture : benchmark::ConsoleReporter {
  std::map<std::string, std::vector<double>> real_ms, cpu_ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      name = name.substr(0, name.find('/'));
      double mult = 1e3 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      real_ms[name].push_back(r.GetAdjustedRealTime() * mult);
      cpu_ms[name].push_back(r.GetAdjustedCPUTime() * mult);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  if (!setUp(error)) {
    std::fprintf(stderr, "engine_bench: %s\n", error.c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("BM_Interleaved", BM_Interleaved)
      ->Unit(benchmark::kMillisecond)->Iterations(kPairs)->UseRealTime();
  for (int round = 0; round < kRounds; ++round) {
    std::string tag = "/round:" + std::to_string(round);
    benchmark::RegisterBenchmark(("BM_EngineFrame" + tag).c_str(), BM_EngineFrame)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
    benchmark::RegisterBenchmark(("BM_RawGLFrame" + tag).c_str(), BM_RawGLFrame)
        ->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
  }
  benchmark::RegisterBenchmark("BM_EngineParticlePassCalls", BM_EngineParticlePassCalls)
      ->Unit(benchmark::kNanosecond);
  Capture reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double calls_ns = median(reporter.real_ms["BM_EngineParticlePassCalls"]) * 1e6;
  std::printf("renderer: %s, %dx%d, %d particles, %zu interleaved frame pairs\n",
              tvRenderer::getInstance()->getHardwareCaps()->getHardwareModelStr(), kWidth, kHeight, kParticles,
              pairs.engine_ms.size());
  size_t n = std::min(pairs.engine_ms.size(), pairs.raw_ms.size());
  if (n > 0) {
    std::vector<double> ratio, cpu_diff;
    for (size_t i = 0; i < n; ++i) {
      ratio.push_back(pairs.engine_ms[i] / pairs.raw_ms[i]);
      cpu_diff.push_back(pairs.engine_cpu_ms[i] - pairs.raw_cpu_ms[i]);
    }
    std::printf("frame time: engine median %.2f ms (min %.2f), raw GL median %.2f ms (min %.2f)\n",
                median(pairs.engine_ms), *std::min_element(pairs.engine_ms.begin(), pairs.engine_ms.end()),
                median(pairs.raw_ms), *std::min_element(pairs.raw_ms.begin(), pairs.raw_ms.end()));
    std::printf("main-thread CPU per frame: engine %.3f ms, raw GL %.3f ms\n", median(pairs.engine_cpu_ms),
                median(pairs.raw_cpu_ms));
    std::printf("engine CPU per frame outside the driver: %.3f ms (median of pairwise differences)\n",
                median(cpu_diff));
    if (calls_ns > 0) std::printf("engine calls of the particle pass alone (no draw): %.0f ns\n", calls_ns);
    std::printf("overhead=%.1f%%\n", (median(ratio) - 1.0) * 100.0);
  }
  tearDown();
  benchmark::Shutdown();
  return 0;
}
