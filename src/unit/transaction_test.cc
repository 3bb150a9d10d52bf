// Changes to several files that land whole: what a commit does, what an uncommitted transaction
// leaves (nothing), a write that fails, and a transaction killed at every instant of its work
// and of the recovery that follows, which leaves the files all as before or all as after.
#include "unit/transaction.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/file_system.h"
#include "platform/lock.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// The tests reach this same file through the tree as ZEP/zepmaint.unt, to plant records and to
// look for one, so the two spellings must change together.
constexpr const char* kIntent = "C:\\ZEP\\zepmaint.unt";
// The directories Recover sweeps for aside files. Every directory in which Change puts new content
// is here; C:\IN is not, since Change only deletes there. A new target directory in Change belongs
// in this list too, or a killed run could leave aside files that match neither snapshot.
const std::vector<std::string> kDirs = {"C:\\ZEP", "C:\\ZEP\\data", "C:\\ZEP\\outbound",
                                        "C:\\MAIL"};

// Targets are given to the transaction as DOS paths, while the tree is read and written by paths
// relative to its root, so each check looks at the disk without going through the code under test.
class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterTree(tree);
    Lay();
  }
  // The files before the change, laid afresh.
  void Lay() {
    // The three directories go whole, so a record, aside files or a staging directory left by a
    // killed run do not reach the next round of a loop that calls Lay again.
    for (const char* dir : {"ZEP", "IN", "MAIL"}) {
      std::filesystem::remove_all(tree.Host(dir));
      tree.MakeDir(dir);
    }
    tree.MakeDir("ZEP/data");
    tree.MakeDir("ZEP/outbound");
    tree.WriteText("ZEP/data/bbs00001.dat", "old booths");
    // Upper case on purpose: Change deletes it as user.dat, which works only when names are
    // matched without regard to case.
    tree.WriteText("ZEP/data/USER.DAT", "old users");
    // Each digit stands at its own offset, so the offsets of changes in place can be read off the
    // content.
    tree.WriteText("ZEP/data/bbs00009.dat", "0123456789");
    // Eight bytes, so the first append to this file belongs at offset 8.
    tree.WriteText("ZEP/data/update.dat", "journal:");
    tree.WriteText("IN/zepnl007.047", "nodelist");
    tree.WriteText("IN/zepabcde.047", "packet");
  }
  void TearDown() override {
    // The hook is shared by the whole process and the lambdas set here hold references to a test's
    // locals, so it must be cleared before the next test runs.
    SetTransactionStepHookForTesting(nullptr);
    fs::ResetForTesting();
  }

  // Every file and directory below the root, with its content.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
      const std::string relative = std::filesystem::relative(entry.path(), tree.root()).string();
      // The match is on any part of the relative path: a test file with "ARC" in its name or in a
      // directory above it would go unchecked.
      if (relative.find("ARC") != std::string::npos || entry.is_symlink()) continue;
      // Directories get an entry as well, so an aside directory left behind makes two snapshots
      // differ even when it is empty.
      files[relative] = entry.is_regular_file() ? tree.Read(relative) : "(directory)";
    }
    return files;
  }

  // One transaction touching every kind of change.
  void Change() {
    // A failing ASSERT returns from Change only, not from the test that called it; the transaction
    // is then dropped uncommitted and the caller's comparison of snapshots shows the difference.
    FileTransaction unit(kIntent);
    ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "new booths"));
    ASSERT_TRUE(unit.Create("C:\\MAIL\\1.msg", "message"));
    // The copy has to come before the deletion of its source, as a file the transaction deletes
    // can no longer be copied from.
    ASSERT_TRUE(unit.Copy("C:\\ZEP\\zepnlist.047", "C:\\IN\\zepnl007.047"));
    ASSERT_TRUE(unit.Delete("C:\\IN\\zepnl007.047"));
    ASSERT_TRUE(unit.Delete("C:\\zep\\DATA\\user.dat"));
    ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+op"));
    // Of bytes 2 to 4 only byte 3 differs, and of bytes 7 to 9 only 8 and 9, so "0123456789"
    // becomes "012X4567YZ".
    ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 2, "234", "2X4"));
    ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 7, "789", "7YZ"));
    const std::optional<std::string> staging = unit.MakeAsideDirectory("C:\\ZEP\\data");
    ASSERT_TRUE(staging);
    // Plays the outside program that unpacks into the staging directory. The directory's name is
    // not known beforehand, so the part after the last backslash of its DOS path is put into the
    // tree's path.
    tree.WriteText("ZEP/data/" + staging->substr(staging->rfind('\\') + 1) + "/bbs00002.dat",
                   "unpacked");
    ASSERT_TRUE(unit.Install("C:\\ZEP\\data\\bbs00002.dat", *staging + "\\bbs00002.dat"));
    ASSERT_TRUE(unit.Commit());
  }

  BbsTree tree;
};

