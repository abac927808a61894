/*
 * Draws a Dear ImGui menu bar along the top of a GL window, using its own ImGui context and the
 * OpenGL2 backend. offer runs where window events are translated. It decides whether a mouse event
 * belongs to the bar or to the image and queues moves and left-button changes. draw runs with the
 * window's GL context current: it feeds that input to ImGui, builds the menus and posts WM_COMMAND
 * to the owner for a chosen item. open_ carries whether a menu is open from draw back to offer,
 * and release destroys the ImGui context.
 */
#include "menu_bar.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>

#include <chrono>
#include <cmath>

#include "os/dialog_host.h"
#include "os/message_queue.h"

namespace os {
namespace {

// Dear ImGui's built-in font is 13 pixels high.
constexpr float kFontPixels = 13.0f;
// Moves pile up only while the render thread is slow; the latest position is what counts.
constexpr size_t kMaxQueued = 256;

// Drops a single '&' and turns "&&" into one '&': "&File" gives "File", "A&&B" gives "A&B".
std::string withoutAccessMarks(const char* text) {
  std::string out;
  for (const char* p = text ? text : ""; *p; ++p) {
    if (*p == '&') {
      if (p[1] != '&') continue;
      ++p;
    }
    out += *p;
  }
  return out;
}

// The engine leaves programs, buffers, framebuffers and texture units as its
// last pass set them; the bar's fixed-function drawing needs them plain and
// gives them back afterwards.
class PlainGlState {
public:
  PlainGlState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer_);
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &element_buffer_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_framebuffer_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_framebuffer_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &client_texture_);
    // Clamped so the loops below touch at most 8 units and 16 attributes.
    glGetIntegerv(GL_MAX_TEXTURE_COORDS, &units_);
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attribs_);
    if (units_ > 8) units_ = 8;
    if (attribs_ > 16) attribs_ = 16;
    // The push covers fixed-function state; the bindings it leaves out are saved above and
    // restored by hand.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Going downward leaves unit 0 active for the bar's drawing.
    for (int unit = units_ - 1; unit >= 0; --unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glClientActiveTexture(GL_TEXTURE0 + unit);
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      glDisable(GL_TEXTURE_2D);
      glDisable(GL_TEXTURE_CUBE_MAP);
    }
    for (int i = 0; i < attribs_; ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  ~PlainGlState() {
    glPopClientAttrib();
    glPopAttrib();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_framebuffer_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_framebuffer_));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer_));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(element_buffer_));
    glUseProgram(static_cast<GLuint>(program_));
    glActiveTexture(static_cast<GLenum>(active_texture_));
    glClientActiveTexture(static_cast<GLenum>(client_texture_));
  }
  PlainGlState(const PlainGlState&) = delete;
  PlainGlState& operator=(const PlainGlState&) = delete;

private:
  GLint program_ = 0, array_buffer_ = 0, element_buffer_ = 0, draw_framebuffer_ = 0, read_framebuffer_ = 0;
  GLint active_texture_ = GL_TEXTURE0, client_texture_ = GL_TEXTURE0, units_ = 1, attribs_ = 0;
};

uint64_t nowNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

int MenuBar::barHeight() {
  ImGuiStyle style;
  // The height of one framed text line; e.g. a vertical padding of 3 gives ceil(13 + 6) = 19.
  return static_cast<int>(std::ceil(kFontPixels + 2.0f * style.FramePadding.y));
}

MenuBar::MenuBar(std::vector<Menu> menus, Window* owner, int width, int image_height)
    : owner_(owner), width_(width), image_height_(image_height), height_(barHeight()) {
  for (const Menu& m : menus) {
    ShownMenu shown{withoutAccessMarks(m.text), {}};
    for (const MenuItem& item : m.items) shown.items.push_back({withoutAccessMarks(item.text), item.command});
    menus_.push_back(std::move(shown));
  }
}

MenuBar::~MenuBar() { release(); }

