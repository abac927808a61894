/*
 * Checks the results reporting built from one ResultsInput: the dialog's text lines and one-line
 * score, the frame-time figures, the JSON results file with and without per-frame series, and the
 * summary of repeated runs. Each test starts from finishedRun, which overrides the shared sample
 * run, then changes single fields and checks the output that depends on them. The file test writes
 * into a per-process temporary directory, builds further documents in memory with resultsJson, and
 * removes the directory at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "results/results_report.h"
#include "results/support/sample_run.h"

using namespace swirl;

namespace {

// Overrides the sample run with the figures the tests look for: score 3456 in a time-based run,
// 60012 ms measured against the configured 60000, and a driver string holding an invalid UTF-8
// byte that must come out unchanged.
ResultsInput finishedRun() {
  ResultsInput in = testing_support::sampleRun();
  in.settings.width = 800;
  in.settings.height = 600;
  in.result_frames = 3456;
  in.elapsed_ms = 60012;
  in.frames = 3457;
  in.fps_min = 40;
  in.fps_max = 70;
  in.fps_avg = 57;
  in.system.msaa_samples = 2;
  std::strcpy(in.system.drivers, "Mesa \xff bad utf-8");
  in.particles_end = 41234;
  return in;
}

}  // namespace

// In a time-based run the score is result_frames and the time shown is settings.max_time (60000),
// not elapsed_ms (60012); a windowed run is marked (W).
TEST(ResultsReport, DialogTextsAndScoreLineForBothRunKinds) {
  ResultsInput in = finishedRun();
  std::vector<std::string> lines = resultsTextLines(in);
  std::vector<std::string> expected = {"OrbitexHub PhysX SwirlBench",
                                       "  PhysX SwirlBench v1.0.0  ",
                                       "[ SCORE: 3456 tvMarks ] - Time: 60000 ms",
                                       "PhysX version: 132622  -  PhysX Mode: Software (CPU)",
                                       "Res: 800x600 (W) - MSAA: 2X",
                                       "FPS: min=40  max=70  avg=57",
                                       "Renderer: llvmpipe (LLVM 15.0.6, 256 bits)",
                                       "Graphics Drivers: Mesa \xff bad utf-8",
                                       "CPU: Intel(R) Core(TM) i5",
                                       "CPU Speed: 2400 MHz",
                                       "System Memory: 16384 Mb",
                                       "Operating System: Debian GNU/Linux 12",
                                       "Build: [Aug 11 2008 @ 13:58:30]"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(scoreLine(in), "SwirlBench Score: 3456 tvMarks");

  // In a frame-count run the score becomes the measured 60012 ms with max_frames 500 as the
  // target; fullscreen shows (FS), and hardware_physx changes the mode text.
  in.settings.time_based = 0;
  in.settings.max_frames = 500;
  in.settings.fullscreen = 1;
  in.hardware_physx = true;
  ResultsTexts t;
  formatResultsTexts(in, t);
  EXPECT_STREQ(t.score, "[ SCORE: 60012 ms ] - Frames: 500");
  EXPECT_STREQ(t.resolution, "Res: 800x600 (FS) - MSAA: 2X");
  EXPECT_STREQ(t.physx, "PhysX version: 132622  -  PhysX Mode: Hardware");
  EXPECT_EQ(scoreLine(in), "SwirlBench Time: 60012 ms");
}

TEST(ResultsReport, FrameTimeFiguresLeaveOutTheFirstSecond) {
  // 10 frames of 100 ms make up the first second; then 98 frames of 10 ms and two of 50 ms.
  std::vector<float> ms(10, 100.0f);
  ms.insert(ms.end(), 98, 10.0f);
  ms.push_back(50.0f);
  ms.push_back(50.0f);
  // Only frames after the first 1000 ms count: 10 × 100 ms is exactly one second, leaving 100
  // frames. Sorted, 98 are 10 ms and the last two 50 ms, so p50 and p95 fall on 10 and p99 on 50.
  FrameTimeStats st = frameTimeStats(ms.data(), ms.size());
  EXPECT_EQ(st.frames, 100u);
  EXPECT_DOUBLE_EQ(st.p50_ms, 10);
  EXPECT_DOUBLE_EQ(st.p95_ms, 10);
  EXPECT_DOUBLE_EQ(st.p99_ms, 50);
  EXPECT_DOUBLE_EQ(st.low_1pct_fps, 20);  // the slowest 1 % is one 50 ms frame
  EXPECT_DOUBLE_EQ(st.low_01pct_fps, 20);  // at least one frame
  // The mean is (98 × 10 + 2 × 50) / 100 = 10.8 ms.
  EXPECT_DOUBLE_EQ(st.mean_ms, 10.8);

  // Sub-millisecond frames count at their time, not as 0: 2000 frames of 0.5 ms after the first second.
  std::vector<float> fast(10, 100.0f);
  fast.insert(fast.end(), 1997, 0.5f);
  fast.insert(fast.end(), {2.0f, 4.0f, 8.0f});
  // Each low is the count of slowest frames times 1000 over their summed time: 2 frames over 12 ms
  // gives 1000/6, and 20 frames over 22.5 ms gives 1000 × 20 / 22.5.
  FrameTimeStats f = frameTimeStats(fast.data(), fast.size());
  EXPECT_DOUBLE_EQ(f.p50_ms, 0.5);
  EXPECT_NEAR(f.low_01pct_fps, 1000.0 / 6, 1e-9);          // the slowest 2 of 2000: 4 and 8 ms
  EXPECT_NEAR(f.low_1pct_fps, 1000.0 * 20 / 22.5, 1e-9);    // the slowest 20: 8, 4, 2 and 17 of 0.5 ms

  // Five 100 ms frames never pass the first second, so nothing is measured; a null, empty series
  // gives the same.
  std::vector<float> short_run(5, 100.0f);
  EXPECT_EQ(frameTimeStats(short_run.data(), short_run.size()).frames, 0u);
  EXPECT_EQ(frameTimeStats(nullptr, 0).frames, 0u);
  // After the first 1000 ms frame only zero-length frames remain; the 1 % low comes out 0 even
  // though the slowest frames sum to 0 ms.
  std::vector<float> zeros = {1000.0f, 0.0f, 0.0f};
  EXPECT_EQ(frameTimeStats(zeros.data(), zeros.size()).low_1pct_fps, 0);
}

TEST(ResultsReport, ResultsFileHoldsTheWholeResult) {
  ResultsInput in = finishedRun();
  // Ten 100 ms frames fill the first second; the 100 frames of 16 ms after it give p99 16 and 1 %
  // and 0.1 % lows of 1000 / 16 = 62.5.
  std::vector<float> ms(10, 100.0f);
  ms.insert(ms.end(), 100, 16.0f);
  in.frame_times = ms.data();
  in.frame_time_count = ms.size();
  // From these figures 200000000 / 100 gives 2000000 ns, the 2.0 ms mean step, and 200000000 /
  // 3000000 gives 66.666..., written as 66.67.
  in.physics = {2, "AVX2", 100, 3000000, 200000000};  // 100 steps of 2 ms over 30000 particles each
  // A directory per process id keeps test processes running at the same time from sharing one
  // result file.
  auto dir = std::filesystem::temp_directory_path() / ("swirl-results-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "result.json").string();
  std::string error;
  ASSERT_TRUE(writeResultsFile(path.c_str(), in, "abc123", error)) << error;
  std::ifstream f(path);
  nlohmann::json doc = nlohmann::json::parse(f);
  EXPECT_EQ(doc["score"]["value"], 3456);
  EXPECT_EQ(doc["score"]["unit"], "tvMarks");
  EXPECT_EQ(doc["settings"]["width"], 800);
  // time_based is held as the integer 1 but written as a JSON boolean.
  EXPECT_EQ(doc["settings"]["time_based"], true);
  EXPECT_EQ(doc["fps"]["avg"], 57);
  EXPECT_EQ(doc["frame_time_ms"]["frames_measured"], 100);
  EXPECT_EQ(doc["frame_time_ms"]["p99"], 16.0);
  EXPECT_EQ(doc["fps_1pct_low"], 62.5);
  EXPECT_EQ(doc["frames"], 3457);
  EXPECT_EQ(doc["elapsed_ms"], 60012);
  EXPECT_EQ(doc["particles_end"], 41234);
  EXPECT_EQ(doc["physics_mode"], "software");
  EXPECT_EQ(doc["system"]["cpu_speed"], "2400 MHz");
  EXPECT_EQ(doc["program"]["version"], "1.0.0");
  EXPECT_EQ(doc["validation_id"], "abc123");
  EXPECT_EQ(doc["physics"], nlohmann::json::parse(R"({"solver_threads": 2, "kernel_target": "AVX2",
                                                       "mean_step_ms": 2.0, "ns_per_particle_step": 66.67})"));
  EXPECT_EQ(doc["schema"], kResultsSchema);
  EXPECT_EQ(doc["frame_time_ms"]["mean"], 16.0);
  EXPECT_EQ(doc["fps_0_1pct_low"], 62.5);
  // No series given: no condensed frame times, no sensor readings; the CPU's have their places.
  EXPECT_TRUE(doc["frame_time_series"].is_null());
  EXPECT_TRUE(doc["sensors"]["gpu_temp_c"].is_null());
  EXPECT_TRUE(doc["sensors"].contains("cpu_temp_c"));
  // A successful write leaves no path.tmp file behind.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  // With a series: the frame times condensed (a stall kept) and the GPU readings summarised.
  RunSeries series;
  // The column width is the whole run's time, 5999 × 10 + 700 ms, split evenly over
  // kResultsSeriesPoints columns.
  series.frame_ms.assign(6000, 10.0f);
  series.frame_ms[3000] = 700.0f;
  series.gpu_celsius = {{0, 55}, {1, 65}};
  series.physics_ms.assign(6000, -1.0f);  // paused frames step no fluid and count for nothing
  // Only frames 1 and 2 have known step times, so the mean is (2 + 4.5) / 2 = 3.25 and the max
  // 4.5.
  series.physics_ms[1] = 2.0f;
  series.physics_ms[2] = 4.5f;
  in.series = &series;
  nlohmann::json with = nlohmann::json::parse(resultsJson(in, ""));
  const nlohmann::json& ts = with["frame_time_series"];
  ASSERT_EQ(ts["max"].size(), kResultsSeriesPoints);
  EXPECT_EQ(ts["min"].size(), kResultsSeriesPoints);
  EXPECT_DOUBLE_EQ(ts["column_ms"].get<double>(), (5999 * 10.0 + 700) / kResultsSeriesPoints);
  double top = 0;
  for (const auto& v : ts["max"])  // the columns the stall spans past its start have no frame: null
    if (!v.is_null()) top = std::max(top, v.get<double>());
  EXPECT_EQ(top, 700.0);
  // GPU readings of 55 and 65 average to 60 over 2 samples.
  EXPECT_EQ(with["sensors"]["gpu_temp_c"]["mean"], 60.0);
  EXPECT_EQ(with["sensors"]["gpu_temp_c"]["samples"], 2);
  EXPECT_EQ(with["fluid_step_ms"]["mean"], 3.25);
  EXPECT_EQ(with["fluid_step_ms"]["max"], 4.5);
  // doc was written without a series, so it has no fluid step figures.
  EXPECT_TRUE(doc["fluid_step_ms"].is_null());
  // Cleared so the later documents are built without the series.
  in.series = nullptr;

  // Not submitted, too short for frame figures: nulls, not zeros.
  in.frame_time_count = 5;
  nlohmann::json bare = nlohmann::json::parse(resultsJson(in, ""));
  EXPECT_TRUE(bare["validation_id"].is_null());
  EXPECT_TRUE(bare["frame_time_ms"]["p50"].is_null());
  // Zeroed physics figures leave no steps to divide by, so both derived values are null.
  in.physics = {};
  nlohmann::json still = nlohmann::json::parse(resultsJson(in, ""));
  EXPECT_TRUE(still["physics"]["mean_step_ms"].is_null());
  EXPECT_TRUE(still["physics"]["ns_per_particle_step"].is_null());

  // A path under directories that do not exist makes the write fail and report the reason through
  // error.
  std::string missing = (dir / "no" / "such" / "dir.json").string();
  EXPECT_FALSE(writeResultsFile(missing.c_str(), in, "", error));
  EXPECT_NE(error.find("writeResultsFile: cannot create"), std::string::npos) << error;
  std::filesystem::remove_all(dir);
}

TEST(ResultsReport, RepeatedBenchmarkWritesEveryRunAndTheirSpread) {
  // Three copies of one run differing in score, plus one changed fps_avg to show each run keeps
  // its own figures. Mean (3400 + 3500 + 3450) / 3 = 3450.0; spread 3500 − 3400 = 100.
  std::vector<ResultsInput> runs(3, finishedRun());
  runs[0].result_frames = 3400;
  runs[1].result_frames = 3500;
  runs[2].result_frames = 3450;
  runs[1].fps_avg = 99;
  EXPECT_EQ(repeatSummaryLine(runs), "SwirlBench Mean: 3450.0 tvMarks, spread 100 (3400 to 3500) over 3 runs");

  // The top-level figures come from the input passed in; runs adds the per-run list and the repeat
  // summary.
  ResultsInput last = runs.back();
  last.runs = &runs;
  nlohmann::json doc = nlohmann::json::parse(resultsJson(last, ""));
  ASSERT_EQ(doc["runs"].size(), 3u);
  EXPECT_EQ(doc["runs"][0]["score"]["value"], 3400);
  EXPECT_EQ(doc["runs"][1]["fps"]["avg"], 99);
  EXPECT_EQ(doc["score"]["value"], 3450);  // the file's own figures are the last run's
  EXPECT_EQ(doc["repeat"]["count"], 3);
  EXPECT_EQ(doc["repeat"]["score_mean"], 3450.0);
  EXPECT_EQ(doc["repeat"]["score_spread"], 100.0);

  // A single run has neither.
  std::vector<ResultsInput> one(1, finishedRun());
  last.runs = &one;
  nlohmann::json single = nlohmann::json::parse(resultsJson(last, ""));
  EXPECT_FALSE(single.contains("runs"));
  EXPECT_FALSE(single.contains("repeat"));

  // In a frame-count run the repeated figure is elapsed_ms, so one run of 2000 ms gives mean
  // 2000.0 ms and spread 0.
  ResultsInput frames = finishedRun();
  frames.settings.time_based = 0;
  frames.elapsed_ms = 2000;
  EXPECT_EQ(repeatSummaryLine({frames}), "SwirlBench Mean: 2000.0 ms, spread 0 (2000 to 2000) over 1 runs");
}
