#pragma once
// The engine's log: one text file per run, written line by line and flushed,
// so a crash or a hang leaves everything logged before it on disk.
//
// Levels are thresholds: a line is written when its level is at most the
// manager's trace level (1 error, 2 shader errors, 4 information).
//
// Names carry the time to the second, so two runs started in the same second
// would meet on one name. Every log is therefore a new file, created
// exclusively: the second run takes the name with "-2", the next "-3", and
// no run ever writes into another's file, even when they start together.

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace Tarvos_nsp {

/// Trace levels used by the program.
enum TV_TRACE_LEVEL { TV_TRACE_ERROR = 1, TV_TRACE_SHADER = 2, TV_TRACE_INFO = 4 };

/// Process-wide log writer. Every method is thread-safe.
class tvTraceMgr {
public:
  /// The one instance; created on first use, never destroyed.
  static tvTraceMgr* getInstance();

  /// Closes the log file if one is open; lines logged afterwards go nowhere
  /// (errors still reach stderr). Returns 0.
  int shutdown();
  /// Sets the threshold; lines above it are dropped. Default 4.
  void setTraceLevel(int level);
  int getTraceLevel() const;
  /// Sets the prefix of the file name, e.g. "PhysX-SwirlBench-"; the file is
  /// named prefix + local date and time + ".log" (see createLogFile for a name already taken).
  void setLogFileName(const char* prefix);
  /// Sets the log folder used by the next startup; "" (the default) means
  /// $SWIRLBENCH_LOG_DIR when set, else the working directory.
  void setLogFolder(const std::string& folder);
  /// Creates the log file in the log folder. Returns 0, or 1 when it can't be created.
  int startup();
  /// Formats printf-style into a 4096-byte buffer (longer text is cut) and
  /// writes one line with the time and level.
  void logTrace(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  /// As logTrace, with a va_list.
  void vlogTrace(int level, const char* format, va_list args);
  /// Full path of the open log file, empty when none is open.
  std::string getLogFilePath() const;

private:
  tvTraceMgr() = default;
  void writeLine(int level, const char* text);

  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::string prefix_ = "Tarvos-";
  std::string path_;
  std::string folder_;
  int level_ = TV_TRACE_INFO;
};

/// Creates a new, empty file `folder`/`stem`.log for appending, or, when that
/// name is taken, `stem`-2.log, `stem`-3.log and so on (at most 1000 names),
/// each created exclusively so concurrent callers never get the same file.
/// `path` gets the name made. Null, with the reason in `error`, when none could be made.
std::FILE* createLogFile(const std::string& folder, const std::string& stem, std::string& path, std::string& error);

}  // namespace Tarvos_nsp
