#pragma once
// Everything a run leaves per frame, for the results, the frame log and the
// report: when the frame began and how long it took, in microseconds on the
// frame timer's counter (the millisecond figures of the run statistics are
// counted as before and do not come from here), the fluid step's time and
// the live particles, and a GPU temperature sample once a second of run
// time where the demo has a reading.
//
// Frames are kept in chunks of 65536, so a run of any length is recorded
// without reserving for its worst case; the render thread allocates one
// chunk per 65536 frames (a few hundred bytes of work per minute of frames)
// and never moves what it has written. Memory: 12 bytes a frame (a million
// frames, 4.6 hours at 60 frames/s, take 12 MB). Written by the render
// thread; read after it has ended.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace swirl {

/// One frame as recorded.
struct FrameSample {
  uint32_t frame_us = 0;     ///< time from this frame's start to the next one's, microseconds
  float physics_ms = -1.0f;  ///< fluid step time, ms; negative when the frame stepped no fluid
  int32_t particles = -1;    ///< live particles after the frame; negative when unknown
};

/// A GPU temperature reading at a moment of the run.
struct TemperatureSample {
  uint32_t time_ms = 0;  ///< ms since the run's start
  float celsius = 0.0f;  ///< degrees C
};

/// The per-frame record of one run.
class FrameRecord {
public:
  static constexpr size_t kChunk = 65536;  ///< frames per chunk

  /// Forgets every frame and sample. Not while the render thread writes.
  void clear();
  /// Appends one frame. Render thread.
  void add(const FrameSample& sample) {
    if (count_ % kChunk == 0) chunks_.push_back(std::make_unique_for_overwrite<FrameSample[]>(kChunk));
    chunks_[count_ / kChunk][count_ % kChunk] = sample;
    ++count_;
  }
  /// Appends one temperature reading. Render thread.
  void addTemperature(const TemperatureSample& sample) { temperatures_.push_back(sample); }
  /// Frames kept.
  size_t size() const { return count_; }
  /// Frame `i` (< size()).
  const FrameSample& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  /// Temperature readings in time order.
  const std::vector<TemperatureSample>& temperatures() const { return temperatures_; }

private:
  std::vector<std::unique_ptr<FrameSample[]>> chunks_;
  size_t count_ = 0;
  std::vector<TemperatureSample> temperatures_;
};

}  // namespace swirl
