// SYNC through the real binary: the hub's control-file copy, nodelist copies and booth archive
// taken from the inbound directory (archives made with the real arj and zip), the stamp rule,
// the choice among archives, files of other leagues, and archives that try to reach outside.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

constexpr int32_t kStamp = 1700000000;

NetworkStruct Network(int32_t stamp, int16_t maxBbs = 20) {
  NetworkStruct network;
  network.maxBbs = maxBbs;
  network.maxBoothsPerBbs = 10;
  network.allowMake = 1;
  network.creationDate = stamp;
  return network;
}

std::string Bytes(const NetworkStruct& network) {
  const NetworkStruct::Bytes bytes = network.Encode();
  return std::string(bytes.begin(), bytes.end());
}

BbsSettings WithArchiver(const std::string& archiver) {
  BbsSettings settings;
  settings.archiver = archiver;
  return settings;
}

class SyncTest : public ::testing::TestWithParam<const char*> {
 protected:
  SyncTest() : tree(WithArchiver(GetParam())) {}

  RunResult Sync() const {
    RunResult run = tree.Run({"SYNC"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run;
  }

  // Packs the given files (name -> bytes) into IN/name with the archiver of the setting.
  void MakeArchive(const std::string& name, const std::map<std::string, std::string>& files) const {
    tree.MakeDir("work");
    std::vector<std::string> argv;
    if (std::string(GetParam()) == "ARJ") {
      argv = {"arj", "a", "-e", "-y", tree.Host("work/archive.out")};
    } else {
      argv = {"zip", "-j", "-q", "-y", tree.Host("work/archive.out")};
    }
    for (const auto& [file, bytes] : files) {
      if (bytes.rfind("->", 0) == 0) {
        ASSERT_EQ(symlink(bytes.substr(2).c_str(), tree.Host("work/" + file).c_str()), 0);
      } else {
        tree.WriteText("work/" + file, bytes);
      }
      argv.push_back(file);
    }
    RunResult packed = RunProgram(argv, tree.Host("work"), {}, "");
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    tree.WriteText("IN/" + name, tree.Read("work/archive.out"));
    for (const std::string& entry : tree.List("work")) tree.Remove("work/" + entry);
  }

  BbsTree tree;
};

// The three kinds of file of league 7 are moved into place; those of league 8 stay.
TEST_P(SyncTest, TheHubsFilesAreTakenUp) {
  tree.WriteText("ZEP/data/bbs00003.dat", "old booths");
  tree.WriteText("ZEP/data/user.dat", "old users");
  tree.WriteText("ZEP/data/update.dat", "journal");
  tree.WriteText("ZEP/zepnlist.047", "older nodelist of that name");
  tree.WriteNetwork(Network(kStamp, 30), "IN/zepnt007.ctl");
  const std::string nodelist = BbsTree::NodelistText({{1, "1:234/1"}, {5, "1:234/5"}});
  tree.WriteText("IN/zepnl007.047", nodelist);
  MakeArchive("zepna007.512",
              {{"bbs00001.dat", std::string(2207, 'a')}, {"bbs00012.dat", std::string(4414, 'b')}});
  const std::vector<std::string> league8 = {"zepna008.512", "zepnl008.047", "zepnt008.ctl"};
  for (const std::string& name : league8) tree.WriteText("IN/" + name, "league 8");

  Sync();
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp, 30)));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.047"), nodelist);
  EXPECT_EQ(tree.List("ZEP/data"),
            (std::vector<std::string>{"bbs00001.dat", "bbs00012.dat", "update.dat"}));
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), std::string(2207, 'a'));
  EXPECT_EQ(tree.Read("ZEP/data/bbs00012.dat"), std::string(4414, 'b'));
  EXPECT_EQ(tree.Read("ZEP/data/update.dat"), "journal");
  EXPECT_EQ(tree.List("IN"), league8);
  for (const char* copy : {"zepnt007.ctl", "zepnl007.047", "zepna007.512"}) {
    EXPECT_FALSE(tree.Exists(std::string("ZEP/") + copy)) << copy;
  }
}

