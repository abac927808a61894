#pragma once
// The command line's options for what happens to a benchmark's result: where
// the score goes, the scripted submission's fields and the results file.

#include <cstdint>
#include <string>

#include "report/command_line.h"

namespace swirl {

/// Options for the result of a benchmark, for people and scripts. A text
/// value is the rest of its word (a value with spaces goes in double quotes:
/// /user_name="Jane Doe"); it is cut to its buffer.
struct ResultOptions {
  char score_server[256] = {};   ///< "/score_server=HOST[:PORT]"; empty: $SWIRLBENCH_SCORE_SERVER, else localhost:80
  char results_file[1024] = {};  ///< "/results_file=PATH": write the result as JSON there; empty: no file
  int32_t submit = 0;            ///< "/submit": send a time-based score when the run ends, without the dialog
  char email[128] = {};          ///< "/email=": e-mail for /submit, and preset in the dialog
  char user_name[128] = {};      ///< "/user_name=": name for /submit and the dialog; empty: "Anonymous"
  char gpuz_id[128] = {};        ///< "/gpuz_id=": GPU-Z validation id for /submit and the dialog
  char cpuz_id[128] = {};        ///< "/cpuz_id=": CPU-Z validation id for /submit and the dialog

  /// Reads the options of `command_line`, each matched at the start of a
  /// word (first occurrence each, case-sensitive, as RunSettings does).
  void parseCommandLine(const CommandLine& command_line);
  /// As above on a text split into words; null changes nothing.
  void parseCommandLine(const char* command_line);
};

/// Options for what a run leaves besides its result: the frame log, the report and repeated benchmarks.
struct OutputOptions {
  std::string frame_log;  ///< "/frame_log=PATH": CSV with one row per frame, written during the run; empty: none
  std::string report;     ///< "/report=PATH": self-contained HTML report when the run ends; empty: none
  int32_t repeat = 1;     ///< "/repeat=N": the benchmark N times in one process, 1..kMaxRepeat
};

/// Most benchmarks one /repeat= runs.
inline constexpr int32_t kMaxRepeat = 1000;

/// Reads the output options of `command_line`, each matched at the start of a
/// word as ResultOptions reads them. Returns an empty string, or what is wrong
/// with a value (an empty path, a path over 4096 bytes, a count that is no number in 1..kMaxRepeat).
std::string parseOutputOptions(const CommandLine& command_line, OutputOptions& options);
/// As above on a text split into words; null reads nothing.
std::string parseOutputOptions(const char* command_line, OutputOptions& options);

}  // namespace swirl
