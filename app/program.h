#pragma once
// The program from start to end on the main thread: run settings, priorities,
// the log and the engine, the hidden 2 x 2 start-up context through which the
// renderer is queried, the startup dialog or the desktop-size check, the main
// window, the render thread, the message loop, the teardown and the results.
//
// Exit codes, so scripts can tell the cases apart: 0 a completed benchmark
// (or a stability test the user ended, or /version); 1 the program or its
// scene could not start (the error box's text also on stderr); 2 a benchmark
// ended early by the user or a signal, the startup dialog left with Quit
// or its close box (no score either way), or SIGINT or SIGTERM during the
// startup dialog, the results dialog or the submission (each ends as if
// cancelled, within a second); 3 a completed benchmark or a passed stability
// test whose results file or submission failed (the score was printed, the
// reason is on stderr); 4 a stability test whose checks found errors (0 when
// they passed, however the test ended).
//
// The teardown waits until the render thread has ended (not a fixed time),
// so the window and the engine never go while the demo is still released.

#include <cstdint>

#include "report/command_line.h"
#include "stability/stability_monitor.h"

namespace swirl {

/// Exit codes of runProgram.
enum ExitCode : int { kExitCompleted = 0, kExitCouldNotStart = 1, kExitEndedEarly = 2, kExitResultsFailed = 3,
                     kExitStabilityFailed = 4 };

/// What tests may change about a run.
struct ProgramOptions {
  int renderer_type = 1;  ///< asked of the engine at start-up (1 = OpenGL)
  StabilityFaults stability_faults;  ///< faults put into a stability test on purpose (tests only); none by default
};

/// Display device ids from the renderer's hardware caps (read by the results).
extern int32_t display_vendor_id;
extern int32_t display_device_id;

/// Runs the program on the command line's words (the arguments without the
/// program's name); returns the exit code. Main thread, once per process.
int runProgram(const CommandLine& command_line, const ProgramOptions& options = {});
/// As above on a text split into words (double quotes group).
int runProgram(const char* command_line, const ProgramOptions& options = {});

}  // namespace swirl
