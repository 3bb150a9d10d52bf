// The entry through the real binary: title, usage list, selected lines, start-up errors.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/encoded_records.h"

namespace zep::testing {
namespace {

// Each test lays out a small board on disk with BbsTree, or starts a binary directly through
// RunProgram, and then judges the run by its exit code, standard output and standard error. Files,
// links and directories have to be in place before the run, since the program reads them as it
// starts. Runs that get past start-up are compared with the title below plus whatever follows it,
// while failed start-ups must leave standard output empty and put the whole report on standard
// error. Trees are local to their test, but several tests reuse one tree for a series of runs, so
// later runs see what earlier ones left.
const char kTitle[] =
    "ZEPMaint v1.0.0 (05-30-96)\r\n\r\n"
    "Inter-BBS voting booth league maintenance and network processing.\r\n";

// Compared byte for byte, so the spelling, the column spacing and the mixed line ends (\r\n\n
// after the first line, \r\n after the others) all count. A change to the program's usage text has
// to be repeated here exactly.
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
  // The first entry is an empty argument list and the last is one argument that is an empty
  // string. "q" and "t" are single letters that select nothing, unlike "f" and "o", which the
  // selected-line test expects to pick FULL and OUTBOUND.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"xyz"}, {"q"}, {"t"}, {""}}) {
    RunResult run = tree.Run(args);
    EXPECT_EQ(run.exitCode, 0);
    // The label tests for an empty list first because args[0] does not exist when no command is
    // given.
    EXPECT_EQ(run.out, std::string(kTitle) + kUsage) << (args.empty() ? "(none)" : args[0]);
    EXPECT_EQ(run.err, "");
  }
}

TEST(Startup, BrokenConfigIsReportedBeforeTheTitle) {
  BbsTree tree;
  // Values are told apart by their line: RAR stands on the eighth, after the four directories, and
  // is the only value the expected message complains about.
  tree.WriteText("ZEP/bbs.cfg", "a\nb\n1:1/1\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nRAR\n7\n");
  RunResult run = tree.Run({});
  EXPECT_EQ(run.exitCode, 1);
  // Empty output proves the order: had the title been printed before bbs.cfg was checked, it would
  // show up here.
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
  // The lower-case file goes before the upper-case one is written. With both present on a
  // case-sensitive file system, the run could pass by reading bbs.cfg and prove nothing about
  // BBS.CFG.
  tree.Remove("zep/bbs.cfg");
  tree.WriteText("zep/BBS.CFG", cfg);
  // An unknown command ends at the usage list, so the run exercises the reading of the
  // configuration and the directory lookup without starting any league work.
  RunResult run = tree.Run({"xyz"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string(kTitle) + kUsage);
}

}  // namespace
}  // namespace zep::testing

namespace zep::testing {
namespace {

// The words mix upper case, lower case, single letters and a longer form: "f" must select FULL and
// "Maintenance" must select MAINT.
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
  // One tree serves the whole table, so the order of the cases matters: each command runs on the
  // files the earlier ones left.
  BbsTree tree;
  for (const Case& c : cases) {
    // The "n" is standard input, there for the RESET case, which asks before it destroys booths.
    RunResult run = tree.Run({c.word}, "n");
    // Only the start of the output is compared, as long as title and selected line together,
    // because a command may print more afterwards. The exit code is not checked, so a command may
    // fail later on this bare tree.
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
  // The content is no real booth database; the test only asks whether the file is still there.
  tree.WriteText("ZEP/data/bbs00001.dat", "booths");
  // A refusal, an empty line and the end of input must all count as no, the default that [y/N]
  // announces.
  for (const char* answer : {"n", "\n", ""}) {
    RunResult run = tree.Run({"RESET"}, answer);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kTitle) +
                           "\r\nRESET command selected:\r\n"
                           "\r\nResetting ZEPMaint will destroy all booths.\r\n\r\n"
                           "\r\n\nThis will destroy all booths. Continue with RESET? [y/N] "
                           "\r\n\nRESET aborted.\n");
    // Checked after each answer, so a failure points to the run that removed the file.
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
  // The tree is never given a network file, so both commands must stop after the notice with exit
  // code 0, and FULL must reach neither its inbound nor its outbound step.
  for (const char* command : {"FULL", "INBOUND"}) {
    RunResult run = tree.Run({command});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(notice), std::string::npos) << command;
    EXPECT_EQ(run.out.find("Processing any Inbound"), std::string::npos);
    EXPECT_EQ(run.out.find("Processing any Outbound"), std::string::npos);
  }
}

