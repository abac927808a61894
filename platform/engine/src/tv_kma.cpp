/*
 * Tracks every block handed out by tvKma::heap_alloc in a process-wide map from address to
 * requested size and source location. heap_free releases only blocks found in that map, and
 * liveBlocks, liveBytes and reportLeaks report what is still held. Allocation returns zero-filled,
 * 16-byte aligned memory rounded up to a multiple of 16. A caller that wants heap_free to log its
 * own source location calls _set_next_free just before it, on the same thread. That tag is
 * consumed by the next heap_free call on that thread, whatever its outcome.
 */
#include "engine/tv_kma.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/tv_trace_mgr.h"

namespace Tarvos_nsp {
namespace {

struct BlockInfo {
  uint32_t size;
  const char* file;
  int line;
};

struct Heap {
  std::mutex mutex;
  std::unordered_map<void*, BlockInfo> blocks;
  size_t bytes = 0;
};

Heap& heap() {
  // The heap is created with new and never deleted, so it outlives static destructors that may
  // still free blocks or report leaks.
  static Heap* h = new Heap();
  return *h;
}

struct FreeTag {
  const char* file = nullptr;
  int line = 0;
};
thread_local FreeTag next_free;

}  // namespace

void* tvKma::heap_alloc(uint32_t size, const char* file, int line) {
  const char* where = file ? file : "?";
  if (size == 0 || size == 0xFFFFFFFFu) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvKma::heap_alloc: refused %u bytes for %s:%d",
                                        size, where, line);
    return nullptr;
  }
  // aligned_alloc takes a size that is a multiple of the alignment: 20 bytes round to 32, and 32
  // stays 32. The block record and the byte total still count the requested 20.
  size_t rounded = (static_cast<size_t>(size) + 15) & ~static_cast<size_t>(15);
  void* block = std::aligned_alloc(16, rounded);
  if (!block) {
    tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvKma::heap_alloc: out of memory for %u bytes (%s:%d)",
                                        size, where, line);
    return nullptr;
  }
  std::memset(block, 0, rounded);
  Heap& h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.blocks[block] = BlockInfo{size, where, line};
  h.bytes += size;
  return block;
}

void tvKma::_set_next_free(const char* file, int line) {
  next_free.file = file;
  next_free.line = line;
}

void tvKma::heap_free(void* block) {
  // The tag is copied and reset before anything else, so it applies to this call only, even when
  // block is null or not tracked.
  FreeTag tag = next_free;
  next_free = FreeTag{};
  if (!block) return;
  Heap& h = heap();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.blocks.find(block);
    if (it != h.blocks.end()) {
      h.bytes -= it->second.size;
      h.blocks.erase(it);
      std::free(block);
      return;
    }
  }
  tvTraceMgr::getInstance()->logTrace(TV_TRACE_ERROR, "tvKma::heap_free: unknown block %p freed at %s:%d", block,
                                      tag.file ? tag.file : "?", tag.line);
}

size_t tvKma::liveBlocks() {
  Heap& h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.blocks.size();
}

size_t tvKma::liveBytes() {
  Heap& h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  return h.bytes;
}

size_t tvKma::reportLeaks() {
  Heap& h = heap();
  std::lock_guard<std::mutex> lock(h.mutex);
  tvTraceMgr* log = tvTraceMgr::getInstance();
  for (const auto& [block, info] : h.blocks)
    log->logTrace(TV_TRACE_ERROR, "tvKma: leaked %u bytes at %p, allocated by %s:%d", info.size, block, info.file,
                  info.line);
  if (!h.blocks.empty())
    log->logTrace(TV_TRACE_ERROR, "tvKma: %zu blocks (%zu bytes) still allocated at shutdown", h.blocks.size(),
                  h.bytes);
  else
    log->logTrace(TV_TRACE_INFO, "tvKma: no leaks");
  return h.blocks.size();
}

}  // namespace Tarvos_nsp
