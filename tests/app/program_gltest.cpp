// The program run as a user runs it: headless through the offscreen driver,
// or in a window under a private Xvfb driven with xdotool. Small windows,
// few particles and short runs keep them light on a software renderer.
#include <gtest/gtest.h>
#include <sched.h>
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

#include <nlohmann/json.hpp>

#include "app/program.h"
#include "common/program_on_x.h"
#include "common/loopback_listener.h"
#include "common/program_run.h"
#include "common/screenshot.h"
#include "common/xvfb.h"
#include "engine/tv_kma.h"
#include "os/message_box.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::grabWindow;
using testing_support::Picture;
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
      {"negative benchmark length", "/nogui /max_time=-5", "SWIRLBENCH_HEADLESS=1",
       "/max_time=-5: a benchmark lasts at least 1 ms"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = runSwirl(c.args, c.env);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("SCORE"), std::string::npos);
  }
}

// Each argument is one word: a value with a space stays whole, and a size below 1 runs at 640.
TEST(Program, ArgumentsAreWordsAndASizeBelowOneBecomes640) {
  fs::path dir = fs::temp_directory_path() / ("swirl_words_" + std::to_string(getpid()));
  fs::create_directories(dir / "My Results");
  const fs::path file = dir / "My Results" / "run.json";
  Outcome r = runSwirl("/nogui /width=-5 /height=100 /num_max_particles=1000 /max_time=500 '/results_file=" +
                       file.string() + "'");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("Res: 640x100 (W)"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(file)) << r.err;
  EXPECT_FALSE(fs::exists(dir / "My")) << r.err;
  fs::remove_all(dir);
}

TEST(Program, ACompletedRunWhoseResultsFileFailedEndsWithThree) {
  fs::path dir = fs::temp_directory_path() / ("swirl_taken_" + std::to_string(getpid()));
  fs::create_directories(dir / "run.json");  // the name is taken by a folder
  Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=500 /results_file=" + (dir / "run.json").string());
  const bool folder_kept = fs::is_directory(dir / "run.json") && fs::is_empty(dir / "run.json");
  fs::remove_all(dir);
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.out.find("SwirlBench Score: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("writeResultsFile: cannot rename to"), std::string::npos) << r.err;
  EXPECT_TRUE(folder_kept);
}

// The program narrows its main thread to CPU 0 (the default /app_cpu_affinity=1) and its render
// thread to one CPU; the fluid's workers still use every CPU the program was started with, as
// taskset would give them, and the results file says what the fluid cost.
TEST(Program, TheFluidSpreadsOverTheCpusTheProgramWasStartedWith) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int cpus = CPU_COUNT(&all);
  int last = CPU_SETSIZE - 1;
  while (!CPU_ISSET(last, &all)) --last;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(last, &one);
  const struct {
    const char* name;
    const cpu_set_t* started;
    int threads;
  } cases[] = {{"every CPU", &all, cpus}, {"the last CPU only", &one, 1}};
  fs::path dir = fs::temp_directory_path() / ("swirl_cpus_" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "run.json";
    // The child starts with the CPUs of the thread that forks it.
    std::thread launcher([&] {
      sched_setaffinity(0, sizeof(cpu_set_t), c.started);
      Outcome r = runSwirl(std::string("/nogui ") + kSmall + "/max_time=1500 /results_file=" + file.string());
      EXPECT_EQ(r.code, 0) << r.err;
    });
    launcher.join();
    std::ifstream f(file);
    const nlohmann::json doc = nlohmann::json::parse(f, nullptr, false);
    ASSERT_TRUE(doc.is_object());
    const nlohmann::json& physics = doc["physics"];
    EXPECT_EQ(physics["solver_threads"], c.threads) << physics;
    EXPECT_TRUE(physics["kernel_target"].is_string()) << physics;
    // A loaded machine may render so few frames that nothing was stepped with particles yet.
    for (const char* figure : {"mean_step_ms", "ns_per_particle_step"})
      EXPECT_TRUE(physics[figure].is_null() || physics[figure].get<double>() > 0.0) << physics;
  }
  fs::remove_all(dir);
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
  swirl::ProgramOptions options;
  options.renderer_type = 7;
  EXPECT_EQ(swirl::runProgram("/nogui", options), swirl::kExitCouldNotStart);
  os::setMessageBoxHook({});
  EXPECT_EQ(box, "Could not initialize the OpenGL renderer. PhysX SwirlBench startup failed. Bye!");
  EXPECT_EQ(Tarvos_nsp::tvKma::liveBlocks(), 0u);
}

}  // namespace

