// Files opened from a unit on a real tree: the door lock taken when the first is opened, the
// changes collected at the commit, a file let go with its changes refused; and a sparse booth
// database counting as the whole-file reader does, its fatal ends, and its records changed
// landing as encoded records while every other byte of the file stays as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "store/database.h"
#include "store/user.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

constexpr size_t kRecord = BoothRecord::kSize;

BoothRecord Sample(int k) {
  BoothRecord booth;
  booth.boothName = "Booth " + std::to_string(k);
  booth.boothText = "text " + std::to_string(k);
  booth.madeTime = 800000000 + k;
  booth.description = "About booth " + std::to_string(k);
  booth.choices[0] = "Yes";
  booth.choices[1] = "No";
  booth.voteCounts[0] = static_cast<int8_t>(10 + k);
  booth.voteCounts[1] = 0;
  booth.boothFlags = 4;
  booth.expireDays = static_cast<int16_t>(30 + k);
  return booth;
}

// Record k as another program may have left it: bytes after the terminators of its texts.
std::string WithJunk(int k) {
  std::string bytes = Bytes(Sample(k));
  bytes[BoothRecord::kBoothName + 20] = 'j';
  bytes[BoothRecord::kChoices + BoothRecord::kChoiceSize + 40] = 'k';
  return bytes;
}

std::string Normalised(const std::string& raw) {
  BoothRecord::Bytes bytes{};
  std::copy(raw.begin(), raw.end(), bytes.begin());
  return Bytes(BoothRecord::Decode(bytes));
}

class HeldFileTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override { fs::ResetForTesting(); }

  BbsTree tree;
  const std::string db = "ZEP/data/bbs00003.dat";
};

TEST_F(HeldFileTest, CountsWholeRecordsUpToTheLimitAndCreatesAMissingDatabase) {
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    BoothFile records(unit, "C:\\ZEP\\data", 3, 10, 5, BoothFile::kSparse);
    EXPECT_EQ(records.recordCount(), 0);
    ASSERT_TRUE(tree.Exists(db));
    EXPECT_EQ(tree.Read(db), "");
  }
  struct Case {
    size_t bytes;
    int16_t maxBooths;
    int32_t expected;
  } cases[] = {
      {5 * kRecord, 5, 5}, {5 * kRecord, 3, 3},
      {5 * kRecord, 9, 5}, {2 * kRecord + kRecord / 2, 5, 2},
      {kRecord - 1, 5, 0}, {0, 5, 0},
  };
  for (const Case& c : cases) {
    tree.WriteText(db, std::string(c.bytes, 'x'));
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    BoothFile records(unit, "C:\\ZEP\\data", 3, 10, c.maxBooths, BoothFile::kSparse);
    EXPECT_EQ(records.recordCount(), c.expected) << c.bytes << " bytes, limit " << c.maxBooths;
    EXPECT_EQ(tree.Read(db).size(), c.bytes) << "counting leaves the file alone";
  }
}

TEST_F(HeldFileTest, EndsTheRunOnAnUnusableDatabaseOrLimitsNoLeagueHas) {
  Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
  Fatal limits =
      ExpectFatal([&] { BoothFile(unit, "C:\\ZEP\\data", 3, 10, 3201, BoothFile::kSparse); });
  EXPECT_EQ(limits.exitCode, 1);
  EXPECT_NE(Joined(limits).find(" for 'data\\bbs00003.dat'.\n\n"), std::string::npos)
      << Joined(limits);
  EXPECT_FALSE(tree.Exists(db));

  tree.MakeDir(db);
  Fatal fatal =
      ExpectFatal([&] { BoothFile(unit, "C:\\ZEP\\data", 3, 10, 5, BoothFile::kSparse); });
  EXPECT_EQ(fatal.exitCode, 10);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR: File Error in Database::Open().\n\nUnable to open the file "
            "data\\bbs00003.dat for reading and writing.\n\n"
            "Make sure it is a file that the program may read and write.\n\n");
}

TEST_F(HeldFileTest, ARecordOutsideTheFileIsNoChange) {
  tree.WriteText(db, WithJunk(1) + WithJunk(2));
  Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
  BoothFile records(unit, "C:\\ZEP\\data", 3, 10, 5, BoothFile::kSparse);
  for (int32_t r : {0, 3, -1}) {
    EXPECT_EQ(ExpectFatal([&] { records.Change(r); }).exitCode, 55) << r;
  }
}

