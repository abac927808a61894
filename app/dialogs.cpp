/*
 * Holds the startup dialog's state machine, its Dear ImGui drawing and the About box.
 * StartupDialog keeps per-id check and enable flags in two 2048-entry tables. press() updates a
 * control's check, then click() adjusts which controls are enabled or acts on a button. go() turns
 * the checks and edit texts into run_settings and the stability length, or refuses them.
 * runStartupDialog redraws every control from those flags each frame and forwards clicks and keys,
 * and the first result other than kKeepOpen ends the dialog.
 */
#include "app/dialogs.h"

#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/run_settings.h"
#include "engine/tarvos.h"
#include "engine/tv_linked_list.h"
#include "engine/tv_png.h"
#include "engine/tv_renderer.h"
#include "os/dialog_host.h"
#include "os/main_window.h"
#include "os/shell.h"
#include "report/product.h"
#include "report/reporting.h"
#include "results/submission.h"
#include "run/run_stats.h"

namespace swirl {

// The ids tie each entry to its radio button, and go() takes the first checked entry's width and
// height.
const StandardSize kWindowSizes[9] = {
    {kSize640, "640x480", 640, 480},       {kSize1024, "1024x768", 1024, 768},
    {kSize1280, "1280x1024", 1280, 1024},  {kSize1440, "1440x900", 1440, 900},
    {kSize1600, "1600x1200", 1600, 1200},  {kSize1680, "1680x1050", 1680, 1050},
    {kSize1920, "1920x1200", 1920, 1200},  {kSize2560x1600, "2560x1600", 2560, 1600},
    {kSize2560x2048, "2560x2048", 2560, 2048},
};

namespace {

// Builds the page's address on the chosen score server and hands it to the shell, as the About
// box's button needs.
void openPage(const char* path) {
  char url[512];
  scoreServerUrl(chooseScoreServer(result_options.score_server), path, url, sizeof url);
  os::shellOpen(url);
}

}  // namespace

// Sets the initial state: benchmarking, fullscreen, 1280x1024, time-based. The custom-size and
// frame-count controls start disabled.
StartupDialog::StartupDialog(std::vector<int> msaa_samples) : msaa_(std::move(msaa_samples)) {
  setEnabled({kWindowParams, kFullscreen, kStandardSizes, kWindowSize, kCustomSize, kWidthLabel, kCustomWidth,
              kHeightLabel, kCustomHeight, kBenchmarkParams, kTimeBased, kFrameBased, kMaxTime, kMaxTimeLabel,
              kMaxFrames, kMaxFramesLabel},
             true);
  for (const StandardSize& s : kWindowSizes) enabled_[s.id] = true;
  checks_[kBenchmarking] = true;
  checks_[kFullscreen] = true;
  checks_[kSize1280] = true;
  setEnabled({kWindowSize, kWidthLabel, kCustomWidth, kHeightLabel, kCustomHeight}, false);
  checks_[kTimeBased] = true;
  setEnabled({kMaxFrames, kMaxFramesLabel}, false);
  enabled_[kGo] = enabled_[kQuit] = enabled_[kMsaaBox] = true;
  enabled_[kVisitHomepage] = enabled_[kVisitScores] = enabled_[kPhysicsProperties] = true;
  enabled_[kBenchmarking] = enabled_[kStability] = true;
  // No MSAA until Go! reads the combo box.
  run_settings.msaa = 0;
  // The defaults reach the OS; tests can replace them before clicking.
  desktop_size = [](int& w, int& h) { return os::desktopSize(w, h); };
  open = [](const char* target) { os::shellOpen(target); };
}

// Ids outside 0..2047 read as unchecked or disabled instead of indexing past the tables.
bool StartupDialog::checked(int id) const { return id >= 0 && id < 2048 && checks_[id]; }
bool StartupDialog::enabled(int id) const { return id >= 0 && id < 2048 && enabled_[id]; }

char* StartupDialog::text(int id) {
  switch (id) {
    case kCustomWidth: return width_;
    case kCustomHeight: return height_;
    case kMaxTime: return max_time_;
    case kMaxFrames: return max_frames_;
    case kStabilityMinutes: return stability_minutes_;
    default: return nullptr;
  }
}

void StartupDialog::setEnabled(std::initializer_list<int> ids, bool on) {
  for (int id : ids) enabled_[id] = on;
}

// Disabled controls ignore clicks, so a hidden or greyed control cannot change state.
int StartupDialog::press(int id) {
  if (!enabled(id)) return kKeepOpen;
  if (id == kFullscreen || id == kCustomSize) {
    checks_[id] = !checks_[id];
  } else if (id == kBenchmarking || id == kStability) {
    // The two run modes act as a radio pair: exactly the pressed one ends up checked.
    checks_[kBenchmarking] = id == kBenchmarking;
    checks_[kStability] = id == kStability;
  } else if (id == kTimeBased || id == kFrameBased) {
    // These radios only set themselves; click() clears the other one.
    checks_[id] = true;
  } else {
    // A standard size checks itself and unchecks the other eight; any other id changes no check.
    for (const StandardSize& s : kWindowSizes) {
      if (s.id != id) continue;
      for (const StandardSize& o : kWindowSizes) checks_[o.id] = o.id == id;
    }
  }
  return click(id);
}

int StartupDialog::click(int id) {
  switch (id) {
    case kCustomSize: {
      bool on = checks_[kCustomSize];
      setEnabled({kWindowSize, kWidthLabel, kCustomWidth, kHeightLabel, kCustomHeight}, on);
      // Custom size and the standard sizes exclude each other: turning custom on greys out the
      // size radios and their group.
      enabled_[kStandardSizes] = !on;
      for (const StandardSize& s : kWindowSizes) enabled_[s.id] = !on;
      return kKeepOpen;
    }
    case kTimeBased:
      if (checks_[kTimeBased]) {
        run_settings.time_based = 1;
        setEnabled({kMaxTime, kMaxTimeLabel}, true);
        checks_[kFrameBased] = false;
        setEnabled({kMaxFrames, kMaxFramesLabel}, false);
      }
      return kKeepOpen;
    case kFrameBased:
      if (checks_[kFrameBased]) {
        run_settings.time_based = 0;
        checks_[kTimeBased] = false;
        setEnabled({kMaxTime, kMaxTimeLabel}, false);
        setEnabled({kMaxFrames, kMaxFramesLabel}, true);
      }
      return kKeepOpen;
    case kStability:
      // Stability mode hides the benchmark parameters and offers the minutes field; unchecking
      // does the reverse.
      setEnabled({kBenchmarkParams, kTimeBased, kFrameBased, kMaxTime, kMaxTimeLabel, kMaxFrames, kMaxFramesLabel},
                 !checks_[kStability]);
      setEnabled({kStabilityMinutes, kStabilityMinutesLabel}, checks_[kStability]);
      return kKeepOpen;
    case kBenchmarking:
      if (checks_[kBenchmarking]) {
        setEnabled({kBenchmarkParams, kTimeBased, kFrameBased}, true);
        // Re-enables only the limit that matches the last chosen kind, as recorded in
        // run_settings.time_based.
        bool time = run_settings.time_based != 0;
        setEnabled({kMaxTime, kMaxTimeLabel}, time);
        setEnabled({kMaxFrames, kMaxFramesLabel}, !time);
      } else {
        setEnabled({kBenchmarkParams, kTimeBased, kMaxTime, kMaxTimeLabel, kFrameBased, kMaxFrames, kMaxFramesLabel},
                   false);
      }
      setEnabled({kStabilityMinutes, kStabilityMinutesLabel}, !checks_[kBenchmarking]);
      return kKeepOpen;
    case kVisitHomepage:
    case kVisitScores:
    case kPhysicsProperties: {
      char url[512];
      // Each button maps to one page path on the score server.
      const char* path = id == kVisitHomepage ? kHomePagePath : id == kVisitScores ? kScoresPagePageForLog
                                                                                 : kPhysicsPagePath;
      scoreServerUrl(chooseScoreServer(result_options.score_server), path, url, sizeof url);
      if (open) open(url);
      return kKeepOpen;
    }
    // Quit returns 2, which ends the dialog with that result.
    case kQuit: return 2;
    case kGo: return go();
    default: return kKeepOpen;
  }
}

void StartupDialog::editStabilityLength(StabilityOptions* options) {
  stability_ = options;
  // Shown in minutes: a length of 1800 seconds reads "30", 90 seconds reads "1.5".
  if (options) std::snprintf(stability_minutes_, sizeof stability_minutes_, "%g", options->length_seconds / 60);
}

// Reads every control into run_settings and returns 1 only when all checks pass; any refusal shows
// a box and keeps the dialog open.
int StartupDialog::go() {
  RunSettings& s = run_settings;
  s.fullscreen = checks_[kFullscreen] ? 1 : 0;
  for (const StandardSize& size : kWindowSizes) {
    if (!checks_[size.id]) continue;
    s.width = size.width;
    s.height = size.height;
    break;
  }
  if (checks_[kCustomSize]) {
    s.width = std::atoi(width_);
    s.height = std::atoi(height_);
  }
  // Index 0 is "NONE"; index i picks the i-th mode. With modes {2, 4, 8}, selection 2 gives 4
  // samples.
  s.msaa = msaa_selection > 0 && msaa_selection <= static_cast<int>(msaa_.size()) ? msaa_[msaa_selection - 1] : 0;
  if (checks_[kTimeBased]) {
    s.max_time = std::atoi(max_time_);
    s.time_based = 1;
  } else if (checks_[kFrameBased]) {
    s.max_frames = std::atoi(max_frames_);
    s.time_based = 0;
  }
  if (checks_[kBenchmarking]) s.run_mode = 1;
  // Set second, so stability mode wins if both checks were ever set.
  if (checks_[kStability]) s.run_mode = 2;
  // A benchmark of no time or no frames would end on its first frame.
  if (s.run_mode == 1 && s.time_based == 1 && s.max_time <= 0) {
    showErrorBox("Max Time must be a number of milliseconds above 0.");
    return kKeepOpen;
  }
  if (s.run_mode == 1 && s.time_based == 0 && s.max_frames <= 0) {
    showErrorBox("Max Frames must be a number of frames above 0.");
    return kKeepOpen;
  }
  // Runs in stability mode only, and only when a StabilityOptions was given.
  if (s.run_mode != 1 && stability_) {
    char* end = nullptr;
    const double minutes = std::strtod(stability_minutes_, &end);
    // Refuses empty text, trailing characters, negatives and NaN (the comparison fails for NaN)
    // and anything over 10080 minutes. "1.5" gives 90 seconds.
    if (end == stability_minutes_ || *end != '\0' || !(minutes >= 0) || minutes > 7 * 24 * 60) {
      showErrorBox("Stability Minutes must be 0 (until you end the test) or a number of minutes up to a week.");
      return kKeepOpen;
    }
    stability_->length_seconds = minutes * 60;
  }
  s.clampWindowSize();  // the check below is about the size the window will have
  int dw = 0, dh = 0;
  // Fullscreen skips this check, and an unknown desktop size (no callback, or one returning false)
  // lets Go! pass.
  if (s.fullscreen == 0 && desktop_size && desktop_size(dw, dh) &&
      (static_cast<uint32_t>(dw) < static_cast<uint32_t>(s.width) ||
       static_cast<uint32_t>(dh) < static_cast<uint32_t>(s.height))) {
    showErrorBox(kDesktopTooSmall, dw, dh, s.width, s.height);
    return kKeepOpen;
  }
  // 1 is the value runStartupDialog documents for Go!.
  return 1;
}

namespace {

// The banner's stand-in when its picture is missing: a blue gradient with the product's name.
void drawBanner(ImVec2 a, ImVec2 b, void* picture, ImVec2 name_at) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (picture) {
    dl->AddImage(picture, a, b);
    return;
  }
  dl->AddRectFilledMultiColor(a, b, IM_COL32(20, 40, 90, 255), IM_COL32(40, 110, 190, 255),
                              IM_COL32(120, 200, 240, 255), IM_COL32(20, 60, 120, 255));
  ImGui::SetCursorPos(name_at);
  ImGui::TextColored(ImVec4(1, 1, 1, 1), "%s", kProductName);
}

// Dialog units to pixels.
constexpr float kUx = 1.5f, kUy = 1.625f;
// Example: at(100, 40) is (150, 65) pixels.
ImVec2 at(float x, float y) { return ImVec2(x * kUx, y * kUy); }

// The false argument stops key repeat, so a held key reports once.
bool keyPressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

void group(const char* label, float x, float y, float w, float h) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 o = ImGui::GetWindowPos();
  // The frame starts 6 pixels below the group's top, and the label is drawn at the top edge, over
  // the frame's line.
  ImVec2 a(o.x + x * kUx, o.y + y * kUy + 6), b(o.x + (x + w) * kUx, o.y + (y + h) * kUy);
  dl->AddRect(a, b, IM_COL32(160, 160, 160, 255));
  ImGui::SetCursorPos(ImVec2(x * kUx + 6, y * kUy - 1));
  ImGui::TextUnformatted(label);
}

}  // namespace

