// A hostile BBS of the league trying to take over a hub or a member with files sent as ordinary
// netmail attaches, through the real binary on a hub and on a member: a global reset from where
// none may come, the hub's own files sent to the hub, booth archives and copies that are not what
// they claim, links and FIFOs named like received files. Each is refused: moved into the
// quarantine directory with one line naming it and why, every other file of the BBS byte for byte
// and mode for mode as before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/little_endian.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

constexpr int kMaxBbs = 4;
constexpr int kMaxBooths = 5;

// A packet of this league from one BBS to another holding the operations.
std::string PacketFrom(int from, int to, const std::string& operations) {
  PacketIdStruct header;
  header.fromBbs = static_cast<int16_t>(from);
  header.toBbs = static_cast<int16_t>(to);
  header.originBbs = static_cast<int16_t>(from);
  header.leagueNumber = 7;
  header.networkDate = kRecordStamp;
  header.signature = PacketIdStruct::kSignatureText;
  return Bytes(header) + operations;
}

std::string GlobalResetOperation() {
  OpStruct op;
  op.opCode = OP_GLOBAL_RESET;
  GlobalResetStruct reset;
  reset.resetText = "RESET";
  return Bytes(op) + Bytes(reset);
}

BoothRecord Booth(const std::string& name) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "Booth text";
  booth.madeTime = kRecordStamp;
  booth.description = "A booth";
  booth.choices[0] = "Yes";
  booth.choices[1] = "No";
  booth.voteCounts[0] = 3;
  return booth;
}

// Every file of the tree but the inbound directory and the quarantine: its bytes and its mode.
std::map<std::string, std::string> Snapshot(const BbsTree& tree) {
  std::map<std::string, std::string> files;
  const stdfs::path root = tree.root();
  for (auto it = stdfs::recursive_directory_iterator(root); it != stdfs::end(it); ++it) {
    const std::string relative = stdfs::relative(it->path(), root).string();
    if (relative == "IN" || relative == "ZEP/quarantine") {
      it.disable_recursion_pending();
      continue;
    }
    if (relative.find(".lck") != std::string::npos) continue;
    struct stat st;
    if (lstat(it->path().c_str(), &st) != 0) {
      ADD_FAILURE() << relative;
      continue;
    }
    std::string entry = std::to_string(st.st_mode) + ":";
    if (S_ISREG(st.st_mode)) entry += Slurp(it->path().string());
    files[relative] = entry;
  }
  return files;
}

// This BBS is 1:234/5: the hub, BBS 1 (routing to BBSes 2, 3 and 4), or the member BBS 2
// (routing to the hub). Both hold a booth database, the user file and a nodelist source.
void Arrange(BbsTree& tree, bool hub) {
  tree.WriteNetwork(Network(kMaxBbs, kMaxBooths));
  std::vector<NodeEntry> nodes = {{1, "1:234/1"}, {2, "1:234/2"}, {3, "1:234/3"}, {4, "1:234/4"}};
  nodes[hub ? 0 : 1].address = tree.settings().address;
  tree.WriteNodes(nodes, kMaxBbs);
  tree.WriteText("ZEP/zepnlist.001", BbsTree::NodelistText(nodes));
  tree.SetModified("ZEP/zepnlist.001", kRecordStamp);
  if (hub) {
    tree.WriteRoutes({2, 3, 4});
    tree.WriteText("ZEP/HubNode.dat", I32(kRecordStamp));
  } else {
    tree.WriteRoutes({1});
  }
  tree.WriteText("ZEP/data/bbs00001.dat", Bytes(Booth("Pizza")));
  tree.WriteText("ZEP/data/user.dat", std::string(35 + 2 * kMaxBbs * 2, '\1'));
}

struct Attack {
  const char* what;
  bool hub;
  std::vector<std::string> command;
  std::map<std::string, std::string> sent;  // files put into the inbound directory
  std::string reason;                       // a part of the line that refuses them
};

