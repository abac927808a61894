#pragma once
// The program's main window and the translation of window-system events into
// the Windows message numbers of os/message_queue.h.
//
// A MainWindow is a GlWindow with a window procedure: dispatchMessage hands
// every message addressed to it to that procedure, which passes what it does
// not handle to defWindowProc. Created windowed (fixed size, not resizable,
// the 3D image exactly width x height, with an optional menu bar above it
// that makes the window taller by the bar; the bar is left out when the
// window would then be taller than the desktop) or fullscreen (the display switched to
// width x height, 32 bits, the cursor hidden; the desktop's mode comes back
// with restoreDisplayMode or when the window goes).
//
// SDL allows window calls on the main thread only. The Window calls that
// other threads make (title, cursor, display mode) are therefore carried out
// by the owner: called elsewhere, they are queued as a message to the
// owner's queue and done when the owner dispatches it.
//
// The translation (installMessageTranslation) runs on the main thread's
// queue while getMessage waits: the close box, SDL's quit request and a
// quit request of os/quit_signal.h (SIGINT, SIGTERM) post WM_CLOSE; keys post WM_KEYDOWN/UP
// with virtual-key codes (repeats flagged in bit 30 of lParam); the mouse
// posts the move, button and wheel messages with the client position in
// lParam and MK_* flags, Control included, in wParam, all taken from the
// events themselves. The position is relative to the 3D image; the mouse
// over the menu bar, or while one of its menus is open, is the bar's and
// posts nothing. A menu item chosen posts WM_COMMAND with its id.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/gl_window.h"
#include "os/message_queue.h"

namespace os {

/// Window procedure: returns the message's result. Main thread.
using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);

/// Private message that carries out Window calls queued by other threads.
inline constexpr uint32_t WM_WINDOW_CALLS = 0x0401;
/// Virtual-key codes the program uses.
enum : uint32_t { VK_CONTROL = 0x11, VK_ESCAPE = 0x1B };

/// An item of a menu: its text ('&' marks the access key; "&&" is a plain '&') and the WM_COMMAND id it posts.
struct MenuItem {
  const char* text;
  uint32_t command;
};
/// One drop-down menu of the menu bar.
struct Menu {
  const char* text;
  std::vector<MenuItem> items;
};

/// How the main window is made.
struct MainWindowDesc {
  const char* title = "";
  int width = 640;          ///< client (3D image) size, pixels; also the display mode in fullscreen
  int height = 480;
  bool fullscreen = false;  ///< switch the display mode and cover the screen
  int samples = 0;          ///< MSAA samples wanted (0 = none)
  WindowProc proc = nullptr;///< null: defWindowProc
  std::vector<Menu> menu;   ///< menu bar above the image (windowed, with a display, if it fits the desktop; empty: none)
};

class MenuBar;

/// The main window.
class MainWindow : public GlWindow {
public:
  /// Makes and shows the window (main thread). Fullscreen, a mode the display
  /// can't take fails before any window exists and leaves the mode alone.
  static std::unique_ptr<MainWindow> create(const MainWindowDesc& desc, std::string& error);
  ~MainWindow() override;

  /// Runs the procedure (defWindowProc without one). Main thread.
  intptr_t windowProc(uint32_t message, uintptr_t wparam, intptr_t lparam);
  /// True while this window holds a switched display mode.
  bool displayModeChanged() const { return mode_changed_; }
  /// Height of the menu bar in pixels (0: none); the window is taller than the image by it.
  int menuBarHeight() const;
  /// The menu bar (null: none); the message translation offers it the mouse first. Main thread.
  MenuBar* menuBar() const { return menu_bar_.get(); }

  /// Any thread (see the file comment).
  void setTitle(const char* title) override;
  void showCursor(bool show) override;
  void restoreDisplayMode() override;
  /// Carries out the calls queued by other threads. Main thread (dispatchMessage does it).
  void runQueuedCalls();

protected:
  void drawDecorations() override;
  void releaseDecorations() override;

private:
  MainWindow();
  bool onOwnerThread() const;
  void queueCall();

  WindowProc proc_ = nullptr;
  bool mode_changed_ = false;
  std::mutex calls_mutex_;
  bool title_queued_ = false;
  std::string queued_title_;
  int cursor_queued_ = -1;  // -1 none, 0 hide, 1 show
  bool restore_queued_ = false;
  std::unique_ptr<MenuBar> menu_bar_;
};

/// Hands `message` to its window's procedure; thread messages and windows
/// without one get defWindowProc, except WM_MESSAGE_BOX, which shows the
/// boxes other threads queued (os/message_box.h). Main thread.
intptr_t dispatchMessage(const Message& message);
/// What an unhandled message gets: 0 (closing is the program's decision).
intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
/// Installs the event translation on the calling (main) thread's queue; starts video if needed.
bool installMessageTranslation(std::string& error);
/// Removes it again (before video is stopped).
void removeMessageTranslation();
/// Size of the desktop's current display mode, pixels. Headless: the offscreen screen,
/// 1920x1200 unless $SWIRLBENCH_HEADLESS_SCREEN says WxH.
bool desktopSize(int& width, int& height);

}  // namespace os
