#pragma once
// The main window: made windowed or fullscreen by the start-up sequence, its
// messages handled by mainWindowProc on the main thread. ESC, the close box
// and File > Exit end the run; in a stability test [P] pauses the fluid and
// the mouse orbits, pans (Control held) and zooms the camera; a benchmark
// ignores the mouse and [P]. The mouse reaches the demo only once it is
// built (demo_ready), since its scene is made on the render thread.

#include <cstdint>
#include <memory>

#include "os/main_window.h"

namespace swirl {

class cDemo;

/// The one main window; null when there is none. Main thread.
extern std::unique_ptr<os::MainWindow> main_window;
/// 1 while the display mode must be restored at teardown; starts at 1.
extern int32_t display_mode_changed;
/// The demo the mouse and [P] act on (null: none). Set before the window gets input.
extern cDemo* input_demo;
/// Opens the About box over the main window (set by the program; null: nothing).
extern void (*open_about_box)();

/// Makes the windowed main window of run_settings.width x height; 1 = main_window holds it, 0 = failure
/// (after an error box with the reason, which the log keeps too).
int createWindowedWindow();
/// Switches the display to width x height x 32 and makes the fullscreen window; 1 or 0 as above,
/// a mode the display lacks included.
int createFullscreenWindow();
/// The main window's procedure. Main thread.
intptr_t mainWindowProc(os::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

}  // namespace swirl
