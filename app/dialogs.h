#pragma once
// The startup options dialog and the About box. StartupDialog holds the
// dialog's logic (controls' checks, enabling and texts, the click table, Go!)
// apart from its drawing, so tests drive it directly; runStartupDialog draws
// it with Dear ImGui in a window of its own and runs it modally.

#include <cstdint>
#include <functional>
#include <vector>

#include "os/dialog_host.h"
#include "stability/stability_monitor.h"

namespace swirl {

/// Web pages on the score server's host.
inline constexpr const char kHomePagePath[] = "/benchmarks/physx-swirlbench/";
inline constexpr const char kScoresPagePageForLog[] = "/benchmarks/physx_swirlbench_scores.php";
/// Our physics settings page, opened by "Display PhysX Properties".
inline constexpr const char kPhysicsPagePath[] = "/benchmarks/physx-swirlbench/physics.php";

/// The box when a windowed run would not fit the desktop: desktop width, height, window width, height.
inline constexpr const char kDesktopTooSmall[] =
    "Could not start the benchmark in windowed mode:\n\rthe size of you desktop (%dx%d) is smaller than the "
    "benchmark required window size (%dx%d).\n\rPlease select another resolution.";

/// Control ids of the startup dialog.
enum StartupControl : int {
  kGo = 1, kQuit = 2, kTitleLine = 1000, kBenchmarking = 1002, kStability = 1003, kCustomWidth = 1004,
  kCustomHeight = 1005, kFullscreen = 1006, kSize640 = 1007, kSize1024 = 1008, kSize1280 = 1009,
  kSize1600 = 1010, kSize1920 = 1011, kCustomSize = 1012, kWindowParams = 1013, kStandardSizes = 1014,
  kWindowSize = 1015, kWidthLabel = 1016, kHeightLabel = 1017, kTimeBased = 1018, kMaxTime = 1019,
  kMaxTimeLabel = 1020, kMaxFrames = 1021, kMaxFramesLabel = 1022, kFrameBased = 1023, kMsaaGroup = 1030,
  kBuildLine = 1031, kBenchmarkParams = 1033, kSize1680 = 1036, kSize1440 = 1037, kSize2560x1600 = 1038,
  kMsaaBox = 1039, kSize2560x2048 = 1040, kVisitHomepage = 1044, kVisitScores = 1045, kPhysicsProperties = 1056,
  kStabilityMinutes = 1060, kStabilityMinutesLabel = 1061,
};

/// One standard window size.
struct StandardSize {
  int id;
  const char* text;
  int width, height;
};
/// The nine standard sizes in the order Go! reads them.
extern const StandardSize kWindowSizes[9];

/// The startup dialog's logic.
class StartupDialog {
public:
  /// Result of click() that keeps the dialog open.
  static constexpr int kKeepOpen = -2;
  /// Sets the fixed initial state; `msaa_samples` are the renderer's modes in list order.
  explicit StartupDialog(std::vector<int> msaa_samples);

  bool checked(int id) const;
  bool enabled(int id) const;
  /// Text of an edit (1004, 1005, 1019, 1021, 1060); writable, 128 bytes.
  char* text(int id);
  /// The MSAA box's items ("NONE", then "%dX" per mode) and the selected index.
  const std::vector<int>& msaaSamples() const { return msaa_; }
  int msaa_selection = 0;

  /// What a click on a check box or radio does to its check, then click(id).
  int press(int id);
  /// Acts on a click of `id` (its check already changed); returns kKeepOpen or the dialog's result.
  int click(int id);

  /// Called with the desktop's size (false: unknown) at Go! in windowed mode.
  std::function<bool(int& width, int& height)> desktop_size;
  /// Opens an address or program (the shell open operation).
  std::function<void(const char* target)> open;
  /// Shows `options`' length in the stability minutes field (enabled only in
  /// stability mode); Go! in stability mode writes the field back. Null (default): the field stays "0" and goes nowhere.
  void editStabilityLength(StabilityOptions* options);

private:
  void setEnabled(std::initializer_list<int> ids, bool on);
  int go();

  std::vector<int> msaa_;
  bool checks_[2048] = {};
  bool enabled_[2048] = {};
  char width_[128] = "1280", height_[128] = "1024", max_time_[128] = "60000", max_frames_[128] = "10000";
  char stability_minutes_[128] = "0";
  StabilityOptions* stability_ = nullptr;
};

/// The dialogs' artwork, made by tools/make_data: banner (400 x 150) and the small physics logo (125 x 44).
inline constexpr const char kBannerFile[] = "data/banner.png";
inline constexpr const char kSmallLogoFile[] = "data/physics_logo_small.png";
/// Reads a PNG of the dialogs' artwork into `image`; false (and `image`
/// empty) when it is missing or unreadable, so the dialog draws its stand-in.
bool loadDialogArtwork(const char* path, os::DialogImage& image);

/// Runs the startup dialog over run_settings (and `stability`'s length when given): 1 Go!, 2 Quit or Esc, 0 close box,
/// os::kDialogNoDisplay headless. Main thread.
int runStartupDialog(StabilityOptions* stability = nullptr);
/// Runs the About box (returns when it is closed). Main thread.
void runAboutBox();

}  // namespace swirl
