// COMPILE through the real binary: which source is taken, the node directory it becomes, the
// kept copy and the clean-up of old sources, and the run that must leave the directory alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "formats/node_directory.h"
#include "support/bbs_tree.h"
#include "support/other_user.h"

namespace zep::testing {
namespace {

// Sets up a small league in a scratch tree, runs COMPILE there and compares the printed text, the
// exit code and the files left behind. Modification times steer the run, so a test writes its
// files, stamps them, and only then starts the program. Expected directories are built as records,
// encoded to bytes and compared whole with the file. The fixture holds one tree for tests of a
// single league, while the table-driven tests make a new tree for each case so that no file
// carries over.
const char kSelected[] = "\r\nCOMPILE command selected:\r\n";
const char kOpening[] = "\r\nProcessing any new ZEP Nodelists..";
const char kNothing[] = "\r\nNo new nodelist to process.\r\n";
const char kComplete[] = "\r\nNodelist Compile Complete.";
// Closes the output of a run that reached its end, with or without a compile; the two runs that
// fail stop before it.
const char kEnd[] = " \b";

const time_t kDay = 86400;

// Takes the calendar year and a month from 1 to 12, and converts both to what struct tm wants:
// 2020 and 3 become 120 and 2. timegm reads the fields as UTC, so the stamp does not depend on the
// time zone of the machine.
time_t Utc(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

// What the run wrote after the title and the selected line.
std::string AfterSelected(const RunResult& run) {
  size_t at = run.out.find(kSelected);
  // sizeof counts the terminating NUL of the array, hence the 1 taken off. Without the selected
  // line the whole output comes back, so the comparison fails and shows what was printed.
  return at == std::string::npos ? run.out : run.out.substr(at + sizeof kSelected - 1);
}

// The encoded records follow each other with no header or separator, so the record at index i
// starts at byte i * kSize.
std::string Records(const std::vector<ZEPNodeStruct>& nodes) {
  std::string bytes;
  for (const ZEPNodeStruct& node : nodes) {
    ZEPNodeStruct::Bytes b = node.Encode();
    bytes.append(b.begin(), b.end());
  }
  return bytes;
}

// The filler expected for a number the source does not list: the number is set and the other
// fields keep their defaults.
ZEPNodeStruct Slot(int id) {
  ZEPNodeStruct node;
  node.bbsId = static_cast<int16_t>(id);
  return node;
}

// The arguments follow the order of the lines in a source: number, first text, address, second
// text. The entries given to NodelistText have the address before the first text, so the two are
// not interchangeable.
ZEPNodeStruct Entry(int id, const std::string& text1, const std::string& address,
                    const std::string& text2) {
  ZEPNodeStruct node = Slot(id);
  node.description1 = text1;
  node.address = address;
  node.description2 = text2;
  return node;
}

class CompileTest : public ::testing::Test {
 protected:
  void SetUp() override { League(8); }
  // Replaces the league that SetUp wrote. The division gives 4000 for 8 BBSes, cut to 10 booths,
  // and 1 for 32000; maxBbs must not be 0, and above 32000 no booth would be left.
  void League(int maxBbs) {
    NetworkStruct network;
    network.maxBbs = static_cast<int16_t>(maxBbs);
    // As many booths as a league of that size may hold, up to 10.
    network.maxBoothsPerBbs = static_cast<int16_t>(std::min(10, 32000 / maxBbs));
    tree.WriteNetwork(network);
  }
  // An old node directory, three days back, that a newer source replaces.
  void OldDirectory() {
    tree.WriteText("ZEP/zepnodes.dat", Records({Entry(1, "Old", "9:9/9", "Old")}));
    tree.SetModified("ZEP/zepnodes.dat", time(nullptr) - 3 * kDay);
  }
  // The stamp is set after the writing, because writing the file would move its time back to now.
  void Source(const std::string& name, const std::string& text, time_t when) {
    tree.WriteText("ZEP/" + name, text);
    tree.SetModified("ZEP/" + name, when);
  }
  BbsTree tree;
};

TEST_F(CompileTest, NothingNewerChangesNothingButTheBackup) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;  // names, each written with the directory's own stamp
    time_t sourceTime;                 // 0: the directory's stamp
  };
  const time_t directoryTime = Utc(2020, 3, 10, 20, 0);
  const Case cases[] = {
      {"no source", {}, 0},
      {"only the kept copy, newer", {"ZEPNLIST.OLD"}, directoryTime + kDay},
      {"a source of the same stamp", {"zepnlist.001"}, directoryTime},
      {"a source one second older", {"zepnlist.001"}, directoryTime - 2},
  };
  for (const Case& c : cases) {
    BbsTree fresh;
    NetworkStruct network;
    network.maxBbs = 4;
    network.maxBoothsPerBbs = 10;
    fresh.WriteNetwork(network);
    const std::string directory = Records({Entry(1, "Old", "9:9/9", "Old")});
    fresh.WriteText("ZEP/zepnodes.dat", directory);
    fresh.SetModified("ZEP/zepnodes.dat", directoryTime);
    fresh.WriteText("ZEP/zepnlist.bak", "backup");
    for (const std::string& name : c.sources) {
      // A complete entry that differs from the directory's: a source compiled by mistake would
      // show in the directory comparison below.
      fresh.WriteText("ZEP/" + name, "1\nNew\n1:1/1\nNew\n");
      fresh.SetModified("ZEP/" + name, c.sourceTime);
    }
    RunResult run = fresh.Run({"COMPILE"});
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_EQ(AfterSelected(run), std::string(kOpening) + kNothing + kEnd) << c.what;
    EXPECT_EQ(fresh.Read("ZEP/zepnodes.dat"), directory) << c.what;
    EXPECT_FALSE(fresh.Exists("ZEP/zepnlist.bak")) << c.what;
    // These sources are dated 2020 and still stay: a run that compiles nothing clears no dated
    // source.
    for (const std::string& name : c.sources) EXPECT_TRUE(fresh.Exists("ZEP/" + name)) << c.what;
  }
}

TEST_F(CompileTest, NewestOfTwoNewerSourcesIsCompiledAndOldSourcesCleared) {
  OldDirectory();
  const time_t now = time(nullptr);
  const std::string older = BbsTree::NodelistText({{1, "1:1/1", "Older", "List"}});
  const std::string newer = BbsTree::NodelistText({{1, "1:1/1", "Newer", "List"}});
  // Both sources are newer than the three-day-old directory, so being newer is not enough to be
  // chosen; the later stamp decides.
  Source("zepnlist.001", older, now - 2 * kDay);
  Source("zepnlist.002", newer, now);
  Source("zepnlist.old", "previous copy", now - 5 * kDay);  // never cleared, never compiled

  RunResult run = tree.Run({"COMPILE"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(AfterSelected(run), std::string(kOpening) + kComplete + kEnd);
  std::vector<ZEPNodeStruct> expected = {Entry(1, "Newer", "1:1/1", "List")};
  for (int id = 2; id <= 8; ++id) expected.push_back(Slot(id));
  EXPECT_EQ(tree.Read("ZEP/zepnodes.dat"), Records(expected));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.old"), newer);
  // The older source was dated before today; the compiled one is today's and stays.
  EXPECT_FALSE(tree.Exists("ZEP/zepnlist.001"));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.002"), newer);
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "network.ctl", "outbound", "zepnlist.002",
                                      "zepnlist.old", "zepnodes.dat"}));

