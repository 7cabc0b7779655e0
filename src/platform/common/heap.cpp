// The door's heap on a real host: blocks come from malloc, but never more
// than HeapLimitBytes in all, as on the PC.
#include <cstdlib>
#include <vector>

#include "platform/memory.h"

namespace {

struct Heap {
  std::int32_t handed_out_bytes = 0;
  std::vector<void*> blocks;  // held to the end of the run
};

// Never destroyed: the blocks stay reachable to the very end of the process.
Heap& TheHeap() {
  static Heap* const heap = new Heap;
  return *heap;
}

std::int32_t LeftBytes() {
  return HeapLimitBytes - TheHeap().handed_out_bytes;
}

}  // namespace

std::int32_t MaxAvail() {
  const std::int32_t left = LeftBytes();
  if (left <= 0) return 0;
  // The host may have less than the limit to give.
  void* probe = std::malloc(static_cast<std::size_t>(left));
  if (probe == nullptr) return 0;
  std::free(probe);
  return left;
}

void* GetMem(std::size_t bytes) {
  if (bytes > static_cast<std::size_t>(LeftBytes())) return nullptr;
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  TheHeap().blocks.push_back(block);
  TheHeap().handed_out_bytes += static_cast<std::int32_t>(bytes);
  return block;
}
