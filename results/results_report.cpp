/*
 * Turns a finished run into the dialog's texts, the stdout score and repeat-summary lines,
 * frame-time statistics and the JSON results file. resultsJson builds the document from the
 * settings, system and physics figures, then merges in runFiguresJson's per-run figures, which
 * rest on frameTimeStats and the series helpers. A repeated benchmark also gets a "runs" array and
 * a "repeat" summary from scoreSpread. writeResultsFile writes that text through os::replaceFile.
 */
#include "results/results_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "os/file.h"
#include "report/product.h"

namespace swirl {

void formatResultsTexts(const ResultsInput& in, ResultsTexts& t) {
  std::memset(&t, 0, sizeof t);
  const RunSummary& s = in.settings;
  std::snprintf(t.title, sizeof t.title, "OrbitexHub %s", kProductName);
  std::snprintf(t.build, sizeof t.build, "Build: [%s @ %s]", kBuildDate, kBuildTime);
  std::snprintf(t.product, sizeof t.product, "  %s v%d.%d.%d  ", kProductName, kVersionMajor, kVersionMinor,
                kVersionPatch);
  // A time-based run's score is its frame count shown as tvMarks; a frame-based run's score is its
  // elapsed time in ms.
  if (s.time_based == 1)
    std::snprintf(t.score, sizeof t.score, "[ SCORE: %d tvMarks ] - Time: %d ms", static_cast<int>(in.result_frames),
                  s.max_time);
  else
    std::snprintf(t.score, sizeof t.score, "[ SCORE: %d ms ] - Frames: %d", static_cast<int>(in.elapsed_ms),
                  s.max_frames);
  std::snprintf(t.physx, sizeof t.physx, "PhysX version: %u  -  PhysX Mode: %s", in.physx_version,
                in.hardware_physx ? "Hardware" : "Software (CPU)");
  std::snprintf(t.resolution, sizeof t.resolution,
                s.fullscreen ? "Res: %dx%d (FS) - MSAA: %dX" : "Res: %dx%d (W) - MSAA: %dX", s.width, s.height,
                in.system.msaa_samples);
  std::snprintf(t.fps, sizeof t.fps, "FPS: min=%d  max=%d  avg=%d", in.fps_min, in.fps_max, in.fps_avg);
}

std::vector<std::string> resultsTextLines(const ResultsInput& in) {
  ResultsTexts t;
  formatResultsTexts(in, t);
  std::vector<std::string> lines = {t.title, t.product, t.score, t.physx, t.resolution, t.fps};
  const struct {
    const char* label;
    const char* value;
  } system[] = {{"Renderer", in.system.renderer},   {"Graphics Drivers", in.system.drivers},
                {"CPU", in.system.cpu_name},        {"CPU Speed", in.system.cpu_speed},
                {"System Memory", in.system.memory}, {"Operating System", in.system.os_name}};
  for (const auto& f : system) lines.push_back(std::string(f.label) + ": " + f.value);
  lines.push_back(t.build);
  return lines;
}

std::string scoreLine(const ResultsInput& in) {
  char line[128];
  if (in.settings.time_based == 1)
    std::snprintf(line, sizeof line, "SwirlBench Score: %u tvMarks", in.result_frames);
  else
    std::snprintf(line, sizeof line, "SwirlBench Time: %u ms", in.elapsed_ms);
  return line;
}

namespace {

// Makes the same choice as scoreLine: frames for a time-based run, elapsed ms otherwise.
double scoreOf(const ResultsInput& in) { return in.settings.time_based == 1 ? in.result_frames : in.elapsed_ms; }

}  // namespace

ScoreSpread scoreSpread(const std::vector<ResultsInput>& runs) {
  ScoreSpread s;
  // No runs leave the default ScoreSpread.
  if (runs.empty()) return s;
  // min and max start from the first run, so one run gives a spread of 0; the loop still adds that
  // run to the mean.
  s.min = s.max = scoreOf(runs[0]);
  for (const ResultsInput& r : runs) {
    s.mean += scoreOf(r);
    s.min = std::min(s.min, scoreOf(r));
    s.max = std::max(s.max, scoreOf(r));
  }
  s.mean /= static_cast<double>(runs.size());
  return s;
}

std::string repeatSummaryLine(const std::vector<ResultsInput>& runs) {
  ScoreSpread s = scoreSpread(runs);
  // An empty list is labelled tvMarks.
  bool time_based = runs.empty() || runs[0].settings.time_based == 1;
  char line[192];
  std::snprintf(line, sizeof line, "SwirlBench Mean: %.1f %s, spread %.0f (%.0f to %.0f) over %zu runs", s.mean,
                time_based ? "tvMarks" : "ms", s.spread(), s.min, s.max, runs.size());
  return line;
}

FrameTimeStats frameTimeStats(const float* ms, size_t count) {
  FrameTimeStats st;
  size_t first = 0;
  double elapsed = 0;
  while (first < count && elapsed < 1000.0) elapsed += ms[first++];
  // Nothing left after that second leaves the stats empty (frames 0), which runFiguresJson writes
  // as nulls.
  if (first >= count) return st;
  std::vector<float> sorted(ms + first, ms + count);
  std::sort(sorted.begin(), sorted.end());
  size_t n = sorted.size();
  // Nearest-rank percentile: index ceil(p·n)−1 of the sorted times, so n = 100 and p = 0.5 give
  // index 49. n is at least 1 here, so the index never goes below 0.
  auto rank = [&](double p) { return static_cast<double>(sorted[static_cast<size_t>(std::ceil(p * n)) - 1]); };
  st.frames = n;
  st.p50_ms = rank(0.50);
  st.p95_ms = rank(0.95);
  st.p99_ms = rank(0.99);
  auto low = [&](size_t per_thousand) {
    // Takes the slowest 1 % (10 per thousand) or 0.1 % of frames, at least one. For example, n =
    // 250 gives 2 frames for 1 % and 1 frame for 0.1 %. Their rate is that count over their summed
    // seconds, and 0 when their times sum to 0.
    size_t slow = std::max<size_t>(1, n * per_thousand / 1000);
    double sum = 0;
    for (size_t i = n - slow; i < n; ++i) sum += sorted[i];
    return sum > 0 ? 1000.0 * static_cast<double>(slow) / sum : 0;
  };
  st.low_1pct_fps = low(10);
  st.low_01pct_fps = low(1);
  double total = 0;
  for (float v : sorted) total += v;
  st.mean_ms = total / static_cast<double>(n);
  return st;
}

namespace {

// Rounds to two decimals, e.g. 16.666 becomes 16.67.
double round2(double v) { return std::round(v * 100) / 100; }

// Lowest and highest GPU temperature readings and their mean; CPU readings come with the sensors of a stability run.
nlohmann::json sensorsJson(const RunSeries* series) {
  using nlohmann::json;
  json gpu;
  // gpu stays null without a series or when summarize yields nothing; the CPU entries are always
  // null here.
  if (series)
    if (auto s = summarize(series->gpu_celsius))
      gpu = {{"samples", s->samples}, {"min", round2(s->min)}, {"mean", round2(s->mean)}, {"max", round2(s->max)}};
  return {{"gpu_temp_c", gpu}, {"cpu_temp_c", json()}, {"cpu_clock_mhz", json()}};
}

// The fluid step's time over the frames that stepped it, as the render loop measured it.
nlohmann::json fluidStepJson(const RunSeries* series) {
  using nlohmann::json;
  if (!series) return json();
  std::optional<double> mean = meanOfKnown(series->physics_ms);
  // Null when there is no known physics step time.
  if (!mean) return json();
  float max = *std::max_element(series->physics_ms.begin(), series->physics_ms.end());
  // The mean and the highest step time, each rounded to three decimals.
  return {{"mean", std::round(*mean * 1000) / 1000}, {"max", std::round(max * 1000.0) / 1000}};
}

// The frame times condensed to kResultsSeriesPoints columns of the run's time, lowest and highest of each.
nlohmann::json frameTimeSeriesJson(const RunSeries* series) {
  using nlohmann::json;
  // No series, or a series with no frames, gives null.
  if (!series || series->frame_ms.empty()) return json();
  double total = 0;
  for (float f : series->frame_ms) total += f;
  // At most kResultsSeriesPoints columns, and fewer when the run has fewer frames.
  std::vector<ColumnRange> cols = columnRanges(series->frame_ms, series->frame_ms, std::min(kResultsSeriesPoints, series->frame_ms.size()));
  json lo = json::array(), hi = json::array();
  for (const ColumnRange& c : cols) {
    // A column with no frames is written as null in both arrays.
    lo.push_back(c.count ? json(round2(c.min)) : json());
    hi.push_back(c.count ? json(round2(c.max)) : json());
  }
  // column_ms is the run's total frame time over the number of columns, e.g. 60000 ms over 500
  // columns is 120 ms.
  return {{"column_ms", round2(total / static_cast<double>(cols.size()))}, {"min", lo}, {"max", hi}};
}

}  // namespace

namespace {

// The figures of one run: the results file's own, and each entry of a repeated benchmark's "runs".
nlohmann::json runFiguresJson(const ResultsInput& in) {
  using nlohmann::json;
  FrameTimeStats ft = frameTimeStats(in.frame_times, in.frame_time_count);
  // The frame-time figures are null when frameTimeStats found no frames after its first second.
  auto figure = [&](double v) { return ft.frames ? json(round2(v)) : json(); };
  bool time_based = in.settings.time_based == 1;
  return {
      {"score", {{"value", time_based ? in.result_frames : in.elapsed_ms}, {"unit", time_based ? "tvMarks" : "ms"}}},
      {"fps", {{"min", in.fps_min}, {"avg", in.fps_avg}, {"max", in.fps_max}}},
      {"frame_time_ms",
       {{"frames_measured", ft.frames}, {"mean", figure(ft.mean_ms)}, {"p50", figure(ft.p50_ms)},
        {"p95", figure(ft.p95_ms)}, {"p99", figure(ft.p99_ms)}}},
      {"fps_1pct_low", figure(ft.low_1pct_fps)},
      {"fps_0_1pct_low", figure(ft.low_01pct_fps)},
      {"frame_time_series", frameTimeSeriesJson(in.series)},
      {"sensors", sensorsJson(in.series)},
      {"fluid_step_ms", fluidStepJson(in.series)},
      {"frames", in.frames},
      {"elapsed_ms", in.elapsed_ms},
      {"particles_end", in.particles_end},
  };
}

}  // namespace

std::string resultsJson(const ResultsInput& in, const char* validation_id) {
  using nlohmann::json;
  const RunSummary& s = in.settings;
  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
  // total / count rounded to 1/scale; null when nothing was counted.
  auto ratio = [](double total, uint64_t count, double scale) {
    // For example, step_ns of 3,000,000,000 over 1000 steps is 3 ms, kept to 1/1000 ms by a scale
    // of 1000.
    return count ? json(std::round(total / static_cast<double>(count) * scale) / scale) : json();
  };
  json doc = {
      {"schema", kResultsSchema},
      {"program", {{"name", kProductName}, {"version", version}, {"build", std::string(kBuildDate) + " " + kBuildTime}}},
      {"settings",
       {{"width", s.width},
        {"height", s.height},
        {"msaa", s.msaa},
        {"fullscreen", s.fullscreen != 0},
        {"run_mode", s.run_mode},
        {"time_based", s.time_based == 1},
        {"max_time_ms", s.max_time},
        {"max_frames", s.max_frames},
        {"num_max_particles", s.num_max_particles},
        {"particles_rate", s.particles_rate},
        {"xtreme_burning", s.xtreme_burning != 0}}},
      {"physics_mode", in.hardware_physx ? "hardware" : "software"},
      {"physx_version", in.physx_version},
      {"system",
       {{"renderer", in.system.renderer},
        {"drivers", in.system.drivers},
        {"cpu_name", in.system.cpu_name},
        {"cpu_speed", in.system.cpu_speed},
        {"cpu_speed_mhz", in.system.cpu_speed_mhz},
        {"memory", in.system.memory},
        {"os_name", in.system.os_name},
        {"msaa_samples", in.system.msaa_samples},
        {"num_gpus", in.system.num_gpus},
        {"gpu_vendor_id", in.gpu_vendor_id},
        {"gpu_device_id", in.gpu_device_id}}},
      {"physics",
       {{"solver_threads", in.physics.solver_threads},
        {"kernel_target", in.physics.kernel_target.empty() ? json() : json(in.physics.kernel_target)},
        {"mean_step_ms", ratio(static_cast<double>(in.physics.step_ns) / 1e6, in.physics.steps, 1000)},
        {"ns_per_particle_step", ratio(static_cast<double>(in.physics.step_ns), in.physics.particle_steps, 100)}}},
      {"validation_id", validation_id && *validation_id ? json(validation_id) : json()},
  };
  // update merges the run figures into the top level, replacing any key of the same name.
  doc.update(runFiguresJson(in));
  // Only a benchmark of two or more runs gets the runs array and the repeat block.
  if (in.runs && in.runs->size() > 1) {
    json runs = json::array();
    for (const ResultsInput& r : *in.runs) runs.push_back(runFiguresJson(r));
    doc["runs"] = runs;
    ScoreSpread spread = scoreSpread(*in.runs);
    doc["repeat"] = {{"count", in.runs->size()}, {"score_mean", round2(spread.mean)}, {"score_min", spread.min},
                     {"score_max", spread.max}, {"score_spread", spread.spread()}};
  }
  // Two-space indent, non-ASCII characters kept as they are, and invalid UTF-8 in any string
  // replaced instead of throwing.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool writeResultsFile(const char* path, const ResultsInput& in, const char* validation_id, std::string& error) {
  // The error from os::replaceFile gets this function's name put in front of it.
  if (!os::replaceFile(path, resultsJson(in, validation_id), error)) {
    error = "writeResultsFile: " + error;
    return false;
  }
  return true;
}

}  // namespace swirl
