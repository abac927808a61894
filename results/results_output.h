#pragma once
// What the program does with a completed benchmark's result: the score line
// on stdout for scripts, the scripted submission (/submit), the results
// dialog (or, without a display, its text lines on stdout) and the results
// file (/results_file=).

#include "results/benchmark_record.h"
#include "results/result_options.h"
#include "results/results_dialog.h"

namespace swirl {

/// How the program shows the dialog: the dialog's result, or a negative value when no display could show it.
using ShowResultsDialog = std::function<int(ResultsDialog& dialog)>;

/// Reports a completed benchmark, in this order: prints "SwirlBench Score: N
/// tvMarks" (or "SwirlBench Time: N ms"); with options.submit sends a
/// time-based score with the options' user fields and prints "Validation ID:
/// ID"; when `show_results`, shows the dialog through `show` (default
/// runResultsDialog), or prints its lines on stdout when there is no display
/// or the run is unattended (CI set in the environment); writes options.results_file with the validation id from
/// either path. Failures go to stderr. Returns 0 when everything asked for
/// succeeded, 1 when the submission or the file failed. Main thread.
int reportResults(const ResultsInput& input, const ResultOptions& options, bool show_results,
                  const ShowResultsDialog& show = {}, ResultsDialogServices services = {});

}  // namespace swirl