TEST_P(SyncTest, WithoutAControlFileAnyStampIsTaken) {
  tree.WriteNetwork(Network(kStamp + 5), "IN/zepnt007.ctl");
  Sync();
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp + 5)));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// A copy of another league generation waits; one of the same replaces "network.ctl".
TEST_P(SyncTest, TheControlCopyMustCarryTheSameStamp) {
  tree.WriteNetwork(Network(kStamp));
  tree.WriteNetwork(Network(kStamp + 1, 40), "IN/zepnt007.ctl");
  const std::string nodelist = BbsTree::NodelistText({{1, "1:234/1"}, {5, "1:234/5"}});
  tree.WriteText("IN/zepnl007.100", nodelist);
  Sync();
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp)));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{"zepnt007.ctl"});
  EXPECT_EQ(tree.Read("ZEP/zepnlist.100"), nodelist);

  // Of the same generation, it must hold what network.ctl holds: limits change only with a new
  // stamp, so one that differs is refused.
  tree.WriteNetwork(Network(kStamp, 40), "IN/ZEPNT007.CTL");
  tree.Remove("IN/zepnt007.ctl");
  RunResult run = Sync();
  EXPECT_NE(run.out.find("\r\nzepnt007.ctl was refused and moved to C:\\ZEP\\quarantine: it "
                         "carries this BBS's league stamp but differs from network.ctl"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp)));
  EXPECT_EQ(tree.Read("ZEP/quarantine/ZEPNT007.CTL"), Bytes(Network(kStamp, 40)));

  tree.WriteNetwork(Network(kStamp), "IN/ZEPNT007.CTL");
  Sync();
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp)));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
}

TEST_P(SyncTest, ACutControlCopyEndsTheRun) {
  tree.WriteNetwork(Network(kStamp));
  tree.WriteText("IN/zepnt007.ctl", std::string(10, '\0'));
  RunResult run = tree.Run({"SYNC"});
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err,
            "\nERROR: File Error in NetworkFileCreationDate() from file zepnt007.ctl.\n"
            "\n(Program attempted to read past the End Of File)\n");
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp)));
}

// The archive that arrived first is unpacked and the later ones are deleted unseen.
TEST_P(SyncTest, TheBoothArchiveIsChosenByDate) {
  tree.WriteNetwork(Network(kStamp));
  const auto booths = [](const char* text) {
    std::string record(2207, '\0');
    record.replace(0, std::string(text).size(), text);
    return record;
  };
  MakeArchive("zepna007.001", {{"bbs00001.dat", booths("first")}});
  MakeArchive("zepna007.002", {{"bbs00001.dat", booths("second")}});
  const time_t day = 1800000000;
  tree.SetModified("IN/zepna007.001", day);
  tree.SetModified("IN/zepna007.002", day + 600);
  Sync();
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), booths("first"));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});

  MakeArchive("zepna007.001", {{"bbs00001.dat", booths("first")}});
  MakeArchive("zepna007.002", {{"bbs00001.dat", booths("earlier")}});
  MakeArchive("zepna007.003", {{"bbs00001.dat", booths("later")}});
  tree.SetModified("IN/zepna007.001", day);
  tree.SetModified("IN/zepna007.002", day - 86400);
  tree.SetModified("IN/zepna007.003", day + 86400);
  Sync();
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), booths("earlier"));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});

  // One that does not unpack goes to the quarantine, and the next is taken; the later ones go
  // only then.
  tree.WriteText("IN/zepna007.001", "an archive that does not unpack");
  MakeArchive("zepna007.002", {{"bbs00001.dat", booths("real")}});
  MakeArchive("zepna007.003", {{"bbs00001.dat", booths("later")}});
  tree.SetModified("IN/zepna007.001", day - 86400);
  tree.SetModified("IN/zepna007.002", day);
  tree.SetModified("IN/zepna007.003", day + 86400);
  Sync();
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), booths("real"));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/quarantine"), std::vector<std::string>{"zepna007.001"});
}

