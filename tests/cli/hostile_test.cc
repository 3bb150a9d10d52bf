// Damaged and hostile league files through the real binary, each run under a time limit, a file
// size cap and where it matters a memory cap (tests/support/limited_run.h), so a fault that hangs,
// fills the disk or eats memory fails its test: control files whose limits no RESET writes beside
// full booth databases, the largest leagues RESET does write, a nodelist whose numbers zigzag, a
// packet of millions of operations, booth archives of many members or of dot names, and booth
// databases that exist but cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/update.h"
#include "store/user.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/limited_run.h"

namespace zep::testing {
namespace {

constexpr int64_t kMegabyte = 1 << 20;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// True when the run's output names the file, in any case.
bool Names(const LimitedRun& run, const std::string& file) {
  return Lower(run.result.out + run.result.err).find(Lower(file)) != std::string::npos;
}

// Ended on its own, within the time limit and without a signal.
void ExpectEndedByItself(const LimitedRun& run) {
  EXPECT_FALSE(run.killed) << "killed at the time limit";
  EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
}

// This BBS is BBS 1 of a league of maxBbs BBSes; its node directory holds maxBbs records.
class HostileTest : public ::testing::Test {
 protected:
  void League(int maxBbs, int maxBooths) const {
    tree.WriteNetwork(Network(maxBbs, maxBooths));
    tree.WriteNodes({{1, tree.settings().address}}, maxBbs);
    tree.WriteRoutes({});
  }

  // Booth database of BBS 1 with `records` records: the booths given first, then empty records.
  // The empty ones are left unwritten (a sparse file), so a full database takes no disk.
  void FullDatabase(const std::vector<BoothRecord>& booths, int records) const {
    std::string bytes;
    for (const BoothRecord& booth : booths) bytes += Bytes(booth);
    tree.WriteText(kDatabase, bytes);
    std::filesystem::resize_file(tree.Host(kDatabase),
                                 static_cast<uintmax_t>(records) * BoothRecord::kSize);
  }

  // The size of the database and its first record, which is all a test changes.
  std::string DatabaseShape() const {
    std::error_code ignored;
    const uintmax_t size = std::filesystem::file_size(tree.Host(kDatabase), ignored);
    return std::to_string(size) + ":" + tree.Read(kDatabase).substr(0, BoothRecord::kSize);
  }

  void ExpectDataHolds(const std::vector<std::string>& names) const {
    EXPECT_EQ(tree.List("ZEP/data"), names);
  }
  // Nothing but the league's own files in "data": no temporary copy is left.
  void ExpectNothingLeftInData() const {
    for (const std::string& name : tree.List("ZEP/data")) {
      EXPECT_TRUE(name == "bbs00001.dat" || name == "user.dat" || name == "update.dat" ||
                  name == "zephist.dat")
          << name;
    }
  }

