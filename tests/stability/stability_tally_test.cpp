// The verdict drawn from a stability test's counts: the exact line of a
// passing run, every reason of a failing one, the per-minute frame rates
// and stalls (the warm-up left out), the sensor series' bound over an
// eight-hour run, and the results file's section.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "stability/pixel_check.h"
#include "stability/stability_tally.h"

namespace {

using swirl::FrameRateTracker;
using swirl::SensorSample;
using swirl::StabilityTally;

// Whole minutes from `start` s at `fps[i]` frames per second each, the first frame at `start` opening them.
void runMinutes(FrameRateTracker& t, double start, std::initializer_list<double> fps) {
  // The opening frame starts the first minute. Each rate then becomes n = round(rate × 60) frames
  // spread evenly over the next 60 s, each reporting 60 / n s. For example, 59.5 fps gives 3570
  // frames of about 0.0168 s, the last one exactly on the minute.
  t.frame(start, 0.1, true);
  double minute = start;
  for (double rate : fps) {
    const int n = static_cast<int>(std::lround(rate * 60));
    for (int i = 0; i < n; ++i) t.frame(minute + 60.0 * (i + 1) / n, 60.0 / n, true);
    minute += 60;
  }
}

// A passing 30-minute tally: 180 checks of each kind and minutes at 60, 59.5 and 60 fps. Its line
// shows 99.2 %, which is 59.5 / 60, and 71.2 °C printed as 71.
StabilityTally thirtyMinutesSound() {
  StabilityTally t;
  t.elapsed_seconds = 1800;
  t.pixel_checks = t.physics_checks = 180;
  runMinutes(t.frame_rate, 30, {60, 59.5, 60});
  t.gpu_max_celsius = 71.2;
  t.cpu_max_celsius = 84;
  t.throttle_known = true;
  return t;
}

TEST(StabilityVerdict, ASoundRunPassesWithEveryFigureOnOneLine) {
  const StabilityTally t = thirtyMinutesSound();
  EXPECT_TRUE(t.passed());
  EXPECT_EQ(t.verdictLine(),
            "SwirlBench Stability: PASS - 30 min - pixel errors 0 in 180 checks - physics errors 0 in 180 checks - "
            "GL errors 0 - frame rate stability 99.2 % - stalls 0 - GPU max 71 \xC2\xB0" "C - CPU max 84 \xC2\xB0" "C - "
            "throttled 0 s");

  // A default tally with 95 s elapsed still passes; 95 / 60 shows as 1.6 min, and every figure
  // with no readings shows as n/a.
  StabilityTally unknown;
  unknown.elapsed_seconds = 95;
  EXPECT_EQ(unknown.verdictLine(),
            "SwirlBench Stability: PASS - 1.6 min - pixel errors 0 in 0 checks - physics errors 0 in 0 checks - "
            "GL errors 0 - frame rate stability n/a - stalls 0 - GPU max n/a - CPU max n/a - throttled n/a");
}

TEST(StabilityVerdict, AFailingRunNamesEveryReason) {
  StabilityTally t = thirtyMinutesSound();
  // The physics reason sums rerun errors and invalid particles (1 + 2 = 3). The GL reason lists
  // each code by name with its count, 50 / 60 gives 83.3 %, and the 2.5 s frame is one stall.
  t.pixel_errors = 3;
  t.pixel_failed_checks = 1;
  t.physics_rerun_errors = 1;
  t.physics_invalid_particles = 2;
  t.gl_errors = 2;
  t.gl_error_codes = {{0x0500, 1}, {0x0502, 1}};
  t.gl_error_names = {{0x0500, "GL_INVALID_ENUM"}, {0x0502, "GL_INVALID_OPERATION"}};
  t.frame_rate = FrameRateTracker();
  runMinutes(t.frame_rate, 30, {60, 50});
  t.frame_rate.frame(200, 2.5, true);
  EXPECT_FALSE(t.passed());
  const std::string line = t.verdictLine();
  // The cut keeps everything through the ')' that closes the reason list, so only the FAIL part is
  // compared here.
  EXPECT_EQ(line.substr(0, line.find(") - ") + 1),
            "SwirlBench Stability: FAIL (pixel errors 3; physics errors 3; GL errors 2 (GL_INVALID_ENUM x1, "
            "GL_INVALID_OPERATION x1); frame rate stability 83.3 % (below 97 %); stalls 1)");
  EXPECT_NE(line.find(" - physics errors 3 in 180 checks - GL errors 2 (GL_INVALID_ENUM x1, GL_INVALID_OPERATION x1) - "),
            std::string::npos) << line;

  StabilityTally ids;
  ids.physics_id_errors = 1;
  EXPECT_EQ(ids.failReasons(), std::vector<std::string>{"physics errors 1"});
}

TEST(FrameRate, MinutesStartAfterTheWarmupAndStallsCountOnlyThen) {
  FrameRateTracker t;
  // Frames marked false belong to no minute and count no stall, so the 5 s frame leaves stalls at
  // 0.
  for (int i = 0; i < 300; ++i) t.frame(i * 0.1, i == 100 ? 5.0 : 0.1, false);  // warm-up: slow frame not counted
  EXPECT_EQ(t.stalls(), 0u);
  FrameRateTracker one;
  runMinutes(one, 30, {30});
  EXPECT_FALSE(one.stabilityPercent().has_value()) << "one minute has nothing to compare with";
  // Measured minutes start at 30 s, so the earlier frames add no rate; 29.4 / 30 gives 98.0 %.
  runMinutes(t, 30, {30, 29.4});
  ASSERT_EQ(t.minuteRates().size(), 2u);
  EXPECT_NEAR(t.minuteRates()[0], 30.0, 0.01);
  EXPECT_NEAR(t.stabilityPercent().value_or(0), 98.0, 0.1);
  // A frame counts as a stall only when it is longer than 2 s.
  t.frame(200, 2.0, true);
  EXPECT_EQ(t.stalls(), 0u) << "2 s is not longer than 2 s";
  t.frame(203, 2.01, true);
  EXPECT_EQ(t.stalls(), 1u);
}

TEST(FrameRate, LessThanNinetySevenPercentFails) {
  // 58.3 / 60 = 97.17 % passes and 58.1 / 60 = 96.83 % fails, which puts the limit between them.
  for (const auto& [slow, passes] : {std::pair{58.3, true}, std::pair{58.1, false}}) {
    StabilityTally t;
    runMinutes(t.frame_rate, 30, {60, slow});
    EXPECT_EQ(t.passed(), passes) << slow << " fps against 60: " << t.frame_rate.stabilityPercent().value_or(-1);
  }
}

TEST(WarmUp, LastsThirtySecondsOrUntilTheCountHoldsAndAtMostFiveMinutes) {
  struct Case {
    const char* what;
    int (*live)(int second);
    double ends;  // second the warm-up is over
  };
  // The third case rises 400 a second to 19600 at 49 s, then alternates between 20000 and 20400.
  // At 54 s its 20000 is 400 (2 %) from the 19600 of 5 s earlier, so the warm-up ends there.
  const Case cases[] = {
      {"a count that filled in 10 s: 30 s", [](int s) { return s < 10 ? s * 2000 : 20000; }, 30},
      {"a count still rising at 2000/s: steady 5 s after it stops at 40 s",
       [](int s) { return std::min(s, 40) * 2000; }, 45},
      {"2 % of 20000 is allowed: 400 more or less than 5 s before", [](int s) { return s < 50 ? s * 400 : 20000 + (s % 2) * 400; }, 54},
      {"a count that never holds: 5 minutes", [](int s) { return s % 2 ? 1000 : 30000; }, 300},
      {"a few particles may come and go", [](int s) { return 500 + (s % 3) * 10; }, 30},
  };
  for (const Case& c : cases) {
    swirl::WarmUp w;
    int s = 0;
    while (!w.second(s, c.live(s)) && s < 1000) ++s;
    EXPECT_EQ(s, c.ends) << c.what;
    EXPECT_EQ(w.steady(), c.ends < 300) << c.what;
    EXPECT_TRUE(w.second(s + 1, 0)) << "over stays over";
  }
}

TEST(SensorSeries, AnEightHourRunStaysSmallAndKeepsItsPeaksAndGaps) {
  StabilityTally t;
  // 28800 one-second samples with a single GPU spike at 12345 s, a single clock dip at 20000 s,
  // CPU readings on even seconds only, a mean clock dropping at 4 h, and a throttle count rising
  // every 1000 s.
  for (int s = 0; s < 8 * 3600; ++s) {
    SensorSample x;
    x.seconds = s;
    x.gpu_celsius = s == 12345 ? 99.0 : 60.0;
    if (s % 2 == 0) x.cpu_celsius = 70.0;  // every other reading missing
    x.clock_mhz_mean = s < 4 * 3600 ? 3000.0 : 2000.0;
    x.clock_mhz_min = s == 20000 ? 800.0 : 1900.0;
    x.throttle_count = static_cast<uint64_t>(s / 1000);
    t.sensors.add(x);
  }
  const auto& points = t.sensors.points();
  ASSERT_LE(points.size(), swirl::SensorSeries::kMostSensorPoints);
  EXPECT_GE(points.size(), swirl::SensorSeries::kMostSensorPoints / 2);
  double gpu_peak = 0, clock_low = 1e9, covered = 0;
  for (const SensorSample& p : points) {
    gpu_peak = std::max(gpu_peak, p.gpu_celsius.value_or(0));
    clock_low = std::min(clock_low, p.clock_mhz_min.value_or(1e9));
    covered += p.span_seconds;
    EXPECT_EQ(p.cpu_celsius.value_or(0), 70.0) << "a merged point with one reading keeps it";
  }
  EXPECT_EQ(gpu_peak, 99.0);
  EXPECT_EQ(clock_low, 800.0);
  EXPECT_NEAR(points.front().clock_mhz_mean.value_or(0), 3000.0, 1e-9);
  EXPECT_NEAR(points.back().clock_mhz_mean.value_or(0), 2000.0, 1e-9);
  // The last point carries the last second's count: 28799 / 1000 = 28.
  EXPECT_EQ(points.back().throttle_count.value_or(0), (8 * 3600 - 1) / 1000) << "a merged point keeps the later count";
  EXPECT_LE(covered, 8 * 3600.0);
  // Spans add up to no more than the run, and fall short by at most the last point's span.
  EXPECT_GE(covered, 8 * 3600.0 - points.back().span_seconds);
  EXPECT_LT(t.sectionJson().size(), 2u * 1024 * 1024);

  // A sample with no readings gives JSON nulls, both in the series and for the maxima and throttle
  // time.
  SensorSample none;
  StabilityTally fresh;
  fresh.sensors.add(none);
  const nlohmann::json j = nlohmann::json::parse(fresh.sectionJson());
  EXPECT_TRUE(j["sensors"][0]["gpu_c"].is_null());
  EXPECT_TRUE(j["gpu_max_c"].is_null());
  EXPECT_TRUE(j["throttled_s"].is_null());
}

TEST(StabilityFile, IsWrittenWholeOrNotAtAll) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("swirl_stability_file_" + std::to_string(getpid()));
  fs::create_directories(dir);
  StabilityTally t = thirtyMinutesSound();
  // A single GL error makes the written verdict FAIL, and its code appears in the file under its
  // name.
  t.gl_errors = 1;
  t.gl_error_codes = {{0x0505, 1}};
  t.gl_error_names = {{0x0505, "GL_OUT_OF_MEMORY"}};
  std::string error;
  ASSERT_TRUE(swirl::writeStabilityFile((dir / "r.json").string(), t, error)) << error;
  std::ifstream in(dir / "r.json");
  const nlohmann::json j = nlohmann::json::parse(in);
  EXPECT_EQ(j["stability"]["verdict"], "FAIL");
  EXPECT_EQ(j["stability"]["gl"]["codes"]["GL_OUT_OF_MEMORY"], 1);
  EXPECT_EQ(j["stability"]["frame_rate"]["minute_fps"].size(), 3u);
  EXPECT_EQ(j["stability"]["line"], t.verdictLine());

