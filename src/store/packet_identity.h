// The identity operation that begins every packet this program writes: an OP_REMOVE_CHOICE,
// which peers only report, addressed to the origin BBS, whose two texts say which packet it is
// and where it is on its way:
//
//   boothName   "\x01ZEPID1 K OOOOO SSSSSSSSSS"   K 'O' (a packet of the origin BBS OOOOO) or
//                                                 'H' (a packet that came to BBS OOOOO without
//                                                 an identity, numbered there), the serial
//   choiceText  "TTTTTTTTTT FFFFF RRRRR HHHHHHHHHH"  league stamp, sender, receiver, hop serial
//
// Numbers in decimal with leading zeros; the hop serial counts the packets of one link (sender
// to receiver) from 1, and 0 marks a packet applied whenever it comes (a global reset). A relay
// rewrites the second text as it rewrites the header.
//
// A packet holding nothing but an identity of kind 'L' announces a link's last serial: sent by
// OUTBOUND when the link went quiet, OOOOO the sender, SSSSSSSSSS and the hop serial the last
// serial sent on the link. It is never relayed; it tells the receiver that serials up to it
// should have come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/file.h"
#include "store/packet_history.h"
#include "store/update.h"

namespace zep {

struct PacketIdentity {
  static constexpr size_t kSize = OpStruct::kSize + AddChoiceStruct::kSize;
  // Where the identity lies in a packet, and its second text.
  static constexpr size_t kOffset = PacketIdStruct::kSize;
  static constexpr size_t kHopText = kOffset + OpStruct::kSize + AddChoiceStruct::kChoiceText;

  PacketKey key;
  int16_t fromBbs = 0;
  int16_t toBbs = 0;
  uint32_t hopSerial = 0;

  bool Announcement() const { return key.kind == 'L'; }
  // The serial that follows this packet on its link: an announcement follows the last serial.
  uint32_t LinkSerial() const { return hopSerial + (Announcement() ? 1 : 0); }

  // The operation with its payload, as it goes into a packet.
  std::string Encode() const;
  // The identity an operation of a packet holds, if it is one.
  static std::optional<PacketIdentity> Decode(const OpStruct& op, const uint8_t* payload,
                                              size_t size);
  // Sets sender, receiver and hop serial of the identity that begins the packet's bytes.
  void WriteHop(uint8_t* packet) const;
};

// The packet's bytes (header, operations) with the identity put before its first operation.
std::string WithIdentity(std::string packet, const PacketIdentity& identity);
// The identity a packet's first operation carries, if it carries one.
std::optional<PacketIdentity> IdentityOf(const OperationStream& packet);

// The header of a packet file and the identity that follows it, read without the rest of the
// file: no header when the file is shorter than one, no identity when none follows it.
struct PacketHead {
  std::optional<PacketIdStruct> header;
  std::optional<PacketIdentity> identity;
};
PacketHead ReadPacketHead(File& file);

}  // namespace zep
