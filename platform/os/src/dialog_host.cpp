#include "os/dialog_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl2.h>
#include <backends/imgui_impl_sdl.h>
#include <GL/gl.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/gl_window.h"
#include "os/message_box.h"
#include "os/quit_signal.h"

namespace os {
namespace {

// Pixel height of the dialogs' text face.
constexpr float kDialogFontPixels = 11.0f;

std::function<void(const void*)>& sinkSlot() {
  static auto* sink = new std::function<void(const void*)>();
  return *sink;
}

uint32_t eventWindowId(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT: return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return e.key.windowID;
    case SDL_TEXTINPUT: return e.text.windowID;
    case SDL_TEXTEDITING: return e.edit.windowID;
    case SDL_MOUSEMOTION: return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return e.button.windowID;
    case SDL_MOUSEWHEEL: return e.wheel.windowID;
    default: return 0;
  }
}

// Holds the ImGui lock with `context` current, restoring the previous one after.
class ImGuiScope {
public:
  explicit ImGuiScope(ImGuiContext* context) : lock_(imguiLock()), previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ImGuiScope() { ImGui::SetCurrentContext(previous_); }

private:
  std::lock_guard<std::mutex> lock_;
  ImGuiContext* previous_;
};

// True on a thread while a draw callback runs (Dear ImGui's lock is held then).
thread_local bool drawing = false;

// One frame of the dialog; returns the draw callback's result.
int drawFrame(GlWindow& window, ImGuiContext* context, const DialogDraw& draw) {
  ImGuiScope scope(context);
  ImGui_ImplOpenGL2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##dialog", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  drawing = true;
  int result = draw();
  drawing = false;
  ImGui::End();
  ImGui::Render();
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x), static_cast<int>(io.DisplaySize.y));
  glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
  window.swapBuffers();
  return result;
}

// The settled-state report (see dialog_host.h). A dialog is settled when it
// has drawn a frame after a whole wait without events: by then ImGui has
// taken every click and key and drawn their effect. The report goes out only
// once the X server holds that frame (a round trip on the connection the
// frame went through), and replaces the file whole, so a reader never sees
// half a line or a picture older than the line.
class SettledReport {
public:
  SettledReport(const char* title, SDL_Window* window) : title_(title), window_(window) {
    if (const char* path = std::getenv("SWIRLBENCH_DIALOG_STATUS"); path && *path) path_ = path;
  }
  void event(const SDL_Event& e) {
    if (e.type == SDL_MOUSEBUTTONUP) ++clicks_;
    // Presses, not releases: a release that comes in the same millisecond as
    // the next press of that key reaches us only as that press (SDL takes the
    // pair for the key repeating), which fast typing of a doubled letter does.
    if (e.type == SDL_KEYDOWN) ++keys_;
    pending_ = true;
  }
  // After a frame drawn at the end of a quiet wait.
  void quietFrameDrawn() {
    if (path_.empty() || !pending_) return;
    pending_ = false;
    waitForServer();
    const std::string temporary = path_ + ".new";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return;
    std::fprintf(f, "settled=%ld clicks=%ld keys=%ld title=%s\n", ++settled_, clicks_, keys_, title_.c_str());
    if (std::fclose(f) == 0) std::rename(temporary.c_str(), path_.c_str());
  }

private:
  void waitForServer() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    using SyncFn = int (*)(Display*, int);
    static const auto sync = [] {
      void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
      return xlib ? reinterpret_cast<SyncFn>(dlsym(xlib, "XSync")) : nullptr;
    }();
    if (sync) sync(info.info.x11.display, 0);
  }

  std::string title_, path_;
  SDL_Window* window_;
  bool pending_ = true;  // the first frame is news too
  long settled_ = 0, clicks_ = 0, keys_ = 0;
};

// Dialog layouts are measured for an 8-point proportional sans face; ImGui's own
// fixed-width font is a seventh wider and cuts button captions. The first face
// found wins; with none, the built-in font stays.
void addDialogFont(ImGuiIO& io) {
  static const char* const kFaces[] = {
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  for (const char* face : kFaces) {
    if (access(face, R_OK) != 0) continue;
    ImFontConfig config;
    config.OversampleH = 2;
    if (io.Fonts->AddFontFromFileTTF(face, kDialogFontPixels, &config) != nullptr) return;
  }
}

// Textures of the dialog that is running (dialogs are modal, one at a time per thread).
thread_local std::vector<GLuint>* running_images = nullptr;

std::vector<GLuint> uploadImages(const std::vector<const DialogImage*>& images) {
  std::vector<GLuint> textures(images.size(), 0);
  for (size_t i = 0; i < images.size(); ++i) {
    const DialogImage* image = images[i];
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->rgba.size() != static_cast<size_t>(image->width) * image->height * 4)
      continue;
    glGenTextures(1, &textures[i]);
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 image->rgba.data());
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return textures;
}

}  // namespace

