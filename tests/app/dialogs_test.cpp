/*
 * Drives the startup dialog without a screen: each test presses or clicks control ids, then reads
 * the enabled and checked state, the text buffers and the process-wide run_settings that an
 * accepted Go! writes. The fixture resets run_settings to its defaults before each test, records
 * every message box in `boxes` and every opened target in `opened`, and fixes the desktop at 1680
 * x 1050 so the size checks repeat. click returns 1 when Go! is accepted, 2 for Quit, and
 * kKeepOpen when the dialog stays. The last test loads the dialog artwork files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/run_settings.h"
#include "os/message_box.h"

namespace {

using namespace swirl;

// A dialog on a 1680 x 1050 desktop whose boxes and opened pages are recorded.
class StartupDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    run_settings = RunSettings();
    run_settings.setDefaults(2);
    // Records each box's text and answers 1 at once, so a refused Go! returns straight away
    // instead of waiting for a person.
    os::setMessageBoxHook([this](const char*, const char* text, os::BoxIcon) {
      boxes.push_back(text);
      return 1;
    });
    dialog.desktop_size = [](int& w, int& h) {
      w = 1680;
      h = 1050;
      return true;
    };
    dialog.open = [this](const char* target) { opened.push_back(target); };
  }
  // Removes the hook so it does not outlive the fixture and its `boxes`.
  void TearDown() override { os::setMessageBoxHook({}); }

  // With this list, msaa_selection 2 comes out as msaa 4 in the settings; other tests build
  // dialogs with shorter or empty lists.
  StartupDialog dialog{{2, 4, 8}};
  std::vector<std::string> boxes, opened;
};

TEST_F(StartupDialogTest, GoUntouchedGivesTheFixedStateWhateverTheCommandLineSaid) {
  // The command line asks for 800 x 600, 5 s, mode 2 and msaa 4, yet an untouched Go! still yields
  // fullscreen 1280 x 1024, no msaa, time-based 60000 ms and mode 1. The dialog's starting
  // controls win over what the parse wrote.
  run_settings.parseCommandLine("/width=800 /height=600 /max_time=5000 /run_mode=2 /msaa=4");
  StartupDialog fresh({2, 4});
  // Only the desktop size is copied, so the 1680 x 1050 check applies to this dialog too.
  fresh.desktop_size = dialog.desktop_size;
  EXPECT_EQ(fresh.click(kGo), 1);
  EXPECT_EQ(run_settings.fullscreen, 1);
  EXPECT_EQ(run_settings.width, 1280);
  EXPECT_EQ(run_settings.height, 1024);
  EXPECT_EQ(run_settings.msaa, 0);
  EXPECT_EQ(run_settings.time_based, 1);
  EXPECT_EQ(run_settings.max_time, 60000);
  EXPECT_EQ(run_settings.run_mode, 1);
}

TEST_F(StartupDialogTest, CustomSizeToggleSwapsWhichSizesAreEnabled) {
  dialog.press(kCustomSize);
  EXPECT_TRUE(dialog.enabled(kCustomWidth));
  EXPECT_TRUE(dialog.enabled(kWindowSize));
  EXPECT_FALSE(dialog.enabled(kStandardSizes));
  for (const StandardSize& s : kWindowSizes) EXPECT_FALSE(dialog.enabled(s.id)) << s.text;
  dialog.press(kCustomSize);
  EXPECT_FALSE(dialog.enabled(kCustomWidth));
  for (const StandardSize& s : kWindowSizes) EXPECT_TRUE(dialog.enabled(s.id)) << s.text;
  EXPECT_TRUE(dialog.enabled(kSize2560x2048));
}

TEST_F(StartupDialogTest, StabilityThenBenchmarkingRestoresTheLengthControls) {
  // Stability greys the whole length group. Benchmarking brings back the group and the time
  // controls only, because time-based is still the checked choice.
  dialog.press(kStability);
  for (int id : {kBenchmarkParams, kTimeBased, kFrameBased, kMaxTime, kMaxTimeLabel, kMaxFrames, kMaxFramesLabel})
    EXPECT_FALSE(dialog.enabled(id)) << id;
  dialog.press(kBenchmarking);
  for (int id : {kBenchmarkParams, kTimeBased, kFrameBased, kMaxTime, kMaxTimeLabel}) EXPECT_TRUE(dialog.enabled(id)) << id;
  EXPECT_FALSE(dialog.enabled(kMaxFrames));
  EXPECT_FALSE(dialog.enabled(kMaxFramesLabel));
}

TEST_F(StartupDialogTest, FrameBasedCustomSizeMsaaAndStabilityReachTheSettings) {
  // Unchecking time-based writes time_based = 0 into run_settings at once, before any Go!.
  dialog.press(kFrameBased);
  EXPECT_FALSE(dialog.checked(kTimeBased));
  EXPECT_EQ(run_settings.time_based, 0);
  std::snprintf(dialog.text(kMaxFrames), 128, "%s", "250");
  // Fullscreen starts checked, so this press turns it off.
  dialog.press(kFullscreen);
  dialog.press(kCustomSize);
  // The leading space and trailing letters are tolerated: only the leading number, 320, is read.
  std::snprintf(dialog.text(kCustomWidth), 128, "%s", " 320abc");
  std::snprintf(dialog.text(kCustomHeight), 128, "%s", "240");
  dialog.msaa_selection = 2;
  EXPECT_EQ(dialog.click(kGo), 1);
  EXPECT_EQ(run_settings.fullscreen, 0);
  EXPECT_EQ(run_settings.width, 320);
  EXPECT_EQ(run_settings.height, 240);
  EXPECT_EQ(run_settings.msaa, 4);
  EXPECT_EQ(run_settings.max_frames, 250);
  EXPECT_EQ(run_settings.time_based, 0);
  // Only the mode changes; a second Go! is accepted and writes run_mode 2.
  dialog.press(kStability);
  EXPECT_EQ(dialog.click(kGo), 1);
  EXPECT_EQ(run_settings.run_mode, 2);
}

TEST_F(StartupDialogTest, GoIsRefusedWithTheReasonAndTheDialogStaysOpen) {
  struct Case {
    const char* name;
    int size_id;
    const char* max_time;
    std::string box;
  };
  // 1920 x 1200 exceeds the 1680 x 1050 desktop in windowed mode. Max Time values of 0 and -5
  // share one refusal text.
  const Case cases[] = {
      {"window larger than the desktop", kSize1920, "60000",
       "Could not start the benchmark in windowed mode:\n\rthe size of you desktop (1680x1050) is smaller than the "
       "benchmark required window size (1920x1200).\n\rPlease select another resolution."},
      {"no time", kSize640, "0", "Max Time must be a number of milliseconds above 0."},
      {"negative time", kSize640, "-5", "Max Time must be a number of milliseconds above 0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupDialog d({});
    d.desktop_size = dialog.desktop_size;
    // Unchecks fullscreen so that the windowed size check applies.
    d.press(kFullscreen);
    d.press(c.size_id);
    std::snprintf(d.text(kMaxTime), 128, "%s", c.max_time);
    // Cleared for each case, so each refusal must show exactly one box.
    boxes.clear();
    EXPECT_EQ(d.click(kGo), StartupDialog::kKeepOpen);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], c.box);
  }
}

TEST_F(StartupDialogTest, QuitLinksAndPhysicsPageKeepOrEndTheDialog) {
  // Each of the three links passes its target to open and keeps the dialog; only Quit ends it,
  // with 2.
  EXPECT_EQ(dialog.click(kVisitHomepage), StartupDialog::kKeepOpen);
  EXPECT_EQ(dialog.click(kVisitScores), StartupDialog::kKeepOpen);
  EXPECT_EQ(dialog.click(kPhysicsProperties), StartupDialog::kKeepOpen);
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "http://localhost/benchmarks/physx-swirlbench/");
  EXPECT_EQ(opened[1], "http://localhost/benchmarks/physx_swirlbench_scores.php");
  EXPECT_EQ(opened[2], "http://localhost/benchmarks/physx-swirlbench/physics.php");
  EXPECT_EQ(dialog.click(kQuit), 2);
}

TEST(DialogArtwork, TheGeneratedPicturesLoadAndAMissingOneLeavesTheStandIn) {
  struct Case {
    const char* path;
    bool loads;
    int width, height;
  };
  const Case cases[] = {{kBannerFile, true, 400, 150},
                        {kSmallLogoFile, true, 125, 44},
                        {"data/no_such_banner.png", false, 0, 0},
                        {"data/amb_pass.vp", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts non-empty so the test sees the load overwrite it. A failed load leaves 0 x 0 with no
    // pixel data.
    os::DialogImage image{5, 5, "x"};
    EXPECT_EQ(loadDialogArtwork(c.path, image), c.loads);
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // Four bytes per pixel: 400 x 150 gives 240000 bytes.
    EXPECT_EQ(image.rgba.size(), static_cast<size_t>(c.width) * c.height * 4);
  }
}

}  // namespace

namespace {

using namespace swirl;

TEST_F(StartupDialogTest, StabilityMinutesAreEditableOnlyInStabilityModeAndGoTakesThem) {
  StabilityOptions options;
  options.length_seconds = 90;  // from the command line
  // The 90 s from the command line shows as 1.5 minutes. The dialog keeps the pointer, so an
  // accepted Go! writes back into `options`.
  dialog.editStabilityLength(&options);
  EXPECT_STREQ(dialog.text(kStabilityMinutes), "1.5");
  EXPECT_FALSE(dialog.enabled(kStabilityMinutes)) << "greyed in benchmark mode";
  dialog.press(kStability);
  EXPECT_TRUE(dialog.enabled(kStabilityMinutes));
  EXPECT_TRUE(dialog.enabled(kStabilityMinutesLabel));

  // Each entry keeps the dialog open with one box and leaves the 90 s unchanged.
  for (const char* refused : {"-1", "", "1e9", "ten"}) {
    std::snprintf(dialog.text(kStabilityMinutes), 128, "%s", refused);
    EXPECT_EQ(dialog.click(kGo), StartupDialog::kKeepOpen) << refused;
    EXPECT_EQ(options.length_seconds, 90) << refused;
  }
  EXPECT_EQ(boxes.size(), 4u);
  std::snprintf(dialog.text(kStabilityMinutes), 128, "30");
  // 30 minutes is stored as 1800 seconds.
  EXPECT_EQ(dialog.click(kGo), 1);
  EXPECT_EQ(options.length_seconds, 1800);
  EXPECT_EQ(run_settings.run_mode, 2);

  dialog.press(kBenchmarking);
  EXPECT_FALSE(dialog.enabled(kStabilityMinutes));
  // In benchmark mode the field is greyed and not read, so even -5 lets Go! through and the stored
  // 1800 stays.
  std::snprintf(dialog.text(kStabilityMinutes), 128, "-5");
  EXPECT_EQ(dialog.click(kGo), 1) << "a benchmark does not read the field";
  EXPECT_EQ(options.length_seconds, 1800);
}

}  // namespace
