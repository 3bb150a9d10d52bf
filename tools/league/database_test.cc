// Booth databases on a real tree: counting, reads and writes by number, append, delete through
// the temporary file, ages, the fatal paths, and files compared with bytes laid out by hand.
#include "store/database.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "league/door_store.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/bbs_tree.h"
#include "support/kill.h"
#include "support/little_endian.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

constexpr size_t kRecord = 2207;

// A booth as the test lays it out by hand, independently of the encoder.
struct HandBooth {
  std::string name;
  std::string text;
  int32_t made = 0;
  std::string description;
  std::vector<std::string> choices;
  std::vector<int8_t> counts;
  int16_t flags = 0;
  int16_t expire = 0;
};

std::string Bytes(const HandBooth& b) {
  std::string out(kRecord, '\0');
  out.replace(0, b.name.size(), b.name);
  out.replace(34, b.text.size(), b.text);
  PutLe(out, 55, static_cast<uint32_t>(b.made), 4);
  out.replace(59, b.description.size(), b.description);
  for (size_t i = 0; i < b.choices.size(); ++i)
    out.replace(219 + 63 * i, b.choices[i].size(), b.choices[i]);
  for (size_t i = 0; i < b.counts.size(); ++i) out[2172 + i] = static_cast<char>(b.counts[i]);
  PutLe(out, 2203, static_cast<uint16_t>(b.flags), 2);
  PutLe(out, 2205, static_cast<uint16_t>(b.expire), 2);
  return out;
}

// Booth k of a test database: every field distinct per k.
HandBooth Sample(int k) {
  HandBooth b;
  b.name = "Booth " + std::to_string(k);
  b.text = "text " + std::to_string(k);
  b.made = 800000000 + k;
  b.description = "About booth " + std::to_string(k);
  b.choices = {"Yes " + std::to_string(k), "No", "", "Late choice"};
  b.counts = {static_cast<int8_t>(k), -3, 0, 127};
  b.flags = static_cast<int16_t>(4 | k);
  b.expire = static_cast<int16_t>(30 + k);
  return b;
}

BoothRecord InMemory(const HandBooth& b) {
  BoothRecord r;
  r.boothName = b.name;
  r.boothText = b.text;
  r.madeTime = b.made;
  r.description = b.description;
  for (size_t i = 0; i < b.choices.size(); ++i) r.choices[i] = b.choices[i];
  for (size_t i = 0; i < b.counts.size(); ++i) r.voteCounts[i] = b.counts[i];
  r.boothFlags = b.flags;
  r.expireDays = b.expire;
  return r;
}

std::string Samples(int first, int last) {
  std::string all;
  for (int k = first; k <= last; ++k) all += Bytes(Sample(k));
  return all;
}

// Runs code in a child process (with an optional file-size limit) and gives back its exit code
// and the text of the Fatal it ended with.
struct ChildEnd {
  int exitCode = -1;
  std::string message;
  bool abnormal = false;
  bool pause = false;
};

ChildEnd RunInChild(const std::function<void()>& code, rlim_t fileSizeLimit = RLIM_INFINITY) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string report = "none";
    int exitCode = 99;
    try {
      code();
    } catch (const Fatal& fatal) {
      report = std::string(fatal.abnormal ? "A" : "-") + (fatal.pause ? "P" : "-") + Joined(fatal);
      exitCode = fatal.exitCode;
    }
    (void)!write(pipeFds[1], report.data(), report.size());
    _exit(exitCode);
  }
  close(pipeFds[1]);
  std::string report;
  char chunk[512];
  ssize_t got;
  while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildEnd end;
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (report.size() >= 2 && report != "none") {
    end.abnormal = report[0] == 'A';
    end.pause = report[1] == 'P';
    end.message = report.substr(2);
  }
  return end;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override { fs::ResetForTesting(); }

  void WriteDb(const std::string& bytes, int bbs = 1) const {
    tree.WriteText("ZEP/data/bbs" + Pad(bbs) + ".dat", bytes);
  }
  std::string ReadDb(int bbs = 1) const { return tree.Read("ZEP/data/bbs" + Pad(bbs) + ".dat"); }
  static std::string Pad(int bbs) {
    std::string digits = std::to_string(bbs);
    return std::string(5 - digits.size(), '0') + digits;
  }

  BbsTree tree;
  Database db;
};