TEST_F(TransactionTest, ACommitPutsEveryChangeInPlaceAndLeavesNothingAside) {
  const auto before = Snapshot();
  // A time set by hand, so that a copy stamped with the time of the commit would not match. It is
  // read back before Change, which deletes the source.
  tree.SetModified("IN/zepnl007.047", 1000000000);
  const auto copied = std::filesystem::last_write_time(tree.Host("IN/zepnl007.047"));
  Change();
  auto after = Snapshot();
  EXPECT_EQ(after["ZEP/data/bbs00001.dat"], "new booths");
  EXPECT_EQ(after["ZEP/data/bbs00002.dat"], "unpacked");
  EXPECT_EQ(after["ZEP/data/update.dat"], "journal:+op");
  EXPECT_EQ(after["ZEP/data/bbs00009.dat"], "012X4567YZ");
  EXPECT_EQ(after["MAIL/1.msg"], "message");
  EXPECT_EQ(after["ZEP/zepnlist.047"], "nodelist");
  // Deleted names are looked up with count, because operator[] would insert an empty entry and
  // upset the comparison of sizes at the end.
  EXPECT_EQ(after.count("ZEP/data/USER.DAT"), 0u) << "found without regard to case";
  EXPECT_EQ(after.count("IN/zepnl007.047"), 0u);
  EXPECT_EQ(after["IN/zepabcde.047"], "packet");
  EXPECT_EQ(std::filesystem::last_write_time(tree.Host("ZEP/zepnlist.047")), copied)
      << "the copy keeps the modification time";
  for (const auto& [name, content] : after) {
    EXPECT_EQ(name.find(kAsideSuffix), std::string::npos) << name;
    EXPECT_EQ(name.find("zepmaint.unt"), std::string::npos) << name;
  }
  EXPECT_EQ(after.size(), before.size() + 1);  // three new files, two deleted
}

TEST_F(TransactionTest, AnUncommittedTransactionLeavesTheFilesAsTheyWere) {
  const auto before = Snapshot();
  {
    // The inner block ends the transaction before the second snapshot: its destructor is what
    // removes the aside file and the aside directory.
    FileTransaction unit(kIntent);
    ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "new booths"));
    ASSERT_TRUE(unit.Delete("C:\\IN\\zepabcde.047"));
    ASSERT_TRUE(unit.MakeAsideDirectory("C:\\ZEP\\data"));
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(TransactionTest, ALaterChangeOfATargetReplacesTheEarlierOne) {
  FileTransaction unit(kIntent);
  // This file was not there before, so the deletion has nothing on the disk to remove; it must
  // still cancel the replacement, or the commit would create the file.
  ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\bbs00003.dat", "first"));
  ASSERT_TRUE(unit.Delete("C:\\ZEP\\data\\bbs00003.dat"));
  ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "first"));
  // The other spelling leads to the same host file, and steps are found by host target, so this
  // replaces the earlier step instead of adding a second one.
  ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\BBS00001.DAT", "second"));
  EXPECT_TRUE(unit.Writes("C:\\ZEP\\data\\bbs00001.dat"));
  EXPECT_FALSE(unit.Writes("C:\\ZEP\\data\\bbs00003.dat"));
  ASSERT_TRUE(unit.Commit());
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), "second");
  EXPECT_FALSE(tree.Exists("ZEP/data/bbs00003.dat"));
}

