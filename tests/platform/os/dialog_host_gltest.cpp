#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "common/xvfb.h"
#include "os/dialog_host.h"
#include "os/video.h"

namespace {

// A dialog with one button at a known place: clicking it ends with 7.
int drawButton(std::atomic<int>& frames) {
  ++frames;
  ImGui::SetCursorPos(ImVec2(20, 20));
  return ImGui::Button("Seven", ImVec2(100, 30)) ? 7 : os::kDialogKeepOpen;
}

TEST(DialogHost, HeadlessReturnsAtOnceWithoutDrawing) {
  setenv("SWIRLBENCH_HEADLESS", "1", 1);
  std::atomic<int> frames{0};
  EXPECT_EQ(os::runDialog({"Host test", 200, 100, 0}, [&] { return drawButton(frames); }), os::kDialogNoDisplay);
  EXPECT_EQ(frames, 0);
}

class DialogHostX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
    xvfb.useHere();
  }
  // Video stays bound to its first display, so each test lets go of it.
  void TearDown() override { os::shutdownVideo(); }
  testing_support::Xvfb xvfb{"640x480x24"};
};

TEST_F(DialogHostX, ClickOnAButtonEndsTheDialogWithItsResult) {
  // On a loaded machine a click may land before the window draws; the user clicks again.
  std::atomic<bool> done{false};
  std::thread user([&] {
    for (int i = 0; i < 20 && !done; ++i)
      xvfb.run("timeout 20 xdotool search --sync --name '^Host test$' mousemove --window %1 70 35 sleep 0.3 click 1");
    // Every click missed: close the dialog so the test fails instead of waiting for ever.
    while (!done) {
      xvfb.closeWindow("Host test");
      usleep(200000);
    }
  });
  std::atomic<int> frames{0};
  int result = os::runDialog({"Host test", 200, 100, 0}, [&] { return drawButton(frames); });
  done = true;
  user.join();
  EXPECT_EQ(result, 7);
}

TEST_F(DialogHostX, CloseBoxGivesTheCloseResult) {
  std::atomic<bool> done{false}, closed{false};
  std::thread user([&] {
    xvfb.run("timeout 20 xdotool search --sync --name '^Host test$' >/dev/null");
    for (int i = 0; i < 100 && !done; ++i) {
      closed = xvfb.closeWindow("Host test") || closed;
      usleep(200000);
    }
  });
  std::atomic<int> frames{0};
  int result = os::runDialog({"Host test", 200, 100, 3}, [&] { return drawButton(frames); });
  done = true;
  user.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, 3);
}

}  // namespace
