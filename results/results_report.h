#pragma once
// What a finished benchmark leaves for people and scripts: the results
// dialog's texts (shown in the dialog, or printed on stdout when there is no
// display), one greppable score line, the frame-time summary and the JSON
// results file.
//
// Frame-time figures leave out the frames of the first second (start-up
// hitches are not the machine's pace). Percentiles are nearest-rank over the
// frame times; the 1 % low is the frame rate of the mean of the slowest 1 %
// of those frames (at least one frame), the 0.1 % low likewise.
//
// The results file carries a schema number (kResultsSchema); a file without
// one is of schema 1, the first. Fields are added, never renamed, within a
// schema, so readers of a schema can read every file of it.

#include <cstddef>
#include <string>
#include <vector>

#include "results/benchmark_record.h"

namespace swirl {

/// The results dialog's texts, each formatted into its 256-byte buffer.
struct ResultsTexts {
  char title[256];
  char product[256];     ///< "  PhysX SwirlBench v1.0.0  "
  char score[256];       ///< "[ SCORE: %d tvMarks ] - Time: %d ms" or "[ SCORE: %d ms ] - Frames: %d"
  char physx[256];       ///< "PhysX version: %d  -  PhysX Mode: %s"
  char resolution[256];  ///< "Res: %dx%d (FS|W) - MSAA: %dX"
  char fps[256];         ///< "FPS: min=%d  max=%d  avg=%d"
  char build[256];       ///< "Build: [%s @ %s]"
};

/// Fills every text from `input`.
void formatResultsTexts(const ResultsInput& input, ResultsTexts& texts);
/// The lines a headless run prints in place of the dialog: the texts above
/// and the six machine-summary fields with their labels.
std::vector<std::string> resultsTextLines(const ResultsInput& input);
/// "SwirlBench Score: N tvMarks" (time-based) or "SwirlBench Time: N ms" (frame-based), no newline.
std::string scoreLine(const ResultsInput& input);

/// Mean, spread and range of the scores of `runs` (as scoreLine gives them).
struct ScoreSpread {
  double mean = 0, min = 0, max = 0;          ///< of the scores
  double spread() const { return max - min; } ///< highest less lowest
};
/// The scores of `runs` summarised; all 0 for none.
ScoreSpread scoreSpread(const std::vector<ResultsInput>& runs);
/// "SwirlBench Mean: 1234.5 tvMarks, spread 12 (1228 to 1240) over 3 runs" (or "ms" for frame-based runs), no newline.
std::string repeatSummaryLine(const std::vector<ResultsInput>& runs);

/// Frame-time summary over the frames after the first second.
struct FrameTimeStats {
  size_t frames = 0;     ///< frames summarised (0: none of the figures below means anything)
  double p50_ms = 0;
  double p95_ms = 0;
  double p99_ms = 0;
  double low_1pct_fps = 0;  ///< 1000 / mean of the slowest 1 % (0 when those took no measurable time)
  double low_01pct_fps = 0; ///< 1000 / mean of the slowest 0.1 %, likewise
  double mean_ms = 0;       ///< mean frame time
};

/// The results file's schema number.
inline constexpr int kResultsSchema = 2;
/// Points of the frame-time series the results file carries for comparisons.
inline constexpr size_t kResultsSeriesPoints = 600;

/// Summarises `count` frame times (ms, in order).
FrameTimeStats frameTimeStats(const float* ms, size_t count);

/// The results file as a JSON text; `validation_id` empty when nothing was submitted. Its
/// "physics" object holds the fluid's cost: solver_threads, kernel_target, mean_step_ms (per
/// 0.02 s step) and ns_per_particle_step (wall time per live particle per step), null where
/// nothing was counted.
std::string resultsJson(const ResultsInput& input, const char* validation_id);
/// Replaces `path` with resultsJson whole (os::replaceFile): a reader never
/// sees half a file, and a failed write leaves the old file as it was.
/// False with `error` set on failure.
bool writeResultsFile(const char* path, const ResultsInput& input, const char* validation_id, std::string& error);

}  // namespace swirl
