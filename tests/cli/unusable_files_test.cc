// League files that cannot be used through the real binary: control files whose limits no RESET
// writes, and booth databases and user files that are there but cannot be read or written. Each
// run ends with a message naming the file before anything changed: the packet, the booths, the
// users, the journal and the league files stay as they were, so a retry after the sysop mended
// the file does everything once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/league_files.h"
#include "store/database.h"
#include "store/update.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/other_user.h"
#include "support/user_entries.h"

namespace zep::testing {
namespace {

constexpr int kMaxBbs = 10;
constexpr int kMaxBooths = 5;
constexpr const char* kPacket = "IN/zepabcde.001";

std::string Booth(const std::string& name) {
  BoothRecord booth;
  booth.boothName = name;
  booth.madeTime = kRecordStamp;
  booth.choices[0] = "Yes";
  booth.choices[1] = "No";
  booth.voteCounts[0] = 5;
  booth.voteCounts[1] = 3;
  booth.boothFlags = BoothRecord::kExpiresFlag;  // long expired
  booth.expireDays = 1;
  return Bytes(booth);
}

// Every file below the root with its bytes, directories as such; the lock files and the run log
// every run leaves hold no league data.
std::map<std::string, std::string> Snapshot(const BbsTree& tree) {
  std::map<std::string, std::string> contents;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    const std::string relative = std::filesystem::relative(entry.path(), tree.root()).string();
    const std::string name = entry.path().filename().string();
    if (name == files::kRunLock || name == files::kDoorLock || name == files::kRunLog) continue;
    if (entry.is_directory()) {
      contents[relative] = "<directory>";
    } else if (access(entry.path().c_str(), R_OK) == 0 || geteuid() == 0) {
      contents[relative] = tree.Read(relative);
    } else {
      contents[relative] = "<unreadable>";
    }
  }
  return contents;
}

// How a file that is there is made unusable.
enum class Unusable { kDirectory, kUnreadable, kReadOnly };

struct UnusableCase {
  const char* what;
  Unusable how;
};
const UnusableCase kUnusable[] = {{"a directory in its place", Unusable::kDirectory},
                                  {"a file nobody may read", Unusable::kUnreadable},
                                  {"a file nobody may write", Unusable::kReadOnly}};

// BBS 1 (this BBS) and 4 of a league of 10 with 5 booths each; routes to BBS 4. Ann voted Yes in
// the booth of BBS 1 and No in the booth of BBS 4 and has been away long.
class UnusableFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    asAnotherUser = false;
    tree.WriteNetwork(Network(kMaxBbs, kMaxBooths));
    tree.WriteNodes({{1, tree.settings().address}, {4, "1:234/9"}}, kMaxBbs);
    tree.WriteRoutes({4});
    tree.WriteText("ZEP/data/bbs00001.dat", Booth("Pizza"));
    tree.WriteText("ZEP/data/bbs00004.dat", Booth("Soup"));
    HandUser ann{.name = "Ann", .lastActive = kRecordStamp, .slots = {{1}, {}, {}, {2}}};
    tree.WriteText("ZEP/data/user.dat", EncodeUserEntry(ann, kMaxBbs, kMaxBooths));
  }

  // Makes the file unusable. Permissions do not bind the superuser, so then the run goes as
  // another user, on a tree handed to it.
  void MakeUnusable(const std::string& relative, Unusable how) {
    if (how == Unusable::kDirectory) {
      tree.Remove(relative);
      tree.MakeDir(relative);
      return;
    }
    HandOver(tree);
    asAnotherUser = true;
    chmod(tree.Host(relative).c_str(), how == Unusable::kUnreadable ? 0 : 0444);
  }

  RunResult Run(const std::vector<std::string>& arguments) {
    return asAnotherUser ? RunAsAnotherUser(tree, arguments) : tree.Run(arguments);
  }

  // Runs the command and checks that it ended with exit code 10, naming the file, and that
  // nothing in the tree changed.
  void ExpectRefusedWithNothingChanged(const std::vector<std::string>& arguments,
                                       const std::string& shownFile) {
    const std::map<std::string, std::string> before = Snapshot(tree);
    const RunResult run = Run(arguments);
    EXPECT_EQ(run.exitCode, 10) << run.out << run.err;
    EXPECT_NE(run.err.find("Unable to open the file " + shownFile + " for reading and writing."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Snapshot(tree) == before) << "the tree changed";
  }

  BbsTree tree;
  bool asAnotherUser = false;
};

