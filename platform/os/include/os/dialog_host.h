#pragma once
// Dialogs drawn with Dear ImGui, each in a window of its own, run modally on
// the main thread: runDialog makes the window, draws it once per frame
// through the caller's callback until the callback (or the close box) gives
// a result, and destroys it again. Events of other windows that arrive
// meanwhile are handed to the installed event sink (the main window's
// message translation) so none is lost.
//
// Dear ImGui keeps its current context in one process-wide variable, so
// every use of it in the process (dialogs here, the main window's menu bar
// on the render thread) runs under imguiLock().
//
// A quit request (SIGINT, SIGTERM: os/quit_signal.h) ends a dialog, or
// keeps one from opening, as its close box would, within 0.1 s.
//
// Headless (os::isHeadless) no window can be shown: runDialog returns
// kDialogNoDisplay at once and the caller says its piece on stdout/stderr.
//
// Windowed tests judge a dialog by its pictures, and a picture grabbed while
// the dialog is still taking a click (or before its first frame) is not the
// one they mean. With SWIRLBENCH_DIALOG_STATUS naming a file, a running dialog
// tells them when its picture has settled: see runDialog.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace os {

/// runDialog's result when no display can show a dialog.
inline constexpr int kDialogNoDisplay = -1;
/// A draw callback's result that keeps the dialog open.
inline constexpr int kDialogKeepOpen = -2;

/// A picture a dialog shows: 8-bit RGBA, rows top first.
struct DialogImage {
  int width = 0, height = 0;
  std::string rgba;
};

/// How a dialog window is made.
struct DialogDesc {
  const char* title = "";  ///< window title
  int width = 400;         ///< client size, pixels (fixed; the window can't be resized)
  int height = 300;
  int close_result = 0;    ///< result when the user closes the window with its close box, or on a quit request
};

/// Called once per frame inside a borderless ImGui window that fills the
/// dialog's client area; draws the controls and returns kDialogKeepOpen or
/// the dialog's result. Main thread, with imguiLock() held.
using DialogDraw = std::function<int()>;

/// Runs a modal dialog; returns its result, or kDialogNoDisplay headless
/// (also when the window can't be made; the reason goes to stderr). Main thread.
/// `images` are the pictures dialogImage hands to `draw` (null entries allowed).
/// With SWIRLBENCH_DIALOG_STATUS=FILE set, each time the dialog has settled
/// (first shown, or after input: a frame drawn after 100 ms without events,
/// and held by the X server) FILE is replaced by one line
/// "settled=N clicks=C keys=K title=TITLE": N counts the dialog's settled
/// states, C its mouse button releases and K its key presses so far.
int runDialog(const DialogDesc& desc, const DialogDraw& draw, const std::vector<const DialogImage*>& images = {});

/// The texture of the running dialog's `images[index]` for ImGui's image
/// calls; null when there is no such picture. Main thread, inside a draw callback.
void* dialogImage(size_t index);

/// Receives SDL events of windows other than the dialog while one runs (the
/// argument is the SDL_Event*). Main thread; empty function removes it.
void setForeignEventSink(std::function<void(const void* sdl_event)> sink);

/// True while the calling thread runs a dialog's draw callback. Any thread.
bool insideDialogDraw();

/// The lock every use of Dear ImGui in the process holds.
std::mutex& imguiLock();

}  // namespace os
