// The run context against real files: "bbs.cfg" with every check, the control record, the
// routing list and the node directory.
#include "config/run_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/codec.h"
#include "formats/league_files.h"
#include "platform/file_system.h"
#include "support/bbs_tree.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

// Gives every test its own file tree, entered before the test body runs. The contexts are made
// without arguments and so read the "bbs.cfg" that Config writes there.
class RunContextTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  // Writes bbs.cfg from ten value lines (blank ones included as given).
  void Config(const std::string& text) { tree.WriteText("ZEP/bbs.cfg", text); }
  // Ten valid lines in which only the program directory, the archiver and the league number vary.
  // The address 1:234/5 matters to the node tests: it is the one ThisNodeId searches for.
  std::string Cfg(const std::string& program, const std::string& archiver = "ARJ",
                  const std::string& league = "7") {
    return "One\nTwo\n1:234/5\n" + program + "\nC:\\IN\nC:\\MAIL\nC:\\ARC\n" + archiver + "\n" +
           league + "\nThree\n";
  }
  BbsTree tree;
};

// Each line of the settings differs in some way from its stored form, so one file covers comments,
// blanks, tabs, cuts and letter case.
TEST_F(RunContextTest, ReadsAndNormalisesTheConfiguration) {
  tree.MakeDir("BBS/ZEP");
  tree.MakeDir("BBS/ZEP/data");
  // The first two lines hold no value, so "My BBS" must still land in the first field. A value
  // lost or added here would shift all those after it.
  Config(
      "; settings\n\nMy BBS\n\nSysop ; name\n1:234/5678901234567890123\n"
      "C:\\BBS\\ZEP\\   ; program\nc:\\in\\\t; a TAB before the comment\nC:\\MAIL\t\nC:\\ARC\\\n"
      "zipper\n1000\nThree\n");
  RunContext info;
  const BBSStruct& bbs = info.Settings();
  EXPECT_EQ(bbs.freeText1, "My BBS");
  EXPECT_EQ(bbs.freeText2, "Sysop");
  EXPECT_EQ(bbs.address, "1:234/56789012345678");  // cut to 20 characters
  EXPECT_EQ(bbs.programDir, "C:\\BBS\\ZEP");
  // Written as "c:\in\" with a tab before its comment: the drive letter is raised, the last
  // backslash and the tab go, and the rest keeps its case.
  EXPECT_EQ(bbs.inboundDir, "C:\\in");
  EXPECT_EQ(bbs.archiveDir, "C:\\ARC");
  EXPECT_EQ(bbs.archiver, "Zipp");
  // Given as "1000" and cut to three characters before its range is checked.
  EXPECT_EQ(bbs.leagueNumber, "100");
  EXPECT_EQ(bbs.freeText3, "Three");
  EXPECT_EQ(info.paths().program, "C:\\BBS\\ZEP");
  EXPECT_EQ(info.paths().data, "C:\\BBS\\ZEP\\data");
  EXPECT_EQ(info.Tag(), "100");
}

