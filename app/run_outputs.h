#pragma once
// What a run leaves besides its score and results file: the per-frame record
// the percentiles and the report are made from, the frame log written while
// the run goes, and the HTML report written when it has ended. The frame log
// is created before the run starts, so a path that cannot be written is said
// at once instead of after the run.

#include <string>
#include <vector>
#include <utility>

#include "results/benchmark_record.h"
#include "results/html_report.h"
#include "results/result_options.h"
#include "results/run_series.h"
#include "run/frame_log.h"
#include "run/frame_record.h"
#include "run/render_thread.h"
#include "run/run_stats.h"

namespace swirl {

/// The per-frame series of `record`, for the results.
RunSeries seriesFrom(const FrameRecord& record);

/// What a benchmark left when it reached its end: its figures and its frames.
struct CompletedRun {
  uint32_t result_frames = 0;                     ///< frames when it ended (a time-based score)
  uint32_t elapsed_ms = 0;                        ///< its time, ms (a frame-based score)
  int32_t fps_min = 0, fps_max = 0, fps_avg = 0;  ///< once-a-second frame rates when it ended
  uint32_t frames = 0;                            ///< frames counted
  int32_t particles_end = 0;                      ///< live particles at its end
  RunSeries series;                               ///< its frames
};

/// The record, frame log and report of one run. Main thread, except what the render thread writes through attach().
class RunOutputs {
public:
  /// `options` as parsed from the command line.
  explicit RunOutputs(OutputOptions options) : options_(std::move(options)) {}
  /// Creates the frame log when one was asked for; false with `error` set when it cannot.
  bool open(std::string& error);
  /// Gives `context` the record (a benchmark always keeps one; any run with a report does) and the log.
  void attach(RenderThreadContext& context, bool benchmark);
  /// The series recorded so far (after the render thread has ended).
  RunSeries series() const { return seriesFrom(record_); }
  /// Keeps the figures in `stats` and the frames recorded of a benchmark that has just reached its end,
  /// with `particles` live. Render thread, between runs (RenderThreadContext::benchmark_ended).
  void keepRun(const RunStats& stats, int32_t particles);
  /// The benchmarks kept, in order. After the render thread has ended.
  const std::vector<CompletedRun>& runs() const { return runs_; }
  /// Closes the log (what it holds stays); false after saying on stderr that rows were lost.
  bool closeLog();
  /// Closes the log and writes the report of `input` when one was asked for (with a table of the
  /// repeats when `input` has several runs, then `sections`). Failures go to stderr; returns false when any happened.
  bool finish(const ResultsInput& input, std::vector<ReportSection> sections = {});
  /// The options given.
  const OutputOptions& options() const { return options_; }

private:
  OutputOptions options_;
  FrameRecord record_;
  FrameLog log_;
  std::vector<CompletedRun> runs_;
};

}  // namespace swirl
