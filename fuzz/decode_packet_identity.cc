// Fuzz target: the identity operation. Any bytes are an identity or none; one that decodes
// encodes to the same operation header and texts, and decodes again to the same identity.
#include <algorithm>
#include <array>
#include <optional>

#include "formats/codec.h"
#include "fuzz/support.h"
#include "store/packet_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zep::PacketIdentity;
  std::array<uint8_t, PacketIdentity::kSize> bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  zep::OpStruct::Bytes header;
  std::copy_n(bytes.begin(), header.size(), header.begin());
  const zep::OpStruct op = zep::OpStruct::Decode(header);
  const uint8_t* payload = bytes.data() + zep::OpStruct::kSize;
  const std::optional<PacketIdentity> identity =
      PacketIdentity::Decode(op, payload, zep::AddChoiceStruct::kSize);
  if (!identity) return 0;
  const std::string encoded = identity->Encode();
  zep::fuzz::Check(encoded.size() == PacketIdentity::kSize, "an identity of another size");
  const auto* again = reinterpret_cast<const uint8_t*>(encoded.data());
  // The header and both texts as read; what follows a text's end is zero.
  zep::fuzz::Check(std::equal(again, again + zep::OpStruct::kSize, bytes.begin()),
                   "the identity's operation header changed");
  for (const auto& [at, width] :
       {std::pair{zep::AddChoiceStruct::kBoothName, zep::AddChoiceStruct::kBoothNameSize},
        std::pair{zep::AddChoiceStruct::kChoiceText, zep::AddChoiceStruct::kChoiceTextSize}}) {
    zep::fuzz::Check(zep::codec::TextView(payload + at, width) ==
                         zep::codec::TextView(again + zep::OpStruct::kSize + at, width),
                     "an identity's text changed");
  }
  zep::OpStruct::Bytes againHeader;
  std::copy_n(again, againHeader.size(), againHeader.begin());
  const std::optional<PacketIdentity> twice =
      PacketIdentity::Decode(zep::OpStruct::Decode(againHeader), again + zep::OpStruct::kSize,
                             zep::AddChoiceStruct::kSize);
  zep::fuzz::Check(twice && twice->key == identity->key && twice->fromBbs == identity->fromBbs &&
                       twice->toBbs == identity->toBbs && twice->hopSerial == identity->hopSerial,
                   "an encoded identity decodes to another");
  return 0;
}
