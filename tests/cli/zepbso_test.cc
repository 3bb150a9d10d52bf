// The zepbso program: its command line, the outbound it needs, and the messages OUTBOUND wrote
// handed to flow files, run on a BBS tree like zepmaint.
#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

RunResult Zepbso(const BbsTree& tree, const std::vector<std::string>& arguments) {
  return RunTool(tree, ZepbsoBinary(), arguments);
}

TEST(ZepbsoTest, WrongCommandLinesGetTheUsage) {
  BbsTree tree;
  tree.MakeDir("BSO");
  const std::vector<std::vector<std::string>> wrong = {{},
                                                       {"C:\\BSO"},
                                                       {"C:\\BSO", "x"},
                                                       {"C:\\BSO", "0"},
                                                       {"C:\\BSO", "1", "--wait", "soon"},
                                                       {"C:\\BSO", "1", "2"}};
  for (const std::vector<std::string>& arguments : wrong) {
    const RunResult run = Zepbso(tree, arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Usage:  zepbso <outbound directory> <zone> [--wait <seconds>]"),
              std::string::npos)
        << run.err;
  }
}

TEST(ZepbsoTest, MissingOutboundIsNamed) {
  BbsTree tree;
  const RunResult run = Zepbso(tree, {"C:\\BSO\\OUT", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(
      run.err.find("\n\nERROR: The outbound directory 'C:\\BSO\\OUT' does not exist.\nGive the "
                   "outbound of binkd's domain line as a DOS path on a mapped drive"),
      std::string::npos)
      << run.err;
}

TEST(ZepbsoTest, HandsOverWhatOutboundWrote) {
  BbsSettings settings;
  settings.address = "1:100/2";
  BbsTree tree(settings);
  tree.MakeDir("BSO");
  tree.MakeDir("BSO/OUT");
  NetworkStruct network;
  network.maxBbs = 10;
  network.maxBoothsPerBbs = 20;
  network.creationDate = 1000;
  tree.WriteNetwork(network);
  tree.WriteNodes({{1, "1:100/1"}, {2, "1:100/2"}}, 10);
  tree.WriteRoutes({1});
  ASSERT_EQ(RunDoor(tree, {"make", "Lunch", "Pizza", "Soup"}).exitCode, 0);
  ASSERT_EQ(tree.Run({"OUTBOUND"}).exitCode, 0);
  const std::vector<std::string> packets = tree.List("ZEP/outbound");
  ASSERT_EQ(packets.size(), 1u);

  const RunResult run = Zepbso(tree, {"C:\\BSO\\OUT", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string line = "^" + tree.Host("ZEP/outbound/" + packets[0]);
  EXPECT_EQ(tree.Read("BSO/OUT/00640001.flo"), line + "\n");
  EXPECT_NE(run.out.find(" -> " + tree.Host("BSO/OUT/00640001.flo") + ": " + line),
            std::string::npos)
      << run.out;
  EXPECT_EQ(tree.List("MAIL").size(), 0u);
}

}  // namespace
}  // namespace zep::testing