// A routine that reads back what its own unit writes sees the files as the commit leaves them:
// the new content, a deleted file gone, the rest as on the disk; a copy takes the new content.
TEST_F(TransactionTest, FilesAreSeenAndCopiedAsTheCommitLeavesThem) {
  tree.SetModified("ZEP/data/bbs00009.dat", 1000000000);
  FileTransaction unit(kIntent);
  ASSERT_TRUE(unit.Replace("C:\\ZEP\\network.ctl", "new control"));
  ASSERT_TRUE(unit.Delete("C:\\ZEP\\data\\bbs00001.dat"));
  const std::optional<fs::FoundFile> written = unit.Stat("C:\\ZEP\\NETWORK.CTL");
  ASSERT_TRUE(written);
  // The 11 bytes of "new control": the target does not exist before the commit, so the size can
  // only come from the aside file.
  EXPECT_EQ(written->size, 11);
  EXPECT_EQ(written->name, "NETWORK.CTL");
  EXPECT_FALSE(unit.Stat("C:\\ZEP\\data\\bbs00001.dat"));
  const std::optional<fs::FoundFile> untouched = unit.Stat("C:\\ZEP\\data\\bbs00009.dat");
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->date, fs::Stat("C:\\ZEP\\data\\bbs00009.dat")->date);
  // The source is not on the disk under its own name yet, so the copy has to read the pending
  // content.
  ASSERT_TRUE(unit.Copy("C:\\ZEP\\zepnt007.ctl", "C:\\ZEP\\network.ctl"));
  ASSERT_TRUE(unit.Commit());
  EXPECT_EQ(tree.Read("ZEP/zepnt007.ctl"), "new control");

  FileTransaction deleting(kIntent);
  ASSERT_TRUE(deleting.Delete("C:\\ZEP\\data\\bbs00009.dat"));
  EXPECT_FALSE(deleting.Copy("C:\\ZEP\\zepnl007.047", "C:\\ZEP\\data\\bbs00009.dat"))
      << "a file the unit deletes cannot be copied";
}

// Changes after a mark are taken back whole; what came before stays.
TEST_F(TransactionTest, ChangesAfterAMarkAreTakenBack) {
  const auto before = Snapshot();
  FileTransaction unit(kIntent);
  ASSERT_TRUE(unit.Delete("C:\\ZEP\\data\\bbs00001.dat"));
  ASSERT_TRUE(unit.Replace("C:\\ZEP\\network.ctl", "kept"));
  const size_t mark = unit.Mark();
  ASSERT_TRUE(unit.Create("C:\\ZEP\\outbound\\zepabcde.047", "packet"));
  ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+op"));
  unit.DropSince(mark);
  // The dropped file no longer counts as written, so its target must have been forgotten together
  // with its step.
  EXPECT_FALSE(unit.Writes("C:\\ZEP\\outbound\\zepabcde.047"));
  // An append after the mark's goes where the appends kept end: at the file's end.
  const size_t second = unit.Mark();
  // Traced by offset: the file is 8 bytes long and both earlier appends are taken back, so the
  // last "+op" belongs at 8 again. Were a dropped append still counted, it would land further on
  // and leave a gap after "journal:".
  ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+taken back"));
  unit.DropSince(second);
  ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+op"));
  ASSERT_TRUE(unit.Commit());
  auto after = Snapshot();
  EXPECT_EQ(after["ZEP/network.ctl"], "kept");
  EXPECT_EQ(after.count("ZEP/data/bbs00001.dat"), 0u);
  EXPECT_EQ(after["ZEP/data/update.dat"], "journal:+op");
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{}) << "nothing left aside";
  EXPECT_EQ(after.size(), before.size());  // one file more, one less
}

TEST_F(TransactionTest, ChangesInPlaceWriteOnlyTheBytesThatDiffer) {
  FileTransaction unit(kIntent);
  // Only the differing bytes are kept: the rest of the file may change meanwhile and stays.
  ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 0, "0123", "a12b"));
  // Equal bytes are accepted and add no change.
  ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 8, "89", "89"));
  // A later change of the same bytes wins.
  ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 3, "b", "c"));
  // The file is rewritten between the changes and the commit. Bytes 0 and 3 come from the
  // transaction and the "-" at offset 5 from this text, which gives "a12c4-6789"; writing back the
  // whole old content would lose the "-".
  tree.WriteText("ZEP/data/bbs00009.dat", "01234-6789");
  ASSERT_TRUE(unit.Commit());
  EXPECT_EQ(tree.Read("ZEP/data/bbs00009.dat"), "a12c4-6789");

  struct Refused {
    const char* target;
    const char* before;
    const char* after;
  };
  // In turn a file that is not there, texts of unequal length, and a directory.
  for (const Refused& refused :
       {Refused{"C:\\ZEP\\data\\bbs00004.dat", "x", "y"},
        Refused{"C:\\ZEP\\data\\bbs00009.dat", "xy", "z"}, Refused{"C:\\ZEP\\data", "x", "y"}}) {
    const auto before = Snapshot();
    {
      FileTransaction refusing(kIntent);
      // A sound change goes first, so that the snapshot also shows a refused change takes the
      // earlier ones down with it.
      ASSERT_TRUE(refusing.Replace("C:\\ZEP\\data\\bbs00001.dat", "new booths"));
      EXPECT_FALSE(refusing.PatchChanged(refused.target, 0, refused.before, refused.after))
          << refused.target;
      EXPECT_NE(refusing.error().find(refused.target), std::string::npos) << refusing.error();
      EXPECT_FALSE(refusing.Commit());
    }
    EXPECT_EQ(Snapshot(), before) << refused.target;
  }
}