// Resets `image` before reading and again on failure, so a partial read never leaves stale pixels
// behind.
bool loadDialogArtwork(const char* path, os::DialogImage& image) {
  std::string error;
  image = os::DialogImage();
  // The name is passed through Tarvos' dataFilePath before it is read.
  if (Tarvos_nsp::readPng(Tarvos_nsp::Tarvos::getInstance()->dataFilePath(path).c_str(), image.width, image.height, image.rgba, error)) return true;
  image = os::DialogImage();
  return false;
}

int runStartupDialog(StabilityOptions* stability) {
  std::vector<int> samples;
  // Null list entries are skipped. Item i+1 of the combo box is samples[i], matching go()'s
  // msaa_[msaa_selection - 1].
  if (Tarvos_nsp::tvLinkedList* list = Tarvos_nsp::tvRenderer::getInstance()->get_FSAA_SamplesList())
    for (auto* n = list->getFirst(); n; n = n->next)
      if (n->data) samples.push_back(static_cast<Tarvos_nsp::tvFSAAMode*>(n->data)->samples);
  StartupDialog d(samples);
  d.editStabilityLength(stability);
  char title[256], product[256], build[256];
  std::snprintf(title, sizeof title, "%s Startup Options", kProductName);
  std::snprintf(product, sizeof product, "%s v%d.%d.%d", kProductName, kVersionMajor, kVersionMinor, kVersionPatch);
  std::snprintf(build, sizeof build, "Build: [%s @ %s]", kBuildDate, kBuildTime);
  std::vector<std::string> items = {"NONE"};
  for (int s : samples) items.push_back(std::to_string(s) + "X");

  auto radio = [&](int id, const char* label, float x, float y) {
    ImGui::SetCursorPos(at(x, y));
    ImGui::BeginDisabled(!d.enabled(id));
    bool clicked = ImGui::RadioButton(label, d.checked(id));
    ImGui::EndDisabled();
    // Only a click goes through press(), which ignores disabled ids.
    return clicked ? d.press(id) : StartupDialog::kKeepOpen;
  };
  auto check = [&](int id, const char* label, float x, float y) {
    ImGui::SetCursorPos(at(x, y));
    ImGui::BeginDisabled(!d.enabled(id));
    bool value = d.checked(id);
    bool clicked = ImGui::Checkbox(label, &value);
    ImGui::EndDisabled();
    return clicked ? d.press(id) : StartupDialog::kKeepOpen;
  };
  auto button = [&](int id, const char* label, float x, float y, float w, float h) {
    ImGui::SetCursorPos(at(x, y));
    // Buttons call click() directly because they hold no check.
    return ImGui::Button(label, ImVec2(w * kUx, h * kUy)) ? d.click(id) : StartupDialog::kKeepOpen;
  };
  auto edit = [&](int id, float x, float y) {
    ImGui::SetCursorPos(at(x, y));
    ImGui::BeginDisabled(!d.enabled(id));
    ImGui::SetNextItemWidth(40 * kUx);
    char name[16];
    std::snprintf(name, sizeof name, "##%d", id);
    // The 128-byte limit matches the dialog's text buffers; CharsDecimal restricts what can be
    // typed to decimal input.
    ImGui::InputText(name, d.text(id), 128, ImGuiInputTextFlags_CharsDecimal);
    ImGui::EndDisabled();
  };
  auto label = [&](int id, const char* text, float x, float y) {
    ImGui::SetCursorPos(at(x, y));
    // Id 0 marks a label that is never greyed out.
    ImGui::BeginDisabled(id != 0 && !d.enabled(id));
    ImGui::TextUnformatted(text);
    ImGui::EndDisabled();
  };

  auto draw = [&]() -> int {
    int r = StartupDialog::kKeepOpen;
    // The first result in a frame other than kKeepOpen wins; later controls cannot overwrite it.
    auto take = [&](int v) {
      if (r == StartupDialog::kKeepOpen) r = v;
    };
    ImVec2 o = ImGui::GetWindowPos();
    // Slot 0 is the banner and slot 1 the logo, in the order the images are passed to runDialog.
    drawBanner(ImVec2(o.x + 7 * kUx, o.y + 7 * kUy), ImVec2(o.x + 275 * kUx, o.y + 101 * kUy), os::dialogImage(0),
               at(20, 45));
    ImVec2 size = ImGui::CalcTextSize(product);
    ImGui::SetCursorPos(ImVec2((281 * kUx - size.x) / 2, 107 * kUy));
    ImGui::TextUnformatted(product);
    group("Run Mode", 7, 121, 267, 26);
    take(radio(kBenchmarking, "Benchmarking", 14, 132));
    take(radio(kStability, "Stability Test / Interactive Mode", 80, 132));
    group("Window Params", 7, 150, 196, 129);
    take(check(kFullscreen, "Fullscreen", 14, 161));
    group("Standard Window Sizes", 14, 171, 90, 103);
    for (int i = 0; i < 9; ++i)
      take(radio(kWindowSizes[i].id, kWindowSizes[i].text, 20, 181 + i * 10.125f));
    take(check(kCustomSize, "Custom Window Size", 111, 161));
    group("Window Size", 111, 173, 82, 41);
    label(kWidthLabel, "Width", 117, 184);
    edit(kCustomWidth, 141, 183);
    label(kHeightLabel, "Height", 117, 197);
    edit(kCustomHeight, 141, 196);
    take(button(kPhysicsProperties, "Display PhysX\nProperties", 116, 222, 74, 20));
    if (void* logo = os::dialogImage(1)) {
      // Sunken: a dark edge above and left, a light one below and right.
      ImVec2 a(o.x + 111 * kUx, o.y + 244 * kUy), b(o.x + 194 * kUx, o.y + 271 * kUy);
      ImGui::GetWindowDrawList()->AddImage(logo, a, b);
      ImGui::GetWindowDrawList()->AddRect(ImVec2(a.x - 1, a.y - 1), ImVec2(b.x + 1, b.y + 1), IM_COL32(130, 130, 130, 255));
    }
    group("Stability Test", 208, 190, 66, 44);
    label(kStabilityMinutesLabel, "Minutes\n(0: until ended)", 212, 199);
    edit(kStabilityMinutes, 212, 219);
    group("MSAA Samples", 208, 150, 66, 35);
    ImGui::SetCursorPos(at(212, 162));
    ImGui::SetNextItemWidth(56 * kUx);
    // msaa_selection indexes items directly, 0 being "NONE".
    if (ImGui::BeginCombo("##msaa", items[d.msaa_selection].c_str())) {
      for (size_t i = 0; i < items.size(); ++i)
        if (ImGui::Selectable(items[i].c_str(), static_cast<int>(i) == d.msaa_selection))
          d.msaa_selection = static_cast<int>(i);
      ImGui::EndCombo();
    }
    group("Benchmarking Params", 7, 283, 267, 38);
    take(radio(kTimeBased, "Time-based", 14, 292));
    label(kMaxTimeLabel, "Max Time (in ms)", 76, 292);
    edit(kMaxTime, 141, 291);
    take(radio(kFrameBased, "Frame-based", 13, 306));
    label(kMaxFramesLabel, "Max Frames", 76, 306);
    edit(kMaxFrames, 141, 304);
    label(0, build, 7, 330);
    take(button(kVisitHomepage, "Visit Homepage", 7, 340, 60, 12));
    take(button(kVisitScores, "Visit Scores", 71, 340, 60, 12));
    take(button(kQuit, "Quit", 155, 340, 31, 12));
    take(button(kGo, "Go!", 189, 340, 85, 12));
    if (keyPressed(ImGuiKey_Escape)) take(d.click(kQuit));
    // Enter is ignored while an edit field is active, so typing a value and pressing Enter does
    // not run Go! at once.
    if (keyPressed(ImGuiKey_Enter) && !ImGui::IsAnyItemActive()) take(d.click(kGo));
    return r;
  };
  os::DialogImage banner, logo;
  loadDialogArtwork(kBannerFile, banner);
  loadDialogArtwork(kSmallLogoFile, logo);
  // The size is in dialog units: 281 x 359 becomes 421 x 583 pixels after truncation.
  return os::runDialog({title, static_cast<int>(281 * kUx), static_cast<int>(359 * kUy), 0}, draw, {&banner, &logo});
}

