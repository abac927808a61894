/*
 * Creates the program's main window and handles its messages. Both create functions share one
 * routine that reports a failure to the log and in a box. mainWindowProc turns close, Esc and Exit
 * into run_stats.run_complete, toggles pause on P, and passes mouse messages to the demo handlers
 * once the render thread has published the scene. Mouse input is handled only outside benchmark
 * mode.
 */
#include "app/main_window.h"

#include <cstdio>
#include <string>

#include "app/demo_input.h"
#include "app/run_settings.h"
#include "demo/c_demo.h"
#include "report/product.h"
#include "report/reporting.h"
#include "run/run_stats.h"

namespace swirl {

std::unique_ptr<os::MainWindow> main_window;
// Starts at 1, and each successful fullscreen creation sets it to 1 again.
int32_t display_mode_changed = 1;
// Set to the demo the messages control; read only here.
cDemo* input_demo = nullptr;
void (*open_about_box)() = nullptr;

namespace {

// 104 and 105 are the menu's command ids; 0x50 is the virtual-key code of P.
enum : uint32_t { kCommandAbout = 104, kCommandExit = 105, kKeyP = 0x50 };

int create(bool fullscreen) {
  os::MainWindowDesc d;
  d.title = "PhysXSwirl";
  d.width = run_settings.width;
  d.height = run_settings.height;
  d.fullscreen = fullscreen;
  d.samples = run_settings.msaa;
  d.proc = mainWindowProc;
  // The menu is offered only in windowed runs that ask for it.
  if (!fullscreen && run_settings.show_menubar)
    d.menu = {{"&File", {{"E&xit", kCommandExit}}}, {"&Help", {{"&About ...", kCommandAbout}}}};
  std::string error;
  main_window = os::MainWindow::create(d, error);
  if (!main_window) {
    // Without a word the program would just end: the user sees why, and the log keeps it.
    char text[1024];
    if (fullscreen)
      std::snprintf(text, sizeof text,
                    "Could not start the benchmark in fullscreen mode (%dx%d):\n%s.\nPlease select another resolution.",
                    d.width, d.height, error.c_str());
    else
      std::snprintf(text, sizeof text, "Could not create the benchmark window (%dx%d):\n%s.", d.width, d.height,
                    error.c_str());
    logError("%s", text);
    showErrorBox("%s", text);
    return 0;
  }
  return 1;
}

}  // namespace

int createWindowedWindow() { return create(false); }

int createFullscreenWindow() {
  if (!create(true)) return 0;
  // Set only after creation succeeds, so a failed mode switch does not mark the display as
  // changed.
  display_mode_changed = 1;
  return 1;
}

intptr_t mainWindowProc(os::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // run_mode 1 is benchmarking; in any other mode the user can pause and steer the camera.
  const bool interactive = run_settings.run_mode != 1;
  // The scene is built on the render thread; demo_ready publishes it.
  cDemo* demo = run_stats.demo_ready ? input_demo : nullptr;
  switch (message) {
    case os::WM_CLOSE:
      run_stats.run_complete = 1;
      // Closing only ends the run here; default processing is not called.
      return 1;
    case os::WM_KEYDOWN:
      if (wparam == os::VK_ESCAPE) {
        run_stats.run_complete = 1;
      } else if (wparam == kKeyP) {
        // Uses input_demo without waiting for demo_ready, since only the pause flag is touched.
        if (interactive && input_demo) input_demo->paused = input_demo->paused == 0 ? 1 : 0;
      } else {
        // Keys other than Esc and P are consumed without default processing.
        return 1;
      }
      return os::defWindowProc(window, message, wparam, lparam);
    case os::WM_CHAR:
      // 0x1B is the Escape character; every other character is consumed.
      if (wparam != 0x1B) return 1;
      run_stats.run_complete = 1;
      return os::defWindowProc(window, message, wparam, lparam);
    case os::WM_COMMAND:
      // The low word of wparam carries the menu command id.
      if ((wparam & 0xFFFF) == kCommandAbout && open_about_box) open_about_box();
      if ((wparam & 0xFFFF) == kCommandExit) run_stats.run_complete = 1;
      return os::defWindowProc(window, message, wparam, lparam);
    case os::WM_MOUSEMOVE:
    case os::WM_LBUTTONDOWN:
    case os::WM_LBUTTONUP:
    case os::WM_RBUTTONDOWN:
    case os::WM_RBUTTONUP:
    case os::WM_MOUSEWHEEL:
      // Mouse input is dropped in benchmark mode and until the scene is ready.
      if (!interactive || !demo) return 1;
      if (message == os::WM_MOUSEMOVE) onMouseMove(*demo, wparam, lparam);
      else if (message == os::WM_LBUTTONDOWN) onLeftButtonDown(*demo, wparam, lparam);
      else if (message == os::WM_LBUTTONUP) onLeftButtonUp(*demo, wparam, lparam);
      else if (message == os::WM_MOUSEWHEEL) onMouseWheel(*demo, wparam, lparam);
      else onRightButton(*demo, wparam, lparam);
      return 1;
    default:
      return os::defWindowProc(window, message, wparam, lparam);
  }
}

}  // namespace swirl