  EXPECT_FALSE(swirl::writeStabilityFile((dir / "no/such/folder/r.json").string(), t, error));
  EXPECT_NE(error.find("cannot create " + (dir / "no/such/folder/r.json").string()), std::string::npos) << error;
  // The failed write leaves no .tmp file behind.
  EXPECT_FALSE(fs::exists(dir / "no/such/folder/r.json.tmp"));
  fs::remove_all(dir);
}

TEST(PixelDifference, CountsPixelsNotBytesAndMissingOnes) {
  const std::vector<uint8_t> a(16, 7);
  std::vector<uint8_t> b = a;
  EXPECT_EQ(swirl::differingPixels(a, b), 0u);
  // The counts hold with four bytes per pixel. Bytes 5 and 6 fall in pixel 1 and byte 15 in pixel
  // 3, so two pixels differ. Cut to 8 bytes, pixel 1 still differs and pixels 2 and 3 are missing,
  // which gives 3.
  b[5] ^= 0x80;
  b[6] ^= 0x01;  // same pixel
  b[15] ^= 0x01;
  EXPECT_EQ(swirl::differingPixels(a, b), 2u);
  b.resize(8);
  EXPECT_EQ(swirl::differingPixels(a, b), 3u) << "one differing pixel kept, two missing";
}

}  // namespace
