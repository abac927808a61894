/*
 * Turns the monitor's counts into a verdict and a JSON record. SensorSeries gathers per-second
 * samples into a bounded list, halving its resolution when it is full. WarmUp watches the live
 * particle count to decide when judging starts. FrameRateTracker turns judged frames into
 * per-minute rates and stall counts. failReasons is the one source of the verdict: passed,
 * verdictLine and sectionJson all derive from it, and writeStabilityFile wraps the section in a
 * stability object.
 */
#include "stability/stability_tally.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "os/file.h"

namespace swirl {

namespace {

constexpr double kMinuteSeconds = 60.0;
constexpr double kStallSeconds = 2.0;
constexpr double kLeastStabilityPercent = 97.0;
constexpr double kLeastWarmupSeconds = 30.0;
constexpr double kMostWarmupSeconds = 300.0;
constexpr size_t kSteadySpan = 5;         // readings (seconds) over which the live count must hold
constexpr double kSteadyFraction = 0.02;  // ... within this share of itself
constexpr int32_t kSteadyParticles = 20;  // ... or within this many particles

// An absent value gives way to a present one, and two absent values stay absent; lower below
// follows the same rule.
std::optional<double> hotter(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

std::optional<double> lower(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// `b` folded into `a` (b is later).
SensorSample merged(const SensorSample& a, const SensorSample& b) {
  // Starting from a keeps the earlier point's start time as the merged point's seconds.
  SensorSample m = a;
  m.span_seconds = a.span_seconds + b.span_seconds;
  m.gpu_celsius = hotter(a.gpu_celsius, b.gpu_celsius);
  m.cpu_celsius = hotter(a.cpu_celsius, b.cpu_celsius);
  // Clocks are weighted by each point's span: 2000 MHz over 1 s and 3000 MHz over 3 s give 2750
  // MHz; when only one side has a mean, that mean is taken as it is.
  if (a.clock_mhz_mean && b.clock_mhz_mean)
    m.clock_mhz_mean = (*a.clock_mhz_mean * a.span_seconds + *b.clock_mhz_mean * b.span_seconds) / m.span_seconds;
  else
    m.clock_mhz_mean = a.clock_mhz_mean ? a.clock_mhz_mean : b.clock_mhz_mean;
  m.clock_mhz_min = lower(a.clock_mhz_min, b.clock_mhz_min);
  // Throttle counts are running sums, so the later one stands for both.
  m.throttle_count = b.throttle_count ? b.throttle_count : a.throttle_count;
  return m;
}

std::string format(const char* f, double v) {
  char text[64];
  std::snprintf(text, sizeof text, f, v);
  return text;
}

// A missing temperature prints as n/a, not 0.
std::string celsius(std::optional<double> c) { return c ? format("%.0f \xC2\xB0" "C", *c) : "n/a"; }

std::string runLength(double seconds) {
  if (seconds < kMinuteSeconds) return format("%.0f s", seconds);
  const double minutes = seconds / kMinuteSeconds;
  // Within 0.05 of a whole minute prints whole minutes: 1800 s gives 30 min, 1830 s gives 30.5
  // min, and 59 s stays in seconds.
  return std::fabs(minutes - std::round(minutes)) < 0.05 ? format("%.0f min", std::round(minutes))
                                                         : format("%.1f min", minutes);
}

std::string glErrorList(const StabilityTally& t) {
  std::string list;
  // Codes come out in ascending order from the map; a code without a stored name is shown as its
  // decimal number.
  for (const auto& [code, count] : t.gl_error_codes) {
    if (!list.empty()) list += ", ";
    const auto name = t.gl_error_names.find(code);
    list += (name != t.gl_error_names.end() ? name->second : std::to_string(code)) + " x" + std::to_string(count);
  }
  return list;
}

template <class T>
nlohmann::json orNull(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace

void SensorSeries::add(const SensorSample& sample) {
  // Samples build up in pending_ until per_point_ of them make one point.
  pending_ = pending_count_ == 0 ? sample : merged(pending_, sample);
  if (++pending_count_ < per_point_) return;
  // At 2048 points, neighbouring pairs merge into 1024 points, and every later point then gathers
  // twice as many samples before it is added.
  if (points_.size() == kMostSensorPoints) {
    for (size_t i = 0; i < points_.size() / 2; ++i) points_[i] = merged(points_[2 * i], points_[2 * i + 1]);
    points_.resize(points_.size() / 2);
    per_point_ *= 2;
  }
  points_.push_back(pending_);
  pending_count_ = 0;
}

bool WarmUp::second(double seconds, int32_t live) {
  // Once the warm-up is over, later readings are ignored and the answer stays true.
  if (over_) return true;
  counts_.push_back(live);
  if (counts_.size() > kSteadySpan) {
    // Compares with the reading kSteadySpan readings back, so steadiness is first judged on the
    // sixth reading.
    const int32_t then = counts_[counts_.size() - 1 - kSteadySpan];
    // The allowance is 2 % of the current count but never under 20: 500 live particles allow 20,
    // 5000 allow 100.
    const int32_t allowed = std::max(kSteadyParticles, static_cast<int32_t>(kSteadyFraction * live));
    steady_ = std::abs(live - then) <= allowed;
  }
  // Ends from 30 s on if the last comparison was steady, or at 300 s in any case; steady_ keeps
  // its last value, which steady() then reports.
  over_ = (seconds >= kLeastWarmupSeconds && steady_) || seconds >= kMostWarmupSeconds;
  if (over_) counts_.clear();
  return over_;
}

void FrameRateTracker::frame(double seconds, double frame_seconds, bool judged) {
  if (!judged) return;
  // Stalls count on every judged frame, including the one that opens the first minute.
  if (frame_seconds > kStallSeconds) ++stalls_;
  if (!minute_start_) {
    // The first judged frame opens the first minute; it is counted in none.
    minute_start_ = seconds;
    return;
  }
  ++minute_frames_;
  // A minute closes at the first frame at least 60 s after it opened, and its rate uses the real
  // span: 3600 frames over 60.5 s give about 59.5 fps. Frames after the last whole minute are
  // never reported.
  const double span = seconds - *minute_start_;
  if (span >= kMinuteSeconds) {
    minutes_.push_back(static_cast<double>(minute_frames_) / span);
    minute_start_ = seconds;
    minute_frames_ = 0;
  }
}

std::optional<double> FrameRateTracker::stabilityPercent() const {
  // With fewer than two whole minutes, or a top rate of zero, stability is unknown, and an unknown
  // value never fails the run.
  if (minutes_.size() < 2) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(minutes_.begin(), minutes_.end());
  if (!(*hi > 0.0)) return std::nullopt;
  return *lo / *hi * 100.0;
}

// Each criterion that fails adds one reason; the frame-rate threshold is skipped while stability
// is unknown.
std::vector<std::string> StabilityTally::failReasons() const {
  std::vector<std::string> reasons;
  if (pixel_errors > 0 || pixel_failed_checks > 0) reasons.push_back("pixel errors " + std::to_string(pixel_errors));
  if (physicsErrors() > 0) reasons.push_back("physics errors " + std::to_string(physicsErrors()));
  if (gl_errors > 0) reasons.push_back("GL errors " + std::to_string(gl_errors) + " (" + glErrorList(*this) + ")");
  if (const std::optional<double> s = frame_rate.stabilityPercent(); s && *s < kLeastStabilityPercent)
    reasons.push_back(format("frame rate stability %.1f %% (below 97 %%)", *s));
  if (frame_rate.stalls() > 0) reasons.push_back("stalls " + std::to_string(frame_rate.stalls()));
  return reasons;
}

std::string StabilityTally::verdictLine() const {
  const std::vector<std::string> reasons = failReasons();
  std::string line = reasons.empty() ? "SwirlBench Stability: PASS" : "SwirlBench Stability: FAIL (";
  // The closing parenthesis follows only the last reason; with no reasons the line reads PASS
  // before the summary.
  for (size_t i = 0; i < reasons.size(); ++i) line += (i ? "; " : "") + reasons[i] + (i + 1 == reasons.size() ? ")" : "");
  line += " - " + runLength(elapsed_seconds);
  line += " - pixel errors " + std::to_string(pixel_errors) + " in " + std::to_string(pixel_checks) + " checks";
  line += " - physics errors " + std::to_string(physicsErrors()) + " in " + std::to_string(physics_checks) + " checks";
  line += " - GL errors " + std::to_string(gl_errors);
  if (gl_errors > 0) line += " (" + glErrorList(*this) + ")";
  const std::optional<double> s = frame_rate.stabilityPercent();
  line += s ? format(" - frame rate stability %.1f %%", *s) : std::string(" - frame rate stability n/a");
  line += " - stalls " + std::to_string(frame_rate.stalls());
  line += " - GPU max " + celsius(gpu_max_celsius) + " - CPU max " + celsius(cpu_max_celsius);
  // Throttled seconds show as n/a when no throttle counter was ever read.
  line += throttle_known ? " - throttled " + std::to_string(throttled_seconds) + " s" : " - throttled n/a";
  return line;
}

std::string StabilityTally::sectionJson() const {
  nlohmann::json gl_codes = nlohmann::json::object();
  for (const auto& [code, count] : gl_error_codes) {
    const auto name = gl_error_names.find(code);
    gl_codes[name != gl_error_names.end() ? name->second : std::to_string(code)] = count;
  }
  nlohmann::json series = nlohmann::json::array();
  for (const SensorSample& p : sensors.points())
    series.push_back({{"t", std::round(p.seconds * 10) / 10}, {"span", p.span_seconds},
                      {"gpu_c", orNull(p.gpu_celsius)}, {"cpu_c", orNull(p.cpu_celsius)},
                      {"clock_mhz_mean", orNull(p.clock_mhz_mean)}, {"clock_mhz_min", orNull(p.clock_mhz_min)},
                      {"throttle_count", orNull(p.throttle_count)}});
  const nlohmann::json section = {
      {"verdict", passed() ? "PASS" : "FAIL"},
      {"reasons", failReasons()},
      {"line", verdictLine()},
      {"elapsed_s", elapsed_seconds},
      {"warmup_s", warmup_seconds},
      {"warmup_done", warmup_done},
      {"frames", frames},
      {"pixel", {{"checks", pixel_checks}, {"failed_checks", pixel_failed_checks}, {"differing_pixels", pixel_errors}}},
      {"physics",
       {{"checks", physics_checks},
        {"failed_checks", physics_failed_checks},
        {"differing_particles", physics_rerun_errors},
        {"frames_checked", physics_frame_checks},
        {"invalid_particles", physics_invalid_particles},
        {"id_errors", physics_id_errors},
        {"errors", physicsErrors()}}},
      {"gl", {{"errors", gl_errors}, {"codes", gl_codes}}},
      {"frame_rate",
       {{"minute_fps", frame_rate.minuteRates()},
        {"stability_percent", orNull(frame_rate.stabilityPercent())},
        {"stalls", frame_rate.stalls()}}},
      {"gpu_max_c", orNull(gpu_max_celsius)},
      {"cpu_max_c", orNull(cpu_max_celsius)},
      {"throttled_s", throttle_known ? nlohmann::json(throttled_seconds) : nlohmann::json(nullptr)},
      {"sensors", series}};
  return section.dump();
}

bool writeStabilityFile(const std::string& path, const StabilityTally& tally, std::string& error) {
  // The file is replaced whole and holds only the stability object.
  return os::replaceFile(path, "{\"stability\":" + tally.sectionJson() + "}\n", error);
}

}  // namespace swirl
