#pragma once
// The run's report as one HTML file a browser opens without a network or a
// script: the score and settings, the machine, and plots drawn as inline SVG
// (frame time over the run with its p50/p95/p99 lines, frames per second,
// a frame-time histogram, the fluid step's time, live particles and the
// temperatures read), then any further sections the caller adds (the
// stability verdict of a stability run).
//
// Every plot over time has at most kReportColumns columns and draws each
// column from its lowest to its highest value, so the file's size does not
// grow with the run's length (an 8-hour run's report is the size of a
// minute's) and a single stalled frame still shows as a spike. A frame time
// far above the rest (over three times the p99) is drawn to the top of the
// plot in red with its value written beside it, so one stall does not
// flatten every other frame to the floor.

#include <string>
#include <utility>
#include <vector>

#include "results/benchmark_record.h"

namespace swirl {

/// Columns of a plot over time.
inline constexpr size_t kReportColumns = 800;

/// A titled table of label/value rows added after the plots.
struct ReportSection {
  std::string title;
  std::vector<std::pair<std::string, std::string>> rows;
};

/// The report of `input` (its series may be null: the plots then say there is no data).
std::string reportHtml(const ResultsInput& input, const std::vector<ReportSection>& sections = {});
/// Writes reportHtml to `path` so that a reader never sees half a file; false with `error` set on failure.
bool writeReport(const std::string& path, const ResultsInput& input, const std::vector<ReportSection>& sections,
                 std::string& error);

}  // namespace swirl
