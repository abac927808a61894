#pragma once
// A run's per-frame series as the results read them (the program copies them
// from the render thread's record once the run has ended), and the ways the
// results file and the report condense them.
//
// Time on these series is the sum of the frame times before a frame, so the
// series need no clock of their own. Condensing a series for a plot keeps the
// lowest and the highest value of every column of the time axis, never a
// mean: a single stall of a long run still reaches the top of its column.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace swirl {

/// A temperature reading at a moment of the run.
struct TemperaturePoint {
  double time_s = 0;   ///< seconds since the run's start
  float celsius = 0;   ///< degrees C
};

/// The per-frame series of one run; every per-frame vector has one entry per frame, in order.
struct RunSeries {
  std::vector<float> frame_ms;            ///< frame times, ms (microsecond resolution)
  std::vector<float> physics_ms;          ///< fluid step times, ms; negative = no step that frame
  std::vector<int32_t> particles;         ///< live particles after each frame; negative = unknown
  std::vector<TemperaturePoint> gpu_celsius;  ///< GPU temperature, about once a second where read
};

/// Lowest and highest value met in one column; empty columns have count 0.
struct ColumnRange {
  float min = 0;
  float max = 0;
  size_t count = 0;  ///< values that fell into the column
};

/// Splits the run's time (the sum of `frame_ms`) into `columns` equal columns
/// and gives the range of `values` (one per frame) in each; values below 0
/// are left out (unknown). Empty when there are no frames or no columns.
std::vector<ColumnRange> columnRanges(const std::vector<float>& frame_ms, const std::vector<float>& values,
                                      size_t columns);

/// Frames begun in each whole second of the run (the last, partial second included when it has frames).
std::vector<uint32_t> framesPerSecond(const std::vector<float>& frame_ms);

/// Lowest, mean and highest of a set of readings.
struct SensorSummary {
  size_t samples = 0;  ///< readings summarised
  double min = 0;      ///< lowest reading
  double mean = 0;     ///< their mean
  double max = 0;      ///< highest reading
};

/// The summary of `points`; nullopt when there are none.
std::optional<SensorSummary> summarize(const std::vector<TemperaturePoint>& points);
/// Mean of the values >= 0; nullopt when there are none.
std::optional<double> meanOfKnown(const std::vector<float>& values);

}  // namespace swirl
