// The identity operation every packet of this program begins with, as the tests check it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "store/packet_identity.h"

namespace zep::testing {

// The identity of a packet's bytes; none when its first operation is not one.
inline std::optional<PacketIdentity> IdentityIn(const std::string& packet) {
  if (packet.size() < PacketIdStruct::kSize + PacketIdentity::kSize) return std::nullopt;
  const auto* p = reinterpret_cast<const uint8_t*>(packet.data()) + PacketIdStruct::kSize;
  OpStruct::Bytes op;
  std::copy_n(p, op.size(), op.begin());
  return PacketIdentity::Decode(OpStruct::Decode(op), p + OpStruct::kSize, AddChoiceStruct::kSize);
}

// Checks that the packet's identity names its creator, sender and receiver, and gives what
// follows it: the packet's operations.
inline std::string OperationsAfterIdentity(const std::string& packet, int16_t origin, int16_t from,
                                           int16_t to) {
  const std::optional<PacketIdentity> identity = IdentityIn(packet);
  EXPECT_TRUE(identity.has_value());
  if (!identity) return "";
  EXPECT_EQ(identity->key.origin, origin);
  EXPECT_EQ(identity->fromBbs, from);
  EXPECT_EQ(identity->toBbs, to);
  return packet.substr(PacketIdStruct::kSize + PacketIdentity::kSize);
}

}  // namespace zep::testing