TEST_P(SyncTest, AnEmptyInboundDirectoryChangesNothing) {
  tree.WriteNetwork(Network(kStamp));
  tree.WriteText("ZEP/data/bbs00001.dat", "booths");
  RunResult run = Sync();
  EXPECT_EQ(run.out.substr(run.out.find("SYNC command selected:\r\n") + 24),
            "\r\nProcessing any new ZEP Nodelists..\r\nNo new nodelist to process.\r\n \b");
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"bbs00001.dat"});
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "network.ctl", "outbound"}));
}

INSTANTIATE_TEST_SUITE_P(Archivers, SyncTest, ::testing::Values("ARJ", "ZIP"));

// zip stores links as links and names as they are; unzip restores them. Nothing that could
// lead out of "data" stays there.
// An archive holding anything but booth databases is refused unpacked: its journal, user file or
// anything else never replaces this BBS's own.
TEST_P(SyncTest, AnArchiveOfMoreThanBoothDatabasesIsRefused) {
  tree.WriteNetwork(Network(kStamp));
  tree.WriteText("ZEP/data/update.dat", "journal");
  tree.WriteText("ZEP/data/user.dat", "old users");
  MakeArchive("zepna007.512", {{"BBS00001.DAT", std::string(2207, 'a')},
                               {"update.dat", "operations from elsewhere"},
                               {"user.dat", "users from elsewhere"},
                               {"other.txt", "anything"}});
  const RunResult run = Sync();
  EXPECT_NE(run.out.find("zepna007.512 was refused and moved to C:\\ZEP\\quarantine: it holds "
                         "other.txt, which is not a booth database bbsNNNNN.dat"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.List("ZEP/data"), (std::vector<std::string>{"update.dat", "user.dat"}));
  EXPECT_EQ(tree.Read("ZEP/data/update.dat"), "journal");
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), "old users");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/quarantine"), std::vector<std::string>{"zepna007.512"});
}