// Compares complete messages, so any change of wording, order or line breaks in Settings shows up
// here.
TEST_F(RunContextTest, EveryConfigurationErrorEndsTheRun) {
  const std::string example =
      ".\n\n  Correct Example:  C:\\bbs\\zep   <-- Drive C included.\nIncorrect Example:  "
      "\\bbs\\zep     <-- Drive not included.\n\n";
  const std::string missingArchiver =
      "\n  HINT: Is that directory correct? Is that program in that directory?\n\n";
  const std::string fixCfg = "Fix error in bbs.cfg.\n";
  // Builds the line that explains a missing directory on a mapped drive: the DOS path, its host
  // path and the variable that maps drive C.
  auto OnHost = [&](const std::string& dir) {
    return "'C:\\" + dir + "' is " + tree.Host(dir) +
           " on this host (ZEPMAINT_DRIVE_C=" + tree.root() + ").\n";
  };
  // Each text is right up to the value under test, since Settings stops at the first error. In the
  // first case the leading blank is kept, so the colon is not the second character. Texts that
  // break off early test a missing value: without an archive line the error is the missing drive
  // letter, not a read error. The case with three missing directories also has league 0, which
  // must not be reported, because the missing archive directory ends the run first.
  struct Case {
    std::string config;
    int exitCode;
    std::string message;
  } cases[] = {
      {Cfg(" C:\\ZEP"), 1,
       "\n\nERROR: No drive letter included for 'program directory' in file bbs.cfg" + example},
      {"a\nb\nc\nC:\\ZEP\n\\IN\n", 1,
       "\n\nERROR: No drive letter included for 'inbound directory' in file bbs.cfg" + example},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nMAIL\n", 1,
       "\n\nERROR: No drive letter included for 'netmail directory' in file bbs.cfg" + example},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\MAIL\n", 1,
       "\n\nERROR: No drive letter included for 'archive directory' in file bbs.cfg" + example},
      {Cfg("C:\\ZEP", "RAR"), 1,
       "\n\nERROR: Invalid choice of 'RAR' for 'archive utility' in file bbs.cfg.\n\n"
       "  Correct Values:  ARJ and ZIP\n\n"},
      // The field holds four characters, so "pkzip" is reported as read into it.
      {Cfg("C:\\ZEP", "pkzip"), 1,
       "\n\nERROR: Invalid choice of 'Pkzi' for 'archive utility' in file bbs.cfg.\n\n"
       "  Correct Values:  ARJ and ZIP\n\n"},
      {Cfg("C:\\ZEP", "ARJ", "0"), 1,
       "\n\nERROR: Invalid 'League Number' of '0' specified in 'bbs.cfg'.\n\n"
       "       Correct Values range from 1 to 999.\n\n"},
      {Cfg("C:\\ZEP", "ARJ", "abc"), 1,
       "\n\nERROR: Invalid 'League Number' of 'abc' specified in 'bbs.cfg'.\n\n"
       "       Correct Values range from 1 to 999.\n\n"},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ARC\nARJ\n", 1,
       "\n\nERROR: Invalid 'League Number' of '' specified in 'bbs.cfg'.\n\n"
       "       Correct Values range from 1 to 999.\n\n"},
      {Cfg("C:\\NOPE"), 1,
       "\n\nERROR: 'C:\\NOPE' does not exist.\n" + fixCfg + OnHost("NOPE") + "\n"},
      {Cfg("D:\\ZEP"), 1,
       "\n\nERROR: 'D:\\ZEP' does not exist.\nDrive D is not mapped: set ZEPMAINT_DRIVE_D to its "
       "host directory, or fix error in bbs.cfg.\n\n"},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\NOARC\nARJ\n7\n", 1,
       "\n\nERROR: 'C:\\NOARC' does not exist.\n" + fixCfg + OnHost("NOARC") + "\n"},
      {"a\nb\nc\nC:\\ZEP\nC:\\NOIN\nC:\\MAIL\nC:\\ARC\nARJ\n7\n", 1,
       "\n\nERROR: 'C:\\NOIN' does not exist.\n" + fixCfg + OnHost("NOIN") + "\n"},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\NOMAIL\nC:\\ARC\nARJ\n7\n", 1,
       "\n\nERROR: 'C:\\NOMAIL' does not exist.\n" + fixCfg + OnHost("NOMAIL") + "\n"},
      // Every missing directory at once, before the archivers when the archive directory is one.
      {"a\nb\nc\nC:\\ZEP\nC:\\NOIN\nC:\\NOMAIL\nC:\\NOARC\nARJ\n0\n", 1,
       "\n\nERROR: 'C:\\NOIN' does not exist.\nERROR: 'C:\\NOMAIL' does not exist.\nERROR: "
       "'C:\\NOARC' does not exist.\n" +
           fixCfg + OnHost("NOIN") + OnHost("NOMAIL") + OnHost("NOARC") + "\n"},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ZEP\nARJ\n7\n", 1,
       "\n\nERROR: ARJ.exe is not in the directory 'C:\\ZEP'.\n  ARJ runs as ARJ.exe or arj in "
       "C:\\ZEP (" +
           tree.Host("ZEP") +
           "; any case): an executable file or\n  a link to one.\n  Neither ARJ.exe nor arj is "
           "there.\n" +
           missingArchiver},
      {"a\nb\nc\nC:\\ZEP\nC:\\IN\nC:\\MAIL\nC:\\ZEP\nZIP\n7\n", 1,
       "\n\nERROR: PKZIP.exe or PKUNZIP.exe is not in the directory 'C:\\ZEP'.\n  PKZIP runs as "
       "PKZIP.exe or zip in C:\\ZEP (" +
           tree.Host("ZEP") +
           "; any case): an executable file or\n  a link to one.\n  Neither PKZIP.exe nor zip is "
           "there.\n  PKUNZIP runs as PKUNZIP.exe or unzip in C:\\ZEP (" +
           tree.Host("ZEP") +
           "; any case): an executable file or\n  a link to one.\n  Neither PKUNZIP.exe nor "
           "unzip is there.\n" +
           missingArchiver},
  };
  for (const Case& c : cases) {
    Config(c.config);
    EnterTree(tree);
    // Needs a new context for each case, as one that has parsed its settings does not open the
    // file again.
    Fatal fatal = ExpectFatal([] { RunContext().Settings(); });
    EXPECT_EQ(fatal.exitCode, c.exitCode) << c.config;
    EXPECT_EQ(Joined(fatal), c.message) << c.config;
    EXPECT_EQ(fatal.stream, Stream::kErr);
  }
  // A file that cannot be opened ends with exit code 10, where the wrong values above end with 1.
  tree.Remove("ZEP/bbs.cfg");
  Fatal missing = ExpectFatal([] { RunContext().Settings(); });
  EXPECT_EQ(missing.exitCode, 10);
  EXPECT_EQ(Joined(missing),
            "\n\nERROR: File Error in ibbsInfo::ReadBBSRecord().\n\nUnable to open the file "
            "bbs.cfg.\n\nIs bbs.cfg in the directory you started the program?\n\n");
}

