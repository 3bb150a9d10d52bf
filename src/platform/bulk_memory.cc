#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace zep {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kFirstBlock = size_t{4} << 20;
constexpr size_t kLargestBlock = size_t{64} << 20;

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the room between allocations and memory given back stay poisoned, so
// that an overrun or a use after a vector moved is reported as it would be on the heap.
constexpr size_t kRedZone = 32;
void Poison(uintptr_t at, size_t size) {
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<void*>(at), size);
}
void Unpoison(uintptr_t at, size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<void*>(at), size);
}
#else
constexpr size_t kRedZone = 0;
void Poison(uintptr_t, size_t) {}
void Unpoison(uintptr_t, size_t) {}
#endif

uintptr_t AlignUp(uintptr_t at, size_t alignment) {
  return (at + alignment - 1) & ~(uintptr_t{alignment} - 1);
}

}  // namespace

BulkMemory::~BulkMemory() {
  for (const Block& block : blocks_) {
    Unpoison(reinterpret_cast<uintptr_t>(block.base), block.size);
    munmap(block.base, block.size);
  }
}

void* BulkMemory::do_allocate(size_t bytes, size_t alignment) {
  alignment = std::max(alignment, size_t{8});
  uintptr_t at = AlignUp(next_, alignment);
  if (next_ == 0 || at > end_ || end_ - at < bytes + kRedZone) {
    // Each block twice the last, at least what is asked for, in whole huge pages.
    const size_t grown =
        blocks_.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * blocks_.back().size);
    if (bytes > SIZE_MAX / 2) throw std::bad_alloc();
    const size_t size = AlignUp(std::max(grown, bytes + alignment + kRedZone), kHugePage);
    // Mapped with a huge page's room to spare, so that the block can start on a huge page.
    const size_t mapped = size + kHugePage;
    blocks_.reserve(blocks_.size() + 1);
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = AlignUp(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    if (aligned + size < start + mapped) {
      munmap(reinterpret_cast<void*>(aligned + size), start + mapped - (aligned + size));
    }
    void* base = reinterpret_cast<void*>(aligned);
    // Where the system has no huge pages to give, the block stays on ordinary pages.
    madvise(base, size, MADV_HUGEPAGE);
    Poison(aligned, size);
    blocks_.push_back(Block{base, size});
    next_ = aligned;
    end_ = aligned + size;
    at = AlignUp(next_, alignment);
  }
  next_ = at + bytes + kRedZone;
  Unpoison(at, bytes);
  return reinterpret_cast<void*>(at);
}

void BulkMemory::do_deallocate(void* p, size_t bytes, size_t) {
  Poison(reinterpret_cast<uintptr_t>(p), bytes);
}

}  // namespace zep