void* dialogImage(size_t index) {
  if (!running_images || index >= running_images->size() || (*running_images)[index] == 0) return nullptr;
  return reinterpret_cast<void*>(static_cast<intptr_t>((*running_images)[index]));
}

bool insideDialogDraw() { return drawing; }

std::mutex& imguiLock() {
  static auto* m = new std::mutex();
  return *m;
}

void setForeignEventSink(std::function<void(const void*)> sink) { sinkSlot() = std::move(sink); }

int runDialog(const DialogDesc& desc, const DialogDraw& draw, const std::vector<const DialogImage*>& images) {
  if (isHeadless()) return kDialogNoDisplay;
  if (quitRequested()) return desc.close_result;
  GlWindowDesc wd;
  wd.title = desc.title;
  wd.width = desc.width;
  wd.height = desc.height;
  wd.depth_bits = 0;
  wd.stencil_bits = 0;
  std::string error;
  std::unique_ptr<GlWindow> window = GlWindow::create(wd, error);
  if (!window || window->headless() || !window->createContext(error)) {
    if (!error.empty()) std::fprintf(stderr, "runDialog: %s\n", error.c_str());
    return kDialogNoDisplay;
  }
  auto* sdl_window = static_cast<SDL_Window*>(window->nativeHandle());
  SDL_RaiseWindow(sdl_window);
  ImGuiContext* context;
  {
    std::lock_guard<std::mutex> lock(imguiLock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsLight();
    addDialogFont(ImGui::GetIO());
    ImGui_ImplSDL2_InitForOpenGL(sdl_window, SDL_GL_GetCurrentContext());
    ImGui_ImplOpenGL2_Init();
    ImGui::SetCurrentContext(previous);
  }
  std::vector<GLuint> textures = uploadImages(images);
  std::vector<GLuint>* outer_images = running_images;
  running_images = &textures;
  const uint32_t id = window->sdlWindowId();
  int result = kDialogKeepOpen;
  SettledReport report(desc.title, sdl_window);
  // A few frames after the last event let ImGui settle hover and click states.
  int busy_frames = 3;
  while (result == kDialogKeepOpen) {
    SDL_Event e;
    const bool waited = busy_frames == 0;
    bool got = waited ? SDL_WaitEventTimeout(&e, 100) != 0 : SDL_PollEvent(&e) != 0;
    const bool quiet = waited && !got;
    while (got) {
      busy_frames = 3;
      uint32_t target = eventWindowId(e);
      if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE && target == id) {
        result = desc.close_result;
      } else if (target == id || (target == 0 && e.type != SDL_QUIT)) {
        if (target == id) report.event(e);
        ImGuiScope scope(context);
        ImGui_ImplSDL2_ProcessEvent(&e);
      } else if (sinkSlot()) {
        sinkSlot()(&e);
      }
      got = SDL_PollEvent(&e) != 0;
    }
    if (result == kDialogKeepOpen && quitRequested()) result = desc.close_result;
    if (result != kDialogKeepOpen) break;
    result = drawFrame(*window, context, draw);
    if (quiet && result == kDialogKeepOpen) report.quietFrameDrawn();
    if (busy_frames > 0) --busy_frames;
    // Boxes the frame asked for go over the dialog now; then the dialog draws on.
    if (result == kDialogKeepOpen && showQueuedMessageBoxes()) window->makeCurrent();
  }
  running_images = outer_images;
  window->makeCurrent();
  for (GLuint t : textures)
    if (t) glDeleteTextures(1, &t);
  {
    ImGuiScope scope(context);
    ImGui_ImplOpenGL2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
  }
  {
    std::lock_guard<std::mutex> lock(imguiLock());
    ImGui::DestroyContext(context);
  }
  window->destroyContext();
  return result;
}

}  // namespace os
