// The clearing of old league files, run by RESET answered "not the hub": what goes (data,
// outbound, this league's copies, the control file, hub marker and node directory) and what
// stays (configuration, routing list, nodelist sources, other leagues' copies, subdirectories,
// the inbound and netmail directories); a missing data or outbound directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/control_records.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"

namespace zep::testing {
namespace {

const char kSelected[] = "\r\nRESET command selected:\r\n";
const char kCleared[] = "\r\n\nAll old files have been deleted.\r\n\n";

class ClearTest : public ::testing::Test {
 protected:
  ClearTest() : tree(BbsSettings{.league = "5"}) {}

  // A member of league 5 with everything a league leaves behind.
  void MakeMember() const {
    NetworkStruct network;
    network.maxBbs = 10;
    network.maxBoothsPerBbs = 10;
    network.creationDate = 1700000000;
    tree.WriteNetwork(network, "ZEP/Network.ctl");
    tree.WriteNodes({{1, "1:234/1"}, {5, "1:234/5"}}, 10);
    tree.WriteRoutes({1});
    tree.WriteText("ZEP/data/bbs00001.dat", "booths");
    tree.WriteText("ZEP/data/user.dat", "users");
    tree.WriteText("ZEP/data/update.dat", "journal");
    tree.WriteText("ZEP/outbound/zepabcde.001", "packet");
    tree.WriteText("ZEP/outbound/zepna005.123", "archive");
  }

  // RESET confirmed and answered "not the hub"; a former hub confirms once more.
  RunResult ResetAsMember(const std::string& answers = "yn") const {
    return tree.Run({"RESET"}, answers);
  }

  BbsTree tree;
};

TEST_F(ClearTest, LeagueFilesGoConfigurationAndSourcesStay) {
  MakeMember();
  tree.WriteText("ZEP/hubnode.dat", "mark");
  for (const char* name : {"zepnl005.123", "zepnt005.ctl", "ZEPNA005.512", "zepnx005"}) {
    tree.WriteText(std::string("ZEP/") + name, "this league");
  }
  // Another league's copies, the nodelist sources and names only close to the pattern stay.
  const std::vector<std::string> kept = {"zepnl006.123", "zepnlist.005", "zepnlist.old",
                                         "zepnlist.bak", "zepn005.ctl",  "zepnl0055.ctl",
                                         "xzepnl005.1"};
  for (const std::string& name : kept) tree.WriteText("ZEP/" + name, "kept");
  tree.MakeDir("ZEP/zepnd005.dir");
  tree.WriteText("ZEP/data/old/bbs00002.dat", "kept");
  tree.WriteText("ZEP/outbound/sent/zepqqqqq.001", "kept");
  tree.WriteText("IN/readme.txt", "kept");
  tree.WriteText("MAIL/1.msg", "kept");

  const RunResult run = ResetAsMember("yyn");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find(kCleared), std::string::npos) << run.out;

  std::vector<std::string> expected = {"bbs.cfg", "data", "outbound", "route.ctl", "zepnd005.dir"};
  expected.insert(expected.end(), kept.begin(), kept.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree.List("ZEP"), expected);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"old"});
  EXPECT_EQ(tree.List("ZEP/data/old"), std::vector<std::string>{"bbs00002.dat"});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{"sent"});
  EXPECT_EQ(tree.List("ZEP/outbound/sent"), std::vector<std::string>{"zepqqqqq.001"});
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{"readme.txt"});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{"1.msg"});
}

TEST_F(ClearTest, EmptyDirectoriesAreNoError) {
  tree.WriteRoutes({1});
  const RunResult run = ResetAsMember();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(kCleared), std::string::npos) << run.out;
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "outbound", "route.ctl"}));
}

// A packet of the league waiting in the inbound directory: from the hub, one choice removal.
std::string HubPacket() {
  std::string packet;
  auto i16 = [&packet](int v) {
    packet += static_cast<char>(v & 0xFF);
    packet += static_cast<char>((v >> 8) & 0xFF);
  };
  i16(1);  // from
  i16(5);  // to
  i16(1);  // origin
  i16(5);  // league
  for (int shift = 0; shift < 32; shift += 8)
    packet += static_cast<char>((1700000000 >> shift) & 0xFF);
  packet += std::string("WELKOR\0", 7);
  packet += '\5';
  i16(1);
  std::string choice = "Waiting";
  choice.resize(34 + 63, '\0');
  return packet + choice;
}

// With a control file the waiting packets are applied before anything goes; without one no
// inbound processing runs and they stay untouched.
TEST_F(ClearTest, WaitingPacketsAreAppliedFirstOnlyWithAControlFile) {
  for (bool member : {true, false}) {
    SCOPED_TRACE(member ? "member" : "no league");
    if (member) MakeMember();
    tree.WriteText("IN/zepwaits.047", HubPacket());
    const RunResult run = ResetAsMember();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string inbound =
        "\r\nProcessing any Inbound Files..\r\nChoice Removed. OH NO!!!!"
        "\r\nOperation Completed. All changes to database are complete.\n";
    if (member) {
      // The packets first; the line of the clearing once it has landed, after the answer.
      EXPECT_NE(run.out.find(inbound), std::string::npos) << run.out;
      EXPECT_LT(run.out.find(inbound), run.out.find(kCleared)) << run.out;
      EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
    } else {
      EXPECT_EQ(run.out.find("Processing any Inbound"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find(kCleared), std::string::npos) << run.out;
      EXPECT_EQ(tree.Read("IN/zepwaits.047"), HubPacket());
    }
    EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  }
}

// The league tag is matched as plain text: a league number written "5*" in bbs.cfg removes its
// own copies only, not those of leagues 050 to 059.
TEST(ClearLeagueTagTest, WildcardInTheLeagueNumberIsPlainText) {
  BbsTree tree(BbsSettings{.league = "5*"});
  tree.WriteText("ZEP/zepnl05*.047", "own copy");
  tree.WriteText("ZEP/zepnl051.047", "league 51");
  tree.WriteText("ZEP/zepnt05x.ctl", "other");
  const RunResult run = tree.Run({"RESET"}, "yn");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(tree.List("ZEP"), (std::vector<std::string>{"bbs.cfg", "data", "outbound",
                                                        "zepnl051.047", "zepnt05x.ctl"}));
}

// A missing directory ends the run on standard output with exit code 10; what was deleted
// before stays deleted, nothing after it is touched.
TEST_F(ClearTest, MissingDataDirectory) {
  MakeMember();
  std::filesystem::remove_all(tree.Host("ZEP/data"));
  const RunResult run = ResetAsMember();
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "");
  const std::string message = "\r\n\nERROR: Unable to find directory 'DATA'\r\n\n";
  ASSERT_GE(run.out.size(), message.size());
  EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 2u);
  EXPECT_TRUE(tree.Exists("ZEP/Network.ctl"));
}

TEST_F(ClearTest, MissingOutboundDirectory) {
  MakeMember();
  std::filesystem::remove_all(tree.Host("ZEP/outbound"));
  const RunResult run = ResetAsMember();
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "");
  const std::string message = "\r\n\nERROR: Unable to find directory 'OUTBOUND'\r\n\n";
  ASSERT_GE(run.out.size(), message.size());
  EXPECT_EQ(run.out.substr(run.out.size() - message.size()), message);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_TRUE(tree.Exists("ZEP/Network.ctl"));
  EXPECT_TRUE(tree.Exists("ZEP/zepnodes.dat"));
}

}  // namespace
}  // namespace zep::testing
