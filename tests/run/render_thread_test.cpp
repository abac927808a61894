/*
 * Runs renderThreadMain, the render loop, against a scripted clock, a recording window and a
 * recording demo whose frames move the clock by scripted times. The tests check run statistics,
 * the frame record and log, window titles, the close message posted to the starting thread's
 * queue, repeated benchmarks and CPU pinning. Harness builds the RenderThreadContext from its own
 * members and runs the loop on a fresh std::thread that it joins at once. It drains the message
 * queue before and after, so each test sees only its own messages. The last test runs the loop on
 * an os::Thread with the system clock and ends a stability run from the main thread.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "os/clock.h"
#include "os/message_queue.h"
#include "os/thread.h"
#include "os/window.h"
#include "run/render_thread.h"

using swirl::RenderThreadContext;
using swirl::RenderSettings;
using swirl::RunStats;

namespace {

// Counts the CPUs the calling thread may run on, or returns -1 if the query fails; pid 0 means the
// calling thread.
int allowedCpus() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

struct ScriptedClock : os::Clock {
  std::atomic<int64_t> us{0};
  // The nanosecond counter at 1e9 Hz and the millisecond tick count derive from one microsecond
  // value, so they always agree and the timer never corrects. The value is atomic because the
  // render thread moves it.
  int64_t performanceCounter() override { return us * 1'000; }
  int64_t performanceFrequency() override { return 1'000'000'000; }
  uint32_t tickCountMs() override { return static_cast<uint32_t>(us.load() / 1000); }
};

struct RecordingWindow : os::Window {
  std::vector<std::string> titles;
  int updates = 0, cursor_shown = 0, display_restored = 0;
  // Captured on the thread that builds the window, which in Harness is the test's thread.
  uint32_t owner = os::currentThreadId();
  void setTitle(const char* t) override { titles.push_back(t); }
  void updateNow() override { ++updates; }
  // Counts only the calls that show the cursor.
  void showCursor(bool show) override { cursor_shown += show; }
  void restoreDisplayMode() override { ++display_restored; }
  uint32_t ownerThreadId() const override { return owner; }
};

// A demo whose frames advance the scripted clock by a script of frame times
// (the last one repeats) and record what the loop handed them.
struct RecordingDemo : swirl::RenderDemo {
  ScriptedClock* clock = nullptr;
  RunStats* stats = nullptr;
  int init_result = 0;
  std::vector<int64_t> frame_ms = {16};
  std::vector<int64_t> frame_us;  // when given, frame times in microseconds instead (the last one repeats)
  swirl::DemoFrameFigures figures_after = {};  // what figures() answers; physics_ms grows by 1 per frame
  std::vector<float> dts;
  // Receives the index of the last frame drawn, so -1 before the first frame.
  std::function<bool(int)> paused_at = [](int) { return false; };
  int stop_after = -1;            // sets run_complete after this many frames, as ESC would
  bool stop_during_init = false;
  std::vector<std::string> calls;
  std::vector<std::string>* titles = nullptr;
  std::vector<std::string> titles_seen_at_init;
  int cpus_at_init = 0;

  int init(os::Window*, int, int) override {
    calls.push_back("init");
    cpus_at_init = allowedCpus();
    if (titles) titles_seen_at_init = *titles;
    if (stop_during_init) stats->run_complete = 1;
    return init_result;
  }
  // Records dt and moves the clock by this frame's scripted time, with the last entry repeating.
  // It then sets physics_ms to the frame's index and particles to ten times it, so record entries
  // can be matched to frames.
  void frame(float dt) override {
    dts.push_back(dt);
    size_t i = dts.size() - 1;
    if (frame_us.empty())
      clock->us += 1000 * frame_ms[i < frame_ms.size() ? i : frame_ms.size() - 1];
    else
      clock->us += frame_us[i < frame_us.size() ? i : frame_us.size() - 1];
    figures_after.physics_ms = static_cast<float>(i);
    figures_after.particles = static_cast<int32_t>(10 * i);
    // stop_after counts frames drawn: with 12, run_complete is set during the 12th frame.
    if (stop_after >= 0 && static_cast<int>(dts.size()) >= stop_after) stats->run_complete = 1;
  }
  void terminate() override { calls.push_back("terminate"); }
  bool paused() const override { return paused_at(static_cast<int>(dts.size()) - 1); }
  swirl::DemoFrameFigures figures() const override { return figures_after; }
  int restarts = 0;
  bool restart_result = true;
  bool restart() override {
    calls.push_back("restart");
    ++restarts;
    return restart_result;
  }
};

// The settings of a default windowed benchmark of 60000 ms.
RenderSettings benchmarkSettings() {
  // Other tests switch run_mode to 2 for stability runs, or time_based to 0 for frame counts.
  RenderSettings s;
  s.width = 1280;
  s.height = 1024;
  s.run_mode = 1;
  s.time_based = 1;
  s.max_time = 60000;
  s.rendering_cpu_affinity = 1;
  return s;
}

// Everything one run of the loop needs, on the calling thread.
struct Harness {
  // The main thread id goes into the context, so the loop's close message lands in this thread's
  // queue. Draining first drops messages left by earlier tests.
  Harness() {
    os::ensureMessageQueue();
    drain();
    settings = benchmarkSettings();
    demo.clock = &clock;
    demo.stats = &stats;
    demo.titles = &window.titles;
    context = RenderThreadContext{&settings, &stats, &demo, &timer, &window, os::currentThreadId(), &temperature};
  }
  ~Harness() { drain(); }
  static void drain() {
    os::Message m;
    while (os::peekMessage(m, true)) {
    }
  }
  std::vector<os::Message> messages() {
    std::vector<os::Message> out;
    os::Message m;
    while (os::peekMessage(m, true)) out.push_back(m);
    return out;
  }
  // On a thread of its own, as in the program: the loop pins the thread it runs on.
  void run() {
    std::thread render([this] { swirl::renderThreadMain(context); });
    render.join();
  }

  ScriptedClock clock;
  // Declared after clock so that the clock exists when the timer reads it on construction.
  swirl::FrameTimer timer{clock};
  RenderSettings settings;
  RunStats stats;
  RecordingWindow window;
  RecordingDemo demo;
  std::atomic<int32_t> temperature{0};
  RenderThreadContext context;
};

}  // namespace

TEST(RenderLoop, TimeBasedBenchmarkEndsOnTheFrameThatReachesMaxTimeAndStillDrawsIt) {
  Harness h;
  h.settings.max_time = 1000;
  h.demo.frame_ms = {100};
  h.run();
  // Frame 1 sees dt 0; frame n sees (n-1) * 100 ms in total, so frame 11 reaches 1000.
  ASSERT_EQ(h.demo.dts.size(), 11u);
  // The frame that reaches max_time is drawn and counted in frames (11) but not in result_frames
  // (10).
  EXPECT_EQ(h.stats.elapsed_ms, 1000u);
  EXPECT_EQ(h.stats.result_frames, 10u);
  EXPECT_EQ(h.stats.frames, 11u);
  EXPECT_EQ(h.stats.benchmark_complete, 1);
  EXPECT_EQ(h.stats.run_complete, 1);
  EXPECT_EQ(h.demo.calls, (std::vector<std::string>{"init", "terminate"}));
  EXPECT_EQ(h.temperature, 10);
  std::vector<os::Message> m = h.messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].message, os::WM_CLOSE);
  // On a normal end the close message carries no window, unlike the failed-init path, which
  // addresses main_window.
  EXPECT_EQ(m[0].window, nullptr);
}

TEST(RenderLoop, RecordsEachCompletedFrameInMicrosecondsWithTheDemosFigures) {
  Harness h;
  h.settings.max_time = 1000;
  // Sub-millisecond frames and a 3 s stall: the record keeps both as they were
  // (the millisecond statistics clamp the stall to 2000 and end the run).
  h.demo.frame_us = {400, 250'500, 3'000'000, 100};
  swirl::FrameRecord record;
  h.context.record = &record;
  h.run();
  ASSERT_EQ(h.demo.dts.size(), 4u);
  ASSERT_EQ(record.size(), 3u);  // the last frame drawn has no next start to end it
  EXPECT_EQ(record[0].frame_us, 400u);
  EXPECT_EQ(record[1].frame_us, 250'500u);
  EXPECT_EQ(record[2].frame_us, 3'000'000u);
  for (size_t i = 0; i < record.size(); ++i) {
    EXPECT_EQ(record[i].physics_ms, static_cast<float>(i));
    EXPECT_EQ(record[i].particles, static_cast<int32_t>(10 * i));
  }
  // At frame starts the timer reads 0, 0 (0.4 ms), 250 (250.9 ms) and 3250 ms. The last dt of 3000
  // is clamped to 2000, so 0 + 250 + 2000 = 2250.
  EXPECT_EQ(h.stats.elapsed_ms, 2250u);
}

TEST(RenderLoop, StabilityRunsAreRecordedWithATemperatureOncePerSecond) {
  Harness h;
  h.settings.run_mode = 2;
  h.demo.frame_ms = {300};
  h.demo.stop_after = 12;  // 3.6 s
  h.demo.figures_after.gpu_celsius = 61.5f;
  swirl::FrameRecord record;
  h.context.record = &record;
  h.run();
  // 12 frames drawn and 11 completed, since the 12th has no next start.
  EXPECT_EQ(record.size(), 11u);
  std::vector<uint32_t> times;
  for (const auto& t : record.temperatures()) {
    times.push_back(t.time_ms);
    EXPECT_EQ(t.celsius, 61.5f);
  }
  // First frame at 0, then the first frame of each following second.
  EXPECT_EQ(times, (std::vector<uint32_t>{0, 1200, 2100, 3000}));

  // Without a reading there are no samples.
  Harness cold;
  cold.settings.run_mode = 2;
  cold.demo.stop_after = 100;
  swirl::FrameRecord none;
  cold.context.record = &none;
  cold.run();
  // gpu_celsius stays at its zero default here, and 99 of the 100 frames drawn are complete.
  EXPECT_EQ(none.size(), 99u);
  EXPECT_TRUE(none.temperatures().empty());
}

TEST(RenderLoop, WritesTheFrameLogAsTheRunGoes) {
  Harness h;
  h.settings.max_time = 1000;
  h.demo.frame_us = {16'500};
  std::string path = ::testing::TempDir() + "render_loop_log.csv";
  swirl::FrameLog log;
  std::string error;
  ASSERT_TRUE(log.open(path, error)) << error;
  h.context.frame_log = &log;  // no record: the log alone
  h.run();
  ASSERT_TRUE(log.close());
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 1000 ms at 16.5 ms: the 62nd frame ends the run, 61 are complete.
  ASSERT_EQ(lines.size(), 62u);
  EXPECT_EQ(lines[1], "0,0.000,16.500,0.000,0,");
  // Frame 60 starts at 60 × 16.5 = 990 ms and carries physics 60 and particles 600 from the demo's
  // figures.
  EXPECT_EQ(lines[61], "60,990.000,16.500,60.000,600,");
  std::remove(path.c_str());
}

TEST(RenderLoop, RepeatedBenchmarksEachEndWithTheirOwnFiguresAndTheLogRunsOn) {
  Harness h;
  h.settings.max_time = 1000;
  h.demo.frame_ms = {100};
  h.context.repeat = 3;
  swirl::FrameRecord record;
  h.context.record = &record;
  std::string path = ::testing::TempDir() + "render_loop_repeat.csv";
  swirl::FrameLog log;
  std::string error;
  ASSERT_TRUE(log.open(path, error)) << error;
  h.context.frame_log = &log;
  struct Ended {
    int32_t run;
    uint32_t result_frames, elapsed_ms;
    size_t recorded;
    int32_t run_complete;
  };
  std::vector<Ended> ended;
  // Captures the stats at the moment each run ends. A record size of 10 each time shows that the
  // record holds only the current run.
  h.context.benchmark_ended = [&](int32_t run) {
    ended.push_back({run, h.stats.result_frames, h.stats.elapsed_ms, record.size(), h.stats.run_complete.load()});
  };
  h.run();
  ASSERT_TRUE(log.close());
  ASSERT_EQ(ended.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ended[i].run, i);
    EXPECT_EQ(ended[i].result_frames, 10u);  // each run counts from 0 again
    EXPECT_EQ(ended[i].elapsed_ms, 1000u);
    EXPECT_EQ(ended[i].recorded, 10u);
    EXPECT_EQ(ended[i].run_complete, i == 2 ? 1 : 0);  // only the last run ends the loop
  }
  EXPECT_EQ(h.demo.calls, (std::vector<std::string>{"init", "restart", "restart", "terminate"}));
  EXPECT_EQ(h.stats.benchmark_complete, 1);

  // The log: 30 frames numbered on, times going on across the runs (each run's last frame is not ended).
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 31u);
  // Run 1 logs frames at 0 to 900 ms; its 1000 ms frame is not ended. Run 2's first row, at 1100
  // ms, is therefore numbered 10. Run 3 starts at 2200, so its last logged row is 29 at 3100 ms.
  EXPECT_EQ(lines[11].substr(0, lines[11].find(',', 3)), "10,1100.000");
  EXPECT_EQ(lines[30].substr(0, lines[30].find(',', 3)), "29,3100.000");
  std::remove(path.c_str());
}

TEST(RenderLoop, RepeatsStopWhenTheDemoCannotRestartOrTheUserEndsTheRun) {
  Harness h;
  h.settings.max_time = 500;
  h.context.repeat = 4;
  h.demo.restart_result = false;
  int ended = 0;
  h.context.benchmark_ended = [&](int32_t) { ++ended; };
  h.run();
  // The first run ends, restart fails, and no further runs or ends follow, although four were
  // asked for.
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(h.demo.calls, (std::vector<std::string>{"init", "restart", "terminate"}));
  EXPECT_EQ(h.stats.run_complete, 1);

  // ESC during the second run: that run never ends, nothing more is restarted.
  Harness esc;
  esc.settings.max_time = 500;
  esc.demo.frame_ms = {100};
  esc.demo.stop_after = 9;  // the first run ends at its 6th frame, the second is stopped at its 3rd
  esc.context.repeat = 4;
  int esc_ended = 0;
  esc.context.benchmark_ended = [&](int32_t) { ++esc_ended; };
  esc.run();
  EXPECT_EQ(esc_ended, 1);
  // The first run's end alone does not leave benchmark_complete at 1.
  EXPECT_EQ(esc.stats.benchmark_complete, 0);
  EXPECT_EQ(esc.demo.calls, (std::vector<std::string>{"init", "restart", "terminate"}));
}

// FrameRecord stores frames in chunks of kChunk. The indices checked sit on both sides of the
// first chunk boundary and at the end. clear drops both the frames and the temperature samples,
// and the record takes frames again afterwards.
TEST(FrameRecord, KeepsFramesAcrossChunksInOrderAndClears) {
  swirl::FrameRecord record;
  const size_t n = 2 * swirl::FrameRecord::kChunk + 3;
  // The fields are frame_us, physics_ms and particles, in the order read back below.
  for (size_t i = 0; i < n; ++i) record.add({static_cast<uint32_t>(i), 0.5f, static_cast<int32_t>(i % 7)});
  ASSERT_EQ(record.size(), n);
  for (size_t i : {size_t{0}, swirl::FrameRecord::kChunk - 1, swirl::FrameRecord::kChunk, n - 1}) {
    EXPECT_EQ(record[i].frame_us, i);
    EXPECT_EQ(record[i].particles, static_cast<int32_t>(i % 7));
  }
  record.addTemperature({5, 40});
  record.clear();
  EXPECT_EQ(record.size(), 0u);
  EXPECT_TRUE(record.temperatures().empty());
  record.add({9, 0, 0});
  EXPECT_EQ(record[0].frame_us, 9u);
}

// run starts a new thread, so the pinning shows inside init as one allowed CPU while the test's
// own thread keeps its count.
TEST(RenderLoop, PinsTheThreadItRunsOnAndNoOther) {
  const int before = allowedCpus();
  Harness h;
  h.settings.rendering_cpu_affinity = 1;
  h.settings.max_time = 100;
  h.run();
  EXPECT_EQ(h.demo.cpus_at_init, 1);
  EXPECT_EQ(allowedCpus(), before) << "the thread that started the loop keeps its CPUs";
}

TEST(RenderLoop, ShortBenchmarkEndsBeforeAnyWindowCompletes) {
  Harness h;
  h.settings.max_time = 500;
  h.demo.frame_ms = {100};
  h.run();
  // 500 ms never closes a 1000 ms window, so the result figures keep their starting values: min
  // 10000, max 0, avg 0.
  EXPECT_EQ(h.stats.result_fps_min, 10000);
  EXPECT_EQ(h.stats.result_fps_max, 0);
  EXPECT_EQ(h.stats.result_fps_avg, 0);
}

TEST(RenderLoop, FrameBasedBenchmarksSnapshotAtMaxFrames) {
  struct Case {
    int32_t max_frames;
    uint32_t result_frames, frames_after;
  } cases[] = {{1000, 1000, 1001}, {0, 0, 1}};
  for (const Case& c : cases) {
    Harness h;
    h.settings.time_based = 0;
    h.settings.max_frames = c.max_frames;
    h.run();
    EXPECT_EQ(h.stats.result_frames, c.result_frames) << c.max_frames;
    EXPECT_EQ(h.stats.frames, c.frames_after) << c.max_frames;
    EXPECT_EQ(h.stats.benchmark_complete, 1);
    if (c.max_frames == 0) {
      EXPECT_EQ(h.stats.result_fps_min, 10000);
      EXPECT_EQ(h.stats.result_fps_max, 0);
      EXPECT_EQ(h.stats.result_fps_avg, 0);
    }
  }
}

// The first window holds the frame with dt 0, 58 one-millisecond frames and the 942 ms frame that
// closes it: 60. The next hold 57 + 1 = 58 and 60 + 1 = 61. The average is 179 / 3 = 59.67,
// truncated to 59; the trailing dt of 1 leaves a window open.
TEST(RenderLoop, WindowStatisticsTrackMinMaxAndTruncatedAverage) {
  // Per-frame dts making windows of 60, 58 and 61 frames (the first frame's dt is 0).
  std::vector<int64_t> dts = {0};
  int ones = 58;
  for (int n : {60, 58, 61}) {
    for (int i = 0; i < ones; ++i) dts.push_back(1);
    dts.push_back(1000 - ones);
    ones = n == 60 ? 57 : 60;
  }
  dts.push_back(1);
  Harness h;
  h.demo.frame_ms.assign(dts.begin() + 1, dts.end());  // a frame's duration is the next frame's dt
  h.settings.run_mode = 2;
  h.demo.stop_after = static_cast<int>(dts.size());
  h.run();
  EXPECT_EQ(h.stats.fps_min, 58);
  EXPECT_EQ(h.stats.fps_max, 61);
  EXPECT_EQ(h.stats.fps_avg, 59);
  EXPECT_EQ(h.stats.fps_current, 61);
  EXPECT_EQ(h.stats.benchmark_complete, 0);
}

// 11999 zero-length frames and then a 1000 ms one put 12001 frames in the first window. That is
// above the starting minimum of 10000, yet min, max and avg are all set from it.
TEST(RenderLoop, FirstWindowSetsAllFiguresEvenAboveTheInitialMinimum) {
  Harness h;
  h.demo.frame_ms.assign(11999, 0);
  h.demo.frame_ms.push_back(1000);
  h.demo.frame_ms.push_back(0);
  h.settings.run_mode = 2;
  h.demo.stop_after = 12001;
  h.run();
  EXPECT_EQ(h.stats.fps_min, 12001);
  EXPECT_EQ(h.stats.fps_max, 12001);
  EXPECT_EQ(h.stats.fps_avg, 12001);
}

TEST(RenderLoop, LongFramesAreClampedAndWindowOverflowIsDropped) {
  Harness h;
  h.settings.run_mode = 2;
  h.demo.frame_ms = {1500, 5000, 400, 400};
  h.demo.stop_after = 5;
  h.run();
  ASSERT_EQ(h.demo.dts.size(), 5u);
  EXPECT_FLOAT_EQ(h.demo.dts[1], 1.5f);
  EXPECT_FLOAT_EQ(h.demo.dts[2], 2.0f);
  EXPECT_FLOAT_EQ(h.demo.dts[3], 0.4f);
  // elapsed_ms sums the clamped 2000, not the 5000.
  EXPECT_EQ(h.stats.elapsed_ms, 1500u + 2000u + 400u + 400u);
  // 1500 ms closes window 1 (2 frames) with 500 dropped; 2000 closes window 2
  // (1 frame); 400 + 400 stays open.
  EXPECT_EQ(h.stats.fps_min, 1);
  EXPECT_EQ(h.stats.fps_max, 2);
  EXPECT_EQ(h.stats.fps_current, 1);
}

TEST(RenderLoop, PausedFramesAreDrawnButNotCounted) {
  Harness h;
  h.settings.run_mode = 2;
  h.demo.frame_ms = {100};
  h.demo.paused_at = [](int frame) { return frame >= 5; };
  h.demo.stop_after = 20;
  h.run();
  EXPECT_EQ(h.demo.dts.size(), 20u);
  // frames counts only the five frames before the pause, while elapsed_ms still sums all 19 frame
  // times.
  EXPECT_EQ(h.stats.frames, 5u);
  EXPECT_EQ(h.stats.fps_current, 11);  // frames 1..11 fill the first 1000 ms window
  EXPECT_EQ(h.stats.elapsed_ms, 1900u);
}

TEST(RenderLoop, TitlesChangeOnlyInWindowedMode) {
  std::vector<std::string> expected = {"--::[ OrbitexHub PhysX SwirlBench ]::-- | Init data in progress...",
                                       "--::[ OrbitexHub PhysX SwirlBench ]::-- | Running..."};
  {
    Harness h;
    h.settings.max_time = 100;
    h.run();
    // The first title is set before init, so the demo already sees it there; the second follows,
    // with one updateNow. In fullscreen no title is set.
    EXPECT_EQ(h.window.titles, expected);
    EXPECT_EQ(h.demo.titles_seen_at_init, std::vector<std::string>{expected[0]});
    EXPECT_EQ(h.window.updates, 1);
  }
  {
    Harness h;
    h.settings.fullscreen = 1;
    h.settings.max_time = 100;
    h.run();
    EXPECT_TRUE(h.window.titles.empty());
  }
}

TEST(RenderLoop, EscDuringInitSkipsTheLoopButReleasesTheDemo) {
  Harness h;
  h.demo.stop_during_init = true;
  h.run();
  // run_complete set during init skips every frame, yet terminate still runs, demo_ready is 1 and
  // one close message is posted.
  EXPECT_TRUE(h.demo.dts.empty());
  EXPECT_EQ(h.demo.calls, (std::vector<std::string>{"init", "terminate"}));
  EXPECT_EQ(h.stats.demo_ready, 1);
  EXPECT_EQ(h.messages().size(), 1u);
}

TEST(RenderLoop, FailedInitRestoresTheDisplayAndAsksTheWindowToClose) {
  struct Case {
    int32_t fullscreen;
    bool with_window;
  } cases[] = {{1, true}, {0, true}, {0, false}};
  for (const Case& c : cases) {
    Harness h;
    h.settings.fullscreen = c.fullscreen;
    h.demo.init_result = 1;
    if (!c.with_window) h.context.main_window = nullptr;
    h.run();
    // A failed init calls no terminate, and fullscreen is reset to 0. The display is restored and
    // the cursor shown only when the run was fullscreen and a window exists. The close message
    // goes to main_window, or to null without one.
    EXPECT_EQ(h.demo.calls, std::vector<std::string>{"init"});
    EXPECT_EQ(h.stats.demo_ready, 0);
    EXPECT_EQ(h.settings.fullscreen, 0);
    EXPECT_EQ(h.window.display_restored, c.with_window ? c.fullscreen : 0);
    EXPECT_EQ(h.window.cursor_shown, c.with_window ? c.fullscreen : 0);
    std::vector<os::Message> m = h.messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, os::WM_CLOSE);
    EXPECT_EQ(m[0].window, c.with_window ? &h.window : nullptr);
  }
}

// The real thing on two threads: the main thread ends a stability run the way
// ESC does and then waits in its queue for the render thread's close message.
TEST(RenderThread, MainThreadEndsARunAndReceivesTheCloseMessage) {
  os::ensureMessageQueue();
  RenderSettings settings = benchmarkSettings();
  settings.run_mode = 2;
  RunStats stats;
  swirl::FrameTimer timer(os::systemClock());
  struct CountingDemo : swirl::RenderDemo {
    std::atomic<int> frames{0};
    std::atomic<uint8_t> paused_flag{0};
    int init(os::Window*, int, int) override { return 0; }
    void frame(float) override { ++frames; }
    void terminate() override {}
    bool paused() const override { return paused_flag != 0; }
  } demo;
  RecordingWindow window;
  std::atomic<int32_t> temperature{0};
  RenderThreadContext context{&settings, &stats, &demo, &timer, nullptr, os::currentThreadId(), &temperature};
  os::Thread thread([&] { swirl::renderThreadMain(context); });
  thread.resume();
  while (demo.frames < 50) os::yieldThread();
  demo.paused_flag = 1;
  stats.run_complete = 1;
  os::Message m;
  // Blocks until the render thread posts WM_CLOSE to this thread's queue; a stability run ended
  // this way leaves benchmark_complete at 0.
  ASSERT_TRUE(os::getMessage(m));
  EXPECT_EQ(m.message, os::WM_CLOSE);
  EXPECT_TRUE(thread.waitFor(5000));
  EXPECT_EQ(stats.benchmark_complete, 0);
  EXPECT_GE(stats.frames, 50u);
}