TEST(DatabaseName, FiveDigits) {
  EXPECT_EQ(DatabaseName(1), "bbs00001");
  EXPECT_EQ(DatabaseName(12), "bbs00012");
  EXPECT_EQ(DatabaseName(32000), "bbs32000");
}

TEST_F(DatabaseTest, OpenOfMissingDatabaseCreatesItEmpty) {
  db.Open("data", DatabaseName(12), 10, 5);
  EXPECT_EQ(db.path, "data\\bbs00012.dat");
  EXPECT_EQ(db.shownPath, "data\\bbs00012.dat");
  EXPECT_EQ(DoorRewrite::CompanionOf(db.path), "data\\bbs00012.tmp");
  EXPECT_EQ(db.recordCount, 0);
  EXPECT_EQ(db.currentRecord, 0);
  ASSERT_TRUE(tree.Exists("ZEP/data/bbs00012.dat"));
  EXPECT_EQ(ReadDb(12), "");
}

// Limits no league has are refused before the file is looked at, so no count runs past them.
TEST_F(DatabaseTest, LimitsNoLeagueHasAreRefused) {
  const int16_t refused[][2] = {{1, -2}, {1, 0}, {-1, 5}, {0, 5}, {32767, 1}, {10, 3201}};
  for (const auto& limits : refused) {
    Fatal fatal = ExpectFatal([&] { db.Open("data", DatabaseName(1), limits[0], limits[1]); });
    EXPECT_EQ(fatal.exitCode, 1) << limits[0] << " x " << limits[1];
    EXPECT_NE(Joined(fatal).find(" for 'data\\bbs00001.dat'.\n\n"), std::string::npos)
        << Joined(fatal);
    EXPECT_FALSE(tree.Exists("ZEP/data/bbs00001.dat"));
  }
  db.Open("data", DatabaseName(1), 10, 3200);
  EXPECT_EQ(db.recordCount, 0);
}

// A database that is there but cannot be opened for reading and writing ends the run at Open;
// it does not pass for an empty one.
TEST_F(DatabaseTest, ADatabaseThereButUnusableEndsTheRunAtOpen) {
  tree.MakeDir("ZEP/data/bbs00001.dat");
  Fatal fatal = ExpectFatal([&] { db.Open("data", DatabaseName(1), 10, 5); });
  EXPECT_EQ(fatal.exitCode, 10);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR: File Error in Database::Open().\n\nUnable to open the file "
            "data\\bbs00001.dat for reading and writing.\n\n"
            "Make sure it is a file that the program may read and write.\n\n");
  EXPECT_TRUE(fs::IsDirectory("data\\bbs00001.dat"));
}

TEST_F(DatabaseTest, CountsWholeRecordsUpToTheLimit) {
  struct Case {
    size_t bytes;
    int16_t maxBooths;
    int16_t expected;
  } cases[] = {
      {5 * kRecord, 5, 5}, {5 * kRecord, 3, 3},
      {5 * kRecord, 9, 5}, {2 * kRecord + kRecord / 2, 5, 2},
      {kRecord - 1, 5, 0}, {0, 5, 0},
  };
  for (const Case& c : cases) {
    WriteDb(std::string(c.bytes, 'x'));
    db.Open("data", DatabaseName(1), 10, c.maxBooths);
    EXPECT_EQ(db.recordCount, c.expected) << c.bytes << " bytes, limit " << c.maxBooths;
    EXPECT_EQ(ReadDb().size(), c.bytes) << "counting leaves the file alone";
  }
}