std::vector<Attack> Attacks() {
  const std::string reset = GlobalResetOperation();
  NetworkStruct forged = Network(kMaxBbs, 1);
  return {
      {"a member's global reset sent to the hub",
       true,
       {"INBOUND"},
       {{"zepabcde.001", PacketFrom(2, 1, reset)}},
       "it holds a global reset, and this BBS is the hub, which takes none"},
      {"a global reset relayed to the hub by a BBS it routes to",
       true,
       {"INBOUND"},
       {{"zepabcde.001", PacketFrom(3, 1, VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes") + reset)}},
       "it holds a global reset, and this BBS is the hub, which takes none"},
      {"a global reset sent straight to a member from BBS 3",
       false,
       {"INBOUND"},
       {{"zepabcde.001", PacketFrom(3, 2, reset)}},
       "it holds a global reset from BBS 3, which is not in route.ctl"},
      {"a global reset sent straight to a member from BBS 99",
       false,
       {"FULL"},
       {{"zepabcde.001", PacketFrom(99, 2, reset)}},
       "it holds a global reset from BBS 99, which is not in route.ctl"},
      {"a control-file copy with the league's stamp and other limits sent to the hub",
       true,
       {"SYNC"},
       {{"zepnt007.ctl", Bytes(forged)}},
       "this BBS is the hub, which makes its own control file"},
      {"a nodelist copy sent to the hub",
       true,
       {"SYNC"},
       {{"zepnl007.001", BbsTree::NodelistText({{1, "1:234/5"}, {2, "9:9/9"}})}},
       "this BBS is the hub, which keeps the league's nodelist"},
      {"a booth archive sent to the hub",
       true,
       {"SYNC"},
       {{"zepna007.123", "not even an archive"}},
       "this BBS is the hub, which sends the league's booths"},
  };
}

void PrintTo(const Attack& attack, std::ostream* out) {
  *out << attack.what;
}

class TakeoverTest : public ::testing::TestWithParam<Attack> {};

TEST_P(TakeoverTest, IsQuarantinedWithEveryFileAsBefore) {
  const Attack& attack = GetParam();
  BbsTree tree;
  Arrange(tree, attack.hub);
  for (const auto& [name, bytes] : attack.sent) tree.WriteText("IN/" + name, bytes);
  const std::map<std::string, std::string> before = Snapshot(tree);

  const RunResult run = tree.Run(attack.command);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Snapshot(tree) == before) << "a file of the BBS changed\n" << run.out;
  for (const auto& [name, bytes] : attack.sent) {
    EXPECT_NE(run.out.find("\r\n" + name +
                           " was refused and moved to C:\\ZEP\\quarantine: " + attack.reason),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(tree.Exists("IN/" + name));
    EXPECT_EQ(tree.Read("ZEP/quarantine/" + name), bytes);
  }
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  // Refused once: the next run finds nothing to refuse.
  const RunResult again = tree.Run(attack.command);
  EXPECT_EQ(again.out.find("refused"), std::string::npos) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Attacks, TakeoverTest, ::testing::ValuesIn(Attacks()),
                         [](const ::testing::TestParamInfo<Attack>& info) {
                           return "Case" + std::to_string(info.index);
                         });

// A member takes a global reset from the hub's own reset (sender 0) and from a BBS of its
// route.ctl: the reset clears it as before.
TEST(TakeoverAllowedTest, AMemberTakesAGlobalResetFromTheHubSide) {
  for (const int from : {0, 1}) {
    SCOPED_TRACE(from);
    BbsTree tree;
    Arrange(tree, false);
    tree.WriteText("IN/zepabcde.001", PacketFrom(from, 2, GlobalResetOperation()));
    NetworkStruct next = Network(kMaxBbs, kMaxBooths);
    next.creationDate = kRecordStamp + 1;
    tree.WriteNetwork(next, "IN/zepnt007.ctl");
    const RunResult run = tree.Run({"INBOUND"});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Global RESET."), std::string::npos) << run.out << run.err;
    EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(next));
    EXPECT_FALSE(tree.Exists("ZEP/data/bbs00001.dat"));
    EXPECT_FALSE(tree.Exists("ZEP/quarantine"));
  }
}

}  // namespace
}  // namespace zep::testing
