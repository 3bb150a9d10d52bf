// Drives, names without case, wildcard search and file operations on a real folder.
#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// A pattern ending in ".*" also takes a name without a dot, so "*.*" matches "README", while a
// bare "user" does not take "user.dat". A "?" must use up a character: "zepn?007.*" takes
// "zepnl007.123" but not "zepn007.123".
TEST(WildcardMatch, DosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"zep*.*", "zepabcde.047", true},
      {"zep*.*", "ZEPABCDE.047", true},
      {"zep*.*", "zep", true},
      {"zep*.*", "xzep.1", false},
      {"zepnlist.*", "zepnlist", true},
      {"zepnlist.*", "zepnlist.old", true},
      {"bbs*.dat", "BBS00001.DAT", true},
      {"bbs*.dat", "bbs00001.dat.bak", false},
      {"zepn?007.*", "zepnl007.123", true},
      {"zepn?007.*", "zepn007.123", false},
      {"*.msg", "12.MSG", true},
      {"*.msg", "12.msgx", false},
      {"user.dat", "USER.DAT", true},
      {"user", "user.dat", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fs::WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// Each test gets its own tree, but the drive variable and the state kept by fs belong to the whole
// process. TearDown therefore clears the variable first and then resets; otherwise the D drive of
// one test could show up in the next.
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override {
    unsetenv("ZEPMAINT_DRIVE_D");
    fs::ResetForTesting();
  }
  BbsTree tree;
};

TEST_F(FileSystemTest, NamesResolveWithoutCaseExactSpellingFirst) {
  tree.WriteText("ZEP/data/Mixed.Dat", "1");
  EXPECT_EQ(*fs::HostPath("c:\\zep\\DATA\\mixed.DAT"), tree.Host("ZEP/data/Mixed.Dat"));
  tree.WriteText("ZEP/data/MIXED.DAT", "2");
  // Two spellings match: the exact one wins, otherwise the first in byte order.
  EXPECT_EQ(*fs::HostPath("data\\Mixed.Dat"), tree.Host("ZEP/data/Mixed.Dat"));
  // Neither spelling is exact here. At the second letter 'I' (0x49) sorts before 'i' (0x69), so
  // MIXED.DAT comes first and is chosen.
  EXPECT_EQ(*fs::HostPath("data\\mixed.dat"), tree.Host("ZEP/data/MIXED.DAT"));
  // A file that does not exist keeps the spelling the program uses.
  EXPECT_EQ(*fs::HostPath("DATA\\New.Txt"), tree.Host("ZEP/data/New.Txt"));
}

TEST_F(FileSystemTest, DrivesAndCurrentDirectories) {
  EXPECT_EQ(fs::CurrentDirectory(), "C:\\ZEP");
  EXPECT_FALSE(fs::SelectDrive('D' - 'A'));  // no ZEPMAINT_DRIVE_D
  EXPECT_FALSE(fs::IsDirectory("D:\\"));
  EXPECT_FALSE(fs::ChangeDirectory("C:\\NOWHERE"));
  EXPECT_EQ(fs::CurrentDirectory(), "C:\\ZEP");

  setenv("ZEPMAINT_DRIVE_D", tree.Host("IN").c_str(), 1);
  // The reset makes fs take up the variable just set. The test then selects C and its directory
  // itself instead of relying on what the reset leaves.
  fs::ResetForTesting();
  ASSERT_TRUE(fs::SelectDrive('C' - 'A'));
  ASSERT_TRUE(fs::ChangeDirectory("C:\\ZEP\\data"));
  tree.MakeDir("IN/sub");
  // Changing D's directory leaves the current drive alone.
  ASSERT_TRUE(fs::ChangeDirectory("d:\\SUB"));
  EXPECT_EQ(fs::CurrentDirectory(), "C:\\ZEP\\data");
  ASSERT_TRUE(fs::SelectDrive('D' - 'A'));
  // The directory was entered as SUB but exists as sub, and the disk's spelling is reported. Each
  // drive has a current directory of its own, so selecting D brings back the one set while C was
  // current.
  EXPECT_EQ(fs::CurrentDirectory(), "D:\\sub");
  ASSERT_TRUE(fs::SelectDrive('C' - 'A'));
  EXPECT_EQ(fs::CurrentDirectory(), "C:\\ZEP\\data");
  // ".." at a drive's root stays at the root.
  ASSERT_TRUE(fs::ChangeDirectory("..\\..\\..\\.."));
  // From C:\ZEP\data two steps up reach the root; the other two change nothing.
  EXPECT_EQ(fs::CurrentDirectory(), "C:\\");
  EXPECT_EQ(*fs::HostPath("..\\ZEP"), tree.Host("ZEP"));
}

