#pragma once
// What a stability test found, and the verdict drawn from it. The monitor
// fills a StabilityTally as the run goes; at the end the tally gives the
// verdict line for stdout and the "stability" section of the results file.
//
// A run passes when no check found an error (pixel, physics, GL), the frame
// rate held (lowest minute at least 97 % of the highest, judged only once two
// whole minutes followed the warm-up) and no frame took longer than 2 s after
// the warm-up. Temperatures, clocks and throttling are reported, not judged:
// what is too hot depends on the processor.
//
// The sensor series keeps at most kMostSensorPoints points: when full,
// neighbouring points merge (hottest temperatures, mean and lowest clocks,
// throttle counts of the later point) and each point then covers twice the
// time, so an 8-hour run's section stays far below 2 MB.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace swirl {

/// One reading of the sensors; missing values are absent, never 0.
struct SensorSample {
  double seconds = 0;                      ///< since the test started
  double span_seconds = 1;                 ///< time the point covers (grows as points merge)
  std::optional<double> gpu_celsius;       ///< GPU temperature
  std::optional<double> cpu_celsius;       ///< CPU package temperature
  std::optional<double> clock_mhz_mean;    ///< mean current clock over the CPUs that have one
  std::optional<double> clock_mhz_min;     ///< lowest current clock of any CPU
  std::optional<uint64_t> throttle_count;  ///< kernel's throttle counters summed
};

/// A bounded series of sensor samples (see the file comment).
class SensorSeries {
public:
  static constexpr size_t kMostSensorPoints = 2048;
  /// Appends a sample, merging neighbours first when the series is full.
  void add(const SensorSample& sample);
  const std::vector<SensorSample>& points() const { return points_; }

private:
  std::vector<SensorSample> points_;
  SensorSample pending_;  // samples gathered towards the next point while points cover several seconds
  int pending_count_ = 0;
  int per_point_ = 1;
};

/// Per-minute frame rates after the warm-up, and stalls.
class FrameRateTracker {
public:
  /// A frame ended at `seconds` since the test started and took `frame_seconds`; `judged` false during the warm-up.
  void frame(double seconds, double frame_seconds, bool judged);
  /// Mean frames per second of each whole minute after the warm-up.
  const std::vector<double>& minuteRates() const { return minutes_; }
  /// Frames longer than 2 s after the warm-up.
  uint64_t stalls() const { return stalls_; }
  /// Lowest over highest minute in %, once there are two whole minutes.
  std::optional<double> stabilityPercent() const;

private:
  std::vector<double> minutes_;
  std::optional<double> minute_start_;
  uint64_t minute_frames_ = 0;
  uint64_t stalls_ = 0;
};

/// The warm-up: at least 30 s, and until the fluid's live count holds
/// within 2 % (or 20 particles) over 5 s; never longer than 5 minutes.
class WarmUp {
public:
  /// The live count read at `seconds` (about once a second); true once the warm-up is over.
  bool second(double seconds, int32_t live);
  bool over() const { return over_; }
  /// True when it ended because the count held (not by the 5-minute limit).
  bool steady() const { return steady_; }

private:
  std::vector<int32_t> counts_;
  bool over_ = false, steady_ = false;
};

/// Everything a stability test counted.
struct StabilityTally {
  double elapsed_seconds = 0;           ///< run time
  double warmup_seconds = 0;            ///< how long the warm-up took (or the run, while it lasted)
  bool warmup_done = false;
  uint64_t frames = 0;
  uint64_t pixel_checks = 0;            ///< re-renderings compared with the first
  uint64_t pixel_failed_checks = 0;     ///< of those, the ones with any differing pixel
  uint64_t pixel_errors = 0;            ///< differing pixels, summed over the checks
  uint64_t physics_checks = 0;          ///< fluid steps run twice and compared
  uint64_t physics_failed_checks = 0;   ///< of those, the ones with any differing particle
  uint64_t physics_rerun_errors = 0;    ///< differing particles, summed over the checks
  uint64_t physics_frame_checks = 0;    ///< frames whose particles were checked for sane values
  uint64_t physics_invalid_particles = 0;  ///< particles found NaN, below the ground, inside a shape or out of bounds
  uint64_t physics_id_errors = 0;       ///< lost or repeated particle ids
  uint64_t gl_errors = 0;               ///< GL error flags raised
  std::map<uint32_t, uint64_t> gl_error_codes;  ///< per GL error code, how often
  std::map<uint32_t, std::string> gl_error_names;  ///< its name
  FrameRateTracker frame_rate;
  std::optional<double> gpu_max_celsius, cpu_max_celsius;
  uint64_t throttled_seconds = 0;       ///< sensor seconds in which a throttle counter rose
  bool throttle_known = false;          ///< the machine has throttle counters
  SensorSeries sensors;

  /// All physics errors: re-run differences, invalid particles and id errors.
  uint64_t physicsErrors() const { return physics_rerun_errors + physics_invalid_particles + physics_id_errors; }
  /// Why the run fails, one short text each ("pixel errors 1"); empty = pass.
  std::vector<std::string> failReasons() const;
  bool passed() const { return failReasons().empty(); }
  /// "SwirlBench Stability: PASS - 30 min - pixel errors 0 in 180 checks - ..." (no line end).
  std::string verdictLine() const;
  /// The results file's "stability" section as a JSON object.
  std::string sectionJson() const;
};

/// Replaces `path` with `{"stability": <section>}` whole (os::replaceFile); false and `error` on failure.
bool writeStabilityFile(const std::string& path, const StabilityTally& tally, std::string& error);

}  // namespace swirl
