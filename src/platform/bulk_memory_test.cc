// Memory for held file contents: every allocation aligned, apart from every other and writable,
// whatever its size; vectors on it grow and keep their bytes.
#include "platform/bulk_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zep::testing {
namespace {

TEST(BulkMemory, AllocationsAreAlignedApartAndWritable) {
  BulkMemory memory;
  struct Piece {
    uint8_t* at;
    size_t size;
  };
  std::vector<Piece> pieces;
  // Small and large, past the first block and past the largest, with every alignment asked for.
  const size_t sizes[] = {1, 7, 2207, 70624, size_t{3} << 20, 1, size_t{70} << 20, 65536};
  const size_t alignments[] = {1, 8, 16, 64, 4096};
  int n = 0;
  for (const size_t size : sizes) {
    for (const size_t alignment : alignments) {
      auto* at = static_cast<uint8_t*>(memory.allocate(size, alignment));
      EXPECT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u) << size << " " << alignment;
      std::memset(at, n++ & 0xFF, size);
      pieces.push_back({at, size});
    }
  }
  n = 0;
  for (const Piece& piece : pieces) {
    const uint8_t expected = static_cast<uint8_t>(n++ & 0xFF);
    EXPECT_TRUE(std::all_of(piece.at, piece.at + piece.size,
                            [&](uint8_t byte) { return byte == expected; }))
        << "overlapped: " << piece.size;
  }
}

TEST(BulkMemory, VectorsGrowOnItAndKeepTheirBytes) {
  BulkMemory memory;
  std::vector<std::pmr::vector<uint8_t>> held;
  for (int v = 0; v < 40; ++v) {
    std::pmr::vector<uint8_t> bytes(&memory);
    for (int i = 0; i < 100000 + v * 2207; ++i) bytes.push_back(static_cast<uint8_t>(i + v));
    held.push_back(std::move(bytes));
  }
  for (int v = 0; v < 40; ++v) {
    ASSERT_EQ(held[v].size(), static_cast<size_t>(100000 + v * 2207));
    for (size_t i = 0; i < held[v].size(); ++i) {
      if (held[v][i] != static_cast<uint8_t>(i + v)) FAIL() << v << " " << i;
    }
  }
}

}  // namespace
}  // namespace zep::testing
