#pragma once
// What a run leaves besides its score and results file: the per-frame record
// the percentiles and the report are made from, the frame log written while
// the run goes, and the HTML report written when it has ended. The frame log
// is created before the run starts, so a path that cannot be written is said
// at once instead of after the run.

#include <string>
#include <utility>

#include "results/benchmark_record.h"
#include "results/result_options.h"
#include "results/run_series.h"
#include "run/frame_log.h"
#include "run/frame_record.h"
#include "run/render_thread.h"

namespace swirl {

/// The per-frame series of `record`, for the results.
RunSeries seriesFrom(const FrameRecord& record);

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
  /// Forgets the recorded frames (between repeated benchmarks; the log goes on).
  void clearRecord() { record_.clear(); }
  /// Closes the log (what it holds stays); false after saying on stderr that rows were lost.
  bool closeLog();
  /// Closes the log and writes the report of `input` when one was asked for. Failures go to stderr;
  /// returns false when any happened.
  bool finish(const ResultsInput& input);
  /// The options given.
  const OutputOptions& options() const { return options_; }

private:
  OutputOptions options_;
  FrameRecord record_;
  FrameLog log_;
};

}  // namespace swirl