TEST_F(TransactionTest, AUnitOfManyFilesCommitsThemAll) {
  // More files than are flushed one by one: they are flushed by file system.
  FileTransaction unit(kIntent);
  // The count has to stay above the number up to which files are flushed singly, or this test no
  // longer reaches the other way of flushing. Names run from bbs10001.dat to bbs10040.dat and so
  // do not meet the files Lay puts down.
  for (int b = 1; b <= 40; ++b) {
    const std::string name = "C:\\ZEP\\data\\bbs" + std::to_string(10000 + b) + ".dat";
    ASSERT_TRUE(unit.Replace(name, "booths " + std::to_string(b)));
  }
  ASSERT_TRUE(unit.PatchChanged("C:\\ZEP\\data\\bbs00009.dat", 9, "9", "!"));
  ASSERT_TRUE(unit.Commit());
  for (int b = 1; b <= 40; ++b) {
    EXPECT_EQ(tree.Read("ZEP/data/bbs" + std::to_string(10000 + b) + ".dat"),
              "booths " + std::to_string(b));
  }
  EXPECT_EQ(tree.Read("ZEP/data/bbs00009.dat"), "012345678!");
  for (const auto& [name, content] : Snapshot()) {
    EXPECT_EQ(name.find(kAsideSuffix), std::string::npos) << name;
  }
}

TEST_F(TransactionTest, ADamagedRecordIsNamedAndChangesNothing) {
  // Appends and changes in place whose offset or bytes do not read back.
  const char* const details[] = {"x 6f", "12", "12 zz", "-1 6f", "12 6", "99999999999999999999 6f"};
  for (const char kind : {'A', 'P'}) {
    // A sound detail is a decimal offset, a blank and the bytes in hex. The cases are an offset
    // that is no number, no bytes, bytes that are not hex, a negative offset, half a byte, and an
    // offset too large for 64 bits.
    for (const char* detail : details) {
      Lay();
      const auto before = Snapshot();
      // A record is a heading line, one line per step and a closing "end". A step has four fields
      // parted by tabs: the kind, the aside file (empty for these kinds), the host target and the
      // detail.
      tree.WriteText("ZEP/zepmaint.unt", std::string("zepunit 1\n") + kind + "\t\t" +
                                             tree.Host("ZEP/data/update.dat") + "\t" + detail +
                                             "\nend\n");
      const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
      EXPECT_FALSE(recovery.ok) << kind << " " << detail;
      EXPECT_NE(recovery.error.find("damaged"), std::string::npos) << recovery.error;
      // The snapshot was taken before the record was planted, so the record has to go before the
      // two are compared.
      std::filesystem::remove(tree.Host("ZEP/zepmaint.unt"));
      EXPECT_EQ(Snapshot(), before) << kind << " " << detail;
    }
  }
}

TEST_F(TransactionTest, ARecordRemovingADirectoryThatIsNotAsideIsDamaged) {
  // A removal of a whole directory names an aside directory; the data directory itself, or any
  // other, makes the record damaged, and nothing goes.
  for (const std::string dir : {"ZEP/data", "ZEP/data/", "ZEP/outbound"}) {
    Lay();
    const auto before = Snapshot();
    tree.WriteText("ZEP/zepmaint.unt", "zepunit 1\nT\t\t" + tree.Host(dir) + "\t\nend\n");
    const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
    EXPECT_FALSE(recovery.ok) << dir;
    EXPECT_NE(recovery.error.find("damaged"), std::string::npos) << recovery.error;
    std::filesystem::remove(tree.Host("ZEP/zepmaint.unt"));
    EXPECT_EQ(Snapshot(), before) << dir;
  }
}

