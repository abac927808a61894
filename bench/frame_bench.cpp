// frame_bench: the demo's per-frame costs.
//
// BM_QuadBuild/N: the CPU build of N live particles' squares (positions and
// colours from the particle records), in ns per particle; next to it
// BM_QuadBuildPerParticleWriter/N, the same squares written by the
// per-particle helper the engine's reference picture uses.
//
// BM_Frame and BM_Pass/*: the real scene (cDemo::init) at 1280x1024 headless
// with 45000 particles held still (the fluid paused, records laid out as a
// pool around the sphere and a falling jet), a whole frame and then each
// pass on its own, every iteration ending with glFinish so the GPU work is
// inside the time. BM_RawGLParticles draws the same 45000 squares through
// plain GL (the engine benchmark's baseline) for the particle pass to be
// compared with. BM_FrameErrorChecked is a frame with the driver's debug
// output on and GL's error flags read after it, as the stability test runs
// frames. BM_PixelCheck is the stability test's pixel check on the
// same scene: the frozen scene drawn again into its own target at the
// window's size, read back and compared with the first drawing.
//
// Run from the repository root (reads data/). Headless.

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/raw_gl_particles.h"
#include "demo/c_demo.h"
#include "engine/tarvos.h"
#include "engine/tv_camera.h"
#include "engine/tv_gl_check.h"
#include "engine/tv_kma.h"
#include "engine/tv_light.h"
#include "engine/tv_render_target.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "os/gl_window.h"
#include "os/video.h"
#include "stability/pixel_check.h"
#include "tools/particle_quads.h"

using namespace Tarvos_nsp;

