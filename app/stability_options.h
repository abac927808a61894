#pragma once
// The command line's stability-test options, read the way the run settings
// are (an option counts at the start of a word, its value follows '='):
//   /stability_minutes=N         length in minutes (decimals allowed); 0 = until the user ends it
//   /stability_seconds=N         length in seconds, for short runs; wins over minutes
//   /stability_check_seconds=K   seconds between pixel and physics checks (default 10)
// A value that is not a number, negative, or longer than a week is refused
// with a message on stderr and the option keeps its previous value.

#include "report/command_line.h"
#include "stability/stability_monitor.h"

namespace swirl {

/// Applies the stability options of `command_line` to `options`. Main thread.
void parseStabilityOptions(const CommandLine& command_line, StabilityOptions& options);
/// As above on a text split into words; null changes nothing.
void parseStabilityOptions(const char* command_line, StabilityOptions& options);

}  // namespace swirl
