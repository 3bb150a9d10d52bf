// ADD through the real binary on a hub of league 7: one booth archive in outbound made by the
// configured archiver (unpacked here with the real arj or unzip), one netmail to the new node,
// then the distribution of the nodelist and control-file copies to every route; the cases where
// there is nothing to do; an archive name never taken twice.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/control_records.h"
#include "platform/format.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"

namespace zep::testing {
namespace {

const char kOpening[] = "\r\nProcessing Add Command..";
const char kCompleted[] = "\r\nADD is Complete.\r\n";
// Off a terminal the text comes without its colour sequence.
const char kArchiving[] = "\r\n\b\b\b\b\b     \b\b\b\b\b";
const std::vector<std::string> kFaketime = {"faketime", "2027-02-16 12:00:00"};

// The hub, BBS 1 at 1:234/5, with booth databases of BBS 1 and 12 and routes to 12 and 3.
class AddTest : public ::testing::Test {
 protected:
  explicit AddTest(const std::string& archiver = "ARJ") : tree(BbsSettings{.archiver = archiver}) {
    NetworkStruct network;
    network.maxBbs = 20;
    network.maxBoothsPerBbs = 10;
    network.creationDate = 1700000000;
    tree.WriteNetwork(network);
    tree.WriteText("ZEP/hubnode.dat", tree.Read("ZEP/network.ctl").substr(14));
    tree.WriteNodes({{1, "1:234/5"}, {3, "1:234/3"}, {12, "2:345/6.7"}}, 20);
    tree.WriteText("ZEP/zepnlist.old", "the last compiled nodelist");
    tree.WriteRoutes({12, 3});
    tree.WriteText("ZEP/data/bbs00001.dat", std::string(2207, 'a'));
    tree.WriteText("ZEP/data/bbs00012.dat", std::string(4414, '\x0c'));
    tree.WriteText("ZEP/data/user.dat", "not a booth database");
  }

  // What AddNode printed: from its opening line to the front end's completion line.
  static std::string Routine(const RunResult& run) {
    return Between(run.out, kOpening, kCompleted);
  }

  void ExpectNothingSent() const {
    EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
    EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
    EXPECT_FALSE(tree.Exists("ZEP/zepnt007.ctl"));
  }