TEST_F(FileSystemTest, RelativeDriveMappingGivesAbsoluteHostPaths) {
  // Outside programs run in another directory, so their paths must not depend on the start one.
  char started[4096];
  ASSERT_NE(getcwd(started, sizeof started), nullptr);
  // The mapping IN/ set below is relative to the directory of the process, so the process has to
  // be in the root of the tree when fs resolves it.
  ASSERT_EQ(chdir(tree.root().c_str()), 0);
  setenv("ZEPMAINT_DRIVE_D", "IN/", 1);
  fs::ResetForTesting();
  tree.MakeDir("IN/sub");
  EXPECT_EQ(*fs::HostPath("D:\\SUB"), tree.Host("IN/sub"));
  ASSERT_TRUE(fs::SelectDrive('D' - 'A'));
  ASSERT_TRUE(fs::ChangeDirectory("sub"));
  EXPECT_EQ(*fs::HostPath("."), tree.Host("IN/sub"));
  ASSERT_EQ(chdir(started), 0);
  // The process is back where it started, yet the path still leads into the tree, so the mapping
  // does not follow the process's directory. The file itself need not exist.
  EXPECT_EQ(*fs::HostPath("packet.zep"), tree.Host("IN/sub/packet.zep"));
}

TEST_F(FileSystemTest, SearchGivesOrdinaryFilesWithPackedStamps) {
  tree.WriteText("ZEP/outbound/zepb.001", "b");
  tree.WriteText("ZEP/outbound/ZEPA.002", "a");
  tree.WriteText("ZEP/outbound/.zephidden", "h");
  // This directory and the link without a target below both match zep*.* by name, yet neither is
  // an ordinary file, so the search must leave them out.
  tree.MakeDir("ZEP/outbound/zepdir.003");
  symlink("/nonexistent/target", tree.Host("ZEP/outbound/zepdangling.004").c_str());
  // On the host a backslash is a plain character, so this is one file name inside outbound; read
  // as a DOS path it would climb out of that directory.
  tree.WriteText("ZEP/outbound/zep..\\..\\bbs.cfg", "no DOS name reaches it");
  // 2026-02-16 13:45:31 UTC
  tree.SetModified("ZEP/outbound/ZEPA.002", 1771249531);
  std::vector<fs::FoundFile> found = fs::Find("OUTBOUND\\zep*.*");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "ZEPA.002");
  EXPECT_EQ(found[1].name, "zepb.001");
  // The date packs years since 1980, month and day: 46 << 9 | 2 << 5 | 16 is 23632. The time
  // counts seconds in twos, so 31 becomes 15 and 13:45:31 packs to 28079.
  EXPECT_EQ(found[0].date, (2026 - 1980) << 9 | 2 << 5 | 16);
  EXPECT_EQ(found[0].time, 13 << 11 | 45 << 5 | 31 / 2);
  EXPECT_EQ(found[0].size, 1);
  EXPECT_TRUE(fs::Find("outbound\\*.none").empty());
}

