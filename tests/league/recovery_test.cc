// Runs that meet each other or a failing disk, in a league of a hub and two members: two runs
// at the same time apply a packet once, and the second one waits for the first (saying so) or
// gives up with exit code 75; a unit cut short by a full disk or a file-size limit leaves the
// files from before it and the next run completes it; a directory the program cannot write
// never makes it apply a packet again or take votes back again on every run.
//
// A run that finds another run under way writes one line holding "wait" and waits for it; the
// environment variable ZEPMAINT_LOCK_TIMEOUT gives the seconds it waits (10 minutes without it),
// after which it ends with exit code 75. Those tests always run. The disk faults and unwritable
// directories are not mended for INBOUND and USER yet, so their tests run only when
// ZEP_RECOVERY_TESTS is set (the CMake option ZEP_RECOVERY_TESTS=ON sets it for CTest).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "formats/league_files.h"
#include "league/league_scenario.h"
#include "support/kill.h"
#include "support/other_user.h"

namespace zep::testing {
namespace {

constexpr int kPollOwner = 2;

int PlainWait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Every file below a folder of a tree with its size and a digest of its bytes, by path below the
// tree's root; the run log, which tells of every run, left out.
std::map<std::string, std::string> FilesBelow(const BbsTree& tree, const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Host(dir))) {
    const std::string relative = std::filesystem::relative(entry.path(), tree.root()).string();
    if (entry.path().filename() == files::kRunLog) continue;
    const std::string bytes = entry.is_regular_file() ? tree.Read(relative) : "";
    files[relative] = entry.is_regular_file() ? std::to_string(bytes.size()) + " bytes, digest " +
                                                    std::to_string(std::hash<std::string>{}(bytes))
                                              : "(directory)";
  }
  return files;
}

class RecoveryTest : public ::testing::Test {
 protected:
  // Tests of faults not mended yet run only with ZEP_RECOVERY_TESTS.
  virtual bool NotMendedYet() const { return false; }

  void SetUp() override {
    if (NotMendedYet() && std::getenv("ZEP_RECOVERY_TESTS") == nullptr) {
      GTEST_SKIP() << "runs cut short do not recover yet; set ZEP_RECOVERY_TESTS to run this";
    }
    league_.HubReset(false);
    // The hub's booth reaches the members in ADD's archive, not through the journal.
    league_.Door(1, {"make", "Hub poll", "Up", "Down"});
    league_.Zep(1, {"OUTBOUND"});
    league_.JoinMembers();
    // Three booths of BBS 2, so that its database is larger than one page of the disk.
    league_.Door(kPollOwner, {"make", "First", "A", "B"});
    league_.Door(kPollOwner, {"make", "Poll", "Yes", "No"});
    league_.Door(kPollOwner, {"make", "Third", "C", "D"});
    league_.Round();
    league_.Door(3, {"vote", "Ann", "2", "Poll", "No"});
    league_.Door(3, {"vote", "Ann", "2", "First", "A"});
    league_.Round();
    ASSERT_FALSE(HasFailure());
  }

  // Votes of users of BBS 2 for "Yes"; their packet lies in the hub's inbound directory.
  void PacketOfVotes(int votes) {
    for (int v = 1; v <= votes; ++v) {
      league_.Door(kPollOwner, {"vote", "Voter " + std::to_string(v), "2", "Poll", "Yes"});
    }
    league_.Zep(kPollOwner, {"OUTBOUND"});
    league_.Mail();
    ASSERT_EQ(league_.Tree(1).List("IN").size(), 1u);
  }

  int Yes(int bbs) { return league_.Counts(bbs)["Poll"]["Yes"]; }
  int No(int bbs) { return league_.Counts(bbs)["Poll"]["No"]; }

  // The relay copy reaches BBS 3.
  void Relay() {
    league_.Mail();
    league_.Zep(3, {"INBOUND"});
  }

  League league_{"ARJ", 3};
};

TEST_F(RecoveryTest, TwoInboundRunsStartedTogetherApplyAPacketOnce) {
  PacketOfVotes(50);
  RunResult first, second;
  std::thread other([&] { first = league_.Tree(1).Run({"INBOUND"}); });
  second = league_.Tree(1).Run({"INBOUND"});
  other.join();
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(Yes(1), 50);
  Relay();
  EXPECT_EQ(Yes(3), 50);
}

