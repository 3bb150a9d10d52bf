// A whole league on one machine: a hub and three members, each its own tree, run through the
// real binary, with the stand-in door making booths and votes and the stand-in mailer carrying
// the netmail between them. After every round all copies of the booth databases agree byte for
// byte and every count is the number of votes cast.
#include <gtest/gtest.h>

#include <map>

#include "formats/codec.h"
#include "league/league_scenario.h"
#include "store/database.h"
#include "store/update.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

constexpr int kMembers = 4;  // BBS 1 is the hub

// A packet from BBS 1 holding one operation on a booth of BBS 1.
std::string Packet(int16_t leagueNumber, int32_t stamp, uint8_t code = OP_ADD_BOOTH) {
  PacketIdStruct header;
  header.fromBbs = 1;
  header.toBbs = 3;
  header.originBbs = 1;
  header.leagueNumber = leagueNumber;
  header.networkDate = stamp;
  header.signature = PacketIdStruct::kSignatureText;
  OpStruct op;
  op.opCode = code;
  op.bbsNumber = 1;
  MakeStruct make;
  make.boothName = "Stray";
  const PacketIdStruct::Bytes headerBytes = header.Encode();
  std::string bytes(headerBytes.begin(), headerBytes.end());
  const OpStruct::Bytes opBytes = op.Encode();
  bytes.append(opBytes.begin(), opBytes.end());
  if (code == OP_ADD_BOOTH) {
    const MakeStruct::Bytes makeBytes = make.Encode();
    bytes.append(makeBytes.begin(), makeBytes.end());
  } else {
    AddChoiceStruct choice;
    choice.boothName = "Stray";
    const AddChoiceStruct::Bytes choiceBytes = choice.Encode();
    bytes.append(choiceBytes.begin(), choiceBytes.end());
  }
  return bytes;
}

class LeagueTest : public ::testing::TestWithParam<const char*> {};

