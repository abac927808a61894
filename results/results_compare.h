#pragma once
// Comparing results files: each file's figures read into one record, runs
// of the same settings on the same machine and build grouped as repeats, and
// every group set against the first as a text table or an HTML page with the
// groups' frame-time curves overlaid.
//
// A group of repeats shows the mean of each figure and its spread (highest
// less lowest). A change against the first group that is smaller than the
// larger of the two groups' spreads is marked as noise: the runs differ less
// than repeats of one of them do.
//
// Files of schema 1 (no schema number) and 2 load; a figure a file lacks is
// shown as "-". A results file of a repeated benchmark (its "runs" array)
// brings each of its runs as one repeat.

#include <optional>
#include <string>
#include <vector>

namespace swirl {

/// One run's figures as a results file gives them; a missing figure is nullopt.
struct ComparedRun {
  std::string file;                    ///< the file's name
  std::string label;                   ///< file name, and "#n" for a run of a repeated file
  std::string group_key;               ///< settings, machine and build: equal keys are repeats
  std::string score_unit;              ///< "tvMarks" or "ms"
  std::optional<double> score;
  std::optional<double> fps_avg, fps_min, fps_max;
  std::optional<double> p99_ms;        ///< frame time p99, ms
  std::optional<double> low_1pct_fps;  ///< 1 % low, frames/s
  std::optional<double> step_ms;       ///< mean fluid step, ms ("physics"."mean_step_ms", else "fluid_step_ms"."mean")
  double series_column_ms = 0;         ///< ms per point of series_max; 0 = no series
  std::vector<std::optional<double>> series_max;  ///< the highest frame time of each column, ms
};

/// Reads `path`; its runs (one, or each of a repeated benchmark's) are appended to `runs`.
/// False with `error` saying which file and why (unreadable, not JSON, not a results file, another schema).
bool loadResultsFile(const std::string& path, std::vector<ComparedRun>& runs, std::string& error);

/// A figure over a group's runs.
struct GroupFigure {
  std::optional<double> mean;  ///< nullopt when no run has it
  double spread = 0;           ///< highest less lowest; 0 for one run
  size_t runs = 0;             ///< runs that have it
};

/// Runs that are repeats of each other, in the order their first run came.
struct RunGroup {
  std::vector<const ComparedRun*> runs;
  std::string label;  ///< the first run's file name, with "(N runs)" for repeats
};

/// Groups `runs` (which must outlive the groups) by their keys.
std::vector<RunGroup> groupRuns(const std::vector<ComparedRun>& runs);

/// The table's rows: name and how each run gives the figure.
struct CompareRow {
  const char* name;
  std::optional<double> ComparedRun::*field;
  const char* format;  ///< printf format of the value
};
/// Score, mean/min/max FPS, p99 frame time, 1 % low, fluid step time.
const std::vector<CompareRow>& compareRows();

/// The figure `field` over `group`.
GroupFigure groupFigure(const RunGroup& group, std::optional<double> ComparedRun::*field);

/// One cell: "value", "value ±spread/2" for repeats, then against the base "+1.2 %" and " noise" when
/// the change is within the spread; "-" when either lacks the figure. `base` null for the first column.
std::string compareCell(const GroupFigure& figure, const GroupFigure* base, const char* format);

/// The comparison as a text table, one column per group, first group first.
std::string compareTable(const std::vector<RunGroup>& groups);
/// The comparison as a self-contained HTML page: the table and the overlaid frame-time curves.
std::string compareHtml(const std::vector<RunGroup>& groups);

}  // namespace swirl