TEST_F(DatabaseTest, ReadsRecordsLaidOutByHand) {
  HandBooth full = Sample(2);
  full.name = std::string(33, 'N');  // fills the field with its terminator
  full.choices.assign(31, std::string(62, 'c'));
  full.counts.assign(31, -128);
  WriteDb(Bytes(Sample(1)) + Bytes(full));
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(2);
  EXPECT_EQ(db.currentRecord, 2);
  EXPECT_EQ(db.booth.boothName, full.name);
  EXPECT_EQ(db.booth.boothText, full.text);
  EXPECT_EQ(db.booth.madeTime, full.made);
  EXPECT_EQ(db.booth.description, full.description);
  EXPECT_EQ(db.booth.choices[30], full.choices[30]);
  EXPECT_EQ(db.booth.voteCounts[30], -128);
  EXPECT_EQ(db.booth.boothFlags, full.flags);
  EXPECT_EQ(db.booth.expireDays, full.expire);
  db.ReadRecord(1);
  db.ReadRecord(0);  // re-reads the current record
  EXPECT_EQ(db.booth.boothName, "Booth 1");
  EXPECT_EQ(db.booth.voteCounts[1], -3);
}

TEST_F(DatabaseTest, ReadsPastTheEndAsZeroBytes) {
  WriteDb(Samples(1, 2) + std::string(100, 'z'));  // a partial third record
  db.Open("data", DatabaseName(1), 10, 5);
  EXPECT_EQ(db.recordCount, 2);
  db.ReadRecord(3);  // what the file holds, zeros after it
  EXPECT_EQ(db.booth.boothName, std::string(33, 'z'));
  EXPECT_EQ(db.booth.description, std::string(41, 'z'));
  EXPECT_EQ(db.booth.choices[0], "");
  EXPECT_EQ(db.booth.expireDays, 0);
  for (int16_t n : {4, 5000}) {
    db.ReadRecord(n);
    EXPECT_EQ(db.currentRecord, n);
    EXPECT_EQ(db.booth.Encode(), BoothRecord{}.Encode()) << n;
  }
}

TEST_F(DatabaseTest, FieldsWithoutTerminatorReadBoundedAndJunkIsDropped) {
  std::string bytes(kRecord, 'J');  // no terminator anywhere
  WriteDb(bytes);
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(1);
  EXPECT_EQ(db.booth.boothName, std::string(33, 'J'));
  EXPECT_EQ(db.booth.boothText, std::string(20, 'J'));
  EXPECT_EQ(db.booth.description, std::string(159, 'J'));
  EXPECT_EQ(db.booth.choices[0], std::string(62, 'J'));
  db.WriteRecord();
  HandBooth expected;
  expected.name = std::string(33, 'J');
  expected.text = std::string(20, 'J');
  expected.made = 0x4A4A4A4A;
  expected.description = std::string(159, 'J');
  expected.choices.assign(31, std::string(62, 'J'));
  expected.counts.assign(31, 'J');
  expected.flags = 0x4A4A;
  expected.expire = 0x4A4A;
  EXPECT_EQ(ReadDb(), Bytes(expected));
}

TEST_F(DatabaseTest, WritesCutTextsAndZeroEverythingAfterTerminators) {
  db.Open("data", DatabaseName(1), 10, 5);
  HandBooth b = Sample(7);
  BoothRecord r = InMemory(b);
  r.boothName = std::string(40, 'L');       // longer than the field
  r.choices[5] = std::string("ab\0cd", 5);  // nothing after an inner NUL reaches the file
  db.AppendRecord(r);
  b.name = std::string(33, 'L');
  b.choices.resize(6);
  b.choices[5] = "ab";
  EXPECT_EQ(ReadDb(), Bytes(b));
}

TEST_F(DatabaseTest, AppendToEmptyDatabaseWritesRecordOneAtOffsetZero) {
  db.Open("data", DatabaseName(3), 10, 5);
  db.AppendRecord(InMemory(Sample(1)));
  EXPECT_EQ(db.recordCount, 1);
  EXPECT_EQ(db.currentRecord, 1);
  db.AppendRecord(InMemory(Sample(2)));
  EXPECT_EQ(db.recordCount, 2);
  EXPECT_EQ(db.currentRecord, 2);
  EXPECT_EQ(ReadDb(3), Samples(1, 2));
}