TEST_F(RunContextTest, ArchiverFoundByDosOrHostNameWithoutCase) {
  // All three host names go, so that only the file written next can satisfy the search.
  tree.Remove("ARC/arj");
  tree.Remove("ARC/zip");
  tree.Remove("ARC/unzip");
  tree.WriteText("ARC/Arj.EXE", "#!/bin/true\n");
  // The mode is part of the test: the same file without its execute bits is refused at the end.
  chmod(tree.Host("ARC/Arj.EXE").c_str(), 0755);
  // One small letter is enough as a choice: it is raised to "A", which selects ARJ.
  Config(Cfg("C:\\ZEP", "a"));
  RunContext info;
  EXPECT_TRUE(info.Settings().UsesArj());
  // Not executable does not count.
  chmod(tree.Host("ARC/Arj.EXE").c_str(), 0644);
  EnterTree(tree);
  // A second context is used because the first holds its checked settings and would not notice the
  // changed mode.
  EXPECT_EQ(ExpectFatal([] { RunContext().Settings(); }).exitCode, 1);
}

// Follows one control record from a unit to the disk and back, then goes through the ways a record
// can be refused: bad limits, a file that cannot be opened, one that is too short and one that is
// missing.
TEST_F(RunContextTest, NetworkRecordRoundTripAndLimits) {
  RunContext info;
  {
    Unit unit(info.paths().program, Unit::kNoDoorFiles);
    // 100 BBSes of 320 booths make exactly 32000, the most a league may hold, so the record also
    // passes the limits check.
    const NetworkStruct::Bytes bytes = NetworkStruct{100, 320, 1, 1, 1, 1, 1, 851234567}.Encode();
    unit.Replace(info.paths().NetworkControl(), codec::Chars(bytes));
    EXPECT_EQ(info.Network().maxBbs, 100) << "the record is seen before the unit commits";
    unit.Commit();
  }
  // The length 18 has to be given, because the text holds zero bytes and would otherwise end after
  // the first character. 64 00 is 100, 40 01 is 320, five flags of 1 follow, and 07 CF BC 32 is
  // 0x32BCCF07, or 851234567.
  EXPECT_EQ(
      tree.Read("ZEP/network.ctl"),
      std::string("\x64\x00\x40\x01\x01\x00\x01\x00\x01\x00\x01\x00\x01\x00\x07\xCF\xBC\x32", 18));
  // A context that never saw the unit, so these values can only come from the file.
  RunContext reader;
  EXPECT_EQ(reader.Network().maxBbs, 100);
  EXPECT_EQ(reader.Network().maxBoothsPerBbs, 320);
  EXPECT_EQ(reader.Network().allowDelete, 1);
  EXPECT_EQ(reader.Network().creationDate, 851234567);

  // Limits no RESET writes are refused with the file and the limits named; the file keeps its
  // stored values.
  struct LimitsCase {
    // Each limit must be at least 1 and their product at most 32000. -3 by -3 gives a product of
    // 9, so it shows that the signs are checked too; 200 by 161 gives 32200, just too many, and
    // 200 by 160 is the largest that fits. 32767 is the highest value the 16-bit field can hold.
    int16_t maxBbs;
    int16_t maxBooths;
    bool fits;
  } limits[] = {{0, 0, false},     {-3, -3, false},   {1, 0, false},     {32001, 1, false},
                {32767, 1, false}, {1, 32767, false}, {200, 161, false}, {-2, 5, false},
                {1, 32000, true},  {32000, 1, true},  {200, 160, true}};
  for (const LimitsCase& c : limits) {
    SCOPED_TRACE(std::to_string(c.maxBbs) + " x " + std::to_string(c.maxBooths));
    const NetworkStruct stored{c.maxBbs, c.maxBooths, 0, 0, 0, 0, 0, 5};
    // Written straight to the file, as the refused limits have to be on disk before a context
    // reads them.
    tree.WriteNetwork(stored);
    if (c.fits) {
      RunContext read;
      EXPECT_EQ(read.Network().maxBbs, c.maxBbs);
      EXPECT_EQ(read.Network().maxBoothsPerBbs, c.maxBooths);
    } else {
      Fatal refused = ExpectFatal([] { RunContext().Network(); });
      EXPECT_EQ(refused.exitCode, 1);
      EXPECT_EQ(Joined(refused),
                "\n\nERROR: Invalid league limits 'maxBbs' of " + std::to_string(c.maxBbs) +
                    " and 'maxBoothsPerBbs' of " + std::to_string(c.maxBooths) +
                    " in 'network.ctl'.\n\n"
                    "       A league holds 1 to 32000 BBSes of at least 1 booth each, and at "
                    "most 32000 booths in all.\n"
                    "       Delete it, then take your HUB's copy again with SYNC (on the HUB: run "
                    "RESET).\n\n");
      // Whether this BBS has a league is still told by the file being there.
      EXPECT_TRUE(RunContext().HasNetwork());
    }
    // Neither outcome may alter the file: a refused record stays as it was stored.
    const NetworkStruct::Bytes kept = stored.Encode();
    EXPECT_EQ(tree.Read("ZEP/network.ctl"), std::string(kept.begin(), kept.end()));
  }

  // A control file that is there but cannot be opened is not a BBS without a league.
  tree.Remove("ZEP/network.ctl");
  // A directory under the file's name is there but cannot be read as a file, which gives the
  // unreadable state without depending on access rights.
  tree.MakeDir("ZEP/network.ctl");
  // With true, HasNetwork itself must end the run and Network is not reached; with false, Network
  // does. The message is the same either way.
  for (bool ask : {true, false}) {
    Fatal unreadable = ExpectFatal([ask] {
      RunContext context;
      if (ask) context.HasNetwork();
      context.Network();
    });
    EXPECT_TRUE(unreadable.abnormal);
    EXPECT_EQ(Joined(unreadable),
              "\n\nERROR: File Error in ibbsInfo::ReadNetworkRecord().\n\nUnable to open the "
              "file network.ctl.\n\n");
  }
  // Takes the empty directory away so that a file of that name can be written next.
  std::filesystem::remove(tree.Host("ZEP/network.ctl"));

  // Ten bytes of the 18 a record needs: the file opens, but the record is short, hence exit code
  // 10 and the end-of-file line.
  tree.WriteText("ZEP/network.ctl", std::string(10, '\0'));
  Fatal shortFile = ExpectFatal([] { RunContext().Network(); });
  EXPECT_EQ(shortFile.exitCode, 10);
  EXPECT_EQ(Joined(shortFile),
            "\nERROR: File Error in ibbsInfo::ReadNetworkRecord() from file network.ctl.\n"
            "\n(Program attempted to read past the End Of File)\n");
  tree.Remove("ZEP/network.ctl");
  Fatal missing = ExpectFatal([] { RunContext().Network(); });
  // A missing file gives the same abnormal end and text as an unreadable one; only HasNetwork
  // tells the two apart.
  EXPECT_TRUE(missing.abnormal);
  EXPECT_EQ(Joined(missing),
            "\n\nERROR: File Error in ibbsInfo::ReadNetworkRecord().\n\nUnable to open the file "
            "network.ctl.\n\n");
}