namespace {

// Windowed runs under a private X server.
class ProgramX : public testing_support::ProgramOnX {
protected:
  // A windowed run as a person makes it: boxes and the results dialog on the screen.
  std::string windowedEnv() const { return "-u WAYLAND_DISPLAY -u SWIRLBENCH_HEADLESS -u CI DISPLAY=" + xvfb.display(); }
  // True once the program `pid` has ended (it is not reaped here).
  static bool ended(pid_t pid) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }
  // Dark pixels of a picture (its text and outlines).
  static int darkPixels(const Picture& p) {
    int n = 0;
    for (size_t i = 0; i + 2 < p.rgb.size(); i += 3) n += p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2] < 240;
    return n;
  }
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
  // The screen has no 1280x1024 mode: a box says so, stderr and the log too, and the run ends with 1.
  Picture box;
  Outcome go = runSwirl("", windowedEnv(), SWIRL_SOURCE_DIR, [&](pid_t pid) {
    std::string id;
    for (int i = 0; i < 30 && id.empty() && !ended(pid); ++i) {
      xvfb.run(std::string("timeout 10 xdotool search --sync --name '^") + title +
               "$' mousemove --window %1 347 562 sleep 0.5 click 1 2>/dev/null");
      id = xvfb.findWindow("'^PhysX SwirlBench$'", 5);
    }
    for (int i = 0; i < 120 && !id.empty() && (box.empty() || darkPixels(box) < 100); ++i) {
      usleep(250000);
      box = grabWindow(xvfb, id);
    }
    // OK is at the box's bottom right.
    char ok[160];
    std::snprintf(ok, sizeof ok, "timeout 10 xdotool mousemove --window %s %d %d click 1 2>/dev/null", id.c_str(),
                  box.width - 56, box.height - 28);
    for (int i = 0; i < 40 && !box.empty() && !ended(pid); ++i) {
      xvfb.run(ok);
      usleep(250000);
    }
  });
  EXPECT_EQ(go.code, 1) << go.err;
  EXPECT_GE(darkPixels(box), 100) << "no box with text on the screen";
  const std::string reason =
      "Could not start the benchmark in fullscreen mode (1280x1024):\nthe display has no 1280x1024 mode.";
  EXPECT_NE(go.err.find("[error] PhysX SwirlBench: " + reason), std::string::npos) << go.err;
  EXPECT_EQ(go.err.find(reason), go.err.rfind(reason)) << "told twice: " << go.err;
  EXPECT_NE(go.log.find("[ERROR] " + reason), std::string::npos) << go.log;

  Outcome quit = runClicking("", title, 255, 562);
  EXPECT_EQ(quit.code, 2) << quit.err;
}

// SIGINT or SIGTERM while the program waits for a person or a server: it
// ends as if cancelled, with 2, within a second. Sanitizer builds run
// several times slower; the second is held to a plain build.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kEndsWithinMs = 5000;
#else
constexpr long kEndsWithinMs = 1000;
#endif

class SignalX : public ProgramX {
protected:
  struct Phase {
    const char* name;
    std::string args, env;
    std::function<bool()> reached;  // waits until the program is in the phase
    int signal;
  };
  // Runs the phase, sends the signal once it is reached; the outcome and how
  // long the program took to end after the signal (ms; -1: still running 10 s later, then killed).
  std::pair<Outcome, long> runSignalled(const Phase& phase) {
    long ended_ms = -1;
    Outcome r = runSwirl(phase.args, phase.env, SWIRL_SOURCE_DIR, [&](pid_t pid) {
      if (!phase.reached()) return;
      usleep(300000);
      const auto sent = std::chrono::steady_clock::now();
      kill(pid, phase.signal);
      while (std::chrono::steady_clock::now() - sent < std::chrono::seconds(10)) {
        if (ended(pid)) {
          ended_ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - sent).count());
          return;
        }
        usleep(10000);
      }
      kill(pid, SIGKILL);
    });
    return {r, ended_ms};
  }
};

