// Booth records taken one by one on a real tree: counting as the whole-file reader does, the
// fatal ends, and records changed through a unit landing as encoded records while every other
// byte of the file stays as it was.
#include "store/booth_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/file_system.h"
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

class BoothRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override { fs::ResetForTesting(); }

  BbsTree tree;
  const std::string db = "ZEP/data/bbs00003.dat";
};

TEST_F(BoothRecordsTest, CountsWholeRecordsUpToTheLimitAndCreatesAMissingDatabase) {
  {
    BoothRecords records("C:\\ZEP\\data", 3, 10, 5);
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
    BoothRecords records("C:\\ZEP\\data", 3, 10, c.maxBooths);
    EXPECT_EQ(records.recordCount(), c.expected) << c.bytes << " bytes, limit " << c.maxBooths;
    EXPECT_EQ(tree.Read(db).size(), c.bytes) << "counting leaves the file alone";
  }
}

TEST_F(BoothRecordsTest, EndsTheRunOnAnUnusableDatabaseOrLimitsNoLeagueHas) {
  Fatal limits = ExpectFatal([] { BoothRecords("C:\\ZEP\\data", 3, 10, 3201); });
  EXPECT_EQ(limits.exitCode, 1);
  EXPECT_NE(Joined(limits).find(" for 'data\\bbs00003.dat'.\n\n"), std::string::npos)
      << Joined(limits);
  EXPECT_FALSE(tree.Exists(db));

  tree.MakeDir(db);
  Fatal fatal = ExpectFatal([] { BoothRecords("C:\\ZEP\\data", 3, 10, 5); });
  EXPECT_EQ(fatal.exitCode, 10);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR: File Error in Database::Open().\n\nUnable to open the file "
            "data\\bbs00003.dat for reading and writing.\n\n"
            "Make sure it is a file that the program may read and write.\n\n");
}

TEST_F(BoothRecordsTest, ARecordOutsideTheFileIsNoChange) {
  tree.WriteText(db, WithJunk(1) + WithJunk(2));
  BoothRecords records("C:\\ZEP\\data", 3, 10, 5);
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
TEST_F(BoothRecordsTest, ChangedRecordsLandEncodedAndNothingElseMoves) {
  const std::string tail(100, 'x');
  const std::string before = WithJunk(1) + WithJunk(2) + WithJunk(3) + WithJunk(4) + tail;
  tree.WriteText(db, before);
  const ino_t inode = Inode(tree.Host(db));
  {
    Unit unit("C:\\ZEP", Unit::kDoorFiles);
    BoothRecords records("C:\\ZEP\\data", 3, 10, 5);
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
    records.Save(unit);
    EXPECT_EQ(tree.Read(db), before) << "nothing lands before the commit";
    unit.Commit();
  }
  BoothRecord second = Sample(2);
  second.voteCounts[0] = 10;
  const std::string expected =
      WithJunk(1) + Bytes(second) + Normalised(WithJunk(3)) + Normalised(WithJunk(4)) + tail;
  EXPECT_EQ(tree.Read(db), expected);
  EXPECT_EQ(Inode(tree.Host(db)), inode) << "written in place, not replaced";
  EXPECT_EQ(Normalised(WithJunk(4)), Bytes(Sample(4))) << "a count of 0 stays 0";
}

}  // namespace
}  // namespace zep::testing