  // Compiled once: the next run finds nothing newer.
  run = tree.Run({"COMPILE"});
  EXPECT_EQ(AfterSelected(run), std::string(kOpening) + kNothing + kEnd);
}

TEST_F(CompileTest, StampsCompareAsDateThenTime) {
  // The source is of the next day but an earlier hour: newer.
  tree.WriteText("ZEP/ZEPNODES.DAT", Records({Slot(1)}));
  // The directory is of 20:00 and the source of 08:00 the next day. Comparing the hour before the
  // date would take the source for the older one and compile nothing.
  tree.SetModified("ZEP/ZEPNODES.DAT", Utc(2020, 3, 10, 20, 0));
  Source("zepnlist.070", BbsTree::NodelistText({{2, "1:1/2", "Day", "After"}}),
         Utc(2020, 3, 11, 8, 0));
  RunResult run = tree.Run({"COMPILE"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<ZEPNodeStruct> expected = {Slot(1), Entry(2, "Day", "1:1/2", "After")};
  for (int id = 3; id <= 8; ++id) expected.push_back(Slot(id));
  // The existing directory is replaced under its own spelling; the dated source is cleared.
  EXPECT_EQ(tree.Read("ZEP/ZEPNODES.DAT"), Records(expected));
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"ZEPNODES.DAT", "bbs.cfg", "data", "network.ctl", "outbound",
                                      "zepnlist.old"}));
}