  static constexpr const char* kDatabase = "ZEP/data/bbs00001.dat";
  static constexpr const char* kPacket = "IN/zepabcde.001";
  BbsTree tree;
};

// ---- control files whose limits no RESET writes, beside a full booth database ----

struct CommandCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string packet;  // put into the inbound directory when not empty
};

std::vector<CommandCase> FullDatabaseCommands() {
  return {
      // The booth search went past record 32767 and never ended.
      {"a vote for a booth the database lacks",
       {"INBOUND"},
       Packet(VoteOperation(OP_ADD_VOTE, 1, "Missing", "Yes"))},
      // The delete's copy loop went past record 32767 and wrote until the disk was full.
      {"the removal of a booth",
       {"INBOUND"},
       Packet(VoteOperation(OP_REMOVE_BOOTH, 1, "Gone", ""))},
      // The walk over the records ended with ERROR #4 and exit code 55.
      {"EXPIRE with nothing to expire", {"EXPIRE"}, ""},
  };
}

// maxBoothsPerBbs 32767 with a database of that many records: the control file is refused with
// exit code 1 and a message naming it and its limits before anything changes.
TEST_F(HostileTest, MoreBoothsPerBbsThanALeagueHoldsAreRefusedBeforeAnythingChanges) {
  for (const CommandCase& c : FullDatabaseCommands()) {
    SCOPED_TRACE(c.what);
    League(1, 32767);
    FullDatabase({SampleBooth("Gone")}, 32767);
    const std::string before = DatabaseShape();
    if (!c.packet.empty()) tree.WriteText(kPacket, c.packet);
    const LimitedRun run =
        RunWithLimits(tree, c.arguments, {.seconds = 30, .fileSizeBytes = 100 * kMegabyte});
    ExpectEndedByItself(run);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(Names(run, "network.ctl")) << run.result.out << run.result.err;
    EXPECT_NE((run.result.out + run.result.err).find("32767"), std::string::npos)
        << run.result.out << run.result.err;
    EXPECT_TRUE(DatabaseShape() == before) << "the booth database changed";
    ExpectDataHolds({"bbs00001.dat"});
    if (!c.packet.empty()) {
      EXPECT_TRUE(tree.Read(kPacket) == c.packet) << "the packet changed or went";
    }
    tree.Remove(kPacket);
  }
}

// The largest league RESET writes for one BBS, 32000 booths, with a full database: every command
// works through all of it.
TEST_F(HostileTest, AFullDatabaseOfTheLargestLimitsIsSearchedDeletedFromAndExpired) {
  League(1, 32000);
  const std::vector<CommandCase> cases = FullDatabaseCommands();
  struct Expected {
    uintmax_t records;
    const char* message;
  };
  const Expected expected[] = {{32000, "\r\nVote Added."},
                               {31999, "\r\nBooth Removed."},
                               {32000, "\r\nAll changes complete."}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const CommandCase& c = cases[i];
    SCOPED_TRACE(c.what);
    FullDatabase({SampleBooth("Gone")}, 32000);
    if (!c.packet.empty()) tree.WriteText(kPacket, c.packet);
    const LimitedRun run = RunWithLimits(tree, c.arguments, {.seconds = 60});
    ExpectEndedByItself(run);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find(expected[i].message), std::string::npos) << run.result.out;
    EXPECT_EQ(std::filesystem::file_size(tree.Host(kDatabase)),
              expected[i].records * BoothRecord::kSize);
    EXPECT_FALSE(tree.Exists(kPacket));
    ExpectNothingLeftInData();
  }
}

// ---- a league of more BBSes than a league holds ----

// A user entry of a league of maxBbs BBSes with one booth each: a vote for choice 1 of BBS 1's
// booth, last active long ago.
std::string VotingUser(const std::string& name, int maxBbs) {
  UserRecord fixed;
  fixed.name = name;
  std::string entry = Bytes(fixed);
  std::string slots(2 * static_cast<size_t>(maxBbs), '\0');  // one word per BBS
  slots[1] = static_cast<char>(1 << 2);                      // slot 0 of BBS 1: bits 10..14
  return entry + slots;
}

const std::vector<std::vector<std::string>> kUserDeletes = {{"USER", "Ann"}, {"PURGE", "30"}};

class HostileUserTest : public HostileTest {
 protected:
  // Ann's vote for the booth of BBS 1 in a league of maxBbs BBSes of one booth each, and a run
  // that deletes her; it must end by itself.
  LimitedRun DeleteVotingUser(int maxBbs, const std::vector<std::string>& arguments) const {
    League(maxBbs, 1);
    tree.WriteText("ZEP/data/user.dat", VotingUser("Ann", maxBbs));
    tree.WriteText(kDatabase, Bytes(SampleBooth("Pizza")));
    const LimitedRun run = RunWithLimits(tree, arguments, {.seconds = 60});
    ExpectEndedByItself(run);
    return run;
  }
};

// maxBbs 32767: the walk over the BBSes wrapped after the votes were taken back and journalled,
// and the run ended with exit code 10 before the user was deleted, so every retry took them back
// again. The control file is refused first; the user, the booths and the journal stay.
TEST_F(HostileUserTest, MoreBbsesThanALeagueHoldsAreRefusedBeforeAVoteIsTakenBack) {
  for (const std::vector<std::string>& arguments : kUserDeletes) {
    SCOPED_TRACE(arguments[0]);
    const LimitedRun run = DeleteVotingUser(32767, arguments);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    EXPECT_TRUE(Names(run, "network.ctl")) << run.result.out << run.result.err;
    EXPECT_TRUE(tree.Read("ZEP/data/user.dat") == VotingUser("Ann", 32767)) << "the user changed";
    EXPECT_TRUE(tree.Read(kDatabase) == Bytes(SampleBooth("Pizza")))
        << "the booth database changed";
    EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
  }
}

