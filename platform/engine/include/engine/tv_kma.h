#pragma once
// The engine's tracked heap. Every block remembers the source file and line
// that asked for it, so the leak report at shutdown names its owner. Sizes
// are 32-bit: callers guard their size computations and pass 0xFFFFFFFF
// when a size would not fit, which the heap refuses.

#include <cstddef>
#include <cstdint>

namespace Tarvos_nsp {

/// Tracked allocator; all methods are static and thread-safe.
class tvKma {
public:
  /// Allocates `size` bytes (16-byte aligned, zero-filled) tagged with
  /// `file` and `line`; null (and an error line in the log) when `size` is 0,
  /// 0xFFFFFFFF or the system is out of memory.
  static void* heap_alloc(uint32_t size, const char* file, int line);
  /// Tags the next heap_free on this thread with the caller's file and line.
  static void _set_next_free(const char* file, int line);
  /// Frees a block from heap_alloc; null is ignored; a pointer the heap does
  /// not know is logged as an error and left alone.
  static void heap_free(void* block);
  /// Number of live blocks and their total size in bytes.
  static size_t liveBlocks();
  static size_t liveBytes();
  /// Writes one log line per live block (file, line, size) and a summary;
  /// returns the number of leaked blocks.
  static size_t reportLeaks();
};

}  // namespace Tarvos_nsp
