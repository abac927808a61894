// The program run as a user runs it: headless through the offscreen driver,
// or in a window under a private Xvfb driven with xdotool. Small windows,
// few particles and short runs keep them light on a software renderer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <signal.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "app/program.h"
#include "common/program_on_x.h"
#include "common/program_run.h"
#include "common/xvfb.h"
#include "engine/tv_kma.h"
#include "os/message_box.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::runSwirl;

const char kSmall[] = "/width=200 /height=150 /num_max_particles=1000 ";

TEST(Program, HeadlessBenchmarkPrintsItsScoreAndEndsWithZero) {
  Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=1500");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("[ SCORE: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" tvMarks ] - Time: 1500 ms"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FPS: min="), std::string::npos) << r.out;
}

TEST(Program, NoDisplayMeansHeadlessWithoutTheDialog) {
  // Without /nogui the dialog would wait for a click; with no display there is none.
  Outcome r = runSwirl(std::string(kSmall) + "/max_time=500", "-u DISPLAY -u WAYLAND_DISPLAY");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("headless (no DISPLAY"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("[ SCORE: "), std::string::npos);
}

TEST(Program, VersionShowsTheBoxAndEndsBeforeAnythingStarts) {
  Outcome r = runSwirl("/version /nogui");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("PhysX SwirlBench v1.0.0"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("initVideo"), std::string::npos) << "video started: " << r.err;
}

// Start-up failures: each ends with 1 and the box's exact text on stderr.
struct Failure {
  const char* name;
  std::string args, env;
  std::string text;
};

TEST(Program, StartUpFailuresEndWithOneAndTheirText) {
  const Failure cases[] = {
      {"desktop smaller than the window", "/nogui /width=1024 /height=768",
       "SWIRLBENCH_HEADLESS=1 SWIRLBENCH_HEADLESS_SCREEN=800x600",
       "Could not start the benchmark in windowed mode:\n\rthe size of you desktop (800x600) is smaller than the "
       "benchmark required window size (1024x768).\n\rPlease select another resolution."},
      {"negative size fails the unsigned check", "/nogui /width=-5 /height=100", "SWIRLBENCH_HEADLESS=1",
       "the size of you desktop (1920x1200) is smaller than the benchmark required window size (-5x100)"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = runSwirl(c.args, c.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("SCORE"), std::string::npos);
  }
}

TEST(Program, SceneThatCannotStartEndsWithOne) {
  // A data folder without its shaders: the scene's own error box, then 1.
  fs::path dir = fs::temp_directory_path() / ("swirl_noshaders_" + std::to_string(getpid()));
  fs::create_directories(dir / "data");
  for (const auto& e : fs::directory_iterator(fs::path(SWIRL_SOURCE_DIR) / "data"))
    if (e.path().extension() != ".vp" && e.path().extension() != ".fp") fs::copy(e.path(), dir / "data");
  Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=500", "SWIRLBENCH_HEADLESS=1", dir);
  fs::remove_all(dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("[error] PhysX SwirlBench:"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("SCORE"), std::string::npos);
}

TEST(Program, NoDataFolderAnywhereEndsWithOneNamingWhereItLooked) {
  // The build's program has no installed copy beside it, and this folder has no data/.
  fs::path dir = fs::temp_directory_path() / ("swirl_nodata_" + std::to_string(getpid()));
  fs::create_directories(dir / "data");
  Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=500", "SWIRLBENCH_HEADLESS=1", dir);
  fs::remove_all(dir);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Could not find the shaders and textures: neither " + (dir / "data").string()),
            std::string::npos) << r.err;
  EXPECT_NE(r.err.find("share/swirlbench/data holds them"), std::string::npos) << r.err;
}

TEST(ProgramInProcess, UnsupportedRendererEndsWithOneAndLeaksNothing) {
  setenv("SWIRLBENCH_HEADLESS", "1", 1);
  std::string box;
  os::setMessageBoxHook([&](const char*, const char* text, os::BoxIcon) {
    box = text;
    return 1;
  });
  EXPECT_EQ(swirl::runProgram("/nogui", swirl::ProgramOptions{7}), swirl::kExitCouldNotStart);
  os::setMessageBoxHook({});
  EXPECT_EQ(box, "Could not initialize the OpenGL renderer. PhysX SwirlBench startup failed. Bye!");
  EXPECT_EQ(Tarvos_nsp::tvKma::liveBlocks(), 0u);
}

}  // namespace

namespace {

// Windowed runs under a private X server.
class ProgramX : public testing_support::ProgramOnX {
protected:
  // Runs the program and clicks at (x, y) of the window titled `title` until
  // the program has ended: on a loaded machine a click may come before the
  // window draws its first frame.
  Outcome runClicking(const std::string& args, const char* title, int x, int y) {
    char cmd[256];
    std::snprintf(cmd, sizeof cmd, "search --sync --name '^%s$' mousemove --window %%1 %d %d sleep 0.5 click 1",
                  title, x, y);
    return runWhile(args, [&](std::atomic<bool>& done) {
      for (int i = 0; i < 30 && !done; ++i) xvfb.run(std::string("timeout 10 xdotool ") + cmd + " 2>/dev/null");
    });
  }
};

const char kRunning[] = "'Running[.][.][.]$'";

TEST_F(ProgramX, WindowedBenchmarkEndsByItselfWithItsScore) {
  Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=2000", env());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(" tvMarks ] - Time: 2000 ms"), std::string::npos) << r.out;
}

TEST_F(ProgramX, EscapeAndTheCloseBoxEndABenchmarkEarlyWithoutResults) {
  const std::string args = std::string("/nogui ") + kSmall + "/max_time=600000";
  Outcome esc = runWhile(args, [&](auto&) {
    xdotool("windowfocus " + xvfb.findWindow(kRunning, 60) + " sleep 0.5 key Escape");
  });
  EXPECT_EQ(esc.code, 2) << esc.err;
  EXPECT_EQ(esc.out.find("SCORE"), std::string::npos);

  Outcome closed = runWhile(args, [&](auto&) {
    xvfb.findWindow(kRunning, 60);
    bool closed = false;
    for (int i = 0; i < 20 && !closed; ++i) {
      closed = xvfb.closeWindow("--::[ OrbitexHub PhysX SwirlBench ]::-- | Running...");
      if (!closed) usleep(200000);
    }
    EXPECT_TRUE(closed);
  });
  EXPECT_EQ(closed.code, 2) << closed.err;
  EXPECT_EQ(closed.out.find("SCORE"), std::string::npos);
}

TEST_F(ProgramX, DesktopTooSmallAndAModeTheScreenLacksEndWithOne) {
  Outcome big = runSwirl("/nogui /width=1280 /height=1024", env());
  EXPECT_EQ(big.code, 1);
  EXPECT_NE(big.err.find("the size of you desktop (1024x768) is smaller than the benchmark required window size "
                         "(1280x1024)"),
            std::string::npos)
      << big.err;
  Outcome mode = runSwirl("/nogui /fullscreen /width=1234 /height=567", env());
  EXPECT_EQ(mode.code, 1);
  EXPECT_NE(mode.err.find("the display has no 1234x567 mode"), std::string::npos) << mode.err;
}

// The startup dialog on the screen, driven by clicks (positions in the dialog's pixels).
TEST_F(ProgramX, StartupDialogGoUntouchedAsksForFullscreen1280x1024AndQuitEndsWithTwo) {
  const char title[] = "PhysX SwirlBench Startup Options";
  // The screen has no 1280x1024 mode, so Go!'s fullscreen 1280 x 1024 ends with the mode refused.
  Outcome go = runClicking("", title, 347, 562);
  EXPECT_EQ(go.code, 1) << go.err;
  EXPECT_NE(go.err.find("the display has no 1280x1024 mode"), std::string::npos) << go.err;

  Outcome quit = runClicking("", title, 255, 562);
  EXPECT_EQ(quit.code, 2) << quit.err;
}

// Fullscreen: a real mode switch to a mode added through xrandr, undone after
// a completed run, after ESC and after SIGTERM.
class FullscreenX : public ::testing::Test {
protected:
  void SetUp() override {
    if (!xvfb.ok()) GTEST_SKIP() << "Xvfb did not start";
    ASSERT_EQ(xvfb.run("xrandr --newmode 320x240 6.00 320 336 368 400 240 243 247 250"), 0);
    ASSERT_EQ(xvfb.run("xrandr --addmode screen 320x240"), 0);
  }
  std::string currentMode() const {
    std::string cmd = "DISPLAY=" + xvfb.display() + " xrandr | sed -n 's/.*current \\([0-9]* x [0-9]*\\).*/\\1/p'";
    FILE* f = popen(cmd.c_str(), "r");
    char line[64] = {};
    if (f) {
      if (!std::fgets(line, sizeof line, f)) line[0] = 0;
      pclose(f);
    }
    std::string s = line;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string env() const { return "-u WAYLAND_DISPLAY -u SWIRLBENCH_HEADLESS CI=1 DISPLAY=" + xvfb.display(); }

  testing_support::Xvfb xvfb{"1024x768x24"};
};

TEST_F(FullscreenX, ModeSwitchesAndComesBackHoweverTheRunEnds) {
  const std::string args = std::string("/nogui /fullscreen ") + "/width=320 /height=240 /num_max_particles=1000 ";
  std::string during;
  auto watch = [&](pid_t) {
    xvfb.findWindow("'^PhysXSwirl$'", 60);
    usleep(300000);
    during = currentMode();
  };
  Outcome done = runSwirl(args + "/max_time=1500", env(), SWIRL_SOURCE_DIR, watch);
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(during, "320 x 240");
  EXPECT_EQ(currentMode(), "1024 x 768");

  Outcome esc = runSwirl(args + "/max_time=600000", env(), SWIRL_SOURCE_DIR, [&](pid_t) {
    xvfb.run("timeout 60 xdotool windowfocus " + xvfb.findWindow("'^PhysXSwirl$'", 60) + " sleep 0.5 key Escape");
  });
  EXPECT_EQ(esc.code, 2) << esc.err;
  EXPECT_EQ(currentMode(), "1024 x 768");

  Outcome term = runSwirl(args + "/max_time=600000", env(), SWIRL_SOURCE_DIR, [&](pid_t pid) {
    xvfb.findWindow("'^PhysXSwirl$'", 60);
    usleep(500000);
    during = currentMode();
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(term.code, 2) << term.err;
  EXPECT_EQ(during, "320 x 240");
  EXPECT_EQ(currentMode(), "1024 x 768");
}

}  // namespace
