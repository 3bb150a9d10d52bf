// A league carried by a real FidoNet mailer: a hub and two members, each a BBS tree with its own
// binkd on a loopback port. zepbso hands each BBS's file attaches to its binkd outbound and a
// binkd poll sends them over binkp to the other BBS's server, which puts them into that BBS's
// inbound directory. After every round all copies of the booth databases agree byte for byte
// and no file attach is left in any outbound.
#include <gtest/gtest.h>

#include <memory>

#include "league/league_scenario.h"
#include "support/binkd.h"

namespace zep::testing {
namespace {

constexpr int kBbses = 3;

class BinkdLeague : public League {
 public:
  BinkdLeague() : League("ARJ", kBbses) {
    std::vector<int> ports;
    for (int bbs = 1; bbs <= kBbses; ++bbs) ports.push_back(FreeLoopbackPort());
    for (int bbs = 1; bbs <= kBbses; ++bbs) {
      std::vector<BinkdPeer> peers;
      for (int peer = 1; peer <= kBbses; ++peer) {
        // The hub talks to every member, a member only to the hub.
        if (peer != bbs && (bbs == 1 || peer == 1))
          peers.push_back({Address(peer), ports[peer - 1]});
      }
      sites_.push_back(std::make_unique<BinkdSite>(Tree(bbs), ports[bbs - 1], peers));
      // Each answers calls on the loopback only, and every link has a password of its own.
      const std::string config = Tree(bbs).Read("BSO/binkd.cfg");
      EXPECT_NE(config.find("\nlisten 127.0.0.1:" + std::to_string(ports[bbs - 1]) + "\n"),
                std::string::npos)
          << config;
      EXPECT_EQ(config.find("iport"), std::string::npos) << config;
      for (const BinkdPeer& peer : peers) {
        EXPECT_NE(config.find(" " + LinkPassword(Address(bbs), peer.address) + "\n"),
                  std::string::npos)
            << config;
      }
    }
    EXPECT_NE(LinkPassword(Address(1), Address(2)), LinkPassword(Address(1), Address(3)));
  }

  void Mail() override {
    for (int bbs = 1; bbs <= kBbses; ++bbs) {
      const RunResult handed = sites_[bbs - 1]->HandOver();
      EXPECT_EQ(handed.exitCode, 0) << "zepbso of BBS " << bbs << "\n" << handed.out << handed.err;
    }
    for (int bbs = 1; bbs <= kBbses; ++bbs) {
      if (sites_[bbs - 1]->WaitingFlowFiles().empty()) continue;
      EXPECT_EQ(sites_[bbs - 1]->Poll(), 0) << "binkd of BBS " << bbs;
    }
    ExpectNothingLeft();
  }

  // Every message handed over, every flow file sent, every packet deleted once it was sent.
  void ExpectNothingLeft() {
    for (int bbs = 1; bbs <= kBbses; ++bbs) {
      EXPECT_EQ(Tree(bbs).List("MAIL"), std::vector<std::string>{}) << "BBS " << bbs;
      EXPECT_EQ(sites_[bbs - 1]->WaitingFlowFiles(), std::vector<std::string>{})
          << "BBS " << bbs << "\n"
          << sites_[bbs - 1]->Log();
      EXPECT_EQ(Tree(bbs).List("ZEP/outbound"), std::vector<std::string>{}) << "BBS " << bbs;
      EXPECT_EQ(Tree(bbs).List("BSO/UNSECURE"), std::vector<std::string>{}) << "BBS " << bbs;
    }
  }