TEST_F(TransactionTest, ARecordDamagedPastItsFirstStepChangesNothing) {
  // The first step is sound and its aside file exists, so a recovery that carried out steps while
  // still reading would already have replaced bbs00001.dat. The snapshot includes the aside file,
  // so a damaged record must also keep the sweep from removing it.
  tree.WriteText("ZEP/data/bbs00001.dat.zu$", "new booths");
  const auto before = Snapshot();
  tree.WriteText("ZEP/zepmaint.unt", "zepunit 1\nR\t" + tree.Host("ZEP/data/bbs00001.dat.zu$") +
                                         "\t" + tree.Host("ZEP/data/bbs00001.dat") + "\t\nP\t\t" +
                                         tree.Host("ZEP/data/update.dat") + "\t12 zz\nend\n");
  const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
  EXPECT_FALSE(recovery.ok);
  EXPECT_NE(recovery.error.find("damaged"), std::string::npos) << recovery.error;
  std::filesystem::remove(tree.Host("ZEP/zepmaint.unt"));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(TransactionTest, AppendsTornByAPowerCutAreMadeWholeAtTheirPlace) {
  // The record as it stands at the commit point, kept for the cut below.
  std::string record;
  SetTransactionStepHookForTesting([&] {
    // Only the first sight of the record is kept. It appears by a rename and is therefore
    // complete, and Commit removes it again before it returns.
    if (tree.Exists("ZEP/zepmaint.unt") && record.empty()) record = tree.Read("ZEP/zepmaint.unt");
  });
  FileTransaction unit(kIntent);
  ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+first"));
  // "+first" takes offsets 8 to 13, so this one is recorded at 14, although the file on the disk
  // is still 8 bytes long.
  ASSERT_TRUE(unit.Append("C:\\ZEP\\data\\update.dat", "+second"));
  ASSERT_TRUE(unit.Commit());
  SetTransactionStepHookForTesting(nullptr);
  ASSERT_EQ(tree.Read("ZEP/data/update.dat"), "journal:+first+second");
  ASSERT_FALSE(record.empty());
  // Cuts that kept part of the appends, or their length with zeros, and brought the record back.
  for (const std::string& torn :
       {std::string("journal:+fi"), std::string("journal:+first+s") + std::string(5, '\0'),
        std::string("journal:") + std::string(13, '\0')}) {
    // The whole file is 21 bytes. The first cut is shorter and the other two have the full length
    // with zeros in it, so length cannot tell what is missing: recovery must write both appends
    // again at 8 and 14. Appending at the present end would double the text.
    tree.WriteText("ZEP/data/update.dat", torn);
    tree.WriteText("ZEP/zepmaint.unt", record);
    const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
    ASSERT_TRUE(recovery.ok) << recovery.error;
    EXPECT_EQ(tree.Read("ZEP/data/update.dat"), "journal:+first+second");
  }
}

TEST_F(TransactionTest, ANewFileIsNeverPutOverOneThatAppearedMeanwhile) {
  FileTransaction unit(kIntent);
  ASSERT_TRUE(unit.Create("C:\\MAIL\\1.msg", "ours"));
  // The file arrives after Create has found the name free, so only the rename inside Commit can
  // notice it. The commit still succeeds, and the clash is told as a warning.
  tree.WriteText("MAIL/1.msg", "theirs");
  ASSERT_TRUE(unit.Commit());
  EXPECT_EQ(tree.Read("MAIL/1.msg"), "theirs");
  ASSERT_EQ(unit.warnings().size(), 1u);
  EXPECT_NE(unit.warnings()[0].find("1.msg"), std::string::npos);
}

TEST_F(TransactionTest, AFailingWriteNamesTheFileAndChangesNothing) {
  const auto before = Snapshot();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The size limit holds for a whole process and cannot be raised again without privilege, so the
  // failing write is made in a child, which sends the error text back through the pipe.
  const pid_t pid = fork();
  if (pid == 0) {
    // By default the signal for exceeding the size limit ends the process; ignored, it lets the
    // write fail with an error the transaction can report.
    signal(SIGXFSZ, SIG_IGN);
    // With 64 bytes allowed, "small" can be written and the 1000 bytes for update.dat cannot.
    const struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error = "no failure";
    {
      FileTransaction unit(kIntent);
      if (unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "small") &&
          !unit.Replace("C:\\ZEP\\data\\update.dat", std::string(1000, 'x'))) {
        error = unit.error();
      }
      // Once one change has failed, a change that would otherwise work is refused too, and so is
      // the commit.
      const bool refused = !unit.Delete("C:\\IN\\zepabcde.047") && !unit.Commit();
      error += refused ? "" : " (went on)";
    }
    (void)!write(fds[1], error.data(), error.size());
    // Leaves without running destructors or exit handlers, so the child neither takes down the
    // tree the parent still uses nor reports test results of its own.
    _exit(0);
  }
  // The parent's copy of the writing end is closed so that the read below meets the end of the
  // pipe, instead of waiting, should the child have written nothing.
  close(fds[1]);
  int status;
  waitpid(pid, &status, 0);
  char buffer[512];
  const ssize_t got = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  const std::string error(buffer, got > 0 ? static_cast<size_t>(got) : 0);
  EXPECT_NE(error.find("C:\\ZEP\\data\\update.dat: File too large"), std::string::npos) << error;
  EXPECT_EQ(error.find("went on"), std::string::npos) << error;
  EXPECT_EQ(Snapshot(), before);
}