// The votes in the booth of BBS 1 would be taken back and journalled before the database of
// BBS 4 was reached, whether Ann voted there or not; every database is opened first, so the
// user, the booths and the journal stay and a retry takes each vote back once.
TEST_F(UnusableFilesTest, AnUnusableBoothDatabaseKeepsTheUserAndEveryVote) {
  for (const UnusableCase& c : kUnusable) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"USER", "Ann"}, std::vector<std::string>{"PURGE", "30"}}) {
      for (bool votedThere : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + ", " + arguments[0] +
                     (votedThere ? ", voted there" : ", not voted there"));
        SetUp();
        if (!votedThere) {
          HandUser ann{.name = "Ann", .lastActive = kRecordStamp, .slots = {{1}}};
          tree.WriteText("ZEP/data/user.dat", EncodeUserEntry(ann, kMaxBbs, kMaxBooths));
        }
        MakeUnusable("ZEP/data/bbs00004.dat", c.how);
        ExpectRefusedWithNothingChanged(arguments, "data\\bbs00004.dat");
        EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
        std::filesystem::remove_all(tree.Host("ZEP/data/bbs00004.dat"));
      }
    }
  }
}

// The vote for BBS 1 would be applied and the packet relayed to BBS 4 before the database of
// BBS 4 was reached: the packet is one unit, so nothing is applied, sent or deleted.
TEST_F(UnusableFilesTest, AnUnusableStoreKeepsThePacketUnsentAndUnapplied) {
  struct Case {
    const char* what;
    std::string operations;
    const char* file;
    const char* shown;
  };
  const Case cases[] = {
      {"a booth database",
       VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes") + VoteOperation(OP_ADD_VOTE, 4, "Soup", "No"),
       "ZEP/data/bbs00004.dat", "data\\bbs00004.dat"},
      {"the user file for a booth removal",
       VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes") +
           VoteOperation(OP_REMOVE_BOOTH, 4, "Soup", ""),
       "ZEP/data/user.dat", "data\\user.dat"},
  };
  for (const Case& store : cases) {
    for (const UnusableCase& c : kUnusable) {
      SCOPED_TRACE(std::string(store.what) + ", " + c.what);
      SetUp();
      const std::string packet = Packet(store.operations);
      tree.WriteText(kPacket, packet);
      const std::string kept = tree.Read(store.file);
      MakeUnusable(store.file, c.how);
      ExpectRefusedWithNothingChanged({"INBOUND"}, store.shown);
      EXPECT_TRUE(tree.Read(kPacket) == packet) << "the packet changed or went";
      EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
      EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
      std::filesystem::remove_all(tree.Host(store.file));
      tree.WriteText(store.file, kept);
    }
  }
}

// EXPIRE would shift the users' slots for the expired booths; the user file that cannot take
// them ends the run first.
TEST_F(UnusableFilesTest, AnUnusableUserFileKeepsEveryBooth) {
  for (const UnusableCase& c : kUnusable) {
    SCOPED_TRACE(c.what);
    SetUp();
    MakeUnusable("ZEP/data/user.dat", c.how);
    ExpectRefusedWithNothingChanged({"EXPIRE"}, "data\\user.dat");
    std::filesystem::remove_all(tree.Host("ZEP/data/user.dat"));
  }
}