TEST_F(DatabaseTest, AppendOverwritesATrailingPartialRecord) {
  WriteDb(Samples(1, 2) + std::string(100, 'z'));
  db.Open("data", DatabaseName(1), 10, 5);
  db.AppendRecord(InMemory(Sample(3)));
  EXPECT_EQ(ReadDb(), Samples(1, 3));
}

TEST_F(DatabaseTest, WriteInPlaceReplacesOneRecordOnly) {
  WriteDb(Samples(1, 3));
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(2);
  db.booth = InMemory(Sample(9));
  db.WriteRecord();
  EXPECT_EQ(db.recordCount, 3);
  EXPECT_EQ(ReadDb(), Bytes(Sample(1)) + Bytes(Sample(9)) + Bytes(Sample(3)));
}

TEST_F(DatabaseTest, RecordNumberChecks) {
  WriteDb(Samples(1, 2));
  db.Open("data", DatabaseName(1), 10, 5);

  Fatal read = ExpectFatal([&] { db.ReadRecord(0); });
  EXPECT_EQ(read.exitCode, 55);
  EXPECT_EQ(
      Joined(read),
      "\n\nERROR #4: The value of currentRecord was equal to 0 in Database::ReadRecord().\n\n");

  read = ExpectFatal([&] { db.ReadRecord(-7); });
  EXPECT_EQ(
      Joined(read),
      "\n\nERROR #4: The value of currentRecord was equal to -7 in Database::ReadRecord().\n\n");

  db.ReadRecord(1);
  db.currentRecord = 5;  // maxBoothsPerBbs itself is accepted
  db.WriteRecord();
  EXPECT_EQ(ReadDb().size(), 5 * kRecord);

  for (int16_t bad : {6, 0}) {
    db.currentRecord = bad;
    Fatal write = ExpectFatal([&] { db.WriteRecord(); });
    EXPECT_EQ(write.exitCode, 55);
    EXPECT_FALSE(write.abnormal);
    EXPECT_EQ(Joined(write), "\n\nDEBUG: The value of currentRecord was equal to " +
                                 std::to_string(bad) + " in Database::WriteRecord().\n\n");
  }
  db.recordCount = 5;
  Fatal full = ExpectFatal([&] { db.AppendRecord(InMemory(Sample(6))); });
  EXPECT_EQ(Joined(full),
            "\n\nDEBUG: The value of currentRecord was equal to 6 in Database::WriteRecord().\n\n");
  EXPECT_EQ(ReadDb().size(), 5 * kRecord);
}

TEST_F(DatabaseTest, MissingFileErrors) {
  db.Open("data", DatabaseName(1), 10, 5);
  tree.Remove("ZEP/data/bbs00001.dat");

  Fatal read = ExpectFatal([&] { db.ReadRecord(1); });
  EXPECT_EQ(read.exitCode, 10);
  EXPECT_TRUE(read.pause);
  EXPECT_EQ(Joined(read),
            "\n\nERROR #5: File Error in Database::ReadRecord().\n\nUnable to open the file "
            "data\\bbs00001.dat.\n\n");

  Fatal write = ExpectFatal([&] { db.WriteRecord(); });
  EXPECT_EQ(write.exitCode, 10);
  EXPECT_EQ(Joined(write), "\n\nERROR #8: File Error in Database::WriteRecord().\n\n");
  EXPECT_FALSE(tree.Exists("ZEP/data/bbs00001.dat")) << "an in-place write never creates the file";
}

TEST_F(DatabaseTest, RecordNotWrittenWholeIsErrorNine) {
  db.Open("data", DatabaseName(1), 10, 5);
  db.AppendRecord(InMemory(Sample(1)));
  ChildEnd end = RunInChild([&] { db.AppendRecord(InMemory(Sample(2))); }, kRecord + 1000);
  EXPECT_EQ(end.exitCode, 10);
  EXPECT_EQ(
      end.message,
      "\n\nERROR #9: File Error in Database::WriteRecord() from file data\\bbs00001.dat.\n\n");
}

