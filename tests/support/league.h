// A whole league on one machine for the league scenarios: a hub (BBS 1) and members, each its
// own tree with the address 1:100/N, run through the real binary, with the stand-in door making
// booths and votes and the stand-in mailer carrying the netmail between them. The trees go away
// with the object.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

class League {
 public:
  // The hub and BBS 3 keep their text files the DOS way, the others the Linux way. Members route
  // to the hub; the hub's routes are written as members join.
  explicit League(const std::string& archiver, int bbsCount = 4);

  static std::string Address(int bbs) { return "1:100/" + std::to_string(bbs); }
  int bbsCount() const { return static_cast<int>(trees_.size()); }
  BbsTree& Tree(int bbs) { return *trees_[bbs - 1]; }

  // zepmaint on one BBS; a failure of the test unless it ends with 0.
  RunResult Zep(int bbs, const std::vector<std::string>& args, const std::string& input = "");
  void Door(int bbs, const std::vector<std::string>& args,
            const std::vector<std::string>& prefix = {},
            const std::map<std::string, std::string>& extraEnv = {});
  // The mailer over every BBS of the league; how many files it carried.
  size_t Mail();
  // Every BBS sends its journal; two inbound passes carry the hub's relays to the members.
  void Round();
  // The hub founds (or, formerHub, starts again) the league: 10 BBSes, 20 booths each.
  void HubReset(bool formerHub);
  // Every member joins the founded league in turn: it leaves its old league (leave is what that
  // printed), is routed and added by the hub, and takes the league's files; then joined runs.
  void JoinMembers(const std::function<void(int bbs, const RunResult& leave)>& joined = {});

  // The booth databases of a BBS, by lower-case name (empty ones left out).
  std::map<std::string, std::string> Databases(int bbs);
  // Every BBS holds the hub's booth databases, byte for byte.
  void ExpectConverged();
  // Booth name -> choice -> count, as the copy of a BBS (the hub's unless named) holds them.
  std::map<std::string, std::map<std::string, int>> Counts(int bbs = 1);

 private:
  std::vector<std::unique_ptr<BbsTree>> trees_;
};

}  // namespace zep::testing