TEST_P(LeagueTest, LifeCycleConverges) {
  League league(GetParam(), kMembers);

  // The hub founds the league and makes its first booth before anybody joins.
  league.HubReset(false);
  ASSERT_TRUE(league.Tree(1).Exists("ZEP/HubNode.dat"));
  league.Door(1, {"make", "Lunch", "Pizza", "Soup", "Salad"});
  league.Zep(1, {"OUTBOUND"});  // no routes yet: the journal goes nowhere

  // Members leave whatever they were in, then the hub adds them one by one.
  league.JoinMembers([&](int bbs, const RunResult& leave) {
    EXPECT_NE(leave.out.find("you will need to find a HUB"), std::string::npos);
    EXPECT_EQ(league.Tree(bbs).Read("ZEP/network.ctl"), league.Tree(1).Read("ZEP/network.ctl"));
    EXPECT_TRUE(league.Tree(bbs).Exists("ZEP/zepnodes.dat"));
  });
  league.ExpectConverged();
  ASSERT_EQ(league.Databases(4).size(), 1u);

  // Booths on the members, one of them long expired, and votes from users of every BBS.
  league.Door(2, {"make", "Weekend", "Hike", "Read"});
  league.Door(3, {"make", "Pets", "Cat", "Dog", "Fish"});
  league.Door(4, {"make", "Old news", "--expire", "10", "--age", "30", "Yes", "No"});
  league.Door(3, {"choice", "3", "Pets", "Bird"});
  league.Round();
  league.ExpectConverged();

  league.Door(1, {"vote", "Ann", "1", "Lunch", "Pizza"});
  league.Door(1, {"vote", "Ann", "3", "Pets", "Cat"});
  league.Door(2, {"vote", "Bob", "1", "Lunch", "Pizza"});
  league.Door(2, {"vote", "Bob", "2", "Weekend", "Hike"});
  league.Door(2, {"vote", "Bob", "3", "Pets", "Dog"});
  league.Door(3, {"vote", "Cid", "1", "Lunch", "Soup"});
  league.Door(3, {"vote", "Cid", "3", "Pets", "Dog"});
  league.Door(3, {"vote", "Cid", "4", "Old news", "Yes"});
  league.Door(4, {"vote", "Dee", "2", "Weekend", "Read"});
  league.Door(4, {"vote", "Dee", "3", "Pets", "Bird"});
  league.Door(4, {"vote", "Eve", "3", "Pets", "Dog"});
  league.Round();
  league.ExpectConverged();
  auto counts = league.Counts();
  EXPECT_EQ(counts["Lunch"], (std::map<std::string, int>{{"Pizza", 2}, {"Soup", 1}, {"Salad", 0}}));
  EXPECT_EQ(counts["Weekend"], (std::map<std::string, int>{{"Hike", 1}, {"Read", 1}}));
  EXPECT_EQ(counts["Pets"],
            (std::map<std::string, int>{{"Cat", 1}, {"Dog", 3}, {"Fish", 0}, {"Bird", 1}}));
  EXPECT_EQ(counts["Old news"], (std::map<std::string, int>{{"Yes", 1}, {"No", 0}}));

  // A booth removed by its owner, a user deleted on a member, expiry everywhere.
  league.Door(2, {"remove", "2", "Weekend"});
  RunResult deleted = league.Zep(3, {"USER", "Cid"});
  EXPECT_NE(deleted.out.find("Cid has been removed from USER.dat"), std::string::npos);
  for (int bbs = 1; bbs <= kMembers; ++bbs) league.Zep(bbs, {"EXPIRE"});
  league.Round();
  league.ExpectConverged();
  counts = league.Counts();
  EXPECT_EQ(counts.count("Weekend"), 0u);
  EXPECT_EQ(counts.count("Old news"), 0u);
  EXPECT_EQ(counts["Lunch"], (std::map<std::string, int>{{"Pizza", 2}, {"Soup", 0}, {"Salad", 0}}));
  EXPECT_EQ(counts["Pets"],
            (std::map<std::string, int>{{"Cat", 1}, {"Dog", 2}, {"Fish", 0}, {"Bird", 1}}));
  // Votes cast after the removal still land on the right booths everywhere.
  league.Door(4, {"vote", "Dee", "1", "Lunch", "Salad"});
  league.Door(2, {"vote", "Fay", "3", "Pets", "Fish"});
  league.Round();
  league.ExpectConverged();
  EXPECT_EQ(league.Counts()["Lunch"]["Salad"], 1);
  EXPECT_EQ(league.Counts()["Pets"]["Fish"], 1);

  // Packets of another league and of the old generation wait untouched at BBS 3.
  const std::string oldNetwork = league.Tree(3).Read("ZEP/network.ctl");
  // The hub resets the league: every member is cleared by its global-reset packet and takes
  // the new league files.
  league.HubReset(true);
  EXPECT_EQ(league.Databases(1).size(), 0u);
  league.Mail();
  for (int bbs = 2; bbs <= kMembers; ++bbs) {
    RunResult cleared = league.Zep(bbs, {"INBOUND"});
    EXPECT_NE(cleared.out.find("Global RESET."), std::string::npos) << "BBS " << bbs;
    EXPECT_NE(cleared.out.find("All old files have been deleted."), std::string::npos);
    league.Zep(bbs, {"SYNC"});
    EXPECT_EQ(league.Tree(bbs).Read("ZEP/network.ctl"), league.Tree(1).Read("ZEP/network.ctl"));
    EXPECT_NE(league.Tree(bbs).Read("ZEP/network.ctl"), oldNetwork);
    EXPECT_EQ(league.Databases(bbs).size(), 0u) << "BBS " << bbs;
    EXPECT_EQ(league.Tree(bbs).List("ZEP/outbound").size(), 0u);
  }
  // Packets of another league, and of the generation that was reset, stay where they are.
  const int32_t oldStamp = codec::GetInt32(reinterpret_cast<const uint8_t*>(oldNetwork.data()) +
                                           NetworkStruct::kCreationDate);
  const std::string newNetwork = league.Tree(3).Read("ZEP/network.ctl");
  const int32_t newStamp = codec::GetInt32(reinterpret_cast<const uint8_t*>(newNetwork.data()) +
                                           NetworkStruct::kCreationDate);
  league.Tree(3).WriteText("IN/zepforgn.100", Packet(8, newStamp));
  league.Tree(3).WriteText("IN/zepoldgn.100", Packet(7, oldStamp));
  RunResult passedOver = league.Zep(3, {"INBOUND"});
  EXPECT_EQ(passedOver.out.find("Booth Added."), std::string::npos);
  EXPECT_TRUE(league.Tree(3).Exists("IN/zepforgn.100"));
  EXPECT_TRUE(league.Tree(3).Exists("IN/zepoldgn.100"));
  EXPECT_EQ(league.Databases(3).size(), 0u);
  // The same packet of this league and generation is taken (an operation that changes nothing).
  league.Tree(3).WriteText("IN/zepgoodp.100", Packet(7, newStamp, OP_REMOVE_CHOICE));
  RunResult taken = league.Zep(3, {"INBOUND"});
  EXPECT_NE(taken.out.find("Choice Removed. OH NO!!!!"), std::string::npos);
  EXPECT_FALSE(league.Tree(3).Exists("IN/zepgoodp.100"));

  // The new generation works: a booth of the hub reaches everybody.
  league.Door(1, {"make", "Fresh start", "Yes", "No"});
  league.Round();
  league.ExpectConverged();
  EXPECT_EQ(league.Counts().count("Fresh start"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Archivers, LeagueTest, ::testing::Values("ARJ", "ZIP"));

}  // namespace
}  // namespace zep::testing
