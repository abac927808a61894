// engine_snapshot --out FILE.png [--width W] [--height H] [--particles N] [--samples S]
//
// Renders the engine's reference scene headless (SDL's offscreen driver) and
// writes the frame to a PNG. Run from the repository root (it reads data/).

#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/tarvos.h"
#include "engine/tv_png.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "os/gl_window.h"
#include "os/video.h"
#include "tools/engine_reference_scene.h"

// Returns 2 for bad options and 1 when a step of the setup, the scene build or the PNG write
// fails; the engine is set up in order: video, hidden window, engine startup, render window,
// renderer.
int main(int argc, char** argv) {
  const char* out = nullptr;
  int width = 800, height = 600, particles = 4000, samples = 0;
  for (int i = 1; i < argc; ++i) {
    // Takes the argument after a flag as its value; when the flag is the last argument it ends the
    // process with status 2 from inside the loop.
    auto next = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "engine_snapshot: %s needs a value\n", what);
        std::exit(2);
      }
      return argv[++i];
    };
    // atoi gives 0 for text that is not a number, so "--width abc" is not caught here but by the
    // range check below.
    if (!std::strcmp(argv[i], "--out")) out = next("--out");
    else if (!std::strcmp(argv[i], "--width")) width = std::atoi(next("--width"));
    else if (!std::strcmp(argv[i], "--height")) height = std::atoi(next("--height"));
    else if (!std::strcmp(argv[i], "--particles")) particles = std::atoi(next("--particles"));
    else if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(next("--samples"));
    else {
      std::fprintf(stderr, "usage: engine_snapshot --out FILE.png [--width W] [--height H] [--particles N] [--samples S]\n");
      return 2;
    }
  }
  // samples 0 means no multisampling; each side must lie in 64..4096.
  if (!out || width < 64 || height < 64 || width > 4096 || height > 4096 || particles < 0 || particles > 1000000 ||
      samples < 0 || samples > 16) {
    std::fprintf(stderr, "usage: engine_snapshot --out FILE.png [--width W] [--height H] [--particles N] [--samples S]\n");
    return 2;
  }
  std::string error;
  if (!os::initVideo(true, error)) {
    std::fprintf(stderr, "engine_snapshot: %s\n", error.c_str());
    return 1;
  }
  os::GlWindowDesc desc;
  desc.width = width;
  desc.height = height;
  // The window stays hidden; the frame is only read back, never shown to the user.
  desc.visible = false;
  desc.samples = samples;
  auto window = os::GlWindow::create(desc, error);
  if (!window) {
    std::fprintf(stderr, "engine_snapshot: %s\n", error.c_str());
    return 1;
  }
  using namespace Tarvos_nsp;
  Tarvos* tarvos = Tarvos::getInstance();
  tarvos->startup("./");
  tarvos->initializeRenderer(TV_RENDERER_OPENGL);
  tvRenderWindow* rw = tarvos->createRenderWindow();
  // The render window wraps the os window at the same size and sample count; a nonzero result is a
  // failure whose text lastError holds.
  if (rw->open(window.get(), width, height, 32, 24, 8, samples) != 0) {
    std::fprintf(stderr, "engine_snapshot: %s\n", rw->lastError().c_str());
    return 1;
  }
  tarvos->setCurrentRenderWindow(rw);
  if (tarvos->startupRenderer() != 0) {
    std::fprintf(stderr, "engine_snapshot: the renderer did not start\n");
    return 1;
  }
  // Default states first, so the multisample state set next is not overwritten by them.
  tvRenderer::getInstance()->setDefaultStates();
  tvRenderer::getInstance()->setState(TV_RS_MULTISAMPLE, samples > 0);
  int status = 0;
  {
    reference::Scene scene;
    if (!reference::build(scene, width, height, particles, error)) {
      std::fprintf(stderr, "engine_snapshot: %s\n", error.c_str());
      status = 1;
    } else {
      // One frame, advanced by 0.016 s.
      reference::renderFrame(scene, 0.016f);
      // Waits for drawing to finish before the pixels are read back.
      glFinish();
      // Tightly packed RGB: 800 x 600 gives 1,440,000 bytes.
      std::vector<uint8_t> pixels(size_t(width) * height * 3);
      // Without alignment 1 each row would be padded to 4 bytes: width 65 has 195-byte rows, read
      // as 196, overrunning the buffer.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      // Read before the swap below, whose back-buffer contents afterwards are not to be relied on;
      // GL returns the bottom row first.
      glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
      tarvos->displayCurrentRenderWindow();
      if (!writePng(out, width, height, 3, pixels.data(), true, error)) {
        std::fprintf(stderr, "engine_snapshot: %s\n", error.c_str());
        status = 1;
      } else {
        // The granted sample count is printed beside the asked one because the driver may grant a
        // different count.
        std::printf("engine_snapshot: wrote %s (%dx%d, %d particles, MSAA %d asked, %d granted, %s)\n", out, width,
                    height, particles, samples, tvRenderer::getInstance()->getMultisampleCount(),
                    tvRenderer::getInstance()->getHardwareCaps()->getHardwareModelStr());
      }
    }
    // Runs whether or not build succeeded.
    reference::release(scene);
  }
  tarvos->destroyRenderWindow(rw);
  tarvos->shutdownRenderer();
  tarvos->shutdown();
  return status;
}