TEST_F(DatabaseTest, DeleteOfMiddleRecordKeepsTheOthersInOrder) {
  WriteDb(Samples(1, 3));
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(2);
  db.DeleteRecord();
  EXPECT_EQ(db.recordCount, 2);
  EXPECT_EQ(db.currentRecord, 0);
  EXPECT_EQ(ReadDb(), Bytes(Sample(1)) + Bytes(Sample(3)));
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"bbs00001.dat"});
  EXPECT_EQ(tree.List("ZEP"), (std::vector<std::string>{"bbs.cfg", "data", "outbound"}));
}

TEST_F(DatabaseTest, DeleteOfFirstAndLastRecords) {
  WriteDb(Samples(1, 4));
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(1);
  db.DeleteRecord();
  EXPECT_EQ(ReadDb(), Samples(2, 4));
  db.ReadRecord(3);
  db.DeleteRecord();
  EXPECT_EQ(ReadDb(), Samples(2, 3));
  EXPECT_EQ(db.recordCount, 2);
}

TEST_F(DatabaseTest, DeleteOfOnlyRecordRemovesTheFile) {
  WriteDb(Samples(1, 1));
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(1);
  db.DeleteRecord();
  EXPECT_EQ(db.recordCount, 0);
  EXPECT_EQ(db.currentRecord, 0);
  EXPECT_FALSE(tree.Exists("ZEP/data/bbs00001.dat"));
  Database again;
  again.Open("data", DatabaseName(1), 10, 5);
  EXPECT_EQ(again.recordCount, 0);
  EXPECT_EQ(ReadDb(), "");
}

TEST_F(DatabaseTest, DeleteDropsALeftoverTemporaryFile) {
  WriteDb(Samples(1, 3));
  tree.WriteText("ZEP/data/bbs00001.tmp", Samples(7, 8));  // an interrupted earlier delete
  db.Open("data", DatabaseName(1), 10, 5);
  db.ReadRecord(3);
  db.DeleteRecord();
  EXPECT_EQ(ReadDb(), Samples(1, 2));
  EXPECT_FALSE(tree.Exists("ZEP/data/bbs00001.tmp"));
}

TEST_F(DatabaseTest, DeleteWithoutCurrentRecordChangesNothing) {
  WriteDb(Samples(1, 3));
  db.Open("data", DatabaseName(1), 10, 5);
  db.DeleteRecord();
  EXPECT_EQ(db.recordCount, 3);
  EXPECT_EQ(ReadDb(), Samples(1, 3));
}

TEST_F(DatabaseTest, FailedRenameIntoPlaceEndsAbnormallyAndKeepsTheFile) {
  WriteDb(Samples(1, 2));
  Fatal fatal = ExpectFatal([&] {
    DoorRewrite rewrite("data\\bbs00001.dat", DieDatabaseWriteOpen, DieDatabaseShortWrite,
                        "data\\bbs00001.dat");
    tree.Remove("ZEP/data/bbs00001.tmp");  // the rename then has nothing to put in place
    rewrite.Install();
  });
  EXPECT_TRUE(fatal.abnormal);
  EXPECT_FALSE(fatal.pause);
  EXPECT_EQ(
      Joined(fatal),
      "\n\nERROR #10: File Error occurred when attempting to rename tmpPath to userbase.\n\n");
  EXPECT_EQ(ReadDb(), Samples(1, 2));
}

TEST_F(DatabaseTest, BoothAgeInWholeDays) {
  struct Case {
    int32_t secondsAgo;
    int16_t days;
  } cases[] = {{86399, 0}, {86400, 1}, {47 * 3600, 1}, {-86400 * 3, -3}, {-100, 0}};
  for (const Case& c : cases) {
    int32_t before;
    int16_t age;
    do {  // the same second throughout
      before = clock::NowSeconds();
      db.booth.madeTime = before - c.secondsAgo;
      age = db.BoothAgeDays();
    } while (clock::NowSeconds() != before);
    EXPECT_EQ(age, c.days) << c.secondsAgo;
  }
}

