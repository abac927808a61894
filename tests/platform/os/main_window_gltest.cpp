// The main window's menu bar against the desktop it opens on, on a private X server.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/xvfb.h"
#include "os/main_window.h"
#include "os/video.h"

namespace {

// Each test gets a private 320x240, 24-bit X server. A test is skipped when the server did not
// start, and video is shut down after every test.
class MainWindowOnSmallDesktop : public ::testing::Test {
protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
    xvfb.useHere();
  }
  void TearDown() override { os::shutdownVideo(); }
  testing_support::Xvfb xvfb{"320x240x24"};
};

TEST_F(MainWindowOnSmallDesktop, TheBarIsLeftOutWhenTheWindowWouldNotFitWithIt) {
  struct Case {
    int height;
    bool bar;
  };
  // At a height of 240 the window plus a bar would exceed the 240-pixel screen, so no bar is
  // added; at 200 there is room for one.
  for (Case c : {Case{240, false}, Case{200, true}}) {
    SCOPED_TRACE(c.height);
    os::MainWindowDesc desc;
    desc.title = "Bar test";
    desc.width = 320;
    desc.height = c.height;
    desc.menu = {{"&File", {{"E&xit", 105}}}};
    std::string error;
    auto window = os::MainWindow::create(desc, error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->menuBarHeight() > 0, c.bar);
    EXPECT_EQ(window->height(), c.height);
    std::string id = xvfb.findWindow("'^Bar test$'", 20);
    std::string geometry = xvfb.output("xdotool getwindowgeometry " + id + " | sed -n 's/.*Geometry: //p'");
    char expected[32];
    // The outer geometry is the client height plus the bar; for example, 200 plus the bar's
    // height.
    std::snprintf(expected, sizeof expected, "%dx%d", desc.width, c.height + window->menuBarHeight());
    EXPECT_EQ(geometry, expected);
    window.reset();
    // This waits up to 40 × 50 ms = 2 s for the window to vanish, so the next case does not find
    // the old window.
    for (int i = 0; i < 40 && !xvfb.output("xdotool search --name '^Bar test$' 2>/dev/null").empty(); ++i) usleep(50000);
  }
}

}  // namespace