namespace {

constexpr int kWidth = 1280, kHeight = 1024;
constexpr int kFrameParticles = 45000;
constexpr float kLifetime = 15.0f;

// Live particles of a poured fluid: a pool around the sphere and a jet above it.
void layOutParticles(swirl::ParticleRecord* records, int count) {
  swirl_tools::Lcg rnd{4242};
  for (int i = 0; i < count; ++i) {
    float a = rnd() * 6.2831853f, r = 2.0f + std::sqrt(rnd()) * 5.0f;
    float x = r * std::cos(a), y = 0.1f + rnd() * 0.4f, z = 4.0f + r * std::sin(a);
    if (i % 5 == 0) {
      x = (rnd() - 0.5f) * 0.8f;
      y = 4.0f + rnd() * 4.0f;
      z = -6.0f + rnd() * 10.0f;
    }
    records[i].position[0] = x;
    records[i].position[1] = y;
    records[i].position[2] = z;
    records[i].lifetime = rnd() * kLifetime;
  }
}

template <typename T>
T* heapArray(size_t count) {
  return static_cast<T*>(tvKma::heap_alloc(static_cast<uint32_t>(count * sizeof(T)), "frame_bench", __LINE__));
}

void heapRelease(void* block) {
  tvKma::_set_next_free("frame_bench", __LINE__);
  tvKma::heap_free(block);
}

// A demo object holding only what the quad build reads: records and drawing arrays.
struct QuadDemo {
  swirl::cDemo demo;
  explicit QuadDemo(int n) {
    demo.max_particles = n;
    demo.num_particles = n;
    demo.particle_lifetime = kLifetime;
    demo.particles = heapArray<swirl::ParticleRecord>(size_t(n));
    demo.quad_positions = heapArray<float>(size_t(n) * 12);
    demo.quad_colors = heapArray<float>(size_t(n) * 16);
    demo.quad_texcoords = heapArray<float>(size_t(n) * 12);
    layOutParticles(demo.particles, n);
  }
  ~QuadDemo() {
    for (void* p : {static_cast<void*>(demo.particles), static_cast<void*>(demo.quad_positions),
                    static_cast<void*>(demo.quad_colors), static_cast<void*>(demo.quad_texcoords)})
      heapRelease(p);
    demo.particles = nullptr;
    demo.quad_positions = demo.quad_colors = demo.quad_texcoords = nullptr;
  }
};

void perParticleCounter(benchmark::State& state, int n) {
  state.counters["time_per_particle"] = benchmark::Counter(
      double(n) * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QuadBuild(benchmark::State& state) {
  const int n = int(state.range(0));
  QuadDemo q(n);
  const tvVector3 view{-10, -3, -6};
  for (auto _ : state) {
    q.demo.buildParticleQuads(view, 0.4f);
    benchmark::ClobberMemory();
  }
  perParticleCounter(state, n);
}

void BM_QuadBuildPerParticleWriter(benchmark::State& state) {
  const int n = int(state.range(0));
  QuadDemo q(n);
  const tvVector3 v = normalize(tvVector3{-10, -3, -6});
  const tvVector3 side = normalize(tvVector3{v.z, 0, -v.x}), up = cross(v, side);
  for (auto _ : state) {
    const swirl::ParticleRecord* in = q.demo.particles;
    for (int i = 0; i < n; ++i)
      swirl_tools::writeParticleQuad(q.demo.quad_positions, q.demo.quad_colors, q.demo.quad_texcoords, size_t(i),
                                     {in[i].position[0], in[i].position[1], in[i].position[2]}, side, up, 0.16f,
                                     in[i].lifetime / kLifetime);
    benchmark::ClobberMemory();
  }
  perParticleCounter(state, n);
}

// ---- the real scene

struct Scene {
  std::unique_ptr<os::GlWindow> window;
  swirl::cDemo demo;
  bool ready = false;
};
Scene* scene = nullptr;

bool openScene() {
  std::string error;
  if (!os::initVideo(true, error)) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return false;
  }
  scene = new Scene();
  os::GlWindowDesc desc;
  desc.width = kWidth;
  desc.height = kHeight;
  desc.visible = false;
  scene->window = os::GlWindow::create(desc, error);
  if (!scene->window) {
    std::fprintf(stderr, "frame_bench: %s\n", error.c_str());
    return false;
  }
  Tarvos::getInstance()->startup("./");
  Tarvos::getInstance()->initializeRenderer(1);
  swirl::cDemo& d = scene->demo;
  d.settings.run_mode = 1;
  d.settings.num_max_particles = 60000;
  if (d.init(scene->window.get(), kWidth, kHeight) != 0) return false;
  d.paused = 1;
  d.frame(0.02f);  // first frame: camera and materials set up, drawing arrays made
  layOutParticles(d.particles, kFrameParticles);
  d.num_particles = kFrameParticles;
  d.stats.fps_current = 10;
  scene->ready = true;
  return true;
}

void closeScene() {
  if (scene == nullptr) return;
  if (scene->ready) {
    scene->demo.terminate();
    scene->demo.freeEffectTarget();
  }
  Tarvos::getInstance()->shutdownRenderer();
  Tarvos::getInstance()->shutdown();
  scene->window.reset();
  delete scene;
  scene = nullptr;
  os::shutdownVideo();
}

void BM_Frame(benchmark::State& state) {
  for (auto _ : state) scene->demo.frame(0.02f);  // presents with glFinish headless
}

// A frame as the stability test runs it: the driver's debug output on and GL's error flags read after it.
void BM_FrameErrorChecked(benchmark::State& state) {
  const bool debug_output = enableGlDebugOutput();
  uint64_t errors = 0;
  for (auto _ : state) {
    scene->demo.frame(0.02f);
    errors += takeGlErrors().size() + takeGlDebugMessages().size();
  }
  if (debug_output) glDisable(GL_DEBUG_OUTPUT);
  state.counters["debug_output"] = debug_output;
  if (errors != 0) state.SkipWithError("the frame raised GL errors");
}

// One pass of the frame, with the state the frame gives it.
void BM_Pass(benchmark::State& state, int pass) {
  swirl::cDemo& d = scene->demo;
  tvRenderer* r = tvRenderer::getInstance();
  swirl::LightPassContext c = d.lightPassContext();
  swirl::cDemo::setPassLight(c, static_cast<tvLight*>(d.lights.getAt(0)));
  d.frame(0.02f);
  for (auto _ : state) {
    switch (pass) {
      case 0:
        if (d.effect_target) d.effect_target->activate();
        r->clearColorBuffer();
        r->clearDepthBuffer();
        d.ambientPass(0.02f, &c);
        break;
      case 1: d.shadowPass(0.02f, &c); break;
      case 2:
        if (d.effect_target) d.effect_target->activate();
        d.lightPass(0.02f, &c);
        break;
      case 3:
        if (d.effect_target) d.effect_target->activate();
        d.drawParticles(0.4f);
        break;
      case 4:
        if (d.effect_target) d.effect_target->activate();
        d.postEffect();
        break;
      case 5: d.drawOverlay(); break;
    }
    glFinish();
  }
  if (d.effect_target) d.effect_target->deactivate();
}

void BM_RawGLParticles(benchmark::State& state) {
  swirl::cDemo& d = scene->demo;
  d.frame(0.02f);
  if (d.effect_target) d.effect_target->activate();
  const GLuint texture = d.particle_texture->getGLName();
  for (auto _ : state) {
    swirl_bench::rawParticleDraw(kFrameParticles, d.main_camera->getProjectionMatrix().m,
                                 d.main_camera->getViewMatrix().m, texture, d.quad_positions, d.quad_colors,
                                 d.quad_texcoords);
    glFinish();
  }
  if (d.effect_target) d.effect_target->deactivate();
  tvRenderer::getInstance()->invalidateStateCache();
}

void BM_PixelCheck(benchmark::State& state) {
  swirl::cDemo& d = scene->demo;
  d.frame(0.02f);
  swirl::PixelCheck check;
  check.run(d, {});  // freezes the scene and keeps the first drawing
  uint64_t differing = 0;
  for (auto _ : state) differing += check.run(d, {}).differing;
  check.release();
  if (differing != 0) state.SkipWithError("the frozen scene drew differently");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RegisterBenchmark("BM_QuadBuild", BM_QuadBuild)->Arg(30000)->Arg(100000);
  benchmark::RegisterBenchmark("BM_QuadBuildPerParticleWriter", BM_QuadBuildPerParticleWriter)->Arg(30000)->Arg(100000);
  const bool gl = openScene();
  if (gl) {
    benchmark::RegisterBenchmark("BM_Frame", BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_FrameErrorChecked", BM_FrameErrorChecked)->Unit(benchmark::kMillisecond)->UseRealTime();
    const char* names[] = {"ambient", "shadow", "light", "particles", "post_effect", "overlay"};
    for (int pass = 0; pass < 6; ++pass)
      benchmark::RegisterBenchmark((std::string("BM_Pass/") + names[pass]).c_str(),
                                   [pass](benchmark::State& s) { BM_Pass(s, pass); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    benchmark::RegisterBenchmark("BM_PixelCheck", BM_PixelCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("BM_RawGLParticles", BM_RawGLParticles)->Unit(benchmark::kMillisecond)->UseRealTime();
  } else {
    std::fprintf(stderr, "frame_bench: no scene; only the CPU benchmarks run\n");
  }
  benchmark::RunSpecifiedBenchmarks();
  closeScene();
  benchmark::Shutdown();
  return gl ? 0 : 1;
}
