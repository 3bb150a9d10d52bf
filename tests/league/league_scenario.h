// A league on one machine for the league scenarios: a hub and its members, each its own BBS
// tree, run through the real binary, with the stand-in door making booths and votes. Mail()
// carries the netmail between them (the stand-in mailer unless a scenario brings its own).
// The trees live as long as the league.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "league/mailer.h"
#include "store/database.h"
#include "support/bbs_tree.h"

namespace zep::testing {

inline std::string Address(int bbs) {
  return "1:100/" + std::to_string(bbs);
}

class League {
 public:
  // BBS 1 is the hub; BBS 2 to bbsCount are its members, routed through it.
  League(const std::string& archiver, int bbsCount) : bbsCount_(bbsCount) {
    std::vector<NodeEntry> nodes;
    for (int bbs = 1; bbs <= bbsCount_; ++bbs) {
      nodes.push_back({bbs, Address(bbs), "BBS number " + std::to_string(bbs), "Somewhere"});
      BbsSettings settings;
      settings.address = Address(bbs);
      settings.archiver = archiver;
      // The hub and BBS 3 keep their text files the DOS way, the others the Linux way.
      settings.dosText = bbs % 2 == 1;
      trees_.push_back(std::make_unique<BbsTree>(settings));
      Tree(bbs).WriteRoutes(bbs == 1 ? std::vector<int>{} : std::vector<int>{1});
    }
    Tree(1).WriteSysopText("ZEP/zepnlist.001", BbsTree::NodelistText(nodes));
  }

  BbsTree& Tree(int bbs) { return *trees_[bbs - 1]; }

  RunResult Zep(int bbs, const std::vector<std::string>& args, const std::string& input = "") {
    RunResult run = Tree(bbs).Run(args, input);
    EXPECT_EQ(run.exitCode, 0) << "BBS " << bbs << " " << args[0] << "\n" << run.out << run.err;
    return run;
  }

  void Door(int bbs, const std::vector<std::string>& args,
            const std::vector<std::string>& prefix = {},
            const std::map<std::string, std::string>& extraEnv = {}) {
    RunResult run = RunDoor(Tree(bbs), args, prefix, extraEnv);
    ASSERT_EQ(run.exitCode, 0) << "door of BBS " << bbs << ": " << run.err;
  }

  virtual ~League() = default;
  League(const League&) = delete;
  League& operator=(const League&) = delete;

  int BbsCount() const { return bbsCount_; }

  // Carries every waiting file attach to its destination; here the stand-in mailer does.
  virtual void Mail() {
    std::vector<league_tools::MailerBbs> bbses;
    for (auto& tree : trees_) bbses.push_back({tree->root(), "ZEP"});
    league_tools::DeliverAll(bbses);
  }

  // Every BBS sends its journal; two inbound passes carry the hub's relays to the members.
  void Round() {
    for (int bbs = 1; bbs <= bbsCount_; ++bbs) Zep(bbs, {"OUTBOUND"});
    for (int pass = 0; pass < 2; ++pass) {
      Mail();
      for (int bbs = 1; bbs <= bbsCount_; ++bbs) Zep(bbs, {"INBOUND"});
    }
    Mail();
  }

  // The booth databases of a BBS, by lower-case name.
  std::map<std::string, std::string> Databases(int bbs) {
    std::map<std::string, std::string> files;
    for (const std::string& name : Tree(bbs).List("ZEP/data")) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.rfind("bbs", 0) == 0 && lower.ends_with(".dat")) {
        std::string bytes = Tree(bbs).Read("ZEP/data/" + name);
        if (!bytes.empty()) files[lower] = bytes;
      }
    }
    return files;
  }

  // Every BBS holds the hub's booth databases, byte for byte.
  void ExpectConverged() {
    const std::map<std::string, std::string> hub = Databases(1);
    for (int bbs = 2; bbs <= bbsCount_; ++bbs) {
      const std::map<std::string, std::string> copy = Databases(bbs);
      EXPECT_EQ(copy.size(), hub.size()) << "BBS " << bbs;
      for (const auto& [name, bytes] : hub) {
        auto it = copy.find(name);
        ASSERT_NE(it, copy.end()) << "BBS " << bbs << " lacks " << name;
        EXPECT_TRUE(it->second == bytes) << "BBS " << bbs << " differs in " << name;
      }
    }
  }

  // Booth name -> choice -> count, as the copy of a BBS (the hub's unless named) holds them.
  std::map<std::string, std::map<std::string, int>> Counts(int bbs = 1) {
    std::map<std::string, std::map<std::string, int>> counts;
    for (const auto& [name, bytes] : Databases(bbs)) {
      for (size_t offset = 0; offset + BoothRecord::kSize <= bytes.size();
           offset += BoothRecord::kSize) {
        BoothRecord::Bytes raw;
        std::copy(bytes.begin() + offset, bytes.begin() + offset + BoothRecord::kSize, raw.begin());
        BoothRecord booth = BoothRecord::Decode(raw);
        for (size_t i = 0; i < booth.choices.size(); ++i) {
          if (!booth.choices[i].empty())
            counts[booth.boothName][booth.choices[i]] = booth.voteCounts[i];
        }
      }
    }
    return counts;
  }

  void HubReset(bool formerHub) {
    Zep(1, {"RESET"}, std::string("y") + (formerHub ? "y" : "") + "y10\n20\nyyyyy");
  }

  // Every member joins the founded league in turn: it leaves its old league (leave is what that
  // printed), is routed and added by the hub, and takes the league's files; then joined runs.
  void JoinMembers(const std::function<void(int bbs, const RunResult& leave)>& joined = {}) {
    std::string routes;
    for (int bbs = 2; bbs <= bbsCount_; ++bbs) {
      const RunResult leave = Zep(bbs, {"RESET"}, "yn");
      routes += std::to_string(bbs) + "\n";
      Tree(1).WriteSysopText("ZEP/route.ctl", routes);
      Zep(1, {"ADD", std::to_string(bbs)});
      Mail();
      Zep(bbs, {"SYNC"});
      if (joined) joined(bbs, leave);
    }
  }

 private:
  int bbsCount_;
  std::vector<std::unique_ptr<BbsTree>> trees_;
};

}  // namespace zep::testing
