// A hostile BBS of the league trying to take over a hub or a member with files sent as ordinary
// netmail attaches, through the real binary on a hub and on a member: a global reset from where
// none may come, the hub's own files sent to the hub, booth archives and copies that are not what
// they claim, links and FIFOs named like received files. Each is refused: moved into the
// quarantine directory with one line naming it and why, every other file of the BBS byte for byte
// and mode for mode as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/league_files.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/limited_run.h"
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

// Every file of the tree but the inbound directory, the quarantine, the locks and the run log:
// its bytes and its mode.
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
    if (it->path().filename() == files::kRunLog) continue;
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

BbsSettings WithZip() {
  BbsSettings settings;
  settings.archiver = "ZIP";
  return settings;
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
  tree.WriteText("ZEP/data/bbs00001.dat", Bytes(SampleBooth("Pizza")));
  tree.WriteText("ZEP/data/user.dat", std::string(35 + 2 * kMaxBbs * 2, '\1'));
}

// A member of a booth archive: its name and its size in zero bytes.
struct Member {
  std::string name;
  size_t size;
};

struct Attack {
  const char* what;
  bool hub;
  std::vector<std::string> command;
  std::map<std::string, std::string> sent;  // files put into the inbound directory
  std::string reason;                       // a part of the line that refuses them
  std::vector<Member> archive = {};         // packed by zip into zepna007.001 when not empty
  bool asLinks = false;  // the files sent are links to files of that name outside the tree
};

// Packs the members with zip (compressed) into IN/zepna007.001 and gives back its bytes.
std::string PackArchive(const BbsTree& tree, const std::vector<Member>& members) {
  tree.MakeDir("work");
  std::vector<std::string> argv = {"zip", "-j", "-q", tree.Host("work/a.zip")};
  for (const Member& member : members) {
    tree.WriteText("work/" + member.name, std::string(member.size, '\0'));
    argv.push_back(member.name);
  }
  const RunResult packed = RunProgram(argv, tree.Host("work"), {}, "");
  EXPECT_EQ(packed.exitCode, 0) << packed.out << packed.err;
  const std::string bytes = tree.Read("work/a.zip");
  stdfs::remove_all(tree.Host("work"));
  tree.WriteText("IN/zepna007.001", bytes);
  return bytes;
}

std::vector<Attack> Attacks() {
  const std::string reset = GlobalResetOperation();
  NetworkStruct forged = Network(kMaxBbs, 1);
  const std::string nodelist = BbsTree::NodelistText({{1, "1:234/1"}, {2, "1:234/2"}});
  const std::string packet = PacketFrom(1, 2, VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes"));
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
      {"a control-file copy with the league's stamp and other limits sent to a member",
       false,
       {"SYNC"},
       {{"zepnt007.ctl", Bytes(forged)}},
       "it carries this BBS's league stamp but differs from network.ctl"},
      {"a nodelist copy that does not list the member",
       false,
       {"SYNC"},
       {{"zepnl007.001", nodelist}},
       "it does not list this BBS's address 1:234/5"},
      {"a nodelist copy whose extension is no day",
       false,
       {"SYNC"},
       {{"zepnl007.x1", BbsTree::NodelistText({{2, "1:234/5"}})}},
       "its extension is not a day of the year"},
      {"a booth archive whose member unpacks to 64 MB",
       false,
       {"SYNC"},
       {},
       "it holds bbs00001.dat of 67108864 bytes, not a whole number of booth records",
       {{"bbs00001.dat", size_t{64} << 20}}},
      {"a booth archive holding a database of 2227 bytes",
       false,
       {"SYNC"},
       {},
       "it holds bbs00001.dat of 2227 bytes",
       {{"bbs00002.dat", 2207}, {"bbs00001.dat", 2227}}},
      {"a booth archive holding bbsXYZ.dat",
       false,
       {"SYNC"},
       {},
       "it holds bbsXYZ.dat, which is not a booth database bbsNNNNN.dat",
       {{"bbs00001.dat", 2207}, {"bbsXYZ.dat", 2207}}},
      {"a booth archive holding a BBS far above the league's",
       false,
       {"SYNC"},
       {},
       "it holds bbs09999.dat, but the league numbers its BBSes from 1 to 4",
       {{"bbs09999.dat", 2207}}},
      {"a link named like a packet",
       false,
       {"INBOUND"},
       {{"zepabcde.001", packet}},
       "it is a symbolic link, and only a file of its own is taken",
       {},
       true},
      {"a link named like a nodelist copy",
       false,
       {"SYNC"},
       {{"zepnl007.555", BbsTree::NodelistText({{2, "1:234/5"}})}},
       "it is a symbolic link, and only a file of its own is taken",
       {},
       true},
  };
}