// The largest league RESET writes, 32000 BBSes of one booth each: the vote is taken back and
// journalled once, and the user goes.
TEST_F(HostileUserTest, AUserOfTheLargestLeagueIsDeletedWithItsVoteTakenBack) {
  for (const std::vector<std::string>& arguments : kUserDeletes) {
    SCOPED_TRACE(arguments[0]);
    const LimitedRun run = DeleteVotingUser(32000, arguments);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
    BoothRecord::Bytes bytes;
    const std::string database = tree.Read(kDatabase);
    ASSERT_EQ(database.size(), bytes.size());
    std::copy(database.begin(), database.end(), bytes.begin());
    EXPECT_EQ(BoothRecord::Decode(bytes).voteCounts[0], 4);
    EXPECT_EQ(tree.Read("ZEP/data/update.dat"), VoteOperation(OP_REMOVE_VOTE, 1, "Pizza", "Yes"));
    EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
    tree.Remove("ZEP/data/update.dat");
  }
}

// ---- COMPILE on a nodelist whose numbers zigzag ----

std::string Nodelist(const std::vector<int>& numbers) {
  std::vector<NodeEntry> entries;
  for (int number : numbers) entries.push_back({number, "1:1/" + std::to_string(number)});
  return BbsTree::NodelistText(entries);
}

// A nodelist of a few kilobytes whose numbers alternate 32767 and 1 asked for a directory of
// hundreds of megabytes, built in memory. It is refused with the old directory kept, and the run
// holds no more than 64 MB beyond a COMPILE of a small nodelist.
TEST_F(HostileTest, AZigzagNodelistIsRefusedWithinBoundedMemory) {
  League(10, 10);
  const std::string oldDirectory = tree.Read("ZEP/zepnodes.dat");
  tree.SetModified("ZEP/zepnodes.dat", time(nullptr) - 86400);
  std::vector<int> zigzag;
  for (int i = 0; i < 200; ++i) {
    zigzag.push_back(32767);
    zigzag.push_back(1);
  }
  tree.WriteText("ZEP/zepnlist.001", Nodelist(zigzag));
  const RunLimits limits = {
      .seconds = 60, .fileSizeBytes = 64 * kMegabyte, .memoryBytes = 512 * kMegabyte};
  const LimitedRun run = RunWithLimits(tree, {"COMPILE"}, limits);

  BbsTree small;
  small.WriteNetwork(Network(10, 10));
  small.WriteText("ZEP/zepnlist.001", Nodelist({1, 2, 3}));
  const LimitedRun floor = RunWithLimits(small, {"COMPILE"}, limits);
  ASSERT_EQ(floor.result.exitCode, 0) << floor.result.out << floor.result.err;

  ExpectEndedByItself(run);
  EXPECT_NE(run.result.exitCode, 0) << run.result.out << run.result.err;
  EXPECT_TRUE(tree.Read("ZEP/zepnodes.dat") == oldDirectory) << "the node directory changed";
  EXPECT_LE(run.peakBytes, floor.peakBytes + 64 * kMegabyte);
  // No temporary directory is left beside it.
  for (const std::string& name : tree.List("ZEP")) {
    EXPECT_TRUE(name == "bbs.cfg" || name == "data" || name == "network.ctl" ||
                name == "outbound" || name == "route.ctl" || name.rfind("zepnlist.", 0) == 0 ||
                name == "zepnodes.dat")
        << name;
  }
}

// ---- a packet of a million operations ----

// A packet of unknown 3-byte operations was held at about 20 times its size. INBOUND's peak
// memory stays within the packet's size and 16 MB beyond an INBOUND of a one-operation packet.
TEST_F(HostileTest, APacketOfAMillionOperationsIsHandledWithinItsOwnSize) {
  League(10, 10);
  OpStruct unknown;
  unknown.opCode = 0x77;
  unknown.bbsNumber = 0;  // outside the league: passed over without opening a database
  const std::string one = Bytes(unknown);
  std::string operations;
  for (int i = 0; i < 1'000'000; ++i) operations += one;
  const std::string packet = Packet(operations);
  const RunLimits limits = {.seconds = 120, .memoryBytes = 1024 * kMegabyte};

  tree.WriteText(kPacket, Packet(one));
  const LimitedRun floor = RunWithLimits(tree, {"INBOUND"}, limits);
  ASSERT_EQ(floor.result.exitCode, 0) << floor.result.out << floor.result.err;

  tree.WriteText(kPacket, packet);
  const LimitedRun run = RunWithLimits(tree, {"INBOUND"}, limits);
  ExpectEndedByItself(run);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_FALSE(tree.Exists(kPacket));
  EXPECT_LE(run.peakBytes, floor.peakBytes + static_cast<int64_t>(packet.size()) + 16 * kMegabyte);
}

