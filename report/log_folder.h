#pragma once
// Where the log goes when its usual folder can't take it. The log is written
// to the working directory (or $SWIRLBENCH_LOG_DIR); a program started from
// the desktop menu runs in $HOME or /, which may be read-only, and its log
// would be lost. It then goes to the user's state folder instead, and the
// user is told once on stderr where it is; when that fails too, stderr says
// so and error lines still reach it.

#include <string>

namespace swirl {

/// The per-user log folder: $XDG_STATE_HOME/swirlbench when that is an absolute path,
/// else $HOME/.local/state/swirlbench; "" when neither variable helps.
std::string stateLogFolder();

/// Starts the engine's log (prefix already set) in its usual folder, else in stateLogFolder()
/// (created, mode 0700), saying so on stderr. Returns true when a log file is open. Main thread.
bool startLogWithFallback();

}  // namespace swirl