TEST_F(RunContextTest, RoutingEntries) {
  // Covers a comment line, a blank line, leading blanks and a comment after a value; just the
  // three numbers may remain, in file order.
  tree.WriteText("ZEP/route.ctl", "; routes\n3\n\n; hub\n  1\n7 ; seven\n");
  EXPECT_EQ(RunContext().Routes(), (std::vector<int16_t>{3, 1, 7}));  // and nothing after them
  tree.WriteText("ZEP/route.ctl", "; nothing\n");
  EXPECT_TRUE(RunContext().Routes().empty());
  // An entry without digits counts as 0 and stays in the list.
  tree.WriteText("ZEP/route.ctl", "abc\n");
  EXPECT_EQ(RunContext().Routes(), std::vector<int16_t>{0});
  tree.Remove("ZEP/route.ctl");
  // The missing file is noticed only by a new context, since Routes keeps its list for the whole
  // run.
  Fatal missing = ExpectFatal([&] { RunContext().Routes(); });
  EXPECT_EQ(missing.exitCode, 10);
  EXPECT_EQ(Joined(missing),
            "\n\nERROR: File Error in ibbsInfo::ReadRoutingRecord().\n\nUnable to open the file "
            "route.ctl.\n\n");
}

// The list is read once per run, however often it is asked for.
TEST_F(RunContextTest, EachFileIsReadOnce) {
  tree.WriteText("ZEP/route.ctl", "2\n3\n");
  // The second record carries the address of the settings, which ThisNodeId needs, and the third
  // serves the call of Node(3).
  tree.WriteNodes({{1, "1:234/1"}, {2, "1:234/5"}, {3, "1:234/7"}}, 3);
  tree.WriteNetwork({3, 5, 0, 0, 0, 0, 0, 5});
  std::map<std::string, int> opens;
  // Counts opens by the name after the last slash, so the place of the test tree does not matter.
  SetOpenObserverForTesting(
      [&](const std::string& host) { ++opens[host.substr(host.rfind('/') + 1)]; });
  RunContext context;
  // Ten rounds of every accessor: a file read again on each use would be counted ten times.
  for (int i = 0; i < 10; ++i) {
    context.Settings();
    context.Network();
    context.Routes();
    context.ThisNodeId();
    context.Node(3);
  }
  // The observer refers to the local map, so it is removed before the map goes out of scope.
  SetOpenObserverForTesting(nullptr);
  // Comparing whole maps also proves that no other file was opened through the observed calls.
  EXPECT_EQ(opens, (std::map<std::string, int>{
                       {"bbs.cfg", 1}, {"network.ctl", 1}, {"route.ctl", 1}, {"zepnodes.dat", 1}}));
}