TEST_F(FileSystemTest, SearchGivesOldestFirstThenByteOrder) {
  for (const char* name : {"zepa.001", "zepb.001", "zepc.001", "zepd.001"}) {
    tree.WriteText(std::string("IN/") + name, name);
  }
  tree.SetModified("IN/zepa.001", 1000000300);
  tree.SetModified("IN/zepb.001", 1000000100);
  tree.SetModified("IN/zepc.001", 1000000200);
  // The same time as zepb.001, so byte order decides between the two: b and d come first, then c,
  // 100 seconds later, then a, another 100 seconds later.
  tree.SetModified("IN/zepd.001", 1000000100);
  std::vector<std::string> names;
  for (const fs::FoundFile& found : fs::Find("C:\\IN\\*.*")) names.push_back(found.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zepb.001", "zepd.001", "zepc.001", "zepa.001"}));
}

TEST_F(FileSystemTest, CopyRenameDeleteAndTemporaryNames) {
  tree.WriteText("IN/Packet.Zep", "payload");
  tree.SetModified("IN/Packet.Zep", 1000000000);
  // Into a directory under the source's own name, keeping the time; never over a file.
  ASSERT_TRUE(fs::CopyFile("C:\\IN\\packet.zep", "C:\\ZEP\\DATA"));
  // The copy is named Packet.Zep as on the disk, not packet.zep as the call spelled it.
  EXPECT_EQ(tree.Read("ZEP/data/Packet.Zep"), "payload");
  tree.WriteText("ZEP/data/other.zep", "other");
  EXPECT_FALSE(fs::CopyFile("C:\\IN\\packet.zep", "C:\\ZEP\\DATA\\other.zep"));
  EXPECT_EQ(tree.Read("ZEP/data/other.zep"), "other");
  tree.Remove("ZEP/data/other.zep");
  struct stat st;
  ASSERT_EQ(stat(tree.Host("ZEP/data/Packet.Zep").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  EXPECT_FALSE(fs::CopyFile("C:\\IN\\missing", "C:\\ZEP"));
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"Packet.Zep"});

  tree.WriteText("ZEP/target.dat", "target");
  // Unlike CopyFile, Rename replaces a file that has the target name, and it finds that file
  // without regard to case: Target.dat lands on target.dat.
  ASSERT_TRUE(fs::Rename("DATA\\PACKET.ZEP", "Target.dat"));
  EXPECT_EQ(tree.Read("ZEP/target.dat"), "payload");
  EXPECT_FALSE(fs::Rename("nothing.here", "other"));

  std::string temp = fs::UniqueTempName("C:\\ZEP");
  EXPECT_FALSE(fs::IsFile(temp));
  EXPECT_TRUE(fs::Delete("TARGET.DAT"));
  EXPECT_FALSE(fs::Delete("TARGET.DAT"));
  EXPECT_FALSE(fs::Delete("data"));  // a directory is not a file
}

TEST_F(FileSystemTest, OpenModes) {
  EXPECT_FALSE(File::Open("missing.txt", File::Mode::kRead));
  EXPECT_FALSE(File::Open("missing.txt", File::Mode::kUpdate));
  EXPECT_FALSE(File::Open("data", File::Mode::kRead));
  {
    // The block closes the file before it is opened again, so the written text is there for the
    // later opens.
    std::optional<File> file = File::Open("new.txt", File::Mode::kCreateExclusive);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("line one\nline two"));
  }
  EXPECT_FALSE(File::Open("NEW.TXT", File::Mode::kCreateExclusive));
  {
    std::optional<File> file = File::Open("New.Txt", File::Mode::kAppend);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("\n"));
  }
  std::optional<File> file = File::Open("new.txt", File::Mode::kRead);
  ASSERT_TRUE(file);
  std::string line;
  // The limit cuts a line without losing its rest: 5 characters give "line ", and the next call
  // goes on with "one" and its line end.
  ASSERT_TRUE(file->ReadTextLine(line, 5));
  EXPECT_EQ(line, "line ");
  ASSERT_TRUE(file->ReadTextLine(line, 131));
  EXPECT_EQ(line, "one\n");
  ASSERT_TRUE(file->ReadTextLine(line, 131));
  EXPECT_EQ(line, "line two\n");
  EXPECT_FALSE(file->ReadTextLine(line, 131));
  EXPECT_EQ(file->Size(), 18);
}

