// The main window on a private X server, as a user sees and drives it:
// xdotool clicks and drags, screenshots compared region by region. Small
// windows and few particles keep the software renderer quick.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>
#include <cmath>

#include "common/program_on_x.h"
#include "common/program_run.h"
#include "common/screenshot.h"
#include "common/xvfb.h"

namespace {

using testing_support::grabWindow;
using testing_support::meanBrightness;
using testing_support::meanDifference;
using testing_support::Outcome;
using testing_support::Picture;
using testing_support::Region;
using testing_support::runSwirl;

constexpr int kWidth = 240, kHeight = 180;
const std::string kSmall = "/nogui /width=" + std::to_string(kWidth) + " /height=" + std::to_string(kHeight) +
                           " /num_max_particles=1000 ";
const char kRunning[] = "'Running[.][.][.]$'";

class MainWindowX : public testing_support::ProgramOnX {
protected:
  // Runs the program while `user(id, done)` acts on its running window (X id
  // `id`); then ends with Escape whatever the user left running.
  template <typename User>
  Outcome runOnWindow(const std::string& args, User user) {
    std::string id;
    Outcome r = runWhile(args, [&](std::atomic<bool>& done) {
      // Asked again and again rather than with --sync: one search can stall on a
      // window that goes while it is being read.
      const auto no_window = std::chrono::steady_clock::now() + std::chrono::seconds(100);
      while (id.empty() && !done && std::chrono::steady_clock::now() < no_window) {
        id = xvfb.output(std::string("timeout 5 xdotool search --name ") + kRunning + " 2>/dev/null | head -1");
        if (id.empty()) usleep(250000);
      }
      program_ended_ = &done;
      if (!id.empty()) user(id, done);
      program_ended_ = nullptr;
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done && std::chrono::steady_clock::now() < give_up) {
        xvfb.run(std::string("timeout 10 xdotool search --name ") + kRunning + " windowfocus %1 key Escape 2>/dev/null");
        usleep(200000);
      }
    });
    EXPECT_FALSE(id.empty()) << "no running window; " << r.err;
    // The next run must not find this run's window while the server is still taking it down.
    for (int i = 0; i < 40 && !xvfb.output(std::string("timeout 5 xdotool search --name ") + kRunning + " 2>/dev/null").empty(); ++i)
      usleep(250000);
    return r;
  }
  int xdotool(const std::string& commands) const { return xvfb.run("timeout 20 xdotool " + commands + " 2>/dev/null"); }
  // Client size of window `id`, "WxH".
  std::string size(const std::string& id) const {
    return xvfb.output("xdotool getwindowgeometry " + id + " | sed -n 's/.*Geometry: //p'");
  }
  // Height of the light band at the top of `p` (the menu bar), pixels.
  static int barRows(const Picture& p) {
    int rows = 0;
    while (rows < p.height && meanBrightness(p, {0, rows, p.width, 1}) > 150) ++rows;
    return rows;
  }
  // Asks `ready` every quarter second for up to `seconds` (a sanitizer build
  // on a loaded machine draws a frame in seconds); its last answer.
  // A wait ends at its deadline however long each question takes, and at once
  // when the program has ended (its window is gone: nothing more will change).
  bool within(double seconds, const std::function<bool()>& ready) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline && !(program_ended_ && *program_ended_)) {
      if (ready()) return true;
      usleep(250000);
    }
    return ready();
  }
  // Set while the test acts on a running program.
  const std::atomic<bool>* program_ended_ = nullptr;
  // The window's picture once `good` holds for it (or the last one taken).
  Picture pictureWhen(const std::string& id, const std::function<bool(const Picture&)>& good) {
    Picture p;
    within(90, [&] {
      p = grabWindow(xvfb, id);
      return !p.empty() && good(p);
    });
    return p;
  }
  // The picture has been drawn: the overlay's text lights its top left.
  static bool drawn(const Picture& p, int bar) {
    return p.height >= bar + 40 && meanBrightness(p, {0, bar, p.width / 2, 40}) > 3;
  }
  // The running window's first picture with its menu bar and a frame drawn
  // below it; the bar's height stays the same for the run, so later pictures
  // are read with this one's (a frame grabbed mid-change can't move them).
  Picture barAndFrame(const std::string& id, int& bar) {
    Picture p = pictureWhen(id, [&](const Picture& p) { return barRows(p) > 0 && drawn(p, barRows(p)); });
    bar = p.empty() ? 0 : barRows(p);
    return p;
  }
  // Clicks the menu at `menu_x` on the bar and, once its drop-down shows, the
  // drop-down's first item, again until `ended` says it took (a click before
  // the first frame, or one that closes a menu left open, does nothing).
  void chooseFirstItem(const std::string& id, int bar, int menu_x, const std::function<bool()>& ended) {
    char menu[128], item[128];
    std::snprintf(menu, sizeof menu, "mousemove --window %s %d %d click 1", id.c_str(), menu_x, bar / 2);
    std::snprintf(item, sizeof item, "mousemove --window %s %d %d click 1", id.c_str(), menu_x + 10, bar + 11);
    for (int i = 0; i < 10 && !ended(); ++i) {
      xdotool(menu);
      bool shown = within(15, [&] {
        Picture p = grabWindow(xvfb, id);
        return !p.empty() && p.height > bar + 20 && meanBrightness(p, {menu_x, bar + 6, 16, 10}) > 180;
      });
      if (shown) xdotool(item);
      within(10, ended);
    }
  }
};