// Draws the banner, version, build and homepage button; OK, Esc or Enter return 2 to close.
void runAboutBox() {
  char product[256], build[256];
  std::snprintf(product, sizeof product, "%s - v%d.%d.%d", kProductName, kVersionMajor, kVersionMinor,
                kVersionPatch);
  std::snprintf(build, sizeof build, "Build: [%s @ %s]", kBuildDate, kBuildTime);
  auto draw = [&]() -> int {
    ImVec2 o = ImGui::GetWindowPos();
    drawBanner(o, ImVec2(o.x + 267 * kUx, o.y + 92 * kUy), os::dialogImage(0), at(20, 40));
    ImGui::SetCursorPos(at(6, 102));
    ImGui::TextUnformatted(product);
    ImGui::SetCursorPos(at(6, 113));
    ImGui::TextUnformatted("Fluid simulation and rendering by the SwirlBench developers");
    ImGui::SetCursorPos(at(6, 130));
    if (ImGui::Button("Visit Benchmark Homepage", ImVec2(108 * kUx, 12 * kUy))) openPage(kHomePagePath);
    ImGui::SetCursorPos(at(8, 151));
    ImGui::TextUnformatted(build);
    ImGui::SetCursorPos(at(209, 147));
    if (ImGui::Button("OK", ImVec2(50 * kUx, 12 * kUy))) return 2;
    if (keyPressed(ImGuiKey_Escape) || keyPressed(ImGuiKey_Enter)) return 2;
    return os::kDialogKeepOpen;
  };
  os::DialogImage banner;
  loadDialogArtwork(kBannerFile, banner);
  // The About box's result is not used; the call only returns once the box is closed.
  os::runDialog({"About", static_cast<int>(267 * kUx), static_cast<int>(166 * kUy), 2}, draw, {&banner});
}

}  // namespace swirl
