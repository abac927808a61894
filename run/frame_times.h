#pragma once
// Per-frame times of a benchmark for the result's percentiles. The storage
// is reserved on the main thread before the render thread starts; the render
// thread then only writes into it (a frame past the reserved room is counted
// but not kept), so measuring never allocates. Read after the render thread
// has ended.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "run/render_settings.h"

namespace swirl {

/// Frame times in ms, in frame order.
class FrameTimes {
public:
  /// Reserves room for `capacity` frames and forgets earlier ones. Main thread, before the run.
  void reserve(size_t capacity);
  /// Keeps one frame's time (ms) if there is room. Render thread; never allocates.
  void record(float ms) {
    if (kept_ < capacity_) data_[kept_++] = ms;
    else ++dropped_;
  }
  /// Frame times kept.
  const float* data() const { return data_.get(); }
  /// Number kept.
  size_t kept() const { return kept_; }
  /// Frames that found no room.
  uint64_t dropped() const { return dropped_; }

private:
  std::unique_ptr<float[]> data_;
  size_t capacity_ = 0;
  size_t kept_ = 0;
  uint64_t dropped_ = 0;
};

/// Room a benchmark with `settings` needs: max_frames for a frame-based run;
/// for a time-based run four frames per ms of max_time (a frame shorter than
/// a quarter of a millisecond is not kept). At most 16 M frames.
size_t frameTimesCapacity(const RenderSettings& settings);

/// The process-wide record the program hands to the render thread.
extern FrameTimes frame_times;

}  // namespace swirl
