#pragma once
// The frame-time log: a CSV file with a header line and one row per frame,
// written while the run goes so a run that ends badly still leaves every
// frame up to its end. Rows go through a 64 KiB buffer: a frame formats its
// row (about a microsecond) and every few hundred frames one write hands the
// buffer to the kernel, so no frame waits on the disk.
//
// The buffer is also handed over once a second of run time, so a slow run
// (a frame a second on a software renderer fills the buffer in half an hour)
// still shows its rows while it goes and a crash loses at most a second.
//
// Columns: frame (from 0), time_ms (the frame's start, ms since the run's
// start, three decimals), frame_time_ms (three decimals), physics_ms (three
// decimals, empty when the frame stepped no fluid), particles (empty when
// unknown), gpu_temp_c (the latest reading, one decimal, empty before the
// first or where there is none).

#include <cstdint>
#include <cstdio>
#include <string>

namespace swirl {

/// A CSV frame log being written. Render thread once open.
class FrameLog {
public:
  FrameLog() = default;
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;
  ~FrameLog() { close(); }

  /// The header line, without its newline.
  static const char* header();
  /// Creates (or truncates) `path` and writes the header; false with `error` set when it cannot.
  bool open(const std::string& path, std::string& error);
  /// True between a successful open and close.
  bool isOpen() const { return file_ != nullptr; }
  /// Writes one row; `physics_ms` < 0, `particles` < 0 and `gpu_celsius` <= 0 leave their cells empty,
  /// as do a NaN, a step of 1e9 ms or more and a temperature of 1000 or more.
  /// After a write error the log stops and error() says why.
  void write(uint64_t frame, uint64_t start_us, uint32_t frame_us, float physics_ms, int32_t particles,
             float gpu_celsius);
  /// Writes what is buffered and closes; false when anything written since open was lost.
  bool close();
  /// The first write error, empty while none.
  const std::string& error() const { return error_; }

private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string error_;
  uint64_t flushed_at_us_ = 0;  // run time of the last hand-over
  char buffer_[65536];
};

}  // namespace swirl