// A directory where a replacement, a copy or an unpacked file is to go is found at once, not
// after the commit point, where it would stop every later run.
TEST_F(TransactionTest, ADirectoryInTheWayIsFoundBeforeTheCommit) {
  // These directories bear the names of files the cases want to write.
  tree.MakeDir("ZEP/data/bbs00003.dat");
  tree.MakeDir("ZEP/zepnlist.047");
  const auto before = Snapshot();
  const struct {
    const char* what;
    std::function<bool(FileTransaction&)> change;
  } cases[] = {
      {"replaced",
       [](FileTransaction& unit) {
         return unit.Replace("C:\\ZEP\\data\\bbs00003.dat", "new booths");
       }},
      {"copied",
       [](FileTransaction& unit) {
         return unit.Copy("C:\\ZEP\\zepnlist.047", "C:\\IN\\zepnl007.047");
       }},
      {"unpacked",
       [this](FileTransaction& unit) {
         const std::optional<std::string> staging = unit.MakeAsideDirectory("C:\\ZEP\\data");
         // True is the answer the check does not expect, so a staging directory that could not be
         // made shows as a failure and does not pass for the refusal wanted.
         if (!staging) return true;
         tree.WriteText("ZEP/data/" + staging->substr(staging->rfind('\\') + 1) + "/bbs00003.dat",
                        "unpacked");
         return unit.Install("C:\\ZEP\\data\\bbs00003.dat", *staging + "\\bbs00003.dat");
       }},
  };
  for (const auto& c : cases) {
    {
      FileTransaction unit(kIntent);
      ASSERT_TRUE(unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "new booths"));
      EXPECT_FALSE(c.change(unit)) << c.what;
      EXPECT_NE(unit.error().find("is a directory"), std::string::npos) << unit.error();
      EXPECT_FALSE(unit.Commit()) << c.what;
    }
    EXPECT_EQ(Snapshot(), before) << c.what;
  }
}

TEST_F(TransactionTest, AFileThatArrivesUnderADeletedNameStays) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Killed once the record is in place, before any deletion.
    int instant = 0;
    SetTransactionStepHookForTesting([&] {
      // The number depends on the order of the hook calls in Commit. If steps are added there it
      // may have to change; the checks after the wait, that the child was killed and that the
      // record exists, show when it comes too late or too early.
      if (++instant == 3) raise(SIGKILL);
    });
    FileTransaction unit(kIntent);
    if (!unit.Replace("C:\\ZEP\\data\\bbs00001.dat", "new") ||
        !unit.Delete("C:\\IN\\zepabcde.047") || !unit.Commit()) {
      _exit(1);
    }
    _exit(0);
  }
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(tree.Exists("ZEP/zepmaint.unt"));
  // The mailer delivers a new packet of the same name meanwhile.
  tree.Remove("IN/zepabcde.047");
  // The record still lists a deletion under this name, but it was made for the file seen earlier,
  // so recovery must pass over this one and still finish the rest.
  tree.WriteText("IN/zepabcde.047", "a newer packet");
  const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
  EXPECT_TRUE(recovery.ok) << recovery.error;
  EXPECT_TRUE(recovery.finished);
  EXPECT_EQ(tree.Read("ZEP/data/bbs00001.dat"), "new");
  EXPECT_EQ(tree.Read("IN/zepabcde.047"), "a newer packet");
}

