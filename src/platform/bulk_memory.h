// Memory for the file contents a routine holds at once, such as every booth database a packet
// names. It is taken from the system in large blocks, on huge pages where the system offers
// them, so that megabytes of contents cost a few page faults rather than one per 4 KB page.
// Memory given back is not reused; all of it returns to the system when the object goes, so it
// must outlive everything allocated from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

namespace zep {

class BulkMemory final : public std::pmr::memory_resource {
 public:
  BulkMemory() = default;
  BulkMemory(const BulkMemory&) = delete;
  BulkMemory& operator=(const BulkMemory&) = delete;
  ~BulkMemory() override;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* p, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  struct Block {
    void* base;
    size_t size;
  };
  std::vector<Block> blocks_;
  uintptr_t next_ = 0;  // the free room of the newest block
  uintptr_t end_ = 0;
};

}  // namespace zep
