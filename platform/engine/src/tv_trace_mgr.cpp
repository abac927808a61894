/*
 * Writes trace messages to a log file created fresh by each startup, named from a prefix and a
 * local timestamp. Messages above the current level are dropped. Kept lines carry a millisecond
 * time and a tag, and each is flushed. Without an open file, only error-level messages reach
 * stderr. One mutex guards every field.
 */
#include "engine/tv_trace_mgr.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Tarvos_nsp {

// Tries stem.log, then stem-2.log up to stem-1000.log. O_EXCL means an existing file is never
// opened. Any error other than EEXIST stops the search.
std::FILE* createLogFile(const std::string& folder, const std::string& stem, std::string& path, std::string& error) {
  for (int n = 1; n <= 1000; ++n) {
    char suffix[16] = "";
    if (n > 1) std::snprintf(suffix, sizeof suffix, "-%d", n);
    std::string name = folder + "/" + stem + suffix + ".log";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = name + ": " + std::strerror(errno);
      return nullptr;
    }
    // If fdopen fails, the just-created empty file is closed and unlinked.
    std::FILE* f = ::fdopen(fd, "a");
    if (!f) {
      error = name + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    path = name;
    return f;
  }
  error = folder + "/" + stem + ".log: 1000 names taken";
  return nullptr;
}

tvTraceMgr* tvTraceMgr::getInstance() {
  static tvTraceMgr* instance = new tvTraceMgr();
  return instance;
}

int tvTraceMgr::shutdown() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  path_.clear();
  return 0;
}

void tvTraceMgr::setTraceLevel(int level) {
  std::lock_guard<std::mutex> lock(mutex_);
  level_ = level;
}

int tvTraceMgr::getTraceLevel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return level_;
}

void tvTraceMgr::setLogFileName(const char* prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  prefix_ = prefix ? prefix : "";
}

void tvTraceMgr::setLogFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_ = folder;
}

// Does nothing if a file is already open. The folder comes from setLogFolder, else a non-empty
// SWIRLBENCH_LOG_DIR, else the current directory; it is not created here.
int tvTraceMgr::startup() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_) return 0;
  const char* dir = std::getenv("SWIRLBENCH_LOG_DIR");
  std::string folder = !folder_.empty() ? folder_ : (dir && *dir) ? dir : ".";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
  std::string path, error;
  file_ = createLogFile(folder, prefix_ + stamp, path, error);
  if (!file_) {
    std::fprintf(stderr, "tvTraceMgr::startup: cannot create log file %s\n", error.c_str());
    return 1;
  }
  path_ = path;
  return 0;
}

std::string tvTraceMgr::getLogFilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void tvTraceMgr::logTrace(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlogTrace(level, format, args);
  va_end(args);
}

void tvTraceMgr::vlogTrace(int level, const char* format, va_list args) {
  char text[4096] = {};
  // A message is cut at 4095 characters; a null format logs an empty line.
  if (format) std::vsnprintf(text, sizeof text, format, args);
  writeLine(level, text);
}

void tvTraceMgr::writeLine(int level, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Levels are compared as numbers, so a smaller level is more severe; up to TV_TRACE_ERROR is
  // tagged ERROR, up to TV_TRACE_SHADER SHADER, the rest INFO.
  if (level > level_) return;
  const char* tag = level <= TV_TRACE_ERROR ? "ERROR" : level <= TV_TRACE_SHADER ? "SHADER" : "INFO";
  if (!file_) {
    if (level <= TV_TRACE_ERROR) std::fprintf(stderr, "[%s] %s\n", tag, text);
    return;
  }
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  std::fprintf(file_, "%02d:%02d:%02d.%03ld [%s] %s\n", local.tm_hour, local.tm_min, local.tm_sec,
               ts.tv_nsec / 1000000, tag, text);
  // Flushing each line keeps earlier lines on disk if the process dies.
  std::fflush(file_);
}

}  // namespace Tarvos_nsp