TEST_F(FileSystemTest, ReadAtLeavesThePositionAndStopsAtTheEnd) {
  {
    std::optional<File> file = File::Open("records.dat", File::Mode::kCreateExclusive);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->Write("0123456789"));
  }
  std::optional<File> file = File::Open("records.dat", File::Mode::kRead);
  ASSERT_TRUE(file);
  char first[3] = {};
  ASSERT_EQ(file->Read(first, 2), 2u);
  char buffer[8] = {};
  EXPECT_EQ(file->ReadAt(5, buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "567");
  EXPECT_FALSE(file->AtEnd());
  EXPECT_EQ(file->Position(), 2);  // the next plain read goes on where the last one stopped
  // Eight bytes are asked for at offset 7 of 10, so just 3 come back; that sets AtEnd but does not
  // count as a failure.
  EXPECT_EQ(file->ReadAt(7, buffer, 8), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_TRUE(file->AtEnd());
  EXPECT_FALSE(file->Failed());
}

// A received file opens only as a regular file of its own: a link is not followed, a FIFO
// without a writer is not waited on, a directory is refused; each says why. The copy of an open
// file carries its bytes and its modification time.
TEST_F(FileSystemTest, AReceivedFileOpensOnlyAsARegularFile) {
  tree.WriteText("ZEP/plain.001", "packet");
  tree.SetModified("ZEP/plain.001", 1600000000);
  tree.WriteText("secret", "root only");
  // The target exists, so what refuses this name is the link itself and not a missing file.
  ASSERT_EQ(symlink(tree.Host("secret").c_str(), tree.Host("ZEP/link.001").c_str()), 0);
  ASSERT_EQ(mkfifo(tree.Host("ZEP/fifo.001").c_str(), 0600), 0);
  tree.MakeDir("ZEP/dir.001");
  struct Case {
    const char* name;
    File::Refusal refusal;
  } cases[] = {{"plain.001", File::Refusal::kNone},
               {"link.001", File::Refusal::kLink},
               {"fifo.001", File::Refusal::kNotRegular},
               {"dir.001", File::Refusal::kNotRegular},
               {"missing.001", File::Refusal::kMissing}};
  alarm(10);  // a FIFO waited on would hang the test
  for (const Case& c : cases) {
    // Starts from a value no row expects, so a call that left refusal unset would fail the
    // comparison.
    File::Refusal refusal = File::Refusal::kUnreadable;
    const std::optional<File> file = File::OpenReceived(c.name, refusal);
    EXPECT_EQ(refusal, c.refusal) << c.name;
    EXPECT_EQ(file.has_value(), c.refusal == File::Refusal::kNone) << c.name;
  }
  alarm(0);
  File::Refusal refusal;
  const std::optional<File> file = File::OpenReceived("plain.001", refusal);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->CopyInto("copy.001"));
  EXPECT_EQ(tree.Read("ZEP/copy.001"), "packet");
  EXPECT_EQ(fs::ModifiedSeconds("copy.001"), 1600000000);
  EXPECT_FALSE(file->CopyInto("copy.001"));  // never over a file that is there
}

// Whatever has the name is moved, a link as a link (its target stays), under a free name.
TEST_F(FileSystemTest, MoveIntoMovesLinksAsLinksUnderAFreeName) {
  tree.WriteText("secret", "kept");
  ASSERT_EQ(symlink(tree.Host("secret").c_str(), tree.Host("ZEP/zepnl007.001").c_str()), 0);
  EXPECT_EQ(fs::MoveInto("zepnl007.001", "C:\\ZEP\\held"), "C:\\ZEP\\held\\zepnl007.001");
  tree.WriteText("ZEP/zepnl007.001", "second");
  EXPECT_EQ(fs::MoveInto("zepnl007.001", "C:\\ZEP\\held"), "C:\\ZEP\\held\\zepnl007.001.1");
  EXPECT_FALSE(fs::MoveInto("zepnl007.001", "C:\\ZEP\\held"));  // nothing there any more
  struct stat st;
  // lstat looks at the link itself; stat would follow it to secret and report a regular file.
  ASSERT_EQ(lstat(tree.Host("ZEP/held/zepnl007.001").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(tree.Read("secret"), "kept");
  EXPECT_EQ(tree.Read("ZEP/held/zepnl007.001.1"), "second");
  EXPECT_FALSE(tree.Exists("ZEP/zepnl007.001"));
}

}  // namespace
}  // namespace zep::testing
