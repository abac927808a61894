#pragma once
// Fixture for windowed runs of the built program under a private X server:
// the program runs on a thread of its own while the test acts on its
// windows with xdotool. Header-only; needs GoogleTest and SWIRLBENCH_EXE.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/dialog_status.h"
#include "common/program_run.h"
#include "common/xvfb.h"

namespace testing_support {

class ProgramOnX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
  }
  // Environment of a windowed run: our display, boxes on stderr, dialogs report to dialog_status.
  std::string env() const {
    return "-u WAYLAND_DISPLAY -u SWIRLBENCH_HEADLESS CI=1 DISPLAY=" + xvfb.display() + " " + dialog_status.env();
  }
  // Runs the program while `user(done)` acts on it from this thread; `done` turns true when it has ended.
  template <typename User>
  Outcome runWhile(const std::string& args, User user) {
    Outcome r;
    std::atomic<bool> done{false};
    std::thread program([&] {
      r = runSwirl(args, env());
      done = true;
    });
    user(done);
    program.join();
    return r;
  }
  int xdotool(const std::string& commands) const { return xvfb.run("timeout 60 xdotool " + commands); }

  Xvfb xvfb{"1024x768x24"};
  DialogStatusFile dialog_status;
};

}  // namespace testing_support
