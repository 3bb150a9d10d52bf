// The zepbso program: its command line, the outbound it needs, and the messages OUTBOUND wrote
// handed to flow files, run on a BBS tree like zepmaint.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "config/program.h"
#include "support/bbs_tree.h"
#include "transport/netmail.h"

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
    EXPECT_NE(run.err.find("\nusage: zepbso OUTBOUND ZONE [--wait SECONDS]\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// --help and --version answer anywhere, on standard output, bbs.cfg or not.
TEST(ZepbsoTest, HelpAndVersionAnswerAnywhere) {
  const RunResult help = RunProgram({ZepbsoBinary(), "--help"}, "/", {}, "");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: zepbso OUTBOUND ZONE [--wait SECONDS]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("/srv/bbs/BINKD/OUTBOUND"), std::string::npos) << help.out;
  const RunResult version = RunProgram({ZepbsoBinary(), "--version"}, "/", {}, "");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("zepbso ") + ZEP_VERSION + "\n");
}

TEST(ZepbsoTest, MissingOutboundIsNamed) {
  BbsTree tree;
  const RunResult run = Zepbso(tree, {"C:\\BSO\\OUT", "1"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(
      run.err.find("\n\nERROR: The outbound directory 'C:\\BSO\\OUT' does not exist.\nGive the "
                   "outbound of binkd's domain line: its host path, or a DOS path"),
      std::string::npos)
      << run.err;
  const RunResult host = Zepbso(tree, {tree.Host("BSO/OUT"), "1"});
  EXPECT_EQ(host.exitCode, 1);
  EXPECT_NE(
      host.err.find("ERROR: The outbound directory '" + tree.Host("BSO/OUT") + "' does not exist."),
      std::string::npos)
      << host.err;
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

  // The outbound as binkd names it (a host path, on drive C or on no drive at all) or as a DOS
  // path: the same flow file.
  char pattern[] = "/tmp/zepbinkd.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string elsewhere = std::string(pattern) + "/OUT";
  std::filesystem::create_directory(elsewhere);
  const std::string mail = tree.Read("MAIL/2.msg");
  struct Case {
    std::string outbound;
    std::string hostDir;
  };
  for (const Case& c :
       {Case{"C:\\BSO\\OUT", tree.Host("BSO/OUT")},
        Case{tree.Host("BSO/OUT"), tree.Host("BSO/OUT")},
        Case{tree.Host("BSO/OUT/"), tree.Host("BSO/OUT")}, Case{elsewhere, elsewhere}}) {
    SCOPED_TRACE(c.outbound);
    tree.WriteText("MAIL/2.msg", mail);
    std::filesystem::remove(tree.Host("BSO/OUT/00640001.flo"));
    const RunResult run = Zepbso(tree, {c.outbound, "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "^" + tree.Host("ZEP/outbound/" + packets[0]);
    EXPECT_EQ(Slurp(c.hostDir + "/00640001.flo"), line + "\n");
    EXPECT_NE(run.out.find(" -> " + c.hostDir + "/00640001.flo: " + line), std::string::npos)
        << run.out;
    EXPECT_EQ(tree.List("MAIL").size(), 0u);
  }
  std::filesystem::remove_all(pattern);
}

// A message someone else wrote into the netmail directory as ZEPMaint at this BBS's address,
// attaching a file of the system with KFS: binkd would send it and delete it. It stays where it
// is, with a line naming it, and no flow file names the file.
TEST(ZepbsoTest, AMessageAttachingAFileOfTheSystemIsNotHandedOver) {
  BbsSettings settings;
  settings.address = "1:100/2";
  BbsTree tree(settings);
  tree.MakeDir("BSO");
  tree.MakeDir("BSO/OUT");
  tree.WriteText("victim", "a file of the system");
  MessageHeader header;
  header.fromUserName = programName;
  header.toUserName = programName;
  header.subject = tree.Host("victim");
  header.destZone = 1, header.destNet = 100, header.destNode = 1;
  header.origZone = 1, header.origNet = 100, header.origNode = 2;
  header.attribute = MessageHeader::kBaseAttribute;
  const MessageHeader::Bytes bytes = header.Encode();
  const std::string message = std::string(bytes.begin(), bytes.end()) +
                              MessageText({1, 100, 2, 0}, {1, 100, 1, 0}, 1, "KFS") +
                              std::string(1, '\0');
  tree.WriteText("MAIL/5.msg", message);

  const RunResult run = RunTool(tree, ZepbsoBinary(), {"C:\\BSO\\OUT", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(
      run.out.find("5.msg stays in the netmail directory: it attaches " + tree.Host("victim") +
                   ", which is no file of this program's outbound or program directory"),
      std::string::npos)
      << run.out;
  EXPECT_EQ(tree.List("BSO/OUT"), std::vector<std::string>{});
  EXPECT_EQ(tree.Read("MAIL/5.msg"), message);
  EXPECT_EQ(tree.Read("victim"), "a file of the system");
}

}  // namespace
}  // namespace zep::testing