// ---- booth archives ----

// Packs the files (name -> bytes) with zip into IN/zepna007.001.
void MakeArchive(const BbsTree& tree,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  tree.MakeDir("work");
  std::vector<std::string> argv = {"zip", "-0", "-j", "-q", "-y", tree.Host("work/archive.zip"),
                                   "-@"};
  std::string names;
  for (const auto& [name, bytes] : files) {
    tree.WriteText("work/" + name, bytes);
    names += name + "\n";
  }
  const RunResult packed = RunProgram(argv, tree.Host("work"), {}, names);
  ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
  tree.WriteText("IN/zepna007.001", tree.Read("work/archive.zip"));
  std::filesystem::remove_all(tree.Host("work"));
}

BbsSettings WithZip() {
  BbsSettings settings;
  settings.archiver = "ZIP";
  return settings;
}

class HostileArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override { tree.WriteNetwork(Network(32000, 1)); }
  BbsTree tree{WithZip()};
};

// An archive of 16,000 booth databases took minutes, growing with the square of the members.
// It is taken up well within the time limit.
TEST_F(HostileArchiveTest, AnArchiveOfSixteenThousandMembersIsTakenUpInLinearTime) {
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> names;
  for (int n = 1; n <= 16000; ++n) {
    files.push_back({DatabaseName(n) + ".dat", ""});
    names.push_back(DatabaseName(n) + ".dat");
  }
  MakeArchive(tree, files);
  const LimitedRun run = RunWithLimits(tree, {"SYNC"}, {.seconds = 30});
  ExpectEndedByItself(run);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(tree.List("ZEP/data"), names);
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// A member whose name begins with "." stayed in a staging directory under "data" for good. Such
// an archive is refused before anything is unpacked, and nothing stays behind.
TEST_F(HostileArchiveTest, ADotNameInAnArchiveLeavesNothingBehind) {
  MakeArchive(tree,
              {{"bbs00001.dat", Bytes(SampleBooth("Kept"))}, {".hidden", "dot"}, {".x.dat", "y"}});
  const LimitedRun run = RunWithLimits(tree, {"SYNC"}, {.seconds = 30});
  ExpectEndedByItself(run);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/quarantine"), std::vector<std::string>{"zepna007.001"});
}

// ---- a booth database that exists but cannot be read ----

// A directory in the database's place cannot be opened, whoever runs the program. INBOUND
// printed "Vote Added.", applied nothing and deleted the packet; USER deleted the user without
// taking the vote back. Both end with a message naming the database and keep the packet, the
// user and the journal as they were.
TEST_F(HostileTest, AnUnreadableBoothDatabaseKeepsThePacketAndTheUser) {
  League(10, 1);
  tree.MakeDir(kDatabase);
  const std::string user = VotingUser("Ann", 10);
  tree.WriteText("ZEP/data/user.dat", user);
  const std::string packet = Packet(VoteOperation(OP_ADD_VOTE, 1, "Pizza", "Yes"));
  tree.WriteText(kPacket, packet);

  const LimitedRun inbound = RunWithLimits(tree, {"INBOUND"}, {.seconds = 30});
  ExpectEndedByItself(inbound);
  EXPECT_NE(inbound.result.exitCode, 0);
  EXPECT_TRUE(Names(inbound, "bbs00001.dat")) << inbound.result.out << inbound.result.err;
  EXPECT_EQ(inbound.result.out.find("Vote Added."), std::string::npos) << inbound.result.out;
  EXPECT_TRUE(tree.Read(kPacket) == packet) << "the packet changed or went";

  const LimitedRun deleteUser = RunWithLimits(tree, {"USER", "Ann"}, {.seconds = 30});
  ExpectEndedByItself(deleteUser);
  EXPECT_NE(deleteUser.result.exitCode, 0);
  EXPECT_TRUE(Names(deleteUser, "bbs00001.dat")) << deleteUser.result.out << deleteUser.result.err;
  EXPECT_TRUE(tree.Read("ZEP/data/user.dat") == user) << "the user changed";
  EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
}

}  // namespace
}  // namespace zep::testing