// --help and --version answer anywhere, bbs.cfg or not, and every tool tells the one version.
TEST(Startup, HelpAndVersionAnswerAnywhere) {
  // Started from the root directory with no variables passed and no BbsTree, so the answer cannot
  // depend on a bbs.cfg or a drive mapping supplied by the test.
  const RunResult help = RunProgram({ZepmaintBinary(), "--help"}, "/", {}, "");
  EXPECT_EQ(help.exitCode, 0) << help.err;
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the output begins with this text.
  EXPECT_EQ(help.out.rfind("usage: zepmaint COMMAND [PARAMETERS]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("ZEPMAINT_DRIVE_X"), std::string::npos) << help.out;
  // Every listed command, in the order of the usage list, between two blank lines.
  EXPECT_NE(help.out.find("\n\n"
                          "  RESET              create a league as hub, or leave one\n"
                          "  SYNC               install the league files the hub has sent\n"
                          "  FULL               INBOUND, then OUTBOUND\n"
                          "  MAINT [DAYS]       COMPILE, EXPIRE, then PURGE (90 days)\n"
                          "  INBOUND            apply and pass on received packets\n"
                          "  OUTBOUND           turn the local change journal into packets\n"
                          "  COMPILE            build the node directory from the newest nodelist\n"
                          "  PURGE [DAYS]       delete users inactive for that many days (90)\n"
                          "  EXPIRE             remove booths whose time is up\n"
                          "  USER NAME          delete one user, taking back the user's votes\n"
                          "  ADD NUMBER         hub only: send every booth to a new member\n"
                          "\n"),
            std::string::npos)
      << help.out;
  // Help uses plain newlines, unlike the title and the usage list, which carry \r\n.
  EXPECT_EQ(help.out.find('\r'), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  const RunResult version = RunProgram({ZepmaintBinary(), "--version"}, "/", {}, "");
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("zepmaint ") + ZEP_VERSION + "\n");
  const RunResult info = RunProgram({ZepinfoBinary(), "--version"}, "/", {}, "");
  EXPECT_EQ(info.out, std::string("zepinfo ") + ZEP_VERSION +
                          ", for the league files of ZEPMaint v" + ZEP_VERSION + "\n");
  // The title tells the same version.
  BbsTree tree;
  // The version here comes from ZEP_VERSION, while kTitle spells out v1.0.0, so raising the
  // version means editing kTitle as well.
  EXPECT_EQ(tree.Run({}).out.rfind(std::string("ZEPMaint v") + ZEP_VERSION + " (05-30-96)\r\n", 0),
            0u);
}

// Start-up errors a drive mapping causes name the variable and the host path, every missing
// directory at once.
TEST(Startup, MissingDirectoriesAreNamedInHostTermsAllAtOnce) {
  BbsSettings onD;
  onD.inboundDir = "D:\\IN";
  BbsTree unmapped(onD);
  BbsTree tree;
  // Both directories must go before the cases run: the third case expects exactly these two in its
  // report, while C:\ZEP and C:\ARC still exist.
  std::filesystem::remove(tree.Host("IN"));
  std::filesystem::remove(tree.Host("MAIL"));
  struct Case {
    const char* what;
    // A reference, so cases can share a tree; the trees are declared before the table and outlive
    // it.
    const BbsTree& tree;
    std::map<std::string, std::string> env;
    std::string message;
  };
  // The first case maps drive C to a path that was never created, so all four directories are
  // reported although only two were removed. The second fails on its drive letter alone, and the
  // third explains each missing directory by its host path.
  const Case cases[] = {
      {"ZEPMAINT_DRIVE_C naming no directory",
       tree,
       {{"ZEPMAINT_DRIVE_C", tree.root() + "/gone"}},
       "\n\nERROR: 'C:\\ZEP' does not exist.\nERROR: 'C:\\IN' does not exist.\n"
       "ERROR: 'C:\\MAIL' does not exist.\nERROR: 'C:\\ARC' does not exist.\n"
       "ZEPMAINT_DRIVE_C=" +
           tree.root() + "/gone names no directory: set it to the host directory of drive C.\n\n"},
      {"drive D not mapped",
       unmapped,
       {},
       "\n\nERROR: 'D:\\IN' does not exist.\nDrive D is not mapped: set ZEPMAINT_DRIVE_D to its "
       "host directory, or fix error in bbs.cfg.\n\n"},
      {"two directories missing",
       tree,
       {},
       "\n\nERROR: 'C:\\IN' does not exist.\nERROR: 'C:\\MAIL' does not exist.\n"
       "Fix error in bbs.cfg.\n'C:\\IN' is " +
           tree.Host("IN") + " on this host (ZEPMAINT_DRIVE_C=" + tree.root() +
           ").\n'C:\\MAIL' is " + tree.Host("MAIL") +
           " on this host (ZEPMAINT_DRIVE_C=" + tree.root() + ").\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The program starts where bbs.cfg is, whatever the mapping says.
    const RunResult run = RunProgram(
        {ZepmaintBinary(), "INBOUND"}, c.tree.Host("ZEP"),
        [&] {
          std::map<std::string, std::string> env = {{"ZEPMAINT_DRIVE_C", c.tree.root()},
                                                    {"TZ", "UTC"}};
          // Assignment replaces a default of the same name, so a case's own ZEPMAINT_DRIVE_C wins
          // over the tree's root.
          for (const auto& [key, value] : c.env) env[key] = value;
          return env;
        }(),
        "");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
  }
}

// An archiver that cannot be run is named with the cause and the names accepted.
TEST(Startup, AMissingArchiverIsNamedWithItsCause) {
  struct Case {
    const char* what;
    const char* archiver;
    // Runs after the tree is built and before the program starts, to replace the archiver the tree
    // came with.
    std::function<void(const BbsTree&)> layOut;
    std::vector<std::string> causes;
  };
  const Case cases[] = {
      {"a dangling link",
       "ARJ",
       [](const BbsTree& tree) {
         tree.Remove("ARC/arj");
         // The link itself exists and only its target is missing, which is why the expected cause
         // names both paths.
         symlink("/usr/bin/no-such-arj", tree.Host("ARC/arj").c_str());
       },
       {"/ARC/arj is a link to /usr/bin/no-such-arj, which does not exist.\n"}},
      {"a file that is not executable",
       "ARJ",
       [](const BbsTree& tree) {
         tree.Remove("ARC/arj");
         tree.WriteText("ARC/ARJ.EXE", "#!/bin/true\n");
         // Sets the mode explicitly so that it does not depend on the umask; the expected message
         // quotes 0644.
         chmod(tree.Host("ARC/ARJ.EXE").c_str(), 0644);
       },
       {"/ARC/ARJ.EXE is not executable (mode 0644); chmod +x it.\n"}},
      {"zip named pkzip",
       "ZIP",
       [](const BbsTree& tree) {
         tree.Remove("ARC/zip");
         // The link leads to the zip found on the path, so what fails here is the name: pkzip is
         // neither PKZIP.exe nor zip.
         symlink(FindOnPath("zip").c_str(), tree.Host("ARC/pkzip").c_str());
       },
       {"  PKZIP runs as PKZIP.exe or zip in C:\\ARC (", "Neither PKZIP.exe nor zip is there.\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsSettings settings;
    settings.archiver = c.archiver;
    BbsTree tree(settings);
    c.layOut(tree);
    const RunResult run = tree.Run({"INBOUND"});
    EXPECT_EQ(run.exitCode, 1);
    // Wrapped in std::string because comparing two char pointers would compare addresses, not
    // text. ZIP expects two program names where ARJ expects one.
    const std::string which =
        std::string(c.archiver) == "ARJ" ? "ARJ.exe" : "PKZIP.exe or PKUNZIP.exe";
    EXPECT_EQ(run.err.rfind("\n\nERROR: " + which + " is not in the directory 'C:\\ARC'.\n", 0), 0u)
        << run.err;
    // Causes are matched as fragments, since the text around them holds host paths that differ
    // from run to run.
    for (const std::string& cause : c.causes) {
      EXPECT_NE(run.err.find(cause), std::string::npos) << run.err;
    }
    EXPECT_NE(run.err.find(" or " + std::string(std::string(c.archiver) == "ARJ" ? "arj" : "zip") +
                           " in C:\\ARC (" + tree.Host("ARC") + "; any case)"),
              std::string::npos)
        << run.err;
  }
}

// A TAB before a comment, or at the end of a value, is a blank like a space.
TEST(Startup, ATabBeforeACommentIsABlank) {
  BbsTree tree;
  // Covers a TAB before a comment, a TAB ending a line, and a space followed by a TAB. A TAB kept
  // in a directory value would name a directory that does not exist.
  tree.WriteText("ZEP/bbs.cfg",
                 "Test BBS\t; name\nSysop\t\n1:234/5\t; address\nC:\\ZEP\t; program\n"
                 "C:\\IN \t; inbound\nC:\\MAIL\t\nC:\\ARC\t;archivers\nARJ\t\n7\t; league\nText\n");
  tree.WriteNetwork(Network(10, 5));
  // Node 1 has the address given in bbs.cfg, 1:234/5, and the 10 matches the first number passed
  // to Network.
  tree.WriteNodes({{1, "1:234/5"}}, 10);
  tree.WriteRoutes({});
  // Every value of it reads as without the TAB, the directories too: MAINT runs.
  const RunResult run = tree.Run({"MAINT"});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace zep::testing
