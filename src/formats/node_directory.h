// The node directory "zepnodes.dat": one 98-byte record per BBS number from 1 up, an empty slot
// where a number has no BBS.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zep {

struct ZEPNodeStruct {
  static constexpr size_t kSize = 98;
  static constexpr size_t kBbsId = 0;
  static constexpr size_t kDescription1 = 2;
  static constexpr size_t kDescription1Size = 34;
  static constexpr size_t kAddress = 36;
  static constexpr size_t kAddressSize = 21;
  static constexpr size_t kDescription2 = 57;
  static constexpr size_t kDescription2Size = 41;
  using Bytes = std::array<uint8_t, kSize>;

  int16_t bbsId = 0;
  std::string description1;
  std::string address;
  std::string description2;

  Bytes Encode() const;
  static ZEPNodeStruct Decode(const Bytes& bytes);
};
static_assert(ZEPNodeStruct::kDescription2 + ZEPNodeStruct::kDescription2Size ==
              ZEPNodeStruct::kSize);
static_assert(ZEPNodeStruct::kDescription1 + ZEPNodeStruct::kDescription1Size ==
              ZEPNodeStruct::kAddress);
static_assert(ZEPNodeStruct::kAddress + ZEPNodeStruct::kAddressSize ==
              ZEPNodeStruct::kDescription2);

}  // namespace zep