TEST_F(CompileTest, DirectoryLayout) {
  struct Case {
    const char* what;
    int maxBbs;
    std::string source;
    std::vector<ZEPNodeStruct> records;
  };
  // Appends the empty slots from one number to another, both included; it adds none when from is
  // above to.
  auto withSlots = [](std::vector<ZEPNodeStruct> records, int from, int to) {
    for (int id = from; id <= to; ++id) records.push_back(Slot(id));
    return records;
  };
  // Filling goes on from the number last read, not from the count of records. After 5 and then 3,
  // entry 3 is the sixth record and slots 4 to 6 follow, nine records in a league of 6. In the
  // shifted case the blank line is skipped, so "2" becomes the second text of BBS 1; "Second" is
  // then read as number 0, and the slots start again at 1. A source that ends early leaves the
  // remaining fields empty.
  const Case cases[] = {
      {"BBS 2 and 5 of 8", 8, "2\nTwo\n1:1/2\nSecond\n; between entries\n\n5\nFive\n1:1/5\nFifth\n",
       withSlots({Slot(1), Entry(2, "Two", "1:1/2", "Second"), Slot(3), Slot(4),
                  Entry(5, "Five", "1:1/5", "Fifth")},
                 6, 8)},
      {"BBS 12 of 10", 10, "12\nTwelve\n1:1/12\nLast\n",
       [&] {
         // A number above the league's size is kept: slots 1 to 11 come before it and the
         // directory grows to 12 records.
         std::vector<ZEPNodeStruct> r = withSlots({}, 1, 11);
         r.push_back(Entry(12, "Twelve", "1:1/12", "Last"));
         return r;
       }()},
      {"only comments", 3, "; nothing listed\n\n", withSlots({}, 1, 3)},
      {"a blank second text shifts what follows", 3, "1\nFirst\n1:1/1\n\n2\nSecond\n1:1/2\nText\n",
       withSlots({Entry(1, "First", "1:1/1", "2"), Entry(0, "1:1/2", "Text", "")}, 1, 3)},
      {"numbers out of order", 6, "5\nFive\n1:1/5\nFifth\n3\nThree\n1:1/3\nThird\n",
       withSlots({Slot(1), Slot(2), Slot(3), Slot(4), Entry(5, "Five", "1:1/5", "Fifth"),
                  Entry(3, "Three", "1:1/3", "Third")},
                 4, 6)},
      {"a truncated last entry", 2, "1\nOne\n", {Entry(1, "One", "", ""), Slot(2)}},
      {"values cut to their widths",
       1,
       "1\n" + std::string(40, 'a') + "\n" + std::string(30, 'b') + "\n" + std::string(50, 'c') +
           "\n",
       {Entry(1, std::string(33, 'a'), std::string(20, 'b'), std::string(40, 'c'))}},
  };
  for (const Case& c : cases) {
    BbsTree fresh;
    NetworkStruct network;
    network.maxBbs = static_cast<int16_t>(c.maxBbs);
    network.maxBoothsPerBbs = 10;
    fresh.WriteNetwork(network);
    // No directory exists beforehand, so the source needs no stamp to count as new.
    fresh.WriteText("ZEP/zepnlist.001", c.source);
    RunResult run = fresh.Run({"COMPILE"});
    EXPECT_EQ(run.exitCode, 0) << c.what << run.err;
    EXPECT_EQ(AfterSelected(run), std::string(kOpening) + kComplete + kEnd) << c.what;
    EXPECT_EQ(fresh.Read("ZEP/zepnodes.dat"), Records(c.records)) << c.what;
  }
}

