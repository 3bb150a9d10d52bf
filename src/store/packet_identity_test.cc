#include "store/packet_identity.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
      {"an announcement of another sender's link",
       Operation("\x01ZEPID1 L 00005 0000000003", "1798219953 00007 00001 0000000003")},
      {"an announcement of another serial",
       Operation("\x01ZEPID1 L 00005 0000000003", "1798219953 00005 00001 0000000004")},
      {"an announcement of no serial",
       Operation("\x01ZEPID1 L 00005 0000000000", "1798219953 00005 00001 0000000000")},
  };
  for (const auto& c : cases) EXPECT_FALSE(Decoded(c.bytes)) << c.what;
}

// An announcement of a link's last serial stands in the link's order after that serial.
TEST(PacketIdentityTest, AnAnnouncementFollowsTheLastSerialOfItsLink) {
  const std::optional<PacketIdentity> announced =
      Decoded(Operation("\x01ZEPID1 L 00005 0000000003", "1798219953 00005 00001 0000000003"));
  ASSERT_TRUE(announced);
  EXPECT_TRUE(announced->Announcement());
  EXPECT_EQ(announced->LinkSerial(), 4u);
  const std::optional<PacketIdentity> packet =
      Decoded(Operation("\x01ZEPID1 O 00005 0000000012", "1798219953 00005 00001 0000000003"));
  ASSERT_TRUE(packet);
  EXPECT_FALSE(packet->Announcement());
  EXPECT_EQ(packet->LinkSerial(), 3u);
}

// A quiet link is announced a day after its last packet, then after 2, 4, 8 and 16 more days,
// and no more; a new packet starts the count again. The schedule survives the file.
TEST(PacketHistoryTest, AQuietLinkIsAnnouncedFiveTimesAtDoublingWaits) {
  constexpr int32_t kDay = 86400;
  constexpr int32_t kStart = 1798219953;
  PacketHistory history("C:\\nowhere");
  EXPECT_GT(history.TakeOriginSerial(kStart), static_cast<uint32_t>(kStart - 1))
      << "a fresh history counts on from the current time";
  EXPECT_EQ(history.TakeHopSerial(7, kStart), 1u);
  EXPECT_EQ(history.TakeHopSerial(7, kStart), 2u);
  std::vector<int32_t> announced;
  for (int32_t day = 0; day <= 40; ++day) {
    const int32_t now = kStart + day * kDay;
    // Read back from its bytes each day, as each run reads the file.
    const std::string bytes = history.Bytes(now);
    for (size_t at = 0; at < bytes.size(); at += HistoryRecord::kSize) {
      HistoryRecord::Bytes raw;
      std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + at, raw.size(), raw.begin());
      const HistoryRecord r = HistoryRecord::Decode(raw);
      if (r.kind == 'S') {
        EXPECT_EQ(r.serial, 2u);
        EXPECT_EQ(r.value, announced.size());
      }
    }
    for (const auto& [receiver, serial] : history.QuietLinks(now)) {
      EXPECT_EQ(receiver, 7);
      EXPECT_EQ(serial, 2u);
      history.Announced(receiver, now);
      announced.push_back(day);
    }
  }
  EXPECT_EQ(announced, (std::vector<int32_t>{1, 3, 7, 15, 31}));
  EXPECT_EQ(history.TakeHopSerial(7, kStart + 41 * kDay), 3u);
  EXPECT_TRUE(history.QuietLinks(kStart + 41 * kDay + kDay - 1).empty());
  EXPECT_EQ(history.QuietLinks(kStart + 42 * kDay).size(), 1u);

  // A BBS that starts afresh starts both links with it again.
  history.SetExpected(7, 9);
  EXPECT_TRUE(history.ForgetLink(7));
  EXPECT_EQ(history.Expected(7), 1u);
  EXPECT_EQ(history.TakeHopSerial(7, kStart), 1u);
}

}  // namespace
}  // namespace zep