TEST_F(RunContextTest, NodeDirectoryLookups) {
  // Eight slots, of which 1, 2, 3 and 6 are used. Records 2 and 3 share an address to test which
  // is found, and record 6 has an empty one to set it apart from an empty slot.
  tree.WriteNodes({{1, "1:234/1"}, {2, "1:234/5"}, {3, "1:234/5"}, {6, ""}}, 8);
  RunContext info;
  EXPECT_EQ(info.ThisNodeId(), 2);  // the first of two records wins
  EXPECT_EQ(info.Node(2)->address, "1:234/5");
  ASSERT_TRUE(info.Node(1));
  EXPECT_EQ(info.Node(1)->address, "1:234/1");
  EXPECT_FALSE(info.Node(5));  // empty slot
  // A used slot without an address is still a record, unlike slot 5 above.
  ASSERT_TRUE(info.Node(6));
  EXPECT_EQ(info.Node(6)->address, "");
  EXPECT_EQ(RunContext().FindNodeByAddress(""),
            4);  // the first empty slot has an empty address too
  // The address must match exactly: an added ".0", a trailing blank and an unknown address all
  // fail.
  for (const char* address : {"1:234/5.0", "1:234/5 ", "1:234/9"}) {
    Fatal unmatched = ExpectFatal([&] { RunContext().FindNodeByAddress(address); });
    EXPECT_EQ(unmatched.exitCode, 1);
    EXPECT_EQ(Joined(unmatched), std::string("\nERROR: Unable to match address ") + address +
                                     " from bbs.cfg with any\naddress in zepnodes.dat.\n\n"
                                     "Check both files to make sure your BBS has the proper "
                                     "address.\n\n");
  }
  const std::string readError =
      "\n\nERROR: File error occured in ibbsInfo::ReadZEPNodesRecord() while\nreading "
      "zepnodes.dat.\n\n";
  // 0 and -1 lie below the first slot and 9 just past the eighth. The same context serves all
  // three, so a refused number leaves it usable.
  for (int16_t bad : {0, -1, 9}) {
    Fatal fatal = ExpectFatal([&] { info.Node(bad); });
    EXPECT_EQ(fatal.exitCode, 10);
    EXPECT_EQ(Joined(fatal), readError) << bad;
  }
  tree.Remove("ZEP/zepnodes.dat");
  // A lookup looks for this BBS's record first: without the file, the message of that search.
  const std::string openError =
      "\n\nERROR: File Error in ibbsInfo::ReadZEPNodesRecord().\n\nUnable to open the file "
      "zepnodes.dat.\n\n";
  // Both calls use new contexts, which have to open the removed file. Node(1) gets there through
  // ThisNodeId, so the two messages are equal.
  for (const auto& lookup : std::vector<std::function<void()>>{
           [] { RunContext().FindNodeByAddress("x"); }, [] { RunContext().Node(1); }}) {
    Fatal missing = ExpectFatal(lookup);
    EXPECT_EQ(missing.exitCode, 10);
    EXPECT_EQ(Joined(missing), openError);
  }
  // The context keeps the directory it read: a lookup after another program removed the file
  // still finds the record.
  EXPECT_EQ(info.Node(1)->address, "1:234/1");
}

