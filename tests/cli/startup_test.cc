// The entry through the real binary: title, usage list, selected lines, start-up errors.
#include <gtest/gtest.h>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

const char kTitle[] =
    "ZEPMaint v1.0.0 (05-30-96)\r\n\r\n"
    "Inter-BBS voting booth league maintenance and network processing.\r\n";

const char kUsage[] =
    "\r\nUsage:  ZEPMaint.exe <command> [parameters]\r\n\n"
    "List of commands:\r\n"
    "    RESET                 - Resets entire netword (HUB only).\r\n"
    "    SYNC                  - Syncs your BBS with the network.\r\n"
    "    FULL                  - Executes INBOUND and OUTBOUND.\r\n"
    "    MAINT [90]            - Executes PURGE and EXPIRE.\r\n"
    "    INBOUND               - Proccess inbound packets.\r\n"
    "    OUTBOUND              - Create outbound packets.\r\n"
    "    COMPILE               - Compile any new Nodelist.\r\n"
    "    PURGE [90]            - Users inactive for [] days are deleted.\r\n"
    "    EXPIRE                - Remove all booths that have expired.\r\n"
    "    USER <Name of User>   - User <> is deleted.\r\n"
    "    ADD <BBS Number>      - Adds booths from league to a new node (HUB only).\r\n";

TEST(Startup, UsageForNoOrUnknownCommand) {
  BbsTree tree;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"xyz"}, {"q"}, {"t"}, {""}}) {
    RunResult run = tree.Run(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kTitle) + kUsage) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Startup, BrokenConfigIsReportedBeforeTheTitle) {
  BbsTree tree;
  tree.WriteText("ZEP/bbs.cfg", "a\nb\n1:1/1\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nRAR\n7\n");
  RunResult run = tree.Run({});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "\n\nERROR: Invalid choice of 'RAR' for 'archive utility' in file bbs.cfg.\n\n"
            "  Correct Values:  ARJ and ZIP\n\n");
}

TEST(Startup, UpperCaseConfigAndDirectoriesInAnyCase) {
  BbsSettings settings;
  settings.programDir = "c:\\zep\\";
  settings.inboundDir = "C:\\in";
  settings.netmailDir = "c:\\MAIL";
  settings.archiveDir = "c:\\arc";
  BbsTree tree(settings);
  std::string cfg = tree.Read("zep/bbs.cfg");
  tree.Remove("zep/bbs.cfg");
  tree.WriteText("zep/BBS.CFG", cfg);
  RunResult run = tree.Run({"xyz"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kTitle) + kUsage);
}

}  // namespace
}  // namespace zep::testing

namespace zep::testing {
namespace {

TEST(Startup, EveryCommandLetterPrintsItsSelectedLine) {
  struct Case {
    const char* word;
    const char* line;
  } cases[] = {
      {"ADD", "\r\nADD NODE command selected:\r\n"},
      {"compile", "\r\nCOMPILE command selected:\r\n"},
      {"Expire", "\r\nEXPIRE command selected:\r\n"},
      {"f", "\r\nFULL command selected:\r\n"},
      {"INBOUND", "\r\nINBOUND command selected:\r\n"},
      {"Maintenance", "\r\nMAINT command selected:\r\n"},
      {"o", "\r\nOUTBOUND command selected:\r\n"},
      {"PURGE", "\r\nPURGE command selected:\r\n"},
      {"reset", "\r\nRESET command selected:\r\n"},
      {"SYNC", "\r\nSYNC command selected:\r\n"},
      {"user", "\r\nUSER command selected:\r\n"},
  };
  BbsTree tree;
  for (const Case& c : cases) {
    RunResult run = tree.Run({c.word}, "n");
    EXPECT_EQ(run.out.substr(0, std::string(kTitle).size() + std::string(c.line).size()),
              std::string(kTitle) + c.line)
        << c.word;
  }
  // The immediate reset prints no selected line.
  RunResult bang = tree.Run({"!"});
  EXPECT_EQ(bang.out.find("command selected"), std::string::npos);
}

TEST(Startup, ResetDeclinedLeavesEverythingAlone) {
  BbsTree tree;
  tree.WriteText("ZEP/data/bbs00001.dat", "booths");
  for (const char* answer : {"n", "\n", ""}) {
    RunResult run = tree.Run({"RESET"}, answer);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kTitle) +
                           "\r\nRESET command selected:\r\n"
                           "\r\nResetting ZEPMaint will destroy all booths.\r\n\r\n"
                           "\r\n\nThis will destroy all booths. Continue with RESET? [y/N] "
                           "\r\n\nRESET aborted.\n");
    EXPECT_TRUE(tree.Exists("ZEP/data/bbs00001.dat"));
  }
}

TEST(Startup, FullAndInboundWithoutNetworkFileShowTheNotice) {
  BbsTree tree;
  const std::string notice =
      "\r\nZEPMaint was unable to find required network files from your HUB."
      "\r\n\nNOTE: If you are just joining a league, and ZEP hasn't received the first"
      "\r\nset of packets from your HUB, this is normal."
      "\r\n\nZEPMaint is attempting to find network files..\r\n";
  for (const char* command : {"FULL", "INBOUND"}) {
    RunResult run = tree.Run({command});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(notice), std::string::npos) << command;
    EXPECT_EQ(run.out.find("Processing any Inbound"), std::string::npos);
    EXPECT_EQ(run.out.find("Processing any Outbound"), std::string::npos);
  }
}

}  // namespace
}  // namespace zep::testing
