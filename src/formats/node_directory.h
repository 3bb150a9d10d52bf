// The node directory "zepnodes.dat": one 98-byte record per BBS number from 1 up, an empty slot
// where a number has no BBS.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"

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
  // The most records a directory can hold: a record's BBS number is a 16-bit number.
  static constexpr int32_t kMaxRecords = 32767;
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

// Builds the node directory from a nodelist source: one record per BBS number from 1 up (at
// least maxBbs), in the order of the source, empty slots for numbers it skips. Nothing when the
// directory would pass the records a directory can hold.
std::optional<std::string> BuildNodeDirectory(TextReader& source, int16_t maxBbs);

// The number of the first record holding the address, or nothing when none does.
std::optional<int16_t> FindNodeByAddress(std::string_view directory, std::string_view address);
// Whether the directory has a record for the BBS number (empty slot or not).
bool HasNodeSlot(std::string_view directory, int16_t bbsId);
// The record of a BBS number, or nothing for an empty slot or a number outside the directory.
std::optional<ZEPNodeStruct> NodeRecord(std::string_view directory, int16_t bbsId);

}  // namespace zep