// Each case runs on an X server of its own: a second program on the same
// server can meet the first one's window, or an Escape meant for it, while the
// server is still taking it down.
class MenuBarX : public MainWindowX, public ::testing::WithParamInterface<bool> {};

TEST_P(MenuBarX, SitsAboveAnImageOfExactlyTheSizeAskedFor) {
  const bool with_bar = GetParam();
  Outcome r = runOnWindow(kSmall + (with_bar ? "" : "/nomenubar ") + "/max_time=600000",
                          [&](const std::string& id, auto&) {
    Picture p = pictureWhen(id, [&](const Picture& p) { return drawn(p, barRows(p)) && (barRows(p) > 0) == with_bar; });
    ASSERT_FALSE(p.empty());
    int bar = barRows(p);
    EXPECT_EQ(size(id), std::to_string(kWidth) + "x" + std::to_string(kHeight + bar));
    EXPECT_EQ(p.height, kHeight + bar);
    if (with_bar) {
      EXPECT_GE(bar, 15);
      EXPECT_LE(bar, 30);
      // The image starts dark right below the bar.
      EXPECT_LT(meanBrightness(p, {0, bar, p.width, 2}), 100);
    } else {
      EXPECT_EQ(bar, 0);
    }
  });
  EXPECT_EQ(r.code, 2) << r.err;
}

INSTANTIATE_TEST_SUITE_P(MainWindowX, MenuBarX, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithTheBar" : "NoMenuBar");
                         });

TEST_F(MainWindowX, HelpAboutOpensTheBoxWhileTheBenchmarkRunsAndFileExitEndsIt) {
  Outcome r = runOnWindow(kSmall + "/max_time=600000", [&](const std::string& id, std::atomic<bool>& done) {
    int bar = 0;
    barAndFrame(id, bar);
    ASSERT_GT(bar, 0);
    auto about_shown = [&] { return !xvfb.output("xdotool search --name '^About$'").empty(); };
    chooseFirstItem(id, bar, 62, about_shown);
    ASSERT_TRUE(about_shown());
    // The benchmark goes on behind the box: its picture still changes.
    Picture before = grabWindow(xvfb, id);
    ASSERT_FALSE(before.empty());
    EXPECT_TRUE(within(30, [&] {
      Picture now = grabWindow(xvfb, id);
      return !now.empty() && meanDifference(before, now, {0, bar, kWidth, kHeight}) > 0.5;
    }));
    EXPECT_FALSE(done);
    // Its close box closes it (a message to that window alone, unlike a key).
    EXPECT_TRUE(within(60, [&] {
      xvfb.closeWindow("About");
      return within(5, [&] { return !about_shown(); });
    }));
    EXPECT_FALSE(done);
    chooseFirstItem(id, bar, 12, [&] { return done.load(); });
    EXPECT_TRUE(done);
  });
  // File > Exit ends a benchmark early: no results.
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_EQ(r.out.find("SCORE"), std::string::npos);
}


