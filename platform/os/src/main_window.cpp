/*
 * Turns SDL events into Win32-style window messages (WM_KEYDOWN, WM_MOUSEMOVE, WM_CLOSE and the
 * like) and posts them to MainWindow objects found by SDL window id. Mouse events go first to the
 * window's menu bar, which may keep them. installMessageTranslation makes a Translation the
 * message pump, and dispatchMessage later hands each posted message to the window's windowProc and
 * on to its supplied procedure. Title, cursor and display-mode changes asked for off the owning
 * thread are stored under calls_mutex_. They are carried out when the window handles the
 * WM_WINDOW_CALLS message it posts to itself.
 */
#include "os/main_window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "menu_bar.h"
#include "os/dialog_host.h"
#include "os/message_box.h"
#include "os/quit_signal.h"
#include "os/thread.h"
#include "os/video.h"

namespace os {
namespace {

// Main thread only: SDL window id -> main window, for the translation.
std::unordered_map<uint32_t, MainWindow*>& windows() {
  // Filled by MainWindow::create and emptied by the destructor.
  static auto* map = new std::unordered_map<uint32_t, MainWindow*>();
  return *map;
}

// Packs x into the low 16 bits and y into the high 16; e.g. (10, -1) gives 0xFFFF000A.
intptr_t makeLParam(int x, int y) {
  return static_cast<intptr_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) |
                               static_cast<uint16_t>(x));
}

// Letters map to uppercase ASCII, digits keep their codes and F1 to F12 run on from 0x70; any
// other key gives 0 and is dropped.
uint32_t virtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + static_cast<uint32_t>(key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN: return 0x0D;
    case SDLK_SPACE: return 0x20;
    case SDLK_TAB: return 0x09;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LALT:
    case SDLK_RALT: return 0x12;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    default: return 0;
  }
}

class Translation : public MessagePump {
public:
  // Waits up to max_wait_ms for one event, then drains whatever is queued without waiting.
  void pump(uint32_t max_wait_ms) override {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, static_cast<int>(max_wait_ms))) {
      translate(e);
      while (SDL_PollEvent(&e)) translate(e);
    }
    // quit_posted_ keeps a lasting quit request from sending WM_CLOSE again on every pump.
    if (quitRequested() && !quit_posted_) {
      quit_posted_ = true;
      SDL_Event quit = {};
      quit.type = SDL_QUIT;
      translate(quit);
    }
  }
  // The empty user event ends a wait in pump; translate ignores it.
  void wake() override {
    SDL_Event e = {};
    e.type = SDL_USEREVENT;
    SDL_PushEvent(&e);
  }
  void translate(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        // A quit request (last window closed, SIGINT, SIGTERM) ends the run like the close box.
        if (windows().empty())
          postThreadMessage(currentThreadId(), WM_CLOSE, 0, 0);
        else
          for (auto& [id, w] : windows()) postMessage(w, WM_CLOSE, 0, 0);
        return;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) post(e.window.windowID, WM_CLOSE, 0, 0);
        if (e.window.event == SDL_WINDOWEVENT_LEAVE)
          if (MenuBar* bar = menuBarOf(e.window.windowID)) bar->offer(MenuBar::Mouse::leave, 0, 0);
        return;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        // Tracked here so mouse messages can carry MK_CONTROL.
        if (e.key.keysym.sym == SDLK_LCTRL || e.key.keysym.sym == SDLK_RCTRL) control_ = e.type == SDL_KEYDOWN;
        uint32_t vk = virtualKey(e.key.keysym.sym);
        if (vk == 0) return;
        // The low bits hold a repeat count of 1; bit 30 marks an auto-repeat.
        intptr_t lp = 1 | (e.key.repeat ? (1 << 30) : 0);
        post(e.key.windowID, e.type == SDL_KEYDOWN ? WM_KEYDOWN : WM_KEYUP, vk, lp);
        return;
      }
      case SDL_MOUSEMOTION: {
        // flags also stores this state in buttons_, which wheel messages use.
        uintptr_t f = flags(e.motion.state);
        int y = e.motion.y;
        if (barTakes(e.motion.windowID, MenuBar::Mouse::move, e.motion.x, y)) return;
        post(e.motion.windowID, WM_MOUSEMOVE, f, makeLParam(e.motion.x, y));
        return;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        uint32_t message;
        const bool left = e.button.button == SDL_BUTTON_LEFT;
        // Only left and right buttons make messages; other buttons reach neither the bar nor the
        // window, so other_button here always means the right button.
        if (left)
          message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
        else if (e.button.button == SDL_BUTTON_RIGHT)
          message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        else
          return;
        // The state after this event: the button's own bit follows the event.
        uint32_t state = buttons_;
        uint32_t bit = SDL_BUTTON(e.button.button);
        state = down ? (state | bit) : (state & ~bit);
        buttons_ = state;
        int y = e.button.y;
        MenuBar::Mouse kind = !left ? MenuBar::Mouse::other_button
                              : down ? MenuBar::Mouse::left_down
                                     : MenuBar::Mouse::left_up;
        // The bar sees window coordinates; a message that gets through carries y less the bar
        // height.
        if (barTakes(e.button.windowID, kind, e.button.x, y)) return;
        post(e.button.windowID, message, flags(state), makeLParam(e.button.x, y));
        return;
      }
      case SDL_MOUSEWHEEL: {
        if (e.wheel.y == 0) return;
        // One notch either way is 120, negated for a flipped wheel: y = +1 when flipped gives
        // -120, stored as 0xFF88 in the high word above the button flags.
        int delta = e.wheel.y > 0 ? 120 : -120;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
        uintptr_t wp = (static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16) | flags(buttons_);
        int y = 0;
        // The wheel carries no position; the bar judges it by the last pointer position it saw.
        if (barTakes(e.wheel.windowID, MenuBar::Mouse::wheel, 0, y)) return;
        post(e.wheel.windowID, WM_MOUSEWHEEL, wp, 0);
        return;
      }
      default: return;
    }
  }