bool MenuBar::offer(Mouse kind, int x, int y) {
  const bool open = open_.load();
  // The wheel carries no position, so it keeps the last y.
  if (kind != Mouse::wheel) last_y_ = kind == Mouse::leave ? -1 : y;
  const bool on_bar = kind != Mouse::leave && last_y_ >= 0 && last_y_ < height_;
  bool own;
  switch (kind) {
    case Mouse::left_down:
      // The press decides who owns the whole drag: a press on the bar, or while a menu is open,
      // gives the bar the moves and the release even over the image.
      left_owner_ = on_bar || open ? Owner::bar : Owner::image;
      own = left_owner_ == Owner::bar;
      break;
    case Mouse::left_up:
      // With no press seen, ownership follows the pointer.
      own = left_owner_ == Owner::none ? on_bar || open : left_owner_ == Owner::bar;
      left_owner_ = Owner::none;
      break;
    case Mouse::move:
      own = left_owner_ == Owner::none ? on_bar || open : left_owner_ == Owner::bar;
      break;
    case Mouse::leave: own = false; break;
    default: own = on_bar || open; break;
  }
  // These are answered but never queued.
  if (kind == Mouse::other_button || kind == Mouse::wheel) return own;
  std::lock_guard<std::mutex> lock(input_mutex_);
  // Back-to-back moves collapse into the latest; once 256 entries wait, new input is dropped.
  if (kind == Mouse::move && !input_.empty() && input_.back().kind == Mouse::move) input_.pop_back();
  if (input_.size() < kMaxQueued) input_.push_back({kind, static_cast<float>(x), static_cast<float>(y)});
  return own;
}

void MenuBar::feed() {
  ImGuiIO& io = ImGui::GetIO();
  std::lock_guard<std::mutex> lock(input_mutex_);
  // Positions up to and including the next change of the button; the rest waits for the next frame.
  while (!input_.empty()) {
    Input in = input_.front();
    input_.pop_front();
    if (in.kind == Mouse::leave) {
      // Far off, so ImGui sees nothing hovered.
      mouse_x_ = mouse_y_ = -1e9f;
      continue;
    }
    mouse_x_ = in.x;
    mouse_y_ = in.y;
    if (in.kind == Mouse::left_down || in.kind == Mouse::left_up) {
      bool down = in.kind == Mouse::left_down;
      // A repeated press or release is no change and doesn't stop the loop; a press and its
      // release reach ImGui on separate frames.
      if (down != mouse_down_) {
        mouse_down_ = down;
        break;
      }
    }
  }
  io.MousePos = ImVec2(mouse_x_, mouse_y_);
  io.MouseDown[0] = mouse_down_;
}

void MenuBar::drawMenus() {
  bool open = false;
  if (ImGui::BeginMainMenuBar()) {
    for (const ShownMenu& menu : menus_) {
      if (!ImGui::BeginMenu(menu.text.c_str())) continue;
      open = true;
      for (const Shown& item : menu.items)
        if (ImGui::MenuItem(item.text.c_str())) postMessage(owner_, WM_COMMAND, item.command, 0);
      ImGui::EndMenu();
    }
    ImGui::EndMainMenuBar();
  }
  // Read by offer on the event side.
  open_ = open;
}

void MenuBar::draw() {
  // One lock for all contexts, since ImGui's current context is global.
  std::lock_guard<std::mutex> lock(imguiLock());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  PlainGlState plain;
  // Made on the first draw, when the GL context is current.
  if (!context_) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui_ImplOpenGL2_Init();
  }
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // The display spans the whole window, bar and image.
  io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(image_height_ + height_));
  const uint64_t now = nowNs();
  // E.g. frames 16 ms apart give 0.016; the first frame, or a clock that hasn't moved, uses 1/60
  // s.
  io.DeltaTime = last_frame_ns_ && now > last_frame_ns_ ? static_cast<float>(now - last_frame_ns_) * 1e-9f : 1.0f / 60;
  if (io.DeltaTime <= 0) io.DeltaTime = 1e-4f;
  last_frame_ns_ = now;
  feed();
  ImGui_ImplOpenGL2_NewFrame();
  ImGui::NewFrame();
  drawMenus();
  ImGui::Render();
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  ImGui::SetCurrentContext(previous);
}

void MenuBar::release() {
  if (!context_) return;
  std::lock_guard<std::mutex> lock(imguiLock());
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* doomed = context_;
  // Cleared before the shutdown starts.
  context_ = nullptr;
  ImGui::SetCurrentContext(doomed);
  ImGui_ImplOpenGL2_Shutdown();
  ImGui::DestroyContext(doomed);
  // If this context was current, none is left current rather than a destroyed one.
  ImGui::SetCurrentContext(previous == doomed ? nullptr : previous);
  // So offer stops claiming clicks for a menu that is gone.
  open_ = false;
}

}  // namespace os
