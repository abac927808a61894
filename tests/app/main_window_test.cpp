/*
 * Calls mainWindowProc directly with a null window, as the message loop would, to check which
 * messages end the run, pause the demo or open the about box. The fixture points input_demo at its
 * own cDemo, swaps open_about_box for a counter and marks the scene ready. TearDown clears all
 * three so later tests do not reach this fixture's demo. run_complete and run_mode are
 * process-wide and are set for each case.
 */
#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/run_settings.h"
#include "demo/c_demo.h"
#include "run/run_stats.h"

namespace {

using namespace swirl;

// The window procedure fed messages directly, as the message loop hands them over.
class MainWindowProcTest : public ::testing::Test {
protected:
  void SetUp() override {
    run_stats.run_complete = 0;
    run_stats.demo_ready = 1;
    input_demo = &demo;
    open_about_box = [] { ++about_opened; };
    about_opened = 0;
  }
  void TearDown() override {
    input_demo = nullptr;
    open_about_box = nullptr;
    run_stats.run_complete = 0;
    run_stats.demo_ready = 0;
  }
  intptr_t send(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
    return mainWindowProc(nullptr, message, wparam, lparam);
  }
  static inline int about_opened = 0;
  cDemo demo;
};

TEST_F(MainWindowProcTest, EscapeCloseAndExitEndTheRunInEitherMode) {
  for (int mode : {1, 2}) {
    run_settings.run_mode = mode;
    // Escape as a key and as character 0x1B, a close request and menu command 105 each set
    // run_complete, in both run modes.
    for (auto [message, wparam] : {std::pair<uint32_t, uintptr_t>{os::WM_KEYDOWN, os::VK_ESCAPE},
                                   {os::WM_CLOSE, 0}, {os::WM_COMMAND, 105}, {os::WM_CHAR, 0x1B}}) {
      run_stats.run_complete = 0;
      send(message, wparam);
      EXPECT_EQ(run_stats.run_complete, 1) << "mode " << mode << " message " << message;
    }
  }
}

TEST_F(MainWindowProcTest, PTogglesThePauseOnlyInAStabilityTestAndOtherKeysDoNothing) {
  run_settings.run_mode = 1;
  send(os::WM_KEYDOWN, 'P');
  EXPECT_EQ(demo.paused, 0);
  run_settings.run_mode = 2;
  send(os::WM_KEYDOWN, 'P');
  EXPECT_EQ(demo.paused, 1);
  // The lparam holds a repeat count of 1 and has bit 30 set, which marks a key already held down.
  send(os::WM_KEYDOWN, 'P', 1 | (1 << 30));  // auto-repeat toggles too
  EXPECT_EQ(demo.paused, 0);
  // An unhandled key returns 1 and leaves the run going.
  EXPECT_EQ(send(os::WM_KEYDOWN, 'Q'), 1);
  EXPECT_EQ(run_stats.run_complete, 0);
}

TEST_F(MainWindowProcTest, BenchmarkIgnoresTheMouseAndAboutOpensTheBox) {
  run_settings.run_mode = 1;
  // The lparam packs y = 20 in the high word and x = 10 in the low word.
  send(os::WM_LBUTTONDOWN, os::MK_LBUTTON, (20 << 16) | 10);
  EXPECT_EQ(demo.getState(2), 0);
  run_settings.run_mode = 2;
  // Even in stability mode, a click before demo_ready leaves state 2 at 0.
  run_stats.demo_ready = 0;  // the scene is not built yet: still nothing
  send(os::WM_LBUTTONDOWN, os::MK_LBUTTON, (20 << 16) | 10);
  EXPECT_EQ(demo.getState(2), 0);
  send(os::WM_COMMAND, 104);
  EXPECT_EQ(about_opened, 1);
  EXPECT_EQ(run_stats.run_complete, 0);
}

}  // namespace