// A run in which no file may grow past 4096 bytes.
Tracer FileSizeLimit() {
  Tracer limited;
  limited.inChild = [] {
    signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  limited.wait = [](pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  };
  return limited;
}

// An archive with dot names is refused before anything is unpacked (arj never ends when it
// extracts one), and no unpacking directory is left behind.
TEST_P(SyncTest, TheUnpackingLeavesNothingBehind) {
  tree.WriteNetwork(Network(kStamp));
  MakeArchive("zepna007.512", {{"bbs00002.dat", std::string(2207, 'b')},
                               {".hidden", "a dot name"},
                               {".bbs00003.dat", "a dot name like a booth database"}});
  Sync();
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/quarantine"), std::vector<std::string>{"zepna007.512"});

  MakeArchive("zepna007.512", {{"bbs00002.dat", std::string(2207, 'b')}});
  Sync();
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"bbs00002.dat"});
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// An archive that does not unpack whole (a file-size limit cuts its booth database short) is not
// taken: the booths stay as they were and the archive goes to the quarantine, while the nodelist,
// which could be written, is taken. Moved back by the sysop, it is taken by the next run.
TEST_P(SyncTest, AnArchiveThatDoesNotUnpackWholeWaits) {
  // arj reports success even when it could not write a file whole.
  if (std::string(GetParam()) == "ARJ") GTEST_SKIP() << "arj hides a cut file";
  tree.WriteNetwork(Network(kStamp));
  tree.WriteText("ZEP/data/bbs00001.dat", "old booths");
  tree.WriteText("ZEP/data/user.dat", "old users");
  MakeArchive("zepna007.512", {{"bbs00002.dat", std::string(3 * 2207, 'b')}});
  const std::string nodelist = BbsTree::NodelistText({{1, "1:234/1"}, {5, "1:234/5"}});
  tree.WriteText("IN/zepnl007.047", nodelist);
  const Tracer limited = FileSizeLimit();
  const RunResult run = tree.Run({"SYNC"}, "", {}, {}, &limited);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("zepna007.512 was refused and moved to C:\\ZEP\\quarantine: it could "
                         "not be unpacked whole"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.List("ZEP/data"), (std::vector<std::string>{"bbs00001.dat", "user.dat"}));
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), "old booths");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.Read("ZEP/zepnlist.047"), nodelist);

  std::filesystem::rename(tree.Host("ZEP/quarantine/zepna007.512"), tree.Host("IN/zepna007.512"));
  Sync();
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"bbs00002.dat"});
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// What SYNC installs lands as one change: a file it cannot write (here a nodelist copy beyond a
// file-size limit) ends the run with exit code 10 naming the file, and nothing is taken; the next
// run takes everything.
TEST(SyncUnitTest, AFileThatCannotBeWrittenLeavesEverythingAsItWas) {
  BbsTree tree;
  tree.WriteText("ZEP/data/bbs00001.dat", "old booths");
  tree.WriteText("IN/zepnt007.ctl", Bytes(Network(kStamp)));
  std::vector<NodeEntry> nodes;
  for (int n = 1; n <= 40; ++n) {
    nodes.push_back({n, "1:234/" + std::to_string(n), std::string(60, 'n'), std::string(60, 'w')});
  }
  const std::string nodelist = BbsTree::NodelistText(nodes);
  ASSERT_GT(nodelist.size(), 4096u);
  tree.WriteText("IN/zepnl007.047", nodelist);
  const Tracer limited = FileSizeLimit();
  const RunResult cut = tree.Run({"SYNC"}, "", {}, {}, &limited);
  EXPECT_EQ(cut.exitCode, 10) << cut.out << cut.err;
  EXPECT_NE(cut.err.find("zepnlist.047 (" + tree.Host("ZEP/zepnlist.047") + "): file too large.\n"),
            std::string::npos)
      << cut.err;
  EXPECT_NE(cut.err.find("Nothing of this change was made"), std::string::npos) << cut.err;
  EXPECT_EQ(tree.List("ZEP"), (std::vector<std::string>{"bbs.cfg", "data", "outbound"}));
  EXPECT_EQ(tree.List("IN"), (std::vector<std::string>{"zepnl007.047", "zepnt007.ctl"}));

  const RunResult whole = tree.Run({"SYNC"});
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), Bytes(Network(kStamp)));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.047"), nodelist);
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// Links and names with backslashes in an archive: it is refused unpacked, nothing reaches outside.
TEST(SyncArchiveTest, LinksAndBackslashNamesFromAnArchiveAreRemoved) {
  BbsTree tree(WithArchiver("ZIP"));
  tree.WriteText("outside/victim", "precious");
  tree.MakeDir("work");
  tree.WriteText("work/bbs00002.dat", "booths");
  tree.WriteText("work/..\\..\\bbs.cfg", "planted");
  ASSERT_EQ(symlink(tree.Host("outside/victim").c_str(), tree.Host("work/bbs00001.dat").c_str()),
            0);
  ASSERT_EQ(symlink(tree.Host("outside").c_str(), tree.Host("work/bbs00003.dat").c_str()), 0);
  RunResult packed = RunProgram({"zip", "-j", "-q", "-y", tree.Host("work/a.zip"), "bbs00001.dat",
                                 "bbs00002.dat", "bbs00003.dat", "..\\..\\bbs.cfg"},
                                tree.Host("work"), {}, "");
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  tree.WriteText("IN/zepna007.001", tree.Read("work/a.zip"));

  tree.WriteNetwork(Network(kStamp));
  RunResult run = tree.Run({"SYNC"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/quarantine"), std::vector<std::string>{"zepna007.001"});
  EXPECT_EQ(tree.Read("outside/victim"), "precious");
  EXPECT_TRUE(tree.Exists("ZEP/bbs.cfg"));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zep::testing