TEST_F(SignalX, EndsTheStartupDialogTheResultsDialogAndASubmissionWithTwoWithinASecond) {
  testing_support::LoopbackListener server;
  auto window = [this](const char* pattern) { return [this, pattern] { return !xvfb.findWindow(pattern, 90).empty(); }; };
  const Phase phases[] = {
      {"startup dialog, SIGINT", "", env(), window("'Startup Options$'"), SIGINT},
      {"startup dialog, SIGTERM", "", env(), window("'Startup Options$'"), SIGTERM},
      {"results dialog, SIGTERM", std::string("/nogui ") + kSmall + "/max_time=1000", windowedEnv(),
       window("'^OrbitexHub PhysX SwirlBench$'"), SIGTERM},
      {"submission to a silent server, SIGINT",
       std::string("/nogui ") + kSmall + "/max_time=1000 /submit /email=quit@example.org /score_server=127.0.0.1:" +
           std::to_string(server.port()),
       "SWIRLBENCH_HEADLESS=1", [&] { return server.connectionWaiting(90); }, SIGINT},
  };
  for (const Phase& phase : phases) {
    SCOPED_TRACE(phase.name);
    auto [r, ended_ms] = runSignalled(phase);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_GE(ended_ms, 0) << "did not end within 10 s of the signal";
    EXPECT_LT(ended_ms, kEndsWithinMs);
  }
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
  // The mode once it differs from the desktop's, asked every 50 ms for up to
  // a minute: the window shows up before the switch, and on a loaded machine
  // the switch can come seconds later.
  std::string switchedMode() const {
    std::string mode = currentMode();
    for (int i = 0; i < 1200 && mode == "1024 x 768"; ++i) {
      usleep(50000);
      mode = currentMode();
    }
    return mode;
  }

  // True once `pid` has exited (a zombie not yet reaped counts) or is gone.
  static bool hasEnded(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return true;
    char state = 0;
    const bool read = std::fscanf(f, "%*d (%*[^)]) %c", &state) == 1;
    std::fclose(f);
    return !read || state == 'Z' || state == 'X';
  }

  testing_support::Xvfb xvfb{"1024x768x24"};
};

TEST_F(FullscreenX, ModeSwitchesAndComesBackHoweverTheRunEnds) {
  const std::string args = std::string("/nogui /fullscreen ") + "/width=320 /height=240 /num_max_particles=1000 ";
  std::string during;
  auto watch = [&](pid_t) {
    xvfb.findWindow("'^PhysXSwirl$'", 60);
    during = switchedMode();
  };
  Outcome done = runSwirl(args + "/max_time=1500", env(), SWIRL_SOURCE_DIR, watch);
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_EQ(during, "320 x 240");
  EXPECT_EQ(currentMode(), "1024 x 768");

  Outcome esc = runSwirl(args + "/max_time=600000", env(), SWIRL_SOURCE_DIR, [&](pid_t pid) {
    const std::string window = xvfb.findWindow("'^PhysXSwirl$'", 60);
    switchedMode();
    // A key can be lost while the window takes its mode; press Escape again
    // every half second until the program has ended (for at most a minute).
    for (int i = 0; i < 120 && !hasEnded(pid); ++i)
      xvfb.run("timeout 10 xdotool windowfocus " + window + " key Escape sleep 0.5");
  });
  EXPECT_EQ(esc.code, 2) << esc.err;
  EXPECT_EQ(currentMode(), "1024 x 768");

  Outcome term = runSwirl(args + "/max_time=600000", env(), SWIRL_SOURCE_DIR, [&](pid_t pid) {
    xvfb.findWindow("'^PhysXSwirl$'", 60);
    during = switchedMode();
    usleep(500000);
    kill(pid, SIGTERM);
  });
  EXPECT_EQ(term.code, 2) << term.err;
  EXPECT_EQ(during, "320 x 240");
  EXPECT_EQ(currentMode(), "1024 x 768");
}

}  // namespace