TEST_F(CompileTest, FullSizeLeague) {
  League(32000);
  Source("zepnlist.001", BbsTree::NodelistText({{31999, "9:9/9", "Near", "End"}}),
         time(nullptr) - 4 * kDay);
  RunResult run = tree.Run({"COMPILE"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string directory = tree.Read("ZEP/zepnodes.dat");
  // Must stop the test on a mismatch, since substr below throws when the directory is shorter than
  // its offset.
  ASSERT_EQ(directory.size(), 32000u * ZEPNodeStruct::kSize);
  // Record 31999 is at index 31998; the two records read are the listed entry and the one slot
  // filled in after it.
  EXPECT_EQ(directory.substr(31998 * ZEPNodeStruct::kSize, 2 * ZEPNodeStruct::kSize),
            Records({Entry(31999, "Near", "9:9/9", "End"), Slot(32000)}));
  // Compiled, then cleared as a source of an earlier day; its copy stays.
  EXPECT_FALSE(tree.Exists("ZEP/zepnlist.001"));
  EXPECT_TRUE(tree.Exists("ZEP/zepnlist.old"));
}

TEST_F(CompileTest, MissingNetworkFileLeavesTheDirectoryAlone) {
  OldDirectory();
  const std::string directory = tree.Read("ZEP/zepnodes.dat");
  tree.Remove("ZEP/network.ctl");
  const std::string source = BbsTree::NodelistText({{1, "1:1/1", "New", "List"}});
  Source("zepnlist.001", source, time(nullptr));
  RunResult run = tree.Run({"COMPILE"});
  // This failure ends with code 3 and its message on standard error, while an unreadable source
  // ends with code 10 and its message on standard output.
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.err,
            "\n\nERROR: File Error in ibbsInfo::ReadNetworkRecord().\n\n"
            "Unable to open the file network.ctl.\n\nAbnormal program termination\r\n");
  EXPECT_EQ(AfterSelected(run), kOpening);
  EXPECT_EQ(tree.Read("ZEP/zepnodes.dat"), directory);
  // The copy is made before the league is read; nothing else appears or goes.
  EXPECT_EQ(tree.List("ZEP"),
            (std::vector<std::string>{"bbs.cfg", "data", "outbound", "zepnlist.001", "zepnlist.old",
                                      "zepnodes.dat"}));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.old"), source);
}

TEST_F(CompileTest, UnreadableSourceEndsOnTheConsole) {
  Source("zepnlist.001", "1\nOne\n1:1/1\nText\n", time(nullptr));
  // Root reads any file whatever its mode: the run goes as another user, on a tree handed to it.
  HandOver(tree);
  // Mode 0 denies reading even to the file's owner. It is set after the tree is handed over, so it
  // is the mode the run meets.
  chmod(tree.Host("ZEP/zepnlist.001").c_str(), 0);
  RunResult run = RunAsAnotherUser(tree, {"COMPILE"});
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(AfterSelected(run), std::string(kOpening) +
                                    "\n\nERROR: File Error in CompileNodelist().\n\n"
                                    "Unable to open the file zepnlist.001.\n\n");
  // The run gives up before it creates a directory, so no empty or partial one is left behind.
  EXPECT_FALSE(tree.Exists("ZEP/zepnodes.dat"));
}

}  // namespace
}  // namespace zep::testing