// The control record and the node directory as the unit under way leaves them: its new content
// at once, the disk's again once it is dropped, its committed content after; a file it deletes
// is missing meanwhile. Units that leave them alone cost no read.
TEST_F(RunContextTest, FilesAreReadAsTheUnitUnderWayLeavesThem) {
  tree.WriteNetwork({3, 5, 0, 0, 0, 0, 0, 5});
  tree.WriteNodes({{1, "1:234/1"}, {2, "1:234/5"}}, 3);
  // The tree's writer serves to make both directories as bytes, then the old one is put back. This
  // BBS's address is in slot 2 of the old and slot 3 of the new, so ThisNodeId shows which one the
  // context is using.
  const std::string oldNodes = tree.Read("ZEP/zepnodes.dat");
  tree.WriteNodes({{1, "1:234/1"}, {2, "1:234/2"}, {3, "1:234/5"}}, 3);
  const std::string newNodes = tree.Read("ZEP/zepnodes.dat");
  tree.WriteText("ZEP/zepnodes.dat", oldNodes);
  const std::string network = "C:\\ZEP\\network.ctl";
  const std::string nodes = "C:\\ZEP\\zepnodes.dat";

  std::map<std::string, int> opens;
  SetOpenObserverForTesting(
      [&](const std::string& host) { ++opens[host.substr(host.rfind('/') + 1)]; });
  RunContext context;
  // Both files are read once here, which gives the counts checked below their starting value of 1.
  EXPECT_EQ(context.Network().maxBbs, 3);
  EXPECT_EQ(context.ThisNodeId(), 2);
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    // A unit that creates some other file must not make the context read these two again, either
    // while it is under way or after its commit.
    unit.Create("C:\\ZEP\\outbound\\zepabcde.047", "a packet");
    EXPECT_EQ(context.Network().maxBbs, 3);
    EXPECT_EQ(context.ThisNodeId(), 2);
    unit.Commit();
  }
  EXPECT_EQ(opens["network.ctl"], 1);
  EXPECT_EQ(opens["zepnodes.dat"], 1);
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    unit.Replace(network, codec::Chars(NetworkStruct{9, 5, 0, 0, 0, 0, 0, 6}.Encode()));
    unit.Replace(nodes, newNodes);
    EXPECT_EQ(context.Network().maxBbs, 9);
    EXPECT_EQ(context.ThisNodeId(), 3);
    // Slot 2 holds another address in the new directory, so a record kept from the old one would
    // show. The unit is then dropped without a commit as the block ends.
    EXPECT_EQ(context.Node(2)->address, "1:234/2");
  }
  // The context last held the unit's values, so it must notice the drop and go back to the files
  // on disk.
  EXPECT_EQ(context.Network().maxBbs, 3) << "a dropped unit leaves the file as it was";
  EXPECT_EQ(context.ThisNodeId(), 2);
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    unit.Delete(network);
    unit.Delete(nodes);
    // Both files are still on disk, as the unit has not committed, yet they must count as missing.
    // This unit is dropped as well, so nothing is deleted.
    EXPECT_FALSE(context.HasNetwork());
    EXPECT_EQ(ExpectFatal([&] { context.Node(1); }).exitCode, 10);
  }
  {
    // The context is not asked anything while this unit is open, so the new directory can reach it
    // only through a read after the commit.
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    unit.Replace(nodes, newNodes);
    unit.Commit();
  }
  SetOpenObserverForTesting(nullptr);
  // Slot 3 belongs to the new directory; the old one would give 2.
  EXPECT_EQ(context.ThisNodeId(), 3) << "the committed directory is read again";
  EXPECT_EQ(tree.Read("ZEP/zepnodes.dat"), newNodes);
}

}  // namespace
}  // namespace zep::testing
