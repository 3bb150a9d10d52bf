/*
 * Plays a league of BBS trees through whole exchanges, with BBS 1 as the hub. A scenario founds
 * the league with HubReset, brings in the others with JoinMembers, then alternates Door and Round
 * to make votes and spread them. Programs work on the trees' files, and Mail is what moves netmail
 * between trees. The results are read from the booth databases, either compared byte for byte or
 * decoded into counts.
 */
#include "support/league.h"

#include <gtest/gtest.h>

#include <cctype>

#include "league/mailer.h"
#include "store/database.h"

namespace zep::testing {

League::League(const std::string& archiver, int bbsCount) {
  std::vector<NodeEntry> nodes;
  for (int bbs = 1; bbs <= bbsCount; ++bbs) {
    nodes.push_back({bbs, Address(bbs), "BBS number " + std::to_string(bbs), "Somewhere"});
    BbsSettings settings;
    settings.address = Address(bbs);
    settings.archiver = archiver;
    settings.dosText = bbs % 2 == 1;
    trees_.push_back(std::make_unique<BbsTree>(settings));
    Tree(bbs).WriteRoutes(bbs == 1 ? std::vector<int>{} : std::vector<int>{1});
  }
  // Only the hub gets the node list, written once the loop has collected every BBS.
  Tree(1).WriteSysopText("ZEP/zepnlist.001", BbsTree::NodelistText(nodes));
}

RunResult League::Zep(int bbs, const std::vector<std::string>& args, const std::string& input) {
  RunResult run = Tree(bbs).Run(args, input);
  // EXPECT lets the caller have the result even after a failure. The message prints args[0], so
  // args must not be empty.
  EXPECT_EQ(run.exitCode, 0) << "BBS " << bbs << " " << args[0] << "\n" << run.out << run.err;
  return run;
}

void League::Door(int bbs, const std::vector<std::string>& args,
                  const std::vector<std::string>& prefix,
                  const std::map<std::string, std::string>& extraEnv) {
  RunResult run = RunDoor(Tree(bbs), args, prefix, extraEnv);
  ASSERT_EQ(run.exitCode, 0) << "door of BBS " << bbs << ": " << run.err;
}

size_t League::Mail() {
  std::vector<league_tools::MailerBbs> bbses;
  for (auto& tree : trees_) bbses.push_back({tree->root(), "ZEP"});
  return league_tools::DeliverAll(bbses).size();
}

void League::Round() {
  for (int bbs = 1; bbs <= bbsCount(); ++bbs) Zep(bbs, {"OUTBOUND"});
  // A vote from BBS 3 reaches the hub in the first pass; the hub's relay reaches the other members
  // in the second.
  for (int pass = 0; pass < 2; ++pass) {
    Mail();
    for (int bbs = 1; bbs <= bbsCount(); ++bbs) Zep(bbs, {"INBOUND"});
  }
  Mail();
}

void League::HubReset(bool formerHub) {
  // The answers are consumed in the order of the prompts, and a former hub gets one extra y. A
  // prompt added or removed shifts all later answers.
  Zep(1, {"RESET"}, std::string("y") + (formerHub ? "y" : "") + "y10\n20\nyyyyy");
}

void League::JoinMembers(const std::function<void(int bbs, const RunResult& leave)>& joined) {
  std::string routes;
  for (int bbs = 2; bbs <= bbsCount(); ++bbs) {
    const RunResult leave = Zep(bbs, {"RESET"}, "yn");
    // The list grows with each member, so when BBS 3 joins the file holds 2 and 3 and earlier
    // routes are kept.
    routes += std::to_string(bbs) + "\n";
    Tree(1).WriteSysopText("ZEP/route.ctl", routes);
    Zep(1, {"ADD", std::to_string(bbs)});
    // Mail has to run between ADD and SYNC, since it carries what the hub has sent to the new
    // member.
    Mail();
    Zep(bbs, {"SYNC"});
    if (joined) joined(bbs, leave);
  }
}

std::map<std::string, std::string> League::Databases(int bbs) {
  std::map<std::string, std::string> files;
  for (const std::string& name : Tree(bbs).List("ZEP/data")) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Lower-case keys let trees that spell the same file name differently be compared.
    if (lower.rfind("bbs", 0) == 0 && lower.ends_with(".dat")) {
      std::string bytes = Tree(bbs).Read("ZEP/data/" + name);
      if (!bytes.empty()) files[lower] = bytes;
    }
  }
  return files;
}

void League::ExpectConverged() {
  const std::map<std::string, std::string> hub = Databases(1);
  for (int bbs = 2; bbs <= bbsCount(); ++bbs) {
    const std::map<std::string, std::string> copy = Databases(bbs);
    // The loop below walks only the hub's names; the size check catches a database that only the
    // member has.
    EXPECT_EQ(copy.size(), hub.size()) << "BBS " << bbs;
    for (const auto& [name, bytes] : hub) {
      auto it = copy.find(name);
      ASSERT_NE(it, copy.end()) << "BBS " << bbs << " lacks " << name;
      // Comparing inside EXPECT_TRUE keeps the raw bytes out of the failure message.
      EXPECT_TRUE(it->second == bytes) << "BBS " << bbs << " differs in " << name;
    }
  }
}

std::map<std::string, std::map<std::string, int>> League::Counts(int bbs) {
  std::map<std::string, std::map<std::string, int>> counts;
  for (const auto& [name, bytes] : Databases(bbs)) {
    // Reads whole records only; a shorter rest at the end is ignored.
    for (size_t offset = 0; offset + databaseRecord::kSize <= bytes.size();
         offset += databaseRecord::kSize) {
      databaseRecord::Bytes raw;
      std::copy(bytes.begin() + offset, bytes.begin() + offset + databaseRecord::kSize,
                raw.begin());
      databaseRecord booth = databaseRecord::Decode(raw);
      for (size_t i = 0; i < booth.choices.size(); ++i) {
        // Empty choice slots are skipped, so a booth without choices does not appear in the
        // result.
        if (!booth.choices[i].empty())
          counts[booth.boothName][booth.choices[i]] = booth.voteCounts[i];
      }
    }
  }
  return counts;
}

}  // namespace zep::testing
