#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "common/dialog_status.h"
#include "common/screenshot.h"
#include "common/xvfb.h"
#include "os/dialog_host.h"
#include "os/main_window.h"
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
  void TearDown() override {
    os::shutdownVideo();
    unsetenv("SWIRLBENCH_DIALOG_STATUS");
  }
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
    xvfb.findWindow("'^Host test$'", 60);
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

TEST_F(DialogHostX, PicturesOfTheDescriptionAreDrawnAndMissingOnesAreNull) {
  os::DialogImage red{2, 2, {}};
  for (int i = 0; i < 4; ++i) red.rgba += std::string("\xff\x00\x00\xff", 4);
  std::atomic<bool> done{false};
  testing_support::Picture shot;
  testing_support::DialogStatusFile status;
  status.useHere();
  std::thread user([&] {
    std::string id = xvfb.findWindow("'^Image test$'", 60);
    if (!id.empty()) shot = testing_support::settledPicture(xvfb, id, status, "Image test", {}, 0, 0, 60);
    while (!done) {
      xvfb.closeWindow("Image test");
      usleep(200000);
    }
  });
  bool others_null = false;
  os::runDialog({"Image test", 200, 100, 0}, [&] {
    others_null = os::dialogImage(1) == nullptr && os::dialogImage(2) == nullptr;
    ImGui::SetCursorPos(ImVec2(10, 10));
    ImGui::Image(os::dialogImage(0), ImVec2(60, 60));
    return os::kDialogKeepOpen;
  }, {&red, nullptr});
  done = true;
  user.join();
  ASSERT_FALSE(shot.empty());
  const uint8_t* inside = shot.at(40, 40);
  EXPECT_GT(inside[0], 200);
  EXPECT_LT(inside[1], 50);
  EXPECT_LT(inside[2], 50);
  EXPECT_TRUE(others_null);
  EXPECT_EQ(os::dialogImage(0), nullptr);  // no dialog runs now
}

// The settled report: a line once the dialog is first drawn and again once
// each click and key has been taken and drawn, the picture on the server by
// then being the one drawn after them. A block beside a button turns from red
// to green with the first press.
TEST_F(DialogHostX, SettledReportFollowsThePictureOfEachInput) {
  testing_support::DialogStatusFile status;
  status.useHere();
  std::atomic<bool> done{false};
  testing_support::Picture first, pressed;
  testing_support::DialogStatus shown, after_click, after_keys;
  std::thread user([&] {
    std::string id = xvfb.findWindow("'^Status test$'", 60);
    if (!id.empty()) {
      first = testing_support::settledPicture(xvfb, id, status, "Status test", {}, 0, 0, 60);
      shown = status.read();
      xvfb.run("timeout 20 xdotool mousemove --window " + id + " 60 35 click 1");
      pressed = testing_support::settledPicture(xvfb, id, status, "Status test", shown, 1, 0, 60);
      after_click = status.read();
      xvfb.run("timeout 20 xdotool windowfocus --sync " + id + " key x y");
      status.waitSettled("Status test", after_click, 0, 2, 60);
      after_keys = status.read();
    }
    while (!done) {
      xvfb.closeWindow("Status test");
      usleep(200000);
    }
  });
  int presses = 0;
  os::runDialog({"Status test", 200, 100, 0}, [&] {
    ImGui::SetCursorPos(ImVec2(20, 20));
    if (ImGui::Button("Press", ImVec2(80, 30))) ++presses;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(120, 20), ImVec2(180, 80),
                                              presses ? IM_COL32(0, 255, 0, 255) : IM_COL32(255, 0, 0, 255));
    return os::kDialogKeepOpen;
  });
  done = true;
  user.join();
  EXPECT_EQ(shown.title, "Status test");
  EXPECT_EQ(shown.settled, 1);
  EXPECT_EQ(shown.clicks, 0);
  ASSERT_FALSE(first.empty());
  EXPECT_GT(first.at(150, 50)[0], 200);
  EXPECT_LT(first.at(150, 50)[1], 50);
  ASSERT_FALSE(pressed.empty()) << "no report after the click";
  EXPECT_EQ(presses, 1);
  EXPECT_LT(pressed.at(150, 50)[0], 50) << "the picture reported settled shows the click's effect";
  EXPECT_GT(pressed.at(150, 50)[1], 200);
  EXPECT_EQ(after_click.clicks, 1);
  EXPECT_GT(after_click.settled, shown.settled);
  EXPECT_EQ(after_keys.keys, 2);
  EXPECT_EQ(after_keys.clicks, 1);
}

// Posts from another thread wake a thread waiting for events by sending an X
// event to one of the process's windows. When that window goes just before
// the late wake-up reaches the server (a dialog closed while the render thread
// posts its frames: once in some thirty runs), the server answers BadWindow,
// read whenever that connection is next used, even after video has stopped;
// the program must live on. Any other X error still ends it as before.
TEST_F(DialogHostX, AWakeUpSentToAWindowThatWentDoesNotEndTheProgram) {
  std::string error;
  ASSERT_TRUE(os::installMessageTranslation(error)) << error;
  os::removeMessageTranslation();
  const std::string display = xvfb.display();
  // An id of this client that names no window, as the window that went does.
  auto sendToGoneWindow = [&](Display* d) {
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(XAllocID(d));
    e.xclient.format = 32;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  };
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  sendToGoneWindow(d);
  XSync(d, False);
  // The answer read only once video has stopped, then with video started anew.
  sendToGoneWindow(d);
  XFlush(d);
  os::shutdownVideo();
  XSync(d, False);
  ASSERT_TRUE(os::installMessageTranslation(error)) << error;
  os::removeMessageTranslation();
  sendToGoneWindow(d);
  XSync(d, False);
  XCloseDisplay(d);

  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Display* other = XOpenDisplay(display.c_str());
        if (other) {
          XMapWindow(other, static_cast<Window>(XAllocID(other)));
          XSync(other, False);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "BadWindow");
}

}  // namespace