// Runs work in a child killed at its instant-th step; true when it was killed there.
bool KilledAt(int instant, const std::function<void()>& work) {
  // The hook and its counter live in the child only, so each call counts from 1 and the parent's
  // own work is not disturbed. When work ends before the given step, the child exits normally and
  // the result is false.
  const pid_t pid = fork();
  if (pid == 0) {
    int seen = 0;
    SetTransactionStepHookForTesting([&] {
      if (++seen == instant) raise(SIGKILL);
    });
    work();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

TEST_F(TransactionTest, KilledAtAnyInstantAndRecoveredTheFilesAreAllBeforeOrAllAfter) {
  const auto before = Snapshot();
  // One run without a kill gives the state that every finished recovery is compared with.
  Change();
  const auto after = Snapshot();
  int asBefore = 0, asAfter = 0;
  // There is no fixed upper bound: the loop ends at the first instant that lies beyond the last
  // hook call of Change, so steps added to the commit are covered without a change here.
  for (int instant = 1;; ++instant) {
    Lay();
    if (!KilledAt(instant, [&] { Change(); })) break;
    // The recovery is killed too, at an instant of its own, and then run to its end.
    KilledAt(1 + instant % 3, [] { (void)FileTransaction::Recover(kIntent, kDirs); });
    const FileTransaction::Recovery recovery = FileTransaction::Recover(kIntent, kDirs);
    ASSERT_TRUE(recovery.ok) << recovery.error;
    const auto state = Snapshot();
    if (state == before) {
      ++asBefore;
    } else {
      ASSERT_EQ(state, after) << "killed at instant " << instant;
      ++asAfter;
    }
  }
  // Both outcomes must have occurred. This also catches a hook that is not called at all, when the
  // loop would end at once without having checked anything.
  EXPECT_GT(asBefore, 0);
  EXPECT_GT(asAfter, 0);
}

TEST(FileLock, ASecondProcessWaitsAndGivesUpAfterTheTimeout) {
  BbsTree tree;
  EnterTree(tree);
  // One pipe tells the parent that the lock is held, the other tells the child to let go; the
  // order of events thus does not hang on timing.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    FileLock::Attempt held = FileLock::Take("C:\\ZEP\\zepmaint.lck", 0, nullptr);
    (void)!write(ready[1], held.outcome == FileLock::Outcome::kTaken ? "y" : "n", 1);
    // Blocks with the lock held until the parent writes; the lock then goes with the process.
    char byte;
    (void)!read(release[0], &byte, 1);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  int waits = 0;
  // The other spelling must lead to the same lock. The callback is called once for the wait, not
  // once per try.
  const FileLock::Attempt second = FileLock::Take("C:\\ZEP\\ZEPMAINT.LCK", 1, [&] { ++waits; });
  EXPECT_EQ(second.outcome, FileLock::Outcome::kTimedOut);
  EXPECT_EQ(waits, 1);
  (void)!write(release[1], "x", 1);
  int status;
  // The holder must be gone before the lock is taken again, or the next attempt could still find
  // it held.
  waitpid(holder, &status, 0);
  {
    FileLock::Attempt first = FileLock::Take("C:\\ZEP\\zepmaint.lck", 1, nullptr);
    ASSERT_EQ(first.outcome, FileLock::Outcome::kTaken);
    // Taken again inside the process: shared, no waiting for itself.
    FileLock::Attempt nested = FileLock::Take("C:\\ZEP\\zepmaint.lck", 0, [&] { ++waits; });
    EXPECT_EQ(nested.outcome, FileLock::Outcome::kTaken);
    EXPECT_EQ(waits, 1);
  }
  // This test has no fixture to do it, and by now both attempts are out of scope.
  fs::ResetForTesting();
}

}  // namespace
}  // namespace zep::testing