// A delete killed at any moment leaves under the real name either the database before it or
// the one after it, complete: here always the booths k..last for some k, each intact. The next
// round starts on what the killed one left, stale temporary file included.
TEST_F(DatabaseTest, KilledDeleteLeavesOldOrNewFile) {
  constexpr int kBooths = 40;
  WriteDb(Samples(1, kBooths));
  int first = 1;
  int deletes = 0;
  int caughtMidway = 0;
  for (int round = 0; round < 200; ++round) {
    const bool killed = RunAndKill(
        [&] {
          Database child;
          for (;;) {
            child.Open("data", DatabaseName(1), 1, 32000);
            if (child.recordCount <= 2) break;
            child.ReadRecord(1);
            child.DeleteRecord();
          }
        },
        KillDelay(round));
    ASSERT_TRUE(killed) << "round " << round;

    const std::string now = ReadDb();
    ASSERT_EQ(now.size() % kRecord, 0u) << "round " << round;
    ASSERT_FALSE(now.empty()) << "round " << round;
    const int newFirst = kBooths - static_cast<int>(now.size() / kRecord) + 1;
    ASSERT_GE(newFirst, first) << "round " << round;
    ASSERT_EQ(now, Samples(newFirst, kBooths)) << "round " << round;
    deletes += newFirst - first;
    if (tree.Exists("ZEP/data/bbs00001.tmp")) ++caughtMidway;
    first = newFirst;
    if (first > kBooths - 5) {
      WriteDb(Samples(1, kBooths));
      first = 1;
    }
  }
  EXPECT_GT(deletes, 0);
  EXPECT_GT(caughtMidway, 0) << "no kill landed inside a delete";
}

// Records as they may lie in a file: junk after texts' terminators, a choice filling its field
// without one, two choices of the same text, a free slot with junk after its terminator, counts
// at the top and below zero.
std::string RawRecord(int k) {
  HandBooth b = Sample(k);
  b.choices = {"Yes", "No", "Yes", "", std::string(63, 'F'), "Maybe"};
  b.counts = {126, 0, 5, 0, 1, -3};
  std::string bytes = Bytes(b);
  bytes.replace(b.name.size() + 1, 3, "jnk");
  bytes.replace(34 + b.text.size() + 1, 2, "xy");
  bytes.replace(219 + 63 + 3, 4, "trsh");
  bytes.replace(219 + 3 * 63 + 1, 2, "zz");
  return bytes;
}

// One vote both ways: read, changed and written through Database, and on BoothFile's held bytes.
void VoteBothWays(Database& old, BoothFile& held, int16_t record, const std::string& choice,
                  int amount) {
  old.ReadRecord(record);
  for (size_t i = 0; i < BoothRecord::kChoiceCount; ++i) {
    if (old.booth.choices[i] != choice) continue;
    old.booth.voteCounts[i] = AdjustedVoteCount(old.booth.voteCounts[i], amount);
    old.WriteRecord();
    break;
  }
  const std::optional<size_t> found = held.FindChoice(record, choice);
  if (found) held.AdjustVote(record, *found, amount);
}

// The booth's name changed the same way through both: a write of the whole record.
void RenameBothWays(Database& old, BoothFile& held, int16_t record) {
  old.ReadRecord(record);
  old.booth.boothName += "!";
  old.WriteRecord();
  BoothRecord booth = held.Read(record);
  booth.boothName += "!";
  held.Write(record, booth);
}