ino_t Inode(const std::string& hostPath) {
  struct stat st {};
  EXPECT_EQ(stat(hostPath.c_str(), &st), 0) << hostPath;
  return st.st_ino;
}

// Changed records land in place as Encode writes them (texts' padding zeroed, also in a record
// taken but left as it was); the records not taken and a partial record at the end keep their
// bytes.
TEST_F(HeldFileTest, ChangedRecordsLandEncodedAndNothingElseMoves) {
  const std::string tail(100, 'x');
  const std::string before = WithJunk(1) + WithJunk(2) + WithJunk(3) + WithJunk(4) + tail;
  tree.WriteText(db, before);
  const ino_t inode = Inode(tree.Host(db));
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    BoothFile records(unit, "C:\\ZEP\\data", 3, 10, 5, BoothFile::kSparse);
    ASSERT_EQ(records.recordCount(), 4);
    BoothRecord& second = records.Change(2);
    EXPECT_EQ(second.boothName, "Booth 2");
    second.voteCounts[0] = AdjustedVoteCount(second.voteCounts[0], -1);
    // The same record again: the change so far is in hand, nothing read again.
    BoothRecord& again = records.Change(2);
    EXPECT_EQ(&again, &second);
    EXPECT_EQ(again.voteCounts[0], 11);
    again.voteCounts[0] = AdjustedVoteCount(again.voteCounts[0], -1);
    records.Change(3);
    records.Change(4).voteCounts[1] = AdjustedVoteCount(records.Change(4).voteCounts[1], -1);
    EXPECT_EQ(tree.Read(db), before) << "nothing lands before the commit";
    unit.Commit();  // asks the file for its changes
  }
  BoothRecord second = Sample(2);
  second.voteCounts[0] = 10;
  const std::string expected =
      WithJunk(1) + Bytes(second) + Normalised(WithJunk(3)) + Normalised(WithJunk(4)) + tail;
  EXPECT_EQ(tree.Read(db), expected);
  EXPECT_EQ(Inode(tree.Host(db)), inode) << "written in place, not replaced";
  EXPECT_EQ(Normalised(WithJunk(4)), Bytes(Sample(4))) << "a count of 0 stays 0";
}

// Whether another process could take the door lock now (a process's own fcntl locks never
// stand in its way, so a child asks).
bool DoorLockFree() {
  const std::optional<std::string> host = fs::HostPath("C:\\ZEP\\zepdoor.lck");
  const pid_t child = fork();
  if (child == 0) {
    const int fd = open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_GETLK, &probe) != 0) _exit(2);
    _exit(probe.l_type == F_UNLCK ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The door lock is taken when the first file the door shares is opened from the unit, held to
// the commit, and let go then; a unit that opens none never takes it.
TEST_F(HeldFileTest, OpeningAHeldFileTakesTheDoorLockUntilTheCommit) {
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    EXPECT_TRUE(DoorLockFree());
    UserFile users(unit, "C:\\ZEP\\data", 10, 5);
    EXPECT_FALSE(DoorLockFree());
    BoothFile booths(unit, "C:\\ZEP\\data", 3, 10, 5);
    EXPECT_FALSE(DoorLockFree());
    unit.Commit();
    EXPECT_TRUE(DoorLockFree());
  }
  EXPECT_TRUE(DoorLockFree());
}

// Changes of a held file left in it land at the commit; a file let go with changes it never
// handed over makes the commit refuse, nothing changed.
TEST_F(HeldFileTest, TheCommitCollectsTheChangesAndRefusesLostOnes) {
  tree.WriteText(db, Bytes(Sample(1)) + Bytes(Sample(2)));
  {
    Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
    BoothFile booths(unit, "C:\\ZEP\\data", 3, 10, 5);
    booths.Remove(1);
    unit.Commit();
  }
  EXPECT_EQ(tree.Read(db), Bytes(Sample(2)));

  Unit unit("C:\\ZEP", Unit::kNoDoorFiles);
  { BoothFile(unit, "C:\\ZEP\\data", 3, 10, 5).Append(Sample(7)); }
  Fatal fatal = ExpectFatal([&] { unit.Commit(); });
  EXPECT_EQ(fatal.exitCode, 55);
  EXPECT_NE(Joined(fatal).find("data\\bbs00003.dat"), std::string::npos) << Joined(fatal);
  EXPECT_EQ(tree.Read(db), Bytes(Sample(2)));
}

}  // namespace
}  // namespace zep::testing
