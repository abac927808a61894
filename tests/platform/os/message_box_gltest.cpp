// Message boxes on a private X server: drawn by our dialog host, told once on
// stderr, and shown by the thread that owns the windows whoever asks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "common/screenshot.h"
#include "common/xvfb.h"
#include "os/dialog_host.h"
#include "os/message_box.h"
#include "os/main_window.h"
#include "os/message_queue.h"
#include "os/video.h"

namespace {

using testing_support::grabWindow;
using testing_support::Picture;

class MessageBoxX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
    xvfb.useHere();
    const char* ci = std::getenv("CI");
    if (ci) saved_ci_ = ci;
    unsetenv("CI");
  }
  void TearDown() override {
    if (!saved_ci_.empty()) setenv("CI", saved_ci_.c_str(), 1);
    os::shutdownVideo();
  }
  // The box titled `title` once it is drawn (its icon's centre no longer the background), or empty.
  Picture drawnBox(const char* title) const {
    std::string id = xvfb.findWindow(std::string("'^") + title + "$'", 60);
    Picture p;
    for (int i = 0; i < 120 && !id.empty(); ++i) {
      p = grabWindow(xvfb, id);
      if (!p.empty() && p.width > 40 && p.height > 40 && p.at(32, 20)[0] != p.at(2, 2)[0]) return p;
      usleep(250000);
    }
    return Picture();
  }
  // Presses Return in the box titled `title` until it has gone.
  void answer(const char* title) const {
    for (int i = 0; i < 40 && !xvfb.output(std::string("xdotool search --name '^") + title + "$' 2>/dev/null").empty(); ++i)
      xvfb.run(std::string("timeout 10 xdotool search --name '^") + title + "$' windowfocus %1 key Return 2>/dev/null");
  }
  testing_support::Xvfb xvfb{"640x480x24"};
  std::string saved_ci_;
};

// Dark pixels in `r` of `p` (text, outlines).
int darkPixels(const Picture& p, testing_support::Region r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) n += p.at(x, y)[0] + p.at(x, y)[1] + p.at(x, y)[2] < 240;
  return n;
}

TEST_F(MessageBoxX, ErrorBoxShowsIconTextAndButtonAndTellsStderrOnce) {
  const char text[] = "Could not start the benchmark in fullscreen mode:\n\rthe display has no 1280x1024 mode.";
  Picture shot;
  std::thread user([&] {
    shot = drawnBox("Box test");
    answer("Box test");
  });
  testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  const int result = os::showMessageBox("Box test", text, os::BoxIcon::Error);
  const std::string err = testing::internal::GetCapturedStderr();
  user.join();
  EXPECT_EQ(result, 1);
  const std::string line = std::string("[error] Box test: ") + text + "\n";
  EXPECT_EQ(err.find(line), err.rfind(line)) << err;
  EXPECT_NE(err.find(line), std::string::npos) << err;
  ASSERT_FALSE(shot.empty()) << "no box on the screen";
  if (const char* dir = std::getenv("SWIRL_SHOT_DIR")) {
    std::string path = std::string(dir) + "/message_box.ppm";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fprintf(f, "P6 %d %d 255\n", shot.width, shot.height);
      std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f);
      std::fclose(f);
    }
  }
  const uint8_t* icon = shot.at(32, 20);
  EXPECT_GT(icon[0], 150);
  EXPECT_LT(icon[1], 100);
  // Both lines of text right of the icon, and the OK button at the bottom right.
  EXPECT_GT(darkPixels(shot, {64, 16, shot.width - 80, 14}), 40);
  EXPECT_GT(darkPixels(shot, {64, 31, shot.width - 80, 14}), 40);
  EXPECT_GT(darkPixels(shot, {shot.width - 96, shot.height - 40, 80, 24}), 10);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A box asked for while a dialog draws its frame (the lock Dear ImGui needs is
// held then) comes right after that frame, over the dialog, which goes on afterwards.
TEST_F(MessageBoxX, ABoxAskedForInsideADialogFrameShowsOverTheDialog) {
  std::atomic<bool> box_seen{false}, done{false};
  std::thread user([&] {
    box_seen = !drawnBox("Inner box").empty();
    answer("Inner box");
    xvfb.findWindow("'^Outer dialog$'", 60);
    while (!done) {
      xvfb.closeWindow("Outer dialog");
      usleep(200000);
    }
  });
  int frames = 0;
  const int result = os::runDialog({"Outer dialog", 200, 100, 5}, [&] {
    if (++frames == 1) os::showMessageBox("Inner box", "asked for by the dialog", os::BoxIcon::Warning);
    return os::kDialogKeepOpen;
  });
  done = true;
  user.join();
  EXPECT_TRUE(box_seen);
  EXPECT_EQ(result, 5);
  EXPECT_GT(frames, 1);
}

// A box asked for on another thread returns there at once and is shown by the
// thread that owns the windows when it dispatches WM_MESSAGE_BOX.
TEST_F(MessageBoxX, ABoxFromAnotherThreadIsShownByTheVideoThread) {
  std::string error;
  ASSERT_TRUE(os::initVideo(false, error)) << error;
  os::ensureMessageQueue();
  std::atomic<bool> returned{false};
  std::thread render([&] {
    os::showMessageBox("Thread box", "from the render thread", os::BoxIcon::Information);
    returned = true;
  });
  render.join();
  EXPECT_TRUE(returned);
  std::atomic<bool> box_seen{false};
  std::thread user([&] {
    box_seen = !drawnBox("Thread box").empty();
    answer("Thread box");
  });
  os::Message m;
  ASSERT_TRUE(os::peekMessage(m, true));
  EXPECT_EQ(m.message, os::WM_MESSAGE_BOX);
  os::dispatchMessage(m);
  user.join();
  EXPECT_TRUE(box_seen);
  os::destroyMessageQueue();
}

}  // namespace