// A vote changed on the held bytes leaves the file a read, change and write through Database
// leaves it: the first change of a record stores it as a write does, a choice is the first slot
// whose text reads exactly as the vote's, the count stays within 0..127, and a vote that finds
// nothing writes nothing.
TEST_F(DatabaseTest, VotesOnHeldBytesMatchReadChangeWrite) {
  struct Vote {
    int16_t record;
    std::string choice;
    int amount;
  };
  const struct {
    const char* what;
    std::vector<Vote> votes;
  } cases[] = {
      {"junk after the found choice goes", {{1, "No", 1}}},
      {"the first of two equal choices", {{1, "Yes", 2}}},
      {"a full-width choice reads one character short", {{1, std::string(62, 'F'), 1}}},
      {"its whole width matches nothing", {{1, std::string(63, 'F'), 1}}},
      {"an empty text finds the first free slot", {{2, "", 4}}},
      {"a count stops at 127", {{1, "Yes", 1}, {1, "Yes", 1}, {1, "Yes", 5}}},
      {"taken back, a count stops at 0", {{1, "Maybe", -1}, {1, "No", -2}}},
      {"an unknown choice changes nothing", {{2, "Nope", 1}}},
      {"a text holding a NUL matches nothing", {{1, std::string("Yes\0x", 5), 1}}},
      {"a prefix of a choice matches nothing", {{1, "Ye", 1}, {1, "Mayb", 1}}},
      {"several records, one of them again",
       {{2, "No", 1}, {1, "Yes", 1}, {2, "No", -1}, {3, "Maybe", 4}, {2, "Yes", 1}}},
  };
  const std::string file = RawRecord(1) + RawRecord(2) + RawRecord(3) + std::string(5, 'p');
  for (const auto& c : cases) {
    WriteDb(file, 1);
    WriteDb(file, 2);
    Database old;
    old.Open("data", DatabaseName(1), 10, 5);
    Unit unit("", Unit::kNoDoorFiles);
    BoothFile held(unit, "data", 2, 10, 5);
    for (const Vote& vote : c.votes) {
      VoteBothWays(old, held, vote.record, vote.choice, vote.amount);
      const BoothRecord now = held.Read(vote.record);
      EXPECT_EQ(now.voteCounts, old.booth.voteCounts) << c.what;
      EXPECT_EQ(now.choices, old.booth.choices) << c.what;
    }
    unit.Commit();
    EXPECT_EQ(ReadDb(2), ReadDb(1)) << c.what;
  }
}

// Through a unit, records changed in place land as the bytes a read, change and write through
// Database leave: clean records, whose counts alone change, records with junk after their texts,
// and records voted on and then written whole.
TEST_F(DatabaseTest, ChangesInPlaceThroughAUnitLeaveTheBytesOfAWrite) {
  struct Step {
    int16_t record;
    std::string choice;  // a vote for it, or with none the record written with its name changed
    int amount;
  };
  const std::vector<Step> steps = {
      {1, "No", 1},  {2, "Yes", 2}, {1, "No", 1}, {3, "No", 3}, {1, "", 0},
      {1, "No", -1}, {2, "", 0},    {3, "", 0},   {4, "No", 1},
  };
  const std::string file =
      Bytes(Sample(1)) + RawRecord(2) + Bytes(Sample(3)) + RawRecord(4) + std::string(5, 'p');
  WriteDb(file, 1);
  WriteDb(file, 2);
  Database old;
  old.Open("data", DatabaseName(1), 10, 5);
  {
    Unit unit("", Unit::kNoDoorFiles);
    BoothFile held(unit, "data", 2, 10, 5);
    for (const Step& step : steps) {
      if (step.choice.empty()) {
        RenameBothWays(old, held, step.record);
        continue;
      }
      VoteBothWays(old, held, step.record, step.choice, step.amount);
    }
    held.Save();
    EXPECT_EQ(ReadDb(2), file) << "nothing lands before the commit";
    unit.Commit();
  }
  EXPECT_EQ(ReadDb(2), ReadDb(1));
  EXPECT_NE(ReadDb(2), file);
}

// Stored as a write of it would store it: every byte after a text's end is zero, the rest as
// it was.
TEST_F(DatabaseTest, NormalizeStoresARecordAsAWriteWould) {
  const std::string records[] = {RawRecord(4), std::string(kRecord, 'J'), std::string(kRecord, 0),
                                 Bytes(Sample(5))};
  for (const std::string& record : records) {
    BoothRecord::Bytes bytes;
    std::copy(record.begin(), record.end(), bytes.begin());
    const BoothRecord::Bytes written = BoothRecord::Decode(bytes).Encode();
    BoothRecord::Normalize(bytes.data());
    EXPECT_EQ(bytes, written) << record.substr(0, 12);
  }
}