private:
  // Besides building the MK_ flags, records these buttons as the current ones.
  uintptr_t flags(uint32_t sdl_buttons) {
    buttons_ = sdl_buttons;
    uintptr_t f = 0;
    if (sdl_buttons & SDL_BUTTON_LMASK) f |= MK_LBUTTON;
    if (sdl_buttons & SDL_BUTTON_RMASK) f |= MK_RBUTTON;
    if (control_) f |= MK_CONTROL;
    return f;
  }
  static MenuBar* menuBarOf(uint32_t sdl_id) {
    auto it = windows().find(sdl_id);
    return it == windows().end() ? nullptr : it->second->menuBar();
  }
  // Offers the event to the window's menu bar; true when it is the bar's.
  // Otherwise `y` becomes relative to the 3D image below the bar.
  static bool barTakes(uint32_t sdl_id, MenuBar::Mouse kind, int x, int& y) {
    MenuBar* bar = menuBarOf(sdl_id);
    if (!bar) return false;
    if (bar->offer(kind, x, y)) return true;
    y -= bar->height();
    return false;
  }
  static void post(uint32_t sdl_id, uint32_t message, uintptr_t wp, intptr_t lp) {
    auto it = windows().find(sdl_id);
    if (it != windows().end()) postMessage(it->second, message, wp, lp);
  }

  bool control_ = false;
  uint32_t buttons_ = 0;
  bool quit_posted_ = false;
};

// Made once and kept across reinstalls; removeMessageTranslation deletes it.
Translation* translation = nullptr;  // main thread

}  // namespace

std::unique_ptr<MainWindow> MainWindow::create(const MainWindowDesc& desc, std::string& error) {
  if (!initVideo(false, error)) return nullptr;
  if (desc.fullscreen) {
    SDL_DisplayMode want = {SDL_PIXELFORMAT_RGB888, desc.width, desc.height, 0, nullptr};
    SDL_DisplayMode got;
    // Fullscreen needs the exact size: if the closest mode differs in either side, create fails.
    if (!SDL_GetClosestDisplayMode(0, &want, &got) || got.w != desc.width || got.h != desc.height) {
      char text[128];
      std::snprintf(text, sizeof text, "the display has no %dx%d mode", desc.width, desc.height);
      error = text;
      return nullptr;
    }
  }
  std::unique_ptr<MainWindow> w(new MainWindow());
  GlWindowDesc gd;
  gd.title = desc.title;
  // -1 centers a fullscreen window; a windowed one starts at 0,0.
  gd.x = desc.fullscreen ? -1 : 0;
  gd.y = desc.fullscreen ? -1 : 0;
  // No bar in fullscreen, without a menu, or on the headless driver.
  bool with_bar = !desc.fullscreen && !desc.menu.empty() && !videoIsHeadless();
  // A window as tall as the desktop keeps its whole image on the screen and goes without the bar.
  SDL_DisplayMode desktop;
  if (with_bar && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desc.height + MenuBar::barHeight() > desktop.h)
    with_bar = false;
  const int bar = with_bar ? MenuBar::barHeight() : 0;
  gd.width = desc.width;
  // The window grows by the bar so the image keeps desc.height; reserveTop then makes height()
  // report just that.
  gd.height = desc.height + bar;
  gd.fullscreen = desc.fullscreen;
  gd.borderless = desc.fullscreen;
  gd.samples = desc.samples;
  if (!w->init(gd, error)) return nullptr;
  w->proc_ = desc.proc;
  if (with_bar) {
    w->reserveTop(bar);
    // The bar gets the image size, not the window size.
    w->menu_bar_ = std::make_unique<MenuBar>(desc.menu, w.get(), desc.width, desc.height);
  }
  auto* sdl = static_cast<SDL_Window*>(w->nativeHandle());
  if (desc.fullscreen) {
    w->mode_changed_ = true;
    SDL_ShowCursor(SDL_DISABLE);
    SDL_RaiseWindow(sdl);
  }
  // Registered last, so a failed create leaves nothing in the map.
  windows()[w->sdlWindowId()] = w.get();
  return w;
}