// A control file that is there but cannot be read is not a BBS without a league: INBOUND ends
// with its open error instead of taking the hub's files as a joining BBS would.
TEST_F(UnusableFilesTest, AnUnreadableControlFileIsNotABbsWithoutALeague) {
  for (const UnusableCase& c : kUnusable) {
    if (c.how == Unusable::kReadOnly) continue;  // it is only read
    SCOPED_TRACE(c.what);
    SetUp();
    tree.WriteText(kPacket, Packet(VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes")));
    tree.WriteNetwork(Network(kMaxBbs, kMaxBooths), "IN/zepnt007.ctl");
    MakeUnusable("ZEP/network.ctl", c.how);
    const std::map<std::string, std::string> before = Snapshot(tree);
    const RunResult run = Run({"INBOUND"});
    EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
    EXPECT_NE(run.err.find("Unable to open the file network.ctl."), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("unable to find required network files"), std::string::npos) << run.out;
    EXPECT_TRUE(Snapshot(tree) == before) << "the tree changed";
    std::filesystem::remove_all(tree.Host("ZEP/network.ctl"));
  }
}

// A control file whose limits no RESET writes ends every command with exit code 1 and a message
// naming the file and the limits, before anything changed.
TEST_F(UnusableFilesTest, LimitsNoLeagueHasEndEveryCommandBeforeAnythingChanges) {
  const int limits[][2] = {{-3, 5}, {10, 0}, {200, 161}, {32767, 1}};
  const std::vector<std::vector<std::string>> commands = {
      {"INBOUND"},     {"OUTBOUND"}, {"COMPILE"}, {"EXPIRE"}, {"PURGE", "30"},
      {"USER", "Ann"}, {"MAINT"},    {"FULL"},    {"SYNC"}};
  for (const auto& limit : limits) {
    for (const std::vector<std::string>& arguments : commands) {
      SCOPED_TRACE(std::to_string(limit[0]) + " x " + std::to_string(limit[1]) + ", " +
                   arguments[0]);
      SetUp();
      tree.WriteNetwork(Network(limit[0], limit[1]));
      tree.WriteText(kPacket, Packet(VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes")));
      tree.WriteText("ZEP/data/update.dat", VoteOperation(OP_REMOVE_VOTE, 1, "Pizza", "Yes"));
      tree.WriteText("ZEP/zepnlist.001", BbsTree::NodelistText({{1, tree.settings().address}}));
      tree.SetModified("ZEP/zepnodes.dat", time(nullptr) - 86400);  // the nodelist is new
      tree.Remove("ZEP/zepnlist.old");
      const std::map<std::string, std::string> before = Snapshot(tree);
      const RunResult run = tree.Run(arguments);
      EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
      EXPECT_NE(run.err.find("ERROR: Invalid league limits 'maxBbs' of " +
                             std::to_string(limit[0]) + " and 'maxBoothsPerBbs' of " +
                             std::to_string(limit[1]) + " in 'network.ctl'."),
                std::string::npos)
          << run.err;
      std::map<std::string, std::string> after = Snapshot(tree);
      // COMPILE keeps its copy of the nodelist source first, as before any control file is read.
      if (arguments[0] == "COMPILE" || arguments[0] == "MAINT") after.erase("ZEP/zepnlist.old");
      EXPECT_TRUE(after == before) << "the tree changed";
    }
  }
}

// The hub's copy of the control file is refused the same way before it replaces anything, on a
// member and on a BBS that is joining; it stays in the inbound directory.
TEST_F(UnusableFilesTest, AHubCopyWithLimitsNoLeagueHasIsRefusedBeforeItIsTaken) {
  for (bool joining : {false, true}) {
    SCOPED_TRACE(joining ? "joining" : "member");
    SetUp();
    if (joining) tree.Remove("ZEP/network.ctl");
    tree.WriteNetwork(Network(32000, 2), "IN/zepnt007.ctl");
    const std::map<std::string, std::string> before = Snapshot(tree);
    const RunResult run = tree.Run({"SYNC"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("'maxBbs' of 32000 and 'maxBoothsPerBbs' of 2 in 'zepnt007.ctl'."),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Snapshot(tree) == before) << "the tree changed";
  }
}

}  // namespace
}  // namespace zep::testing
