#include "store/packet_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "formats/codec.h"

namespace zep {
namespace {

// The identity an operation's bytes hold, if any.
std::optional<PacketIdentity> Decoded(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  OpStruct::Bytes header;
  std::copy_n(p, header.size(), header.begin());
  return PacketIdentity::Decode(OpStruct::Decode(header), p + OpStruct::kSize,
                                AddChoiceStruct::kSize);
}

// An OP_REMOVE_CHOICE for BBS bbs with the two texts.
std::string Operation(const std::string& name, const std::string& hop, int16_t bbs = 5,
                      uint8_t code = OP_REMOVE_CHOICE) {
  OpStruct op;
  op.opCode = code;
  op.bbsNumber = bbs;
  AddChoiceStruct texts;
  texts.boothName = name;
  texts.choiceText = hop;
  return std::string(codec::Chars(op.Encode())) + std::string(codec::Chars(texts.Encode()));
}

TEST(PacketIdentityTest, EncodesToTheLayoutAndBack) {
  PacketIdentity identity;
  identity.key = PacketKey{'O', 5, 1798219953u, 12};
  identity.fromBbs = 5;
  identity.toBbs = 1;
  identity.hopSerial = 3;
  const std::string bytes = identity.Encode();
  EXPECT_EQ(bytes, Operation("\x01ZEPID1 O 00005 0000000012", "1798219953 00005 00001 0000000003"));
  const std::optional<PacketIdentity> back = Decoded(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->key, identity.key);
  EXPECT_EQ(back->fromBbs, 5);
  EXPECT_EQ(back->toBbs, 1);
  EXPECT_EQ(back->hopSerial, 3u);

  // A relay rewrites the second text in place, in a packet behind its header.
  std::string packet = std::string(PacketIdStruct::kSize, '\0') + bytes;
  identity.fromBbs = 1;
  identity.toBbs = 9;
  identity.hopSerial = 4000000000u;
  identity.WriteHop(reinterpret_cast<uint8_t*>(packet.data()));
  const std::optional<PacketIdentity> relayed = Decoded(packet.substr(PacketIdStruct::kSize));
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->key, identity.key);
  EXPECT_EQ(relayed->fromBbs, 1);
  EXPECT_EQ(relayed->toBbs, 9);
  EXPECT_EQ(relayed->hopSerial, 4000000000u);
}

// A choice removal a door or peer wrote is only a choice removal.
TEST(PacketIdentityTest, AnythingElseIsNoIdentity) {
  const std::string name = "\x01ZEPID1 O 00005 0000000012";
  const std::string hop = "1798219953 00005 00001 0000000003";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a real choice removal", Operation("Pets", "Cat")},
      {"another code", Operation(name, hop, 5, OP_ADD_CHOICE)},
      {"another BBS than the creator", Operation(name, hop, 6)},
      {"another kind", Operation("\x01ZEPID1 X 00005 0000000012", hop)},
      {"another version", Operation("\x01ZEPID2 O 00005 0000000012", hop)},
      {"a letter for a digit", Operation("\x01ZEPID1 O 0000x 0000000012", hop)},
      {"a BBS number past 32767", Operation("\x01ZEPID1 O 40000 0000000012", hop, -25536)},
      {"a serial past 32 bits", Operation("\x01ZEPID1 O 00005 9999999999", hop)},
      {"a hop text cut short", Operation(name, "1798219953 00005 00001 000000000")},
      {"no blank between the numbers", Operation(name, "1798219953-00005 00001 0000000003")},
  };
  for (const auto& c : cases) EXPECT_FALSE(Decoded(c.bytes)) << c.what;
}

}  // namespace
}  // namespace zep