MainWindow::MainWindow() = default;

MainWindow::~MainWindow() {
  // Removed first so no further events are posted to this window.
  windows().erase(sdlWindowId());
  releaseDecorations();
  if (mode_changed_) restoreDisplayMode();
}

int MainWindow::menuBarHeight() const { return menu_bar_ ? menu_bar_->height() : 0; }

void MainWindow::drawDecorations() {
  if (menu_bar_) menu_bar_->draw();
}

void MainWindow::releaseDecorations() {
  if (menu_bar_) menu_bar_->release();
}

intptr_t MainWindow::windowProc(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Handled here; the supplied procedure never sees it.
  if (message == WM_WINDOW_CALLS) {
    runQueuedCalls();
    return 0;
  }
  return proc_ ? proc_(this, message, wparam, lparam) : defWindowProc(this, message, wparam, lparam);
}

bool MainWindow::onOwnerThread() const { return currentThreadId() == ownerThreadId(); }

void MainWindow::queueCall() { postMessage(this, WM_WINDOW_CALLS, 0, 0); }

void MainWindow::setTitle(const char* title) {
  if (onOwnerThread()) return GlWindow::setTitle(title);
  {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    title_queued_ = true;
    // Several calls before the queue runs keep only the last title.
    queued_title_ = title ? title : "";
  }
  queueCall();
}

void MainWindow::showCursor(bool show) {
  if (onOwnerThread()) return GlWindow::showCursor(show);
  {
    std::lock_guard<std::mutex> lock(calls_mutex_);
    // -1 means nothing queued, 0 hide, 1 show.
    cursor_queued_ = show ? 1 : 0;
  }
  queueCall();
}

void MainWindow::restoreDisplayMode() {
  if (!onOwnerThread()) {
    {
      std::lock_guard<std::mutex> lock(calls_mutex_);
      restore_queued_ = true;
    }
    return queueCall();
  }
  // A second restore, or one when fullscreen was never set, does nothing.
  if (!mode_changed_) return;
  GlWindow::restoreDisplayMode();
  // Leaving fullscreen leaves the window where the mode was; out of sight it can't cover the desktop.
  SDL_HideWindow(static_cast<SDL_Window*>(nativeHandle()));
  mode_changed_ = false;
}

void MainWindow::runQueuedCalls() {
  bool title, restore;
  std::string text;
  int cursor;
  {
    // Taken under the lock and carried out after it, so other threads can queue again without
    // waiting on SDL calls.
    std::lock_guard<std::mutex> lock(calls_mutex_);
    title = title_queued_;
    text.swap(queued_title_);
    cursor = cursor_queued_;
    restore = restore_queued_;
    title_queued_ = restore_queued_ = false;
    cursor_queued_ = -1;
  }
  if (title) GlWindow::setTitle(text.c_str());
  if (cursor >= 0) GlWindow::showCursor(cursor == 1);
  if (restore) restoreDisplayMode();
}

intptr_t dispatchMessage(const Message& m) {
  // A message with no window and WM_MESSAGE_BOX shows any queued message boxes.
  if (!m.window && m.message == WM_MESSAGE_BOX) {
    showQueuedMessageBoxes();
    return 0;
  }
  // Any other window type gets the default procedure, which returns 0.
  if (auto* w = dynamic_cast<MainWindow*>(m.window)) return w->windowProc(m.message, m.wparam, m.lparam);
  return defWindowProc(m.window, m.message, m.wparam, m.lparam);
}

intptr_t defWindowProc(Window*, uint32_t, uintptr_t, intptr_t) { return 0; }

bool installMessageTranslation(std::string& error) {
  if (!initVideo(false, error)) return false;
  ensureMessageQueue();
  if (!translation) translation = new Translation();
  setMessagePump(translation);
  // While a modal dialog runs, the main window's events still become messages.
  setForeignEventSink([](const void* event) {
    if (translation) translation->translate(*static_cast<const SDL_Event*>(event));
  });
  return true;
}

void removeMessageTranslation() {
  // Cleared before the delete so the sink can't reach a freed object.
  setForeignEventSink({});
  setMessagePump(nullptr);
  delete translation;
  translation = nullptr;
}

bool desktopSize(int& width, int& height) {
  std::string error;
  if (!initVideo(false, error)) return false;
  if (videoIsHeadless()) {
    // The offscreen driver's own mode (1024x768) bounds nothing: its surfaces take any size.
    width = 1920;
    height = 1200;
    // The value has the form "WxH"; if it doesn't parse, the defaults stay, and "800" alone sets
    // only the width.
    if (const char* screen = std::getenv("SWIRLBENCH_HEADLESS_SCREEN")) std::sscanf(screen, "%dx%d", &width, &height);
    return true;
  }
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  width = mode.w;
  height = mode.h;
  return true;
}

}  // namespace os