// The index follows removals: a name finds the first record still holding it, also when that
// one was removed and a later record of the same name moved down.
TEST_F(DatabaseTest, FindAfterRemovalsGivesTheFirstRecordOfTheName) {
  const std::vector<std::string> names = {"A", "B", "A", "C", "A", "B"};
  std::string file;
  for (const std::string& name : names) {
    HandBooth b = Sample(1);
    b.name = name;
    file += Bytes(b);
  }
  const std::vector<std::vector<int32_t>> removals = {{1}, {1, 1}, {3, 2}, {6, 5}, {2, 2, 2}};
  for (const std::vector<int32_t>& sequence : removals) {
    WriteDb(file);
    Unit unit("", Unit::kNoDoorFiles);
    BoothFile held(unit, "data", 1, 10, 10);
    ASSERT_EQ(held.Find("A"), 1);  // the index is made before the removals
    for (int32_t r : sequence) {
      held.Remove(r);
      for (const char* name : {"A", "B", "C", "D"}) {
        std::optional<int32_t> first;
        for (int32_t i = 1; i <= held.recordCount() && !first; ++i) {
          if (held.Read(i).boothName == name) first = i;
        }
        EXPECT_EQ(held.Find(name), first) << name << " after removing " << r;
      }
    }
  }
}

// Changes after removals, held and made one at a time through Database, leave the same file:
// votes and writes on records that moved, appends, a write past the last record, and removals
// of records appended or written meanwhile; the unit takes the records as pieces where they lie.
TEST_F(DatabaseTest, ChangesAfterRemovalsLeaveTheFileOfOneChangeAtATime) {
  enum Kind { kRemove, kVote, kWrite, kAppend };
  struct Step {
    Kind kind;
    int16_t record = 0;
    std::string choice;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"votes on records that moved down",
       {{kRemove, 1, ""},
        {kVote, 1, "No"},
        {kRemove, 2, ""},
        {kVote, 3, "Yes"},
        {kVote, 1, "Maybe"}}},
      {"writes and an append after removals",
       {{kRemove, 3, ""},
        {kWrite, 3, ""},
        {kAppend, 0, ""},
        {kRemove, 1, ""},
        {kVote, 4, "No"},
        {kWrite, 1, ""}}},
      {"the appended record removed again",
       {{kRemove, 2, ""}, {kAppend, 0, ""}, {kRemove, 5, ""}, {kAppend, 0, ""}}},
      {"a write past the last record", {{kRemove, 1, ""}, {kWrite, 6, ""}, {kVote, 2, "No"}}},
      {"removals down to one record",
       {{kRemove, 5, ""}, {kRemove, 1, ""}, {kRemove, 2, ""}, {kVote, 2, "No"}, {kRemove, 1, ""}}},
  };
  const std::string file = RawRecord(1) + Bytes(Sample(2)) + RawRecord(3) + Bytes(Sample(4)) +
                           RawRecord(5) + std::string(5, 'p');
  {
    for (const auto& c : cases) {
      WriteDb(file, 1);
      WriteDb(file, 2);
      Database old;
      old.Open("data", DatabaseName(1), 10, 8);
      Unit unit("", Unit::kNoDoorFiles);
      BoothFile held(unit, "data", 2, 10, 8);
      int appended = 0;
      for (const Step& step : c.steps) {
        switch (step.kind) {
          case kRemove:
            old.ReadRecord(step.record);
            old.DeleteRecord();
            held.Remove(step.record);
            break;
          case kVote:
            VoteBothWays(old, held, step.record, step.choice, 1);
            break;
          case kWrite:
            RenameBothWays(old, held, step.record);
            break;
          case kAppend: {
            const BoothRecord booth = InMemory(Sample(20 + appended++));
            old.AppendRecord(booth);
            held.Append(booth);
            break;
          }
        }
        ASSERT_EQ(held.recordCount(), old.recordCount) << c.what;
        for (int16_t r = 1; r <= old.recordCount + 1; ++r) {
          old.ReadRecord(r);
          EXPECT_EQ(held.Read(r).Encode(), old.booth.Encode()) << c.what << ", record " << r;
        }
      }
      unit.Commit();
      EXPECT_EQ(ReadDb(2), ReadDb(1)) << c.what;
    }
  }
}

}  // namespace
}  // namespace zep::testing
