#pragma once
// The main window's menu bar, drawn with Dear ImGui across the top of the
// window above the 3D image.
//
// Two threads share it. The main thread receives the mouse (SDL events) and
// offers each event here first: the bar queues what it needs and says
// whether the event is its own (over the bar, while a menu is open, or a
// press that began on the bar up to its release) and so must not reach the
// camera. The render thread owns the GL context: after the demo's frame and
// before the present it takes the queued input, draws the bar and, when an
// item is chosen, posts WM_COMMAND with the item's id to the window's owner
// thread, as a window system's menu would.
//
// Dear ImGui 1.86 reads the mouse as a state per frame, so a press and its
// release are fed in separate frames: a quick click is never lost.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "os/main_window.h"

struct ImGuiContext;

namespace os {

class MenuBar {
public:
  /// Height of the bar in pixels: Dear ImGui's default font and frame padding.
  static int barHeight();

  /// `owner` receives the commands; `width` x `image_height` is the 3D image below the bar.
  MenuBar(std::vector<Menu> menus, Window* owner, int width, int image_height);
  ~MenuBar();

  /// Height of this bar in pixels.
  int height() const { return height_; }

  /// Mouse input of the window, in window coordinates. Main thread.
  enum class Mouse { move, left_down, left_up, other_button, wheel, leave };
  /// Queues what the bar needs of the event; true when the event is the bar's own.
  bool offer(Mouse kind, int x, int y);

  /// Draws the bar over the top of the current GL context's default framebuffer,
  /// leaving the GL state as it found it. Render thread.
  void draw();
  /// Releases Dear ImGui and its GL objects (the context may already be gone). Thread that drew.
  void release();

private:
  struct Input {
    Mouse kind;
    float x, y;
  };
  void feed();
  void drawMenus();

  struct Shown {
    std::string text;  // without the '&' access-key marks
    uint32_t command;
  };
  struct ShownMenu {
    std::string text;
    std::vector<Shown> items;
  };
  std::vector<ShownMenu> menus_;
  Window* const owner_;
  const int width_, image_height_, height_;

  // Main thread only.
  enum class Owner { none, bar, image } left_owner_ = Owner::none;
  int last_y_ = -1;

  std::mutex input_mutex_;
  std::deque<Input> input_;      // guarded by input_mutex_
  std::atomic<bool> open_{false};// a drop-down is open (written by the render thread)

  // Render thread only.
  ImGuiContext* context_ = nullptr;
  bool mouse_down_ = false;
  float mouse_x_ = -1e9f, mouse_y_ = -1e9f;
  uint64_t last_frame_ns_ = 0;
};

}  // namespace os
