/*
 * Empties the record, freeing every chunk rather than keeping them.
 */
#include "run/frame_record.h"

namespace swirl {

void FrameRecord::clear() {
  chunks_.clear();
  count_ = 0;
  temperatures_.clear();
}

}  // namespace swirl