TEST_F(RecoveryTest, ASecondRunWaitsForTheFirstAndGivesUpWithExitCode75) {
  PacketOfVotes(50);
  // How many changes a whole run makes, on a copy of the league.
  League copy("ARJ", 3);
  for (int bbs = 1; bbs <= 3; ++bbs) copy.Tree(bbs).CopyFrom(league_.Tree(bbs));
  ChangeTracer count;
  copy.Tree(1).Run({"INBOUND"}, "", {}, {{"ASAN_OPTIONS", "detect_leaks=0"}}, count.tracer());
  ASSERT_GT(count.changes(), 2);

  // Halfway through the first run, a second one starts and runs to its end meanwhile.
  RunResult second;
  std::chrono::steady_clock::duration waited{};
  ChangeTracer midway([&](int change) {
    if (change == count.changes() / 2) {
      const auto start = std::chrono::steady_clock::now();
      second = league_.Tree(1).Run({"INBOUND"}, "", {}, {{"ZEPMAINT_LOCK_TIMEOUT", "1"}});
      waited = std::chrono::steady_clock::now() - start;
    }
    return false;
  });
  const RunResult first = league_.Tree(1).Run(
      {"INBOUND"}, "", {}, {{"ASAN_OPTIONS", "detect_leaks=0"}}, midway.tracer());
  EXPECT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(second.exitCode, 75) << second.out << second.err;
  EXPECT_GE(waited, std::chrono::seconds(1));
  int waitingLines = 0;
  std::istringstream lines(second.out + second.err);
  for (std::string line; std::getline(lines, line);) {
    for (char& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (line.find("wait") != std::string::npos) ++waitingLines;
  }
  EXPECT_EQ(waitingLines, 1) << second.out << second.err;
  EXPECT_EQ(Yes(1), 50);
  Relay();
  EXPECT_EQ(Yes(3), 50);
}

// How a disk fault cuts the hub's unit short.
enum class DiskFault { kFileSizeLimit, kFullDisk };

class DiskFaultTest : public RecoveryTest, public ::testing::WithParamInterface<DiskFault> {
 protected:
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
  }

  // The hub's data directory becomes a small disk of its own holding the same files, nearly
  // full; false when this machine does not allow it.
  bool FillDataDisk() {
    const BbsTree& hub = league_.Tree(1);
    const std::string data = hub.Host("ZEP/data");
    const std::string saved = hub.Host("ZEP/data.saved");
    std::filesystem::rename(data, saved);
    std::filesystem::create_directory(data);
    if (mount("tmpfs", data.c_str(), "tmpfs", 0, "size=256k") != 0) {
      std::filesystem::remove(data);
      std::filesystem::rename(saved, data);
      return false;
    }
    mounted_ = data;
    std::filesystem::copy(saved, data, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(saved);
    struct statvfs disk;
    statvfs(data.c_str(), &disk);
    // What is left is less than one rewritten booth database.
    const uint64_t left = 4096;
    const uint64_t fill = disk.f_bavail * disk.f_frsize - left;
    std::ofstream filler(data + "/filler", std::ios::binary);
    filler << std::string(fill, 'x');
    return true;
  }

  std::string mounted_;
};

TEST_P(DiskFaultTest, AUnitCutShortLeavesTheFilesFromBeforeItAndTheNextRunCompletesIt) {
  // A new booth travels with the votes: BBS 2's database grows, so it is written whole (votes
  // alone change it in place, needing no room on the disk).
  league_.Door(kPollOwner, {"make", "Fourth", "E", "F"});
  PacketOfVotes(50);
  const BbsTree& hub = league_.Tree(1);
  Tracer limited;
  if (GetParam() == DiskFault::kFileSizeLimit) {
    // No file may grow past 4096 bytes: every booth database of BBS 2 is larger.
    limited.inChild = [] {
      signal(SIGXFSZ, SIG_IGN);
      const struct rlimit limit = {4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
    };
  } else if (!FillDataDisk()) {
    GTEST_SKIP() << "this machine does not allow mounting a small disk";
  }
  limited.wait = PlainWait;
  const std::map<std::string, std::string> before = FilesBelow(hub, "ZEP");
  const std::map<std::string, std::string> inboundBefore = FilesBelow(hub, "IN");

  const RunResult cut = hub.Run({"INBOUND"}, "", {}, {}, &limited);
  EXPECT_NE(cut.exitCode, 0) << cut.out;
  EXPECT_NE((cut.out + cut.err).find("bbs00002.dat"), std::string::npos)
      << "the message names the file\n"
      << cut.out << cut.err;
  EXPECT_EQ(FilesBelow(hub, "ZEP"), before) << cut.out;
  EXPECT_EQ(FilesBelow(hub, "IN"), inboundBefore);
  EXPECT_TRUE(hub.List("MAIL").empty());

  if (GetParam() == DiskFault::kFullDisk) std::filesystem::remove(hub.Host("ZEP/data/filler"));
  league_.Zep(1, {"INBOUND"});
  EXPECT_EQ(Yes(1), 50);
  EXPECT_TRUE(hub.List("IN").empty());
  Relay();
  EXPECT_EQ(Yes(3), 50);
}

INSTANTIATE_TEST_SUITE_P(Faults, DiskFaultTest,
                         ::testing::Values(DiskFault::kFileSizeLimit, DiskFault::kFullDisk),
                         [](const ::testing::TestParamInfo<DiskFault>& info) {
                           return info.param == DiskFault::kFileSizeLimit ? "FileSizeLimit"
                                                                          : "FullDisk";
                         });

TEST_F(RecoveryTest, UserCutShortByAFileSizeLimitLeavesTheFilesFromBeforeIt) {
  const BbsTree& member = league_.Tree(3);
  ASSERT_EQ(No(3), 1);
  Tracer limited;
  // No file may grow past 4096 bytes: the booth database of BBS 2 is larger.
  limited.inChild = [] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  limited.wait = PlainWait;
  const std::map<std::string, std::string> before = FilesBelow(member, "ZEP");
  const RunResult cut = member.Run({"USER", "Ann"}, "", {}, {}, &limited);
  EXPECT_EQ(cut.exitCode, 10) << cut.out;
  EXPECT_NE((cut.out + cut.err).find("bbs00002.dat"), std::string::npos)
      << "the message names the file\n"
      << cut.out << cut.err;
  EXPECT_EQ(cut.out.find("Ann has been removed from USER.dat"), std::string::npos) << cut.out;
  EXPECT_EQ(FilesBelow(member, "ZEP"), before) << cut.out;

  league_.Zep(3, {"USER", "Ann"});
  EXPECT_EQ(No(3), 0);
  league_.Zep(3, {"OUTBOUND"});
  league_.Mail();
  league_.Zep(1, {"INBOUND"});
  EXPECT_EQ(No(1), 0);
  EXPECT_EQ(league_.Counts(1)["First"]["A"], 0);
}

// A directory the program cannot write: as root, that takes running it as another user, so the
// tree is handed to that user and the program runs as it.
class UnwritableTest : public RecoveryTest {
 protected:
  // The user file's text as zepinfo shows it.
  std::string Users(const BbsTree& tree) {
    return RunProgram({ZepinfoBinary(), tree.Host("ZEP/data/user.dat")}, "/", {}, "").out;
  }
};

TEST_F(UnwritableTest, InboundOnAnUnwritableInboundDirectoryDoesNotApplyAPacketAgain) {
  PacketOfVotes(1);
  const BbsTree& hub = league_.Tree(1);
  HandOver(hub);
  std::filesystem::permissions(hub.Host("IN"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  const RunResult first = RunAsAnotherUser(hub, {"INBOUND"});
  const int afterFirst = Yes(1);
  EXPECT_LE(afterFirst, 1) << first.out;
  if (afterFirst == 0) {
    EXPECT_NE(first.exitCode, 0) << "a packet left unapplied is no success";
  }
  const RunResult second = RunAsAnotherUser(hub, {"INBOUND"});
  EXPECT_EQ(Yes(1), afterFirst) << "applied again\n" << second.out;

  std::filesystem::permissions(hub.Host("IN"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  const RunResult mended = RunAsAnotherUser(hub, {"INBOUND"});
  EXPECT_EQ(mended.exitCode, 0) << mended.out;
  EXPECT_EQ(Yes(1), 1);
  EXPECT_TRUE(hub.List("IN").empty());
}

TEST_F(UnwritableTest, UserWithAnUnwritableDataDirectoryDoesNotTakeVotesBackAgain) {
  const BbsTree& member = league_.Tree(3);
  ASSERT_EQ(No(3), 1);
  ASSERT_NE(Users(member).find("name: Ann"), std::string::npos);
  HandOver(member);
  std::filesystem::permissions(member.Host("ZEP/data"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  for (int run = 1; run <= 2; ++run) {
    const RunResult user = RunAsAnotherUser(member, {"USER", "Ann"});
    if (Users(member).find("name: Ann") == std::string::npos) continue;  // she is gone after all
    // Ann is still there: the run took nothing back and did not report success.
    EXPECT_EQ(No(3), 1) << "run " << run << "\n" << user.out;
    EXPECT_EQ(user.out.find("Ann has been removed from USER.dat"), std::string::npos)
        << "run " << run << "\n"
        << user.out;
    EXPECT_NE(user.exitCode, 0) << "run " << run << "\n" << user.out << user.err;
  }

  std::filesystem::permissions(member.Host("ZEP/data"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  const RunResult mended = RunAsAnotherUser(member, {"USER", "Ann"});
  EXPECT_EQ(No(3), 0) << mended.out;
  EXPECT_EQ(Users(member).find("name: Ann"), std::string::npos);
  // The hub takes the votes back once.
  league_.Zep(3, {"OUTBOUND"});
  league_.Mail();
  league_.Zep(1, {"INBOUND"});
  EXPECT_EQ(No(1), 0);
  EXPECT_EQ(league_.Counts(1)["First"]["A"], 0);
}

}  // namespace
}  // namespace zep::testing
