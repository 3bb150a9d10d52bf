/*
 * Writes a packet's identity as an operation of two fixed-width texts and reads it back. HopText
 * builds the second text for both Encode and WriteHop, so a relayed packet keeps the layout of a
 * new one. Decode is the one parser: IdentityOf feeds it the first operation of a stream,
 * ReadPacketHead the bytes behind a file's header. It demands exact lengths, blanks, digits and
 * ranges, so an ordinary choice removal gives no identity.
 */
#include "store/packet_identity.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "formats/codec.h"
#include "platform/format.h"

namespace zep {
namespace {

// The hex escape ends at Z, so the marker is 8 bytes long; the kind stands at index 8, the origin
// at 10 and the serial at 16.
constexpr std::string_view kMarker = "\x01ZEPID1 ";

// A number of exactly `digits` decimal digits at text[at].
template <typename Number>
bool ParseField(std::string_view text, size_t at, size_t digits, Number& value) {
  if (text.size() < at + digits) return false;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  uint64_t parsed = 0;
  std::from_chars(text.data() + at, text.data() + at + digits, parsed);
  // Ten digits fit in 64 bits, so the field's own range is checked afterwards: 40000 is refused
  // for a 16-bit BBS number, 9999999999 for a 32-bit serial. On failure value stays untouched.
  if (parsed > static_cast<uint64_t>(std::numeric_limits<Number>::max())) return false;
  value = static_cast<Number>(parsed);
  return true;
}

// 10 + 5 + 5 + 10 digits and three blanks make the 33 characters Decode insists on; a change of
// width here must change its offsets too.
std::string HopText(const PacketIdentity& id) {
  return Format("%010u %05d %05d %010u", id.key.stamp, id.fromBbs, id.toBbs, id.hopSerial);
}

}  // namespace

std::string PacketIdentity::Encode() const {
  OpStruct op;
  op.opCode = OP_REMOVE_CHOICE;
  op.bbsNumber = key.origin;
  AddChoiceStruct texts;
  texts.boothName =
      std::string(kMarker) + Format("%c %05d %010u", key.kind, key.origin, key.serial);
  texts.choiceText = HopText(*this);
  std::string bytes(codec::Chars(op.Encode()));
  bytes.append(codec::Chars(texts.Encode()));
  return bytes;
}

std::optional<PacketIdentity> PacketIdentity::Decode(const OpStruct& op, const uint8_t* payload,
                                                     size_t size) {
  if (op.opCode != OP_REMOVE_CHOICE || size < AddChoiceStruct::kSize) return std::nullopt;
  const std::string_view name =
      codec::TextView(payload + AddChoiceStruct::kBoothName, AddChoiceStruct::kBoothNameSize);
  const std::string_view hop =
      codec::TextView(payload + AddChoiceStruct::kChoiceText, AddChoiceStruct::kChoiceTextSize);
  // The lengths come first because the fixed indexes below rely on them: 18 is the kind, a blank,
  // 5 digits, a blank and 10 digits.
  if (!name.starts_with(kMarker) || name.size() != kMarker.size() + 18 || hop.size() != 33) {
    return std::nullopt;
  }
  PacketIdentity id;
  const size_t at = kMarker.size();
  id.key.kind = name[at];
  if ((id.key.kind != 'O' && id.key.kind != 'H' && id.key.kind != 'L') || name[at + 1] != ' ' ||
      name[at + 7] != ' ' || hop[10] != ' ' || hop[16] != ' ' || hop[22] != ' ') {
    return std::nullopt;
  }
  if (!ParseField(name, at + 2, 5, id.key.origin) || !ParseField(name, at + 8, 10, id.key.serial) ||
      !ParseField(hop, 0, 10, id.key.stamp) || !ParseField(hop, 11, 5, id.fromBbs) ||
      !ParseField(hop, 17, 5, id.toBbs) || !ParseField(hop, 23, 10, id.hopSerial) ||
      id.key.origin != op.bbsNumber) {
    return std::nullopt;
  }
  // An announcement names its link and the link's last serial.
  if (id.Announcement() &&
      (id.fromBbs != id.key.origin || id.hopSerial != id.key.serial || id.hopSerial == 0)) {
    return std::nullopt;
  }
  return id;
}

// Writes at a fixed offset without looking for an identity, so the packet must already begin with
// one. The league stamp is written again with the hop and has to be the packet's own.
void PacketIdentity::WriteHop(uint8_t* packet) const {
  codec::PutText(packet + kHopText, AddChoiceStruct::kChoiceTextSize, HopText(*this));
}

std::string WithIdentity(std::string packet, const PacketIdentity& identity) {
  // Inserting past the end would throw, so a packet shorter than a header gets the identity at its
  // end.
  packet.insert(std::min(packet.size(), PacketIdentity::kOffset), identity.Encode());
  return packet;
}

std::optional<PacketIdentity> IdentityOf(const OperationStream& packet) {
  std::optional<PacketIdentity> identity;
  packet.ForEach([&](const OpStruct& op, const uint8_t* payload, size_t size) {
    identity = PacketIdentity::Decode(op, payload, size);
    return false;
  });
  return identity;
}

PacketHead ReadPacketHead(File& file) {
  std::array<uint8_t, PacketIdStruct::kSize + PacketIdentity::kSize> head{};
  const size_t got = file.ReadAt(0, head.data(), head.size());
  PacketHead read;
  if (got < PacketIdStruct::kSize) return read;
  PacketIdStruct::Bytes header;
  std::copy_n(head.begin(), header.size(), header.begin());
  read.header = PacketIdStruct::Decode(header);
  if (got < head.size()) return read;
  OpStruct::Bytes op;
  std::copy_n(head.begin() + PacketIdStruct::kSize, op.size(), op.begin());
  read.identity = PacketIdentity::Decode(OpStruct::Decode(op),
                                         head.data() + PacketIdStruct::kSize + OpStruct::kSize,
                                         AddChoiceStruct::kSize);
  return read;
}

}  // namespace zep