// Stability test and benchmark driven with the mouse and [P] on a 400 x 300
// picture. The overlay's text sits at the top left, the logo at the bottom
// middle; the camera is judged by the band of scene between them, with the
// fluid paused so that only the camera can change it.
constexpr int kSceneWidth = 400, kSceneHeight = 300;
const std::string kScene = "/nogui /width=" + std::to_string(kSceneWidth) + " /height=" +
                           std::to_string(kSceneHeight) + " /num_max_particles=1000 ";

// `commands` with every "%w" replaced by the window id.
std::string forWindow(std::string commands, const std::string& id) {
  for (size_t at; (at = commands.find("%w")) != std::string::npos;) commands.replace(at, 2, id);
  return commands;
}

// What the user does, and the region of the picture it would change (image coordinates).
struct UserInput {
  const char* name;
  const char* commands;  // xdotool commands, "%w" standing for the window
  Region region;
};
constexpr Region kStatusWord = {250, 88, 110, 14}, kSceneBand = {0, 120, kSceneWidth, 60};
const UserInput kInputs[] = {
    {"[P] pauses: the status line says so", "windowfocus --sync %w sleep 0.3 key p", kStatusWord},
    {"a left drag turns the camera",
     "mousemove --window %w 60 200 mousedown 1 sleep 0.2 mousemove --window %w 120 205 sleep 0.2 "
     "mousemove --window %w 200 210 sleep 0.2 mousemove --window %w 300 220 sleep 0.3 mouseup 1",
     kSceneBand},
    {"a left drag with Control held pans it",
     "windowfocus --sync %w keydown ctrl mousemove --window %w 100 200 mousedown 1 sleep 0.2 "
     "mousemove --window %w 140 210 sleep 0.2 mousemove --window %w 200 220 sleep 0.3 mouseup 1 keyup ctrl",
     kSceneBand},
    {"the wheel zooms it", "mousemove --window %w 200 200 click --repeat 100 --delay 10 5", kSceneBand},
};
// The start of the status line ("Toggle PhysX"), white text where a stability test shows it.
constexpr Region kStatusStart = {10, 88, 85, 10};

// Pixels of white text in `r`.
int textPixels(const Picture& p, Region r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) n += p.at(x, y)[0] >= 200 && p.at(x, y)[1] >= 200 && p.at(x, y)[2] >= 200;
  return n;
}

TEST_F(MainWindowX, StabilityTestPausesWithPAndTheMouseTurnsPansAndZoomsTheCamera) {
  Outcome r = runOnWindow(kScene + "/run_mode=2", [&](const std::string& id, auto&) {
    int bar = 0;
    Picture shown = barAndFrame(id, bar);
    ASSERT_GT(bar, 0);
    auto at = [&](Region r) { return Region{r.x, r.y + bar, r.width, r.height}; };
    EXPECT_GT(textPixels(shown, at(kStatusStart)), 40);
    // Each input once, then [P] again to resume; the fluid stays paused
    // while the camera moves, so only the camera changes the scene.
    std::vector<UserInput> steps(std::begin(kInputs), std::end(kInputs));
    steps.push_back({"[P] again resumes", kInputs[0].commands, kStatusWord});
    for (const UserInput& input : steps) {
      SCOPED_TRACE(input.name);
      // Control: left alone, the region keeps its picture.
      Picture before = grabWindow(xvfb, id);
      usleep(1000000);
      Picture still = grabWindow(xvfb, id);
      ASSERT_FALSE(before.empty() || still.empty());
      EXPECT_LT(meanDifference(before, still, at(input.region)), 0.5);
      xdotool(forWindow(input.commands, id));
      double change = 0;
      within(30, [&] {
        Picture now = grabWindow(xvfb, id);
        change = now.empty() ? 0 : meanDifference(still, now, at(input.region));
        return change > 2.0;
      });
      EXPECT_GT(change, 2.0);
    }
  });
  // A stability test ended by the user is a normal end.
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST_F(MainWindowX, BenchmarkIgnoresPAndTheMouse) {
  int most_text = 0;
  int bar = 0;
  Outcome r = runOnWindow(kScene + "/max_time=6000", [&](const std::string& id, std::atomic<bool>& done) {
    // The inputs go to a window that is drawing.
    barAndFrame(id, bar);
    for (const UserInput& input : kInputs) xdotool(forWindow(input.commands, id));
    // No status line ever shows.
    within(90, [&] {
      if (done) return true;
      Picture p = grabWindow(xvfb, id);
      if (bar > 0 && !p.empty() && p.height >= bar + kStatusStart.y + kStatusStart.height)
        most_text = std::max(most_text, textPixels(p, {kStatusStart.x, kStatusStart.y + bar, kStatusStart.width,
                                                       kStatusStart.height}));
      return done.load();
    });
  });
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_GT(bar, 0) << "the window was never seen drawing";
  EXPECT_LT(most_text, 10);
  // [P] did not pause: every frame of the run counted. The score is the
  // frames counted, the average the frames drawn per second.
  int score = 0, fps_min = 0, fps_max = 0, fps_avg = 0;
  size_t at_score = r.out.find("[ SCORE: "), at_fps = r.out.find("FPS: min=");
  ASSERT_NE(at_score, std::string::npos) << r.out;
  ASSERT_NE(at_fps, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at_score, "[ SCORE: %d", &score), 1);
  ASSERT_EQ(std::sscanf(r.out.c_str() + at_fps, "FPS: min=%d max=%d avg=%d", &fps_min, &fps_max, &fps_avg), 3);
  EXPECT_GE(score, fps_avg * 6 / 2) << r.out;
}