void PrintTo(const Attack& attack, std::ostream* out) {
  *out << attack.what;
}

class TakeoverTest : public ::testing::TestWithParam<Attack> {};

TEST_P(TakeoverTest, IsQuarantinedWithEveryFileAsBefore) {
  const Attack& attack = GetParam();
  BbsTree tree(WithZip());
  Arrange(tree, attack.hub);
  std::map<std::string, std::string> sent = attack.sent;
  for (const auto& [name, bytes] : sent) {
    if (!attack.asLinks) {
      tree.WriteText("IN/" + name, bytes);
      continue;
    }
    tree.WriteText("outside/" + name, bytes);
    ASSERT_EQ(symlink(tree.Host("outside/" + name).c_str(), tree.Host("IN/" + name).c_str()), 0);
  }
  if (!attack.archive.empty()) sent["zepna007.001"] = PackArchive(tree, attack.archive);
  const std::map<std::string, std::string> before = Snapshot(tree);

  const RunResult run = tree.Run(attack.command);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(Snapshot(tree) == before) << "a file of the BBS changed\n" << run.out;
  for (const auto& [name, bytes] : sent) {
    EXPECT_NE(run.out.find("\r\n" + name +
                           " was refused and moved to C:\\ZEP\\quarantine: " + attack.reason),
              std::string::npos)
        << run.out;
    EXPECT_FALSE(tree.Exists("IN/" + name));
    EXPECT_TRUE(tree.Read("ZEP/quarantine/" + name) == bytes);
    struct stat st;
    ASSERT_EQ(lstat(tree.Host("ZEP/quarantine/" + name).c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), attack.asLinks);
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

// A packet of this league larger than 400 MB (sparse here) is quarantined unread: the run holds
// no more than a run on a one-operation packet does, give or take 16 MB.
TEST(TakeoverSizeTest, APacketBeyondTheBoundIsQuarantinedUnread) {
  const RunLimits limits = {.seconds = 60, .memoryBytes = int64_t{1} << 30};
  const std::string packet = PacketFrom(3, 2, VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes"));
  BbsTree small;
  Arrange(small, false);
  small.WriteText("IN/zepabcde.001", packet);
  const LimitedRun floor = RunWithLimits(small, {"INBOUND"}, limits);
  ASSERT_EQ(floor.result.exitCode, 0) << floor.result.out << floor.result.err;

  BbsTree tree;
  Arrange(tree, false);
  tree.WriteText("IN/zepabcde.001", packet);
  stdfs::resize_file(tree.Host("IN/zepabcde.001"), uintmax_t{400} << 20);
  const std::map<std::string, std::string> before = Snapshot(tree);
  const LimitedRun run = RunWithLimits(tree, {"INBOUND"}, limits);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("zepabcde.001 was refused and moved to C:\\ZEP\\quarantine: it "
                                "holds 419430400 bytes, more than the 67108864 (64 MB) a packet "
                                "may hold"),
            std::string::npos)
      << run.result.out;
  EXPECT_TRUE(Snapshot(tree) == before) << "a file of the BBS changed";
  EXPECT_EQ(stdfs::file_size(tree.Host("ZEP/quarantine/zepabcde.001")), uintmax_t{400} << 20);
  EXPECT_LE(run.peakBytes, floor.peakBytes + (int64_t{16} << 20));
}

// Booth databases of any mode in an archive are installed readable by all and writable by the
// owner only: neither world-writable nor unreadable, never set-user-id.
TEST(TakeoverAllowedTest, BoothDatabasesAreInstalledWithMode0644) {
  BbsTree tree(WithZip());
  Arrange(tree, false);
  tree.MakeDir("work");
  tree.WriteText("work/bbs00001.dat", Bytes(SampleBooth("Open")));
  tree.WriteText("work/bbs00002.dat", Bytes(SampleBooth("Closed")));
  stdfs::permissions(tree.Host("work/bbs00001.dat"), static_cast<stdfs::perms>(04777));
  stdfs::permissions(tree.Host("work/bbs00002.dat"), stdfs::perms::none);
  const RunResult packed =
      RunProgram({"zip", "-j", "-q", tree.Host("work/a.zip"), "bbs00001.dat", "bbs00002.dat"},
                 tree.Host("work"), {}, "");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  tree.WriteText("IN/zepna007.001", tree.Read("work/a.zip"));
  stdfs::remove_all(tree.Host("work"));

  const RunResult run = tree.Run({"SYNC"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  for (const char* name : {"bbs00001.dat", "bbs00002.dat"}) {
    struct stat st;
    ASSERT_EQ(stat(tree.Host(std::string("ZEP/data/") + name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << name;
  }
  EXPECT_EQ(tree.Read("ZEP/data/bbs00002.dat"), Bytes(SampleBooth("Closed")));
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
}

// A received file swapped for a FIFO after SYNC listed it: here the archiver, run on the first
// archive, fails and puts a FIFO in the second one's place. Opening it never waits (SYNC holds the
// door lock meanwhile): it is refused as not a regular file, within the time limit.
TEST(TakeoverRaceTest, AFileSwappedForAFifoAfterTheListingIsRefusedWithoutWaiting) {
  BbsTree tree(WithZip());
  Arrange(tree, false);
  PackArchive(tree, {{"bbs00001.dat", 2207}});
  std::filesystem::rename(tree.Host("IN/zepna007.001"), tree.Host("IN/zepna007.002"));
  PackArchive(tree, {{"bbs00001.dat", 2207}});
  tree.SetModified("IN/zepna007.001", kRecordStamp);
  tree.SetModified("IN/zepna007.002", kRecordStamp + 86400);
  for (const std::string& name : tree.List("ARC")) {
    if (name == "unzip" || name == "PKUNZIP.exe") tree.Remove("ARC/" + name);
  }
  const std::string second = tree.Host("IN/zepna007.002");
  tree.WriteText("ARC/unzip",
                 "#!/bin/sh\nrm -f '" + second + "' && mkfifo '" + second + "'\nexit 1\n");
  stdfs::permissions(tree.Host("ARC/unzip"), stdfs::perms::owner_all);
  const std::map<std::string, std::string> before = Snapshot(tree);

  const LimitedRun run = RunWithLimits(tree, {"SYNC"}, {.seconds = 20});
  EXPECT_FALSE(run.killed) << "SYNC waited on the FIFO";
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
  EXPECT_NE(run.result.out.find("zepna007.001 was refused and moved to C:\\ZEP\\quarantine: it "
                                "could not be unpacked whole"),
            std::string::npos)
      << run.result.out;
  EXPECT_NE(run.result.out.find("zepna007.002 was refused and moved to C:\\ZEP\\quarantine: it "
                                "is not a regular file"),
            std::string::npos)
      << run.result.out;
  EXPECT_TRUE(Snapshot(tree) == before) << "a file of the BBS changed";
}

}  // namespace
}  // namespace zep::testing