  BbsTree tree;
};

TEST_F(AddTest, OnAMemberOnlyTheTwoLines) {
  tree.Remove("ZEP/hubnode.dat");
  const RunResult run = tree.Run({"ADD", "12"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Routine(run),
            std::string(kOpening) + "\r\nOnly the HUB can run this operation!\r\n" + kCompleted);
  ExpectNothingSent();
}

// The copies of the nodelist and network.ctl, each sent to both routes, and nothing else.
void ExpectOnlyDistribution(const BbsTree& tree) {
  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_EQ(mail.size(), 4u);
  for (const StoredMessage& message : mail) {
    EXPECT_TRUE(message.subject == tree.Host("ZEP/zepnt007.ctl") ||
                message.subject.rfind(tree.Host("ZEP/zepnl007."), 0) == 0)
        << message.subject;
  }
  EXPECT_EQ(mail[0].destination, "2:345/6.7");
  EXPECT_EQ(mail[2].destination, "1:234/3.0");
  EXPECT_EQ(tree.Read("ZEP/zepnt007.ctl"), tree.Read("ZEP/network.ctl"));
}

// A new league has no booths yet: its members still get what lets them join and SYNC.
TEST_F(AddTest, EmptyDataDirectoryStillSendsNodelistAndControlFile) {
  for (const std::string& name : tree.List("ZEP/data")) tree.Remove("ZEP/data/" + name);
  tree.WriteText("ZEP/data/user.dat", "users only");
  const RunResult run = tree.Run({"ADD", "12"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Routine(run), std::string(kOpening) +
                              "\r\nNo booths to send: no files match BBS*.dat in DATA directory. "
                              "The nodelist and network.ctl are sent.\r\n" +
                              kCompleted);
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  ExpectOnlyDistribution(tree);
}

// An archiver that fails (gone since start-up, or ending with an error) is named with what it
// did; the member still gets the nodelist and network.ctl, and the run does not say it completed.
TEST_F(AddTest, FailingArchiverStillSendsTheDistributionAndEndsTen) {
  const struct {
    const char* script;  // the archiver's stand-in
    const char* error;
  } cases[] = {
      {"#!/nonexistent/sh\n",
       "\n\nERROR: The archiver ARJ could not be run from C:\\ARC; no booth archive was "
       "sent.\n\n"},
      {"#!/bin/sh\necho half > \"$4\"\nexit 7\n",
       "\n\nERROR: The archiver ARJ ended with exit status 7; no booth archive was sent.\n\n"},
      {"#!/bin/sh\nexit 0\n",
       "\n\nERROR: The archiver ARJ made no booth archive; no booth archive was sent.\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    for (const std::string& name : tree.List("MAIL")) tree.Remove("MAIL/" + name);
    tree.Remove("ZEP/zepnt007.ctl");
    // Start-up finds an archiver program; the one that runs is the stand-in.
    const std::string arj = tree.Host("ARC/arj");
    std::filesystem::remove(arj);
    tree.WriteText("ARC/arj", c.script);
    std::filesystem::permissions(arj, std::filesystem::perms::owner_all);
    const RunResult run = tree.Run({"ADD", "12"});
    EXPECT_EQ(run.exitCode, 10) << run.out << run.err;
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out.find(kCompleted), std::string::npos) << run.out;
    EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
    ExpectOnlyDistribution(tree);
  }
}

// Copies whose paths no netmail subject holds cannot be sent: the run does not say it
// completed, names the path and the limit, and ends with exit code 10.
TEST(AddPathTest, ADistributionThatCannotBeSentEndsTen) {
  const std::string program = std::string(60, 'P');
  BbsTree tree(BbsSettings{.programDir = "C:\\" + program});
  NetworkStruct network;
  network.maxBbs = 20;
  network.maxBoothsPerBbs = 10;
  network.creationDate = 1700000000;
  tree.WriteNetwork(network, program + "/network.ctl");
  tree.WriteText(program + "/hubnode.dat", tree.Read(program + "/network.ctl").substr(14));
  tree.WriteNodes({{1, "1:234/5"}, {12, "2:345/6.7"}}, 20);
  tree.WriteText(program + "/zepnodes.dat", tree.Read("ZEP/zepnodes.dat"));
  tree.WriteText(program + "/zepnlist.old", "the last compiled nodelist");
  tree.WriteText(program + "/route.ctl", "12\n");
  const RunResult run = tree.Run({"ADD", "12"});
  EXPECT_EQ(run.exitCode, 10) << run.out << run.err;
  EXPECT_EQ(run.out.find(kCompleted), std::string::npos) << run.out;
  const std::string error =
      "\n\nERROR: The nodelist and network.ctl did not go to every BBS of route.ctl: copies in "
      "the program directory have paths like " +
      tree.Host(program + "/zepnl007.");
  EXPECT_EQ(run.err.substr(0, error.size()), error) << run.err;
  EXPECT_TRUE(run.err.ends_with(
      " characters, more than the 71 a netmail subject holds). Choose a shorter program "
      "directory.\n\n"))
      << run.err;
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

TEST_F(AddTest, EmptyNodeSlotIsNotInTheNodelist) {
  const RunResult run = tree.Run({"ADD", "9"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Routine(run), std::string(kOpening) +
                              "\r\nBBS 9 is not in the nodelist. Did you add that BBS to the "
                              "nodelist correctly?\r\n" +
                              kCompleted);
  ExpectNothingSent();
}

// One archive with every booth database and nothing else, for each archiver setting.
class AddArchiverTest : public AddTest, public ::testing::WithParamInterface<const char*> {
 protected:
  AddArchiverTest() : AddTest(GetParam()) {}

  // The files the archive unpacks to with the real tool, by name.
  std::map<std::string, std::string> Unpacked(const std::string& archive) const {
    const std::string dir = tree.Host("unpacked");
    std::filesystem::create_directories(dir);
    const bool arj = std::string(GetParam()) == "ARJ";
    const std::vector<std::string> argv =
        arj ? std::vector<std::string>{FindOnPath("arj"), "e", "-y", tree.Host(archive)}
            : std::vector<std::string>{FindOnPath("unzip"), "-o", tree.Host(archive)};
    const RunResult unpack = RunProgram(argv, dir, {}, "");
    EXPECT_EQ(unpack.exitCode, 0) << unpack.out << unpack.err;
    std::map<std::string, std::string> files;
    for (const std::string& name : tree.List("unpacked")) {
      files[name] = tree.Read("unpacked/" + name);
    }
    return files;
  }
};

TEST_P(AddArchiverTest, ArchiveNetmailThenDistribution) {
  if (FindOnPath(std::string(GetParam()) == "ARJ" ? "arj" : "unzip").empty()) {
    GTEST_SKIP() << "archiver not installed";
  }
  const RunResult run = tree.Run({"ADD", "12"}, "", kFaketime, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string routine = Routine(run);
  EXPECT_EQ(routine.substr(0, std::string(kOpening).size() + std::string(kArchiving).size()),
            std::string(kOpening) + kArchiving);

  const std::vector<std::string> outbound = tree.List("ZEP/outbound");
  ASSERT_EQ(outbound.size(), 1u);
  const std::string name = outbound[0];
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 9), "zepna007.");
  for (size_t i = 9; i < 12; ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(name[i])));
  EXPECT_EQ(
      Unpacked("ZEP/outbound/" + name),
      (std::map<std::string, std::string>{{"bbs00001.dat", tree.Read("ZEP/data/bbs00001.dat")},
                                          {"bbs00012.dat", tree.Read("ZEP/data/bbs00012.dat")}}));

  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_EQ(mail.size(), 5u);
  EXPECT_EQ(mail[0].subject, tree.Host("ZEP/outbound/" + name));
  EXPECT_EQ(mail[0].destination, "2:345/6.7");
  EXPECT_EQ(mail[0].flagsLine,
            "\x01"
            "FLAGS KFS");
  const std::vector<std::pair<std::string, std::string>> distribution = {
      {"ZEP/zepnl007.047", "2:345/6.7"},
      {"ZEP/zepnt007.ctl", "2:345/6.7"},
      {"ZEP/zepnl007.047", "1:234/3.0"},
      {"ZEP/zepnt007.ctl", "1:234/3.0"}};
  for (size_t i = 0; i < distribution.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mail[i + 1].subject, tree.Host(distribution[i].first));
    EXPECT_EQ(mail[i + 1].destination, distribution[i].second);
    EXPECT_EQ(mail[i + 1].flagsLine,
              "\x01"
              "FLAGS ");
  }
  EXPECT_EQ(tree.Read("ZEP/zepnl007.047"), "the last compiled nodelist");
  EXPECT_EQ(tree.Read("ZEP/zepnt007.ctl"), tree.Read("ZEP/network.ctl"));
  // The hub's own data is only read.
  EXPECT_EQ(tree.List("ZEP/data"),
            (std::vector<std::string>{"bbs00001.dat", "bbs00012.dat", "user.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Archivers, AddArchiverTest, ::testing::Values("ARJ", "ZIP"));

// A name waiting in outbound is never drawn again, whatever its case: with 999 of the 1000
// names taken, the archive gets the one that is left.
TEST_F(AddTest, ArchiveNameIsNeverOneThatWaitsInOutbound) {
  for (int n = 0; n < 1000; ++n) {
    if (n != 417) tree.WriteText(Format("ZEP/outbound/ZEPNA007.%03d", n), "waiting");
  }
  const RunResult run = tree.Run({"ADD", "12"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1000u);
  EXPECT_TRUE(tree.Exists("ZEP/outbound/zepna007.417"));
  const std::vector<StoredMessage> mail = Messages(tree);
  ASSERT_FALSE(mail.empty());
  EXPECT_EQ(mail[0].subject, tree.Host("ZEP/outbound/zepna007.417"));
  for (int n : {0, 416, 418, 999}) {
    EXPECT_EQ(tree.Read(Format("ZEP/outbound/ZEPNA007.%03d", n)), "waiting");
  }
}

}  // namespace
}  // namespace zep::testing

namespace zep::testing {
namespace {

// With all thousand names waiting, ADD says so instead of drawing forever; the member still gets
// the nodelist and network.ctl.
TEST_F(AddTest, EveryArchiveNameInUseSendsOnlyTheDistribution) {
  for (int n = 0; n < 1000; ++n) tree.WriteText(Format("ZEP/outbound/zepna007.%03d", n), "waiting");
  const RunResult run = tree.Run({"ADD", "12"});
  EXPECT_EQ(run.exitCode, 10) << run.err;
  EXPECT_EQ(run.err,
            "\n\nERROR: Every booth archive name is in use in the outbound directory; no booth "
            "archive was sent.\n\n");
  EXPECT_EQ(run.out.find(kCompleted), std::string::npos);
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1000u);
  ExpectOnlyDistribution(tree);
}

}  // namespace
}  // namespace zep::testing