// The startup dialog driven by clicks (positions in the dialog's pixels):
// each click greys or enables what the dialog's click table says, judged by
// the brightness of a label's region (greyed text is lighter); a windowed
// size larger than the desktop keeps the dialog open with the message.
TEST_F(MainWindowX, StartupDialogEnablesByClicksAndRefusesAWindowLargerThanTheDesktop) {
  struct Step {
    const char* name;
    int x, y;       // click here first (x < 0: no click)
    Region label;   // whose picture turns lighter (+1: greyed), darker (-1: enabled) or either (0)
    int towards;
  };
  const Region size640 = {50, 297, 40, 10}, width_label = {175, 299, 30, 10}, time_label = {42, 477, 50, 10},
               fullscreen_box = {22, 262, 14, 14};
  const Step steps[] = {
      {"Custom Window Size greys the standard sizes", 175, 269, size640, +1},
      {"and enables the custom width", -1, -1, width_label, -1},
      {"Stability Test greys the benchmark length", 128, 222, time_label, +1},
      {"Benchmarking enables it again", 30, 222, time_label, -1},
      {"Fullscreen unchecked", 29, 269, fullscreen_box, 0},
  };
  const std::string title = "PhysX SwirlBench Startup Options";
  Outcome r = runWhile("", [&](std::atomic<bool>& done) {
    std::string id = xvfb.findWindow("'Startup Options$'", 100);
    ASSERT_FALSE(id.empty());
    // Every picture judged is one the dialog reported settled: first shown,
    // then after each click has been taken and drawn.
    auto settledAfter = [&](const testing_support::DialogStatus& since, long clicks) {
      return testing_support::settledPicture(xvfb, id, dialog_status, title, since, clicks, 0, 100, &done);
    };
    Picture now = settledAfter({}, 0);
    ASSERT_FALSE(now.empty()) << "the dialog never settled";
    ASSERT_GT(now.height, 560);
    auto click = [&](int x, int y) {
      const testing_support::DialogStatus since = dialog_status.read();
      xdotool("mousemove --window " + id + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
      return since;
    };
    // Compared with the picture before the step's click.
    Picture before = now;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.x >= 0) {
        before = now;
        now = settledAfter(click(step.x, step.y), 1);
        ASSERT_FALSE(now.empty()) << "the dialog did not settle after the click";
      }
      const double shift = meanBrightness(now, step.label) - meanBrightness(before, step.label);
      EXPECT_TRUE(step.towards == 0 ? std::abs(shift) > 3 : shift * step.towards > 3) << shift;
    }
    // Go!: a 1280 x 1024 window does not fit the 1024 x 768 desktop; the dialog stays.
    EXPECT_TRUE(dialog_status.waitSettled(title, click(347, 562), 1, 0, 100, &done));
    EXPECT_FALSE(xvfb.output("xdotool search --name 'Startup Options$'").empty());
    EXPECT_FALSE(done);
    for (int i = 0; i < 10 && !done; ++i) {
      click(255, 562);
      within(5, [&] { return done.load(); });
    }
  });
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("the size of you desktop (1024x768) is smaller than the benchmark required window size "
                       "(1280x1024)"),
            std::string::npos)
      << r.err;
}

}  // namespace
