/*
 * Writes the CSV frame log through a stdio stream that uses a member buffer. open creates the file
 * and writes the header, write formats each row into a stack array and hands it to the stream, and
 * close flushes and closes. The first failure is kept in error_, and no row is written after it.
 */
#include "run/frame_log.h"

#include <cerrno>
#include <cstring>

namespace swirl {

namespace {

// Appends `us` microseconds as milliseconds with three decimals.
char* putMs(char* p, uint64_t us) {
  // Example: 1234567 us becomes "1234.567"; the remainder is zero-padded to three digits.
  p += std::snprintf(p, 24, "%llu.%03u", static_cast<unsigned long long>(us / 1000), static_cast<unsigned>(us % 1000));
  return p;
}

}  // namespace

const char* FrameLog::header() { return "frame,time_ms,frame_time_ms,physics_ms,particles,gpu_temp_c"; }

bool FrameLog::open(const std::string& path, std::string& error) {
  // Reopening closes any earlier file first, and that file's error is then dropped.
  close();
  error_.clear();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot create the frame log " + path + ": " + std::strerror(errno);
    return false;
  }
  // setvbuf must come before any other operation on the stream, so it precedes the header.
  std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
  path_ = path;
  flushed_at_us_ = 0;
  std::fprintf(file_, "%s\n", header());
  return true;
}

void FrameLog::write(uint64_t frame, uint64_t start_us, uint32_t frame_us, float physics_ms, int32_t particles,
                     float gpu_celsius) {
  if (!file_ || !error_.empty()) return;
  char row[160];
  char* p = row;
  p += std::snprintf(p, 24, "%llu,", static_cast<unsigned long long>(frame));
  p = putMs(p, start_us);
  *p++ = ',';
  p = putMs(p, frame_us);
  *p++ = ',';
  // Cells hold what a frame can give; anything else (NaN, absurd sizes) is left empty rather than overrun the row.
  if (physics_ms >= 0 && physics_ms < 1e9f) p = putMs(p, static_cast<uint64_t>(static_cast<double>(physics_ms) * 1000.0 + 0.5));
  *p++ = ',';
  if (particles >= 0) p += std::snprintf(p, 16, "%d", particles);
  *p++ = ',';
  if (gpu_celsius > 0 && gpu_celsius < 1000) p += std::snprintf(p, 24, "%.1f", static_cast<double>(gpu_celsius));
  *p++ = '\n';
  bool ok = std::fwrite(row, 1, static_cast<size_t>(p - row), file_) == static_cast<size_t>(p - row);
  // Flushes when a row starts one second or more after the last flush. Example: last flush at 0, a
  // row at 1000200 us flushes and moves the mark to 1000200.
  if (ok && start_us >= flushed_at_us_ + 1'000'000) {
    flushed_at_us_ = start_us;
    ok = std::fflush(file_) == 0;
  }
  if (!ok) error_ = "cannot write the frame log " + path_ + ": " + std::strerror(errno);
}

bool FrameLog::close() {
  if (!file_) return error_.empty();
  bool ok = std::fflush(file_) == 0;
  if (!ok && error_.empty()) error_ = "cannot write the frame log " + path_ + ": " + std::strerror(errno);
  if (std::fclose(file_) != 0 && error_.empty()) error_ = "cannot close the frame log " + path_ + ": " + std::strerror(errno);
  file_ = nullptr;
  return error_.empty();
}

}  // namespace swirl
