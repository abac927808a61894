/*
 * Condenses a run's per-frame series for the report: the lowest and highest value per column of a
 * time axis that is built by summing frame times, frame counts per whole second, and means and
 * ranges of readings, where negative values count as unknown.
 */
#include "results/run_series.h"

#include <algorithm>
#include <cmath>

namespace swirl {

std::vector<ColumnRange> columnRanges(const std::vector<float>& frame_ms, const std::vector<float>& values,
                                      size_t columns) {
  std::vector<ColumnRange> out;
  if (frame_ms.empty() || columns == 0) return out;
  double total = 0;
  for (float f : frame_ms) total += f;
  out.resize(columns);
  double t = 0;
  const size_t n = std::min(frame_ms.size(), values.size());
  for (size_t i = 0; i < n; ++i) {
    // The column is that of the frame's start time, the sum of the frames before it; with 1000 ms
    // in all and 10 columns, a frame starting at t = 250 ms falls into column 2.
    size_t c = total > 0 ? static_cast<size_t>(t / total * static_cast<double>(columns)) : 0;
    // Zero-length frames at the end can leave t equal to total, which would index one past the
    // last column.
    if (c >= columns) c = columns - 1;
    t += frame_ms[i];
    float v = values[i];
    // Time has already advanced, so skipped frames still move later frames along; the negated test
    // also drops NaN.
    if (!(v >= 0)) continue;
    ColumnRange& r = out[c];
    if (r.count++ == 0) r.min = r.max = v;
    else {
      r.min = std::min(r.min, v);
      r.max = std::max(r.max, v);
    }
  }
  return out;
}

std::vector<uint32_t> framesPerSecond(const std::vector<float>& frame_ms) {
  std::vector<uint32_t> out;
  double t = 0;
  for (float f : frame_ms) {
    // With 400 ms frames the starts are 0, 400, 800 and 1200 ms, giving {3, 1}; a frame longer
    // than a second leaves zero-filled seconds behind it.
    size_t second = static_cast<size_t>(t / 1000.0);
    if (second >= out.size()) out.resize(second + 1, 0);
    ++out[second];
    t += f;
  }
  return out;
}

std::optional<SensorSummary> summarize(const std::vector<TemperaturePoint>& points) {
  if (points.empty()) return std::nullopt;
  SensorSummary s;
  s.min = s.max = points[0].celsius;
  double sum = 0;
  for (const TemperaturePoint& p : points) {
    s.min = std::min<double>(s.min, p.celsius);
    s.max = std::max<double>(s.max, p.celsius);
    sum += p.celsius;
  }
  s.samples = points.size();
  s.mean = sum / static_cast<double>(points.size());
  return s;
}

// The `v >= 0` test leaves out both negative and NaN values.
std::optional<double> meanOfKnown(const std::vector<float>& values) {
  double sum = 0;
  size_t n = 0;
  for (float v : values)
    if (v >= 0) {
      sum += v;
      ++n;
    }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

}  // namespace swirl