 private:
  std::vector<std::unique_ptr<BinkdSite>> sites_;
};

TEST(BinkdLeagueTest, LifeCycleConvergesOverBinkp) {
  if (BinkdBinary().empty()) {
    GTEST_SKIP() << "binkd is not installed (apt-get install binkd): the league over binkd is "
                    "not tested";
  }
  BinkdLeague league;

  league.HubReset(false);
  ASSERT_TRUE(league.Tree(1).Exists("ZEP/HubNode.dat"));
  league.Door(1, {"make", "Lunch", "Pizza", "Soup", "Salad"});
  league.Zep(1, {"OUTBOUND"});

  std::string routes;
  for (int bbs = 2; bbs <= kBbses; ++bbs) {
    RunResult leave = league.Tree(bbs).Run({"RESET"}, "yn");
    EXPECT_EQ(leave.exitCode, 0);
    if (bbs == 3) {
      // An older control copy of another generation waits unused in the inbound; the hub's,
      // received under the same name, takes its place.
      std::string stale = league.Tree(1).Read("ZEP/network.ctl");
      stale[NetworkStruct::kCreationDate] ^= 0x55;
      league.Tree(3).WriteText("IN/zepnt007.ctl", stale);
      league.Tree(3).SetModified("IN/zepnt007.ctl", time(nullptr) - 3600);
    }
    routes += std::to_string(bbs) + "\n";
    league.Tree(1).WriteText("ZEP/route.ctl", routes);
    league.Zep(1, {"ADD", std::to_string(bbs)});
    league.Mail();
    if (bbs == 3) {
      EXPECT_EQ(league.Tree(3).List("IN").size(), 3u);  // control and nodelist copies, archive
      EXPECT_EQ(league.Tree(3).Read("IN/zepnt007.ctl"), league.Tree(1).Read("ZEP/network.ctl"));
    }
    league.Zep(bbs, {"SYNC"});
    EXPECT_EQ(league.Tree(bbs).Read("ZEP/network.ctl"), league.Tree(1).Read("ZEP/network.ctl"));
    EXPECT_TRUE(league.Tree(bbs).Exists("ZEP/zepnodes.dat"));
  }
  league.ExpectConverged();
  ASSERT_EQ(league.Databases(3).size(), 1u);

  league.Door(2, {"make", "Weekend", "Hike", "Read"});
  league.Door(3, {"make", "Pets", "Cat", "Dog", "Fish"});
  league.Door(3, {"choice", "3", "Pets", "Bird"});
  league.Round();
  league.ExpectConverged();

  league.Door(1, {"vote", "Ann", "1", "Lunch", "Pizza"});
  league.Door(1, {"vote", "Ann", "3", "Pets", "Cat"});
  league.Door(2, {"vote", "Bob", "1", "Lunch", "Pizza"});
  league.Door(2, {"vote", "Bob", "2", "Weekend", "Hike"});
  league.Door(3, {"vote", "Cid", "1", "Lunch", "Soup"});
  league.Door(3, {"vote", "Cid", "3", "Pets", "Dog"});
  league.Door(3, {"vote", "Dee", "2", "Weekend", "Read"});
  league.Round();
  league.ExpectConverged();
  auto counts = league.Counts();
  EXPECT_EQ(counts["Lunch"], (std::map<std::string, int>{{"Pizza", 2}, {"Soup", 1}, {"Salad", 0}}));
  EXPECT_EQ(counts["Weekend"], (std::map<std::string, int>{{"Hike", 1}, {"Read", 1}}));
  EXPECT_EQ(counts["Pets"],
            (std::map<std::string, int>{{"Cat", 1}, {"Dog", 1}, {"Fish", 0}, {"Bird", 0}}));

  league.Door(2, {"remove", "2", "Weekend"});
  RunResult deleted = league.Zep(3, {"USER", "Cid"});
  EXPECT_NE(deleted.out.find("Cid has been removed from USER.dat"), std::string::npos);
  league.Round();
  league.ExpectConverged();
  counts = league.Counts();
  EXPECT_EQ(counts.count("Weekend"), 0u);
  EXPECT_EQ(counts["Lunch"], (std::map<std::string, int>{{"Pizza", 2}, {"Soup", 0}, {"Salad", 0}}));
  EXPECT_EQ(counts["Pets"],
            (std::map<std::string, int>{{"Cat", 1}, {"Dog", 0}, {"Fish", 0}, {"Bird", 0}}));

  // A new generation: every member is cleared by its global-reset packet and takes the hub's
  // new control file.
  const std::string oldNetwork = league.Tree(1).Read("ZEP/network.ctl");
  league.HubReset(true);
  league.Mail();
  for (int bbs = 2; bbs <= kBbses; ++bbs) {
    RunResult cleared = league.Zep(bbs, {"INBOUND"});
    EXPECT_NE(cleared.out.find("Global RESET."), std::string::npos) << "BBS " << bbs;
    league.Zep(bbs, {"SYNC"});
    EXPECT_EQ(league.Tree(bbs).Read("ZEP/network.ctl"), league.Tree(1).Read("ZEP/network.ctl"));
    EXPECT_NE(league.Tree(bbs).Read("ZEP/network.ctl"), oldNetwork);
    EXPECT_EQ(league.Databases(bbs).size(), 0u) << "BBS " << bbs;
  }
  league.Mail();
  league.ExpectConverged();

  league.Door(1, {"make", "Fresh start", "Yes", "No"});
  league.Round();
  league.ExpectConverged();
  EXPECT_EQ(league.Counts().count("Fresh start"), 1u);
}

}  // namespace
}  // namespace zep::testing
