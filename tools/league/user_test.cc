// The user file on a real tree: lookups, reads and writes by number, the packed vote slots,
// delete through the temporary file, the fatal paths, and files compared with bytes laid out by
// hand.
#include "store/user.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "league/door_store.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "support/bbs_tree.h"
#include "support/kill.h"
#include "support/little_endian.h"
#include "support/user_entries.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

// User k of a test file: every field and slot distinct per k.
HandUser Sample(int k, int maxBbs, int maxBooths) {
  HandUser u;
  u.name = "User " + std::to_string(k);
  // For k = 1 the words are -10 to -6 and for k = 2 they are 0 to 4, so negative values pass
  // through the 16-bit fields too.
  for (int i = 0; i < 5; ++i) u.words[i] = static_cast<int16_t>(k * 10 + i - 20);
  u.lastActive = 900000000 + k;
  // Rows are padded to whole words of three slots, with a spare word when the booths divide by
  // three: 4 booths give 6 slots, 8 give 9, 3 give 6. Slots from maxBooths on stay zero.
  u.slots.assign(maxBbs, std::vector<int>(maxBooths / 3 * 3 + 3, 0));
  for (int b = 0; b < maxBbs; ++b) {
    // The remainder keeps a slot within 0..31, what the five bits it is packed into can hold.
    for (int s = 0; s < maxBooths; ++s) u.slots[b][s] = (k + 7 * b + s) % 32;
  }
  return u;
}

// The entries of users first to last, both included, end to end with no header. They share one
// size for given limits, so tests can cut the string at multiples of it.
std::string Samples(int first, int last, int maxBbs, int maxBooths) {
  std::string all;
  for (int k = first; k <= last; ++k)
    all += EncodeUserEntry(Sample(k, maxBbs, maxBooths), maxBbs, maxBooths);
  return all;
}

// exitCode is -1 when a signal ended the child; message stays empty when the code threw no Fatal.
struct ChildEnd {
  int exitCode = -1;
  std::string message;
};

// Runs code in a child process under a file-size limit; its exit code and the Fatal's text.
ChildEnd RunInChild(const std::function<void()>& code, rlim_t fileSizeLimit) {
  int pipeFds[2];
  EXPECT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    // With the signal ignored, a write past the limit fails with an error instead of killing the
    // child, so the code under test gets to report it.
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit is lowered too, which an ordinary process cannot undo; hence the child. The
    // limit applies to regular files, so the pipe still works.
    rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Stands for code that returned without a Fatal. A 0 here could not be told from the Fatals
    // that carry exit code 0.
    int exitCode = 99;
    try {
      code();
    } catch (const Fatal& fatal) {
      std::string text = Joined(fatal);
      (void)!write(pipeFds[1], text.data(), text.size());
      exitCode = fatal.exitCode;
    }
    // Leaves at once, without exit handlers and without flushing the stdio buffers copied from the
    // test process, whose text would otherwise appear twice.
    _exit(exitCode);
  }
  // Without this the parent would itself hold the pipe open for writing, and the read loop would
  // never see its end.
  close(pipeFds[1]);
  ChildEnd end;
  char chunk[512];
  // The pipe is drained before waitpid, since a child blocked on a full pipe could not exit while
  // the parent waited for it.
  ssize_t got;
  while ((got = read(pipeFds[0], chunk, sizeof chunk)) > 0) end.message.append(chunk, got);
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

// Each test gets its own tree and an unopened User. WriteUsers and ReadUsers go to the file
// through the tree, not through User, so User's work is checked against bytes it did not produce
// itself.
class UserTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override { fs::ResetForTesting(); }

  void WriteUsers(const std::string& bytes) const { tree.WriteText("ZEP/data/user.dat", bytes); }
  std::string ReadUsers() const { return tree.Read("ZEP/data/user.dat"); }

  BbsTree tree;
  User user;
};

// Limits no league has are refused before a slot is made or the file looked at: negative ones
// once made slot arrays shorter than the entries unpacked into them.
TEST_F(UserTest, LimitsNoLeagueHasAreRefused) {
  WriteUsers(Samples(1, 2, 2, 4));
  // Zero and negative numbers in either place, then a large number in either place, each beside a
  // harmless partner.
  const int16_t refused[][2] = {{2, -2}, {2, 0}, {-1, 4}, {0, 4}, {32767, 1}, {100, 321}};
  for (const auto& limits : refused) {
    // Both ways of opening have to make the check, so each pair is tried through OpenForWalk and
    // Open.
    for (bool walk : {false, true}) {
      Fatal fatal = ExpectFatal([&] {
        User u;
        if (walk) {
          u.OpenForWalk(limits[0], limits[1]);
        } else {
          u.Open("User 1", limits[0], limits[1]);
        }
      });
      EXPECT_EQ(fatal.exitCode, 1) << limits[0] << " x " << limits[1];
      EXPECT_NE(Joined(fatal).find(" for 'data\\user.dat'.\n\n"), std::string::npos)
          << Joined(fatal);
    }
  }
  // The refusals left the file byte for byte as it was.
  EXPECT_EQ(ReadUsers(), Samples(1, 2, 2, 4));
}

// A user file that is there but cannot be opened for reading and writing ends the run at Open;
// it does not pass for an empty one.
TEST_F(UserTest, AUserFileThereButUnusableEndsTheRunAtOpen) {
  // A directory under the file's name exists but cannot be opened for writing, even by a user whom
  // file permissions do not stop.
  tree.MakeDir("ZEP/data/user.dat");
  for (bool walk : {false, true}) {
    Fatal fatal = ExpectFatal([&] {
      User u;
      if (walk) {
        u.OpenForWalk(2, 4);
      } else {
        u.Open("User 1", 2, 4);
      }
    });
    EXPECT_EQ(fatal.exitCode, 10);
    EXPECT_EQ(Joined(fatal),
              "\n\nERROR: File Error in User::FindUserNumber().\n\nUnable to open the file "
              "data\\user.dat for reading and writing.\n\n"
              "Make sure it is a file that the program may read and write.\n\n");
  }
  // The failed open neither removed nor replaced what stood under the name.
  EXPECT_TRUE(fs::IsDirectory("data\\user.dat"));
}

// A first caller on a fresh board: the file is made at Open, but the new entry lives in memory
// until WriteRecord.
TEST_F(UserTest, OpenWithoutFileCreatesItEmpty) {
  user.Open("Nora Quint", 2, 4);
  EXPECT_EQ(user.userNumber, 1);
  EXPECT_EQ(user.isNewUser, 1);
  // An empty file counts as one entry, the one in hand, although nothing is stored yet.
  EXPECT_EQ(user.userCount, 1);
  // Four booths take 4 / 3 + 1 = 2 words per BBS, so two BBSes take 4 words; with the 35 fixed
  // bytes the entry is 35 + 2 * 4 = 43 bytes.
  EXPECT_EQ(user.voteWords, 4);
  EXPECT_EQ(user.EntrySize(), 43);
  EXPECT_EQ(user.entry.name, "Nora Quint");
  ASSERT_TRUE(tree.Exists("ZEP/data/user.dat"));
  EXPECT_EQ(ReadUsers(), "");
}

// Because the count is one even here, a walk from 1 to userCount visits entry 1 of an empty file,
// and writing it back stores an entry with no name.
TEST_F(UserTest, EmptyFileCountsOneAndAWriteBackLeavesOneStampedEntry) {
  WriteUsers("");
  user.OpenForWalk(2, 4);
  EXPECT_EQ(user.userCount, 1);
  EXPECT_EQ(user.userNumber, 1);
  EXPECT_EQ(user.isNewUser, 1);
  user.ReadRecord(1);
  EXPECT_EQ(user.entry.name, "");
  // The clock is read on both sides of the write, so the stamp can be checked without knowing the
  // exact second.
  const int32_t before = clock::NowSeconds();
  user.WriteRecord();
  const int32_t after = clock::NowSeconds();
  ASSERT_GE(user.entry.lastActive, before);
  ASSERT_LE(user.entry.lastActive, after);
  HandUser expected;
  expected.lastActive = user.entry.lastActive;
  EXPECT_EQ(ReadUsers(), EncodeUserEntry(expected, 2, 4));
}

TEST_F(UserTest, LookupIsExactAndTheLastOfDuplicatesWins) {
  std::vector<HandUser> entries(3);
  const char* names[] = {"Nora Quint", "NORA QUINT", "Nora Quint"};
  std::string file;
  for (int i = 0; i < 3; ++i) {
    entries[i] = Sample(i + 1, 2, 4);
    // Only the name is replaced. lastActive still carries the entry's number, which later shows
    // which of the equal names was read.
    entries[i].name = names[i];
    file += EncodeUserEntry(entries[i], 2, 4);
  }
  HandUser longName = Sample(4, 2, 4);
  longName.name = "ABCDEFGHIJKLMNOPQRST";  // 20 characters, the most a name holds
  file += EncodeUserEntry(longName, 2, 4);
  WriteUsers(file);

  // userNumber 5 with isNewUser 1 means not found: the number after the four stored entries.
  // nameInHand is the name the entry holds after Open.
  struct Case {
    const char* name;
    int16_t userNumber;
    int16_t isNewUser;
    const char* nameInHand;
  } cases[] = {
      {"Nora Quint", 3, 0, "Nora Quint"},
      {"NORA QUINT", 2, 0, "NORA QUINT"},
      {"nora quint", 5, 1, "nora quint"},
      {"Nora Quin", 5, 1, "Nora Quin"},
      {"ABCDEFGHIJKLMNOPQRST", 4, 0, "ABCDEFGHIJKLMNOPQRST"},
      {"ABCDEFGHIJKLMNOPQRSTUV", 5, 1, "ABCDEFGHIJKLMNOPQRST"},  // too long: never matches
      {"$$$TMP$$$", 5, 1, "$$$TMP$$$"},
  };
  for (const Case& c : cases) {
    User u;
    u.Open(c.name, 2, 4);
    EXPECT_EQ(u.userNumber, c.userNumber) << c.name;
    EXPECT_EQ(u.isNewUser, c.isNewUser) << c.name;
    EXPECT_EQ(u.userCount, 4) << c.name;
    EXPECT_EQ(u.entry.name, c.nameInHand) << c.name;
    // A found user brings the stored stamp, 900000003 for entry 3; a new one starts with a zero
    // stamp and empty slots.
    if (c.isNewUser == 0) {
      EXPECT_EQ(u.entry.lastActive, 900000000 + c.userNumber) << c.name;
    } else {
      EXPECT_EQ(u.entry.lastActive, 0) << c.name;
      EXPECT_EQ(u.Slot(1, 0), 0) << c.name;
    }
  }
  EXPECT_EQ(ReadUsers(), file) << "lookups leave the file alone";
}

// The limit from both sides: 255 entries open normally and the last can be found, while one more
// ends the run.
TEST_F(UserTest, AtMost255Entries) {
  WriteUsers(Samples(1, 255, 1, 1));
  user.Open("User 255", 1, 1);
  EXPECT_EQ(user.userCount, 255);
  EXPECT_EQ(user.userNumber, 255);
  EXPECT_EQ(user.isNewUser, 0);

  // User 1 is the very first entry, yet Open still fails: the size of the file counts, not where
  // the name stands.
  WriteUsers(Samples(1, 256, 1, 1));
  User tooMany;
  Fatal fatal = ExpectFatal([&] { tooMany.Open("User 1", 1, 1); });
  EXPECT_EQ(fatal.exitCode, 10);
  EXPECT_TRUE(fatal.pause);
  EXPECT_EQ(Joined(fatal),
            "\n\nERROR #3: File Error in User::FindUserNumber().\n\ndata\\user.dat holds more "
            "than 255 entries, the most a user file holds.\n\n");
}

TEST_F(UserTest, PartialEntriesAtTheEnd) {
  // A whole fixed part with its slots cut short counts as an entry; a cut fixed part does not.
  std::string file = Samples(1, 2, 2, 4);
  // Entry 2 keeps its 35 fixed bytes and one slot byte. That is the low byte of its first word;
  // slot 0 lies in bits 10 to 14, in the missing high byte.
  WriteUsers(file.substr(0, 43 + 36));
  user.OpenForWalk(2, 4);
  EXPECT_EQ(user.userCount, 2);
  user.ReadRecord(2);
  EXPECT_EQ(user.entry.name, "User 2");
  EXPECT_EQ(user.Slot(1, 0), 0) << "what lies past the end reads as zero";

  // One byte fewer than the 35 of the fixed part, so the second entry is no longer counted.
  WriteUsers(file.substr(0, 43 + 34));
  User cut;
  cut.OpenForWalk(2, 4);
  EXPECT_EQ(cut.userCount, 1);
}

// User 1 is placed second, behind User 9, so the lookup and the offset of the entry are tested
// along with the unpacking.
TEST_F(UserTest, ReadsEntriesLaidOutByHand) {
  HandUser u = Sample(1, 3, 8);
  WriteUsers(EncodeUserEntry(Sample(9, 3, 8), 3, 8) +
             EncodeUserEntry(u, 3, 8, 0x8000));  // bit 15 set: ignored
  user.Open("User 1", 3, 8);
  ASSERT_EQ(user.userNumber, 2);
  EXPECT_EQ(user.entry.doorWord1, u.words[0]);
  EXPECT_EQ(user.entry.doorWord4, u.words[3]);
  EXPECT_EQ(user.entry.doorWord5, u.words[4]);
  EXPECT_EQ(user.entry.lastActive, u.lastActive);
  for (int b = 1; b <= 3; ++b) {
    for (int s = 0; s < 8; ++s) EXPECT_EQ(user.Slot(b, s), u.slots[b - 1][s]) << b << "/" << s;
  }
  // In memory a row has three slots more than the booths, 8 + 3 = 11, while the file packs 9 of
  // them.
  EXPECT_EQ(user.votes[0].size(), 11u);
  // Reading past the end is no error: the number asked for is taken over and the entry comes back
  // empty.
  user.ReadRecord(7);  // past the end: empty entry, no votes
  EXPECT_EQ(user.userNumber, 7);
  EXPECT_EQ(user.entry.name, "");
  EXPECT_EQ(user.Slot(3, 7), 0);
}

// Slot s of BBS b lies in word (b - 1) * 2 + s / 3, shifted left by 10 - 5 * (s % 3). For BBS 2,
// slot 4 that is word 3, shift 5.
TEST_F(UserTest, SlotsPackThreeToAWord) {
  // With M = 5: slots 0..2 of BBS 1 in word 0, 3..5 in word 1, BBS 2 from word 2.
  struct Case {
    int bbs;
    int slot;
    int word;
    int shift;
  } cases[] = {{1, 0, 0, 10}, {1, 1, 0, 5},  {1, 2, 0, 0}, {1, 3, 1, 10},
               {1, 5, 1, 0},  {2, 0, 2, 10}, {2, 4, 3, 5}};
  for (const Case& c : cases) {
    // Without the file each case starts as a new user with zero slots, so the one slot set is the
    // only one that may show.
    tree.Remove("ZEP/data/user.dat");
    User u;
    u.Open("Nora Quint", 2, 5);
    // 17 is 10001 in binary: both end bits of the five are set, so a slot shifted or masked one
    // bit off would show.
    u.SetSlot(c.bbs, c.slot, 17);
    u.WriteRecord();
    const std::string bytes = ReadUsers();
    ASSERT_EQ(bytes.size(), 35u + 8u);
    // All four words are checked, so a slot that spilled into a neighbour fails too. BBS 2, slot 4
    // gives 17 * 32 = 544 in word 3 and 0 in the rest.
    for (int w = 0; w < 4; ++w) {
      uint16_t word =
          static_cast<uint8_t>(bytes[35 + 2 * w]) | static_cast<uint8_t>(bytes[36 + 2 * w]) << 8;
      EXPECT_EQ(word, w == c.word ? 17 << c.shift : 0) << c.bbs << "/" << c.slot << " word " << w;
    }
  }
}

// The largest word: 31 * 1024 + 31 * 32 + 31 = 32767, which leaves bit 15 clear.
TEST_F(UserTest, EverySlotThirtyOneGivesWordsOf32767) {
  user.Open("Nora Quint", 2, 5);
  // Fills the whole rows in memory, including the slots beyond the six that two words hold.
  for (auto& slots : user.votes) std::fill(slots.begin(), slots.end(), 31);
  user.WriteRecord();
  HandUser expected;
  expected.name = "Nora Quint";
  expected.lastActive = user.entry.lastActive;
  std::string bytes = EncodeUserEntry(expected, 2, 5);
  // The expected entry was encoded with zero slots; its four words are now overwritten, low byte
  // first.
  for (int w = 0; w < 4; ++w) PutLe(bytes, 35 + 2 * w, 32767, 2);
  EXPECT_EQ(ReadUsers(), bytes);
  User back;
  back.Open("Nora Quint", 2, 5);
  for (int s = 0; s < 6; ++s) EXPECT_EQ(back.Slot(2, s), 31);
  EXPECT_EQ(back.Slot(2, 6), 0) << "slots past the packed ones are never stored";
}

TEST_F(UserTest, TheVoteExampleOfTwoBbsAndFourBooths) {
  user.Open("Nora Quint", 2, 4);
  user.SetSlot(2, 1, 3);  // choice 3 in booth record 2 of BBS 2
  user.WriteRecord();
  const std::string bytes = ReadUsers();
  ASSERT_EQ(bytes.size(), 43u);
  // BBS 2 starts at word 2, four bytes into the slots. Slot 1 has shift 5, so choice 3 becomes 3 *
  // 32 = 96, which fits the low byte.
  EXPECT_EQ(static_cast<uint8_t>(bytes[35 + 4]), 96);
  EXPECT_EQ(bytes.substr(35, 4), std::string(4, '\0'));
  EXPECT_EQ(bytes.substr(40, 3), std::string(3, '\0'));
}

// The middle of three entries is written, so damage to a neighbour on either side would show.
TEST_F(UserTest, InPlaceWriteStampsAndKeepsTheRest) {
  WriteUsers(Samples(1, 3, 3, 7));
  user.Open("User 2", 3, 7);
  // User 2 has (2 + 14 + 6) % 32 = 22 in this slot, so setting 0 is a real change.
  user.SetSlot(3, 6, 0);
  const int32_t before = clock::NowSeconds();
  user.WriteRecord();
  ASSERT_GE(user.entry.lastActive, before);
  HandUser changed = Sample(2, 3, 7);
  // HandUser counts BBSes from 0 where SetSlot counts them from 1, hence 2 for BBS 3.
  changed.slots[2][6] = 0;
  changed.lastActive = user.entry.lastActive;
  EXPECT_EQ(ReadUsers(), EncodeUserEntry(Sample(1, 3, 7), 3, 7) + EncodeUserEntry(changed, 3, 7) +
                             EncodeUserEntry(Sample(3, 3, 7), 3, 7));
}

// Numbers outside 1..255 are refused before any file is touched. These Fatals carry exit code 0,
// unlike the failures at Open.
TEST_F(UserTest, UserNumberChecks) {
  WriteUsers(Samples(1, 2, 2, 4));
  user.Open("User 1", 2, 4);
  struct Case {
    int16_t preset;
    int16_t n;
    const char* message;
  } writes[] = {
      {1, 256,
       "\n\nERROR #7: The value of userNumber was equal to 256 in User::WriteRecord().\n\n"},
      {0, 0, "\n\nERROR #7: The value of userNumber was equal to 0 in User::WriteRecord().\n\n"},
      {300, 0,
       "\n\nERROR #7: The value of userNumber was equal to 300 in User::WriteRecord().\n\n"},
  };
  for (const Case& c : writes) {
    // n is used unless it is 0, then preset: the three cases try 256, 0 and 300.
    user.userNumber = c.n != 0 ? c.n : c.preset;
    Fatal fatal = ExpectFatal([&] { user.WriteRecord(); });
    EXPECT_EQ(fatal.exitCode, 0);
    EXPECT_FALSE(fatal.abnormal);
    EXPECT_EQ(Joined(fatal), c.message);
  }
  user.userNumber = 0;
  Fatal read = ExpectFatal([&] { user.ReadRecord(0); });
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_EQ(Joined(read),
            "\n\nERROR #4: The value of userNumber was equal to 0 in User::ReadRecord().\n\n");
  read = ExpectFatal([&] { user.ReadRecord(-2); });
  EXPECT_EQ(Joined(read),
            "\n\nERROR #4: The value of userNumber was equal to -2 in User::ReadRecord().\n\n");
  // None of the refused calls changed the user file or began a temporary one.
  EXPECT_EQ(ReadUsers(), Samples(1, 2, 2, 4));
  EXPECT_FALSE(tree.Exists("ZEP/data/user.tmp"));
}

TEST_F(UserTest, FileErrors) {
  user.Open("Nora Quint", 2, 4);
  // Open has just created the file; taking it away afterwards makes the open inside ReadRecord and
  // WriteRecord fail.
  tree.Remove("ZEP/data/user.dat");
  Fatal read = ExpectFatal([&] { user.ReadRecord(1); });
  EXPECT_EQ(read.exitCode, 0);
  EXPECT_TRUE(read.pause);
  EXPECT_EQ(Joined(read),
            "\n\nERROR #5: File Error in User::ReadRecord().\n\nUnable to open the file "
            "data\\user.dat.\n\n");
  Fatal write = ExpectFatal([&] { user.WriteRecord(); });
  EXPECT_EQ(write.exitCode, 0);
  EXPECT_EQ(Joined(write), "\n\nERROR #8: File Error in User::WriteRecord().\n\n");
  // WriteRecord does not create a missing file; that is left to Open.
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));

  WriteUsers(Samples(1, 1, 2, 4));
  // User 2 is not in the file, so the write goes behind the one stored entry.
  user.Open("User 2", 2, 4);
  // The file may grow to 63 bytes but needs 86, so the second entry breaks off after 20 bytes.
  // Exit code 0 comes from the Fatal; a write that passed unnoticed would give 99.
  ChildEnd end = RunInChild([&] { user.WriteRecord(); }, 43 + 20);
  EXPECT_EQ(end.exitCode, 0);
  EXPECT_EQ(end.message,
            "\n\nERROR #9: File Error in User::WriteRecord() from file data\\user.dat.\n\n");
}

TEST_F(UserTest, DeleteOfEntryTwoOfThreeKeepsLastActive) {
  WriteUsers(Samples(1, 3, 3, 7));
  user.Open("User 2", 3, 7);
  user.DeleteRecord();
  // The deleted user no longer has a number, so a WriteRecord by mistake would be refused.
  EXPECT_EQ(user.userNumber, 0);
  // The kept entries are copied with their old stamps; only WriteRecord sets the current time.
  EXPECT_EQ(ReadUsers(),
            EncodeUserEntry(Sample(1, 3, 7), 3, 7) + EncodeUserEntry(Sample(3, 3, 7), 3, 7));
  // No temporary file remains in the data directory, and the next check shows none strayed into
  // the program directory.
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{"user.dat"});
  EXPECT_EQ(tree.List("ZEP"), (std::vector<std::string>{"bbs.cfg", "data", "outbound"}));
}

TEST_F(UserTest, DeleteOfFirstAndLastEntries) {
  WriteUsers(Samples(1, 4, 2, 4));
  User first;
  first.Open("User 1", 2, 4);
  first.DeleteRecord();
  User last;
  last.Open("User 4", 2, 4);
  // Entries behind a deleted one move up, so User 4 is now number 3. Numbers taken before a delete
  // must be looked up again.
  EXPECT_EQ(last.userNumber, 3);
  last.DeleteRecord();
  EXPECT_EQ(ReadUsers(), Samples(2, 3, 2, 4));
}

// With no entry left the file goes away altogether; it is not left behind empty.
TEST_F(UserTest, DeleteOfOnlyEntryRemovesTheFile) {
  WriteUsers(Samples(1, 1, 2, 4));
  user.Open("User 1", 2, 4);
  user.DeleteRecord();
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
}

TEST_F(UserTest, DeleteDropsALeftoverTemporaryFile) {
  WriteUsers(Samples(1, 3, 2, 4));
  // Users 7 and 8 stand for the remains of a broken-off delete. Were the file appended to, they
  // would turn up among the users.
  tree.WriteText("ZEP/data/user.tmp", Samples(7, 8, 2, 4));
  user.Open("User 1", 2, 4);
  user.DeleteRecord();
  EXPECT_EQ(ReadUsers(), Samples(2, 3, 2, 4));
  EXPECT_FALSE(tree.Exists("ZEP/data/user.tmp"));
}

// Whole days are cut toward zero: 86399 seconds give 0, and a stamp 5 seconds in the future gives
// 0 as well, not -1.
TEST_F(UserTest, InactiveDaysInWholeDays) {
  struct Case {
    int32_t secondsAgo;
    int16_t days;
  } cases[] = {{90 * 86400 + 5 * 3600, 90}, {86399, 0}, {86400, 1}, {-86400 * 2, -2}, {-5, 0}};
  for (const Case& c : cases) {
    int32_t before;
    int16_t days;
    // A tick between the two clock readings could turn 86399 seconds into 86400 and 0 days into 1,
    // so such a round is repeated.
    do {  // the same second throughout
      before = clock::NowSeconds();
      user.entry.lastActive = before - c.secondsAgo;
      days = user.InactiveDays();
    } while (clock::NowSeconds() != before);
    EXPECT_EQ(days, c.days) << c.secondsAgo;
  }
}

TEST_F(UserTest, ClearRecordEmptiesEntryAndSlots) {
  WriteUsers(Samples(1, 1, 2, 4));
  user.Open("User 1", 2, 4);
  // User 1 has (1 + 7 + 3) % 32 = 11 here, so the clearing below has something to clear.
  ASSERT_NE(user.Slot(2, 3), 0);
  user.ClearRecord();
  EXPECT_EQ(user.entry.Encode(), UserRecord{}.Encode());
  for (const auto& slots : user.votes) {
    // Seven is the row in memory for four booths, 4 + 3; clearing keeps its length.
    EXPECT_EQ(slots, std::vector<uint8_t>(7, 0));
  }
}

// A delete killed at any moment leaves under the real name either the user file before it or
// the one after it, complete: here always the users k..last for some k, each intact.
TEST_F(UserTest, KilledDeleteLeavesOldOrNewFile) {
  constexpr int kUsers = 40;
  constexpr int kBbs = 30;
  constexpr int kBooths = 60;
  const std::string full = Samples(1, kUsers, kBbs, kBooths);
  // 35 + 2 * 30 * 21 = 1295 bytes per entry, which makes each delete copy tens of kilobytes and
  // gives a kill time to land inside it.
  const size_t entry = full.size() / kUsers;
  WriteUsers(full);
  int first = 1;
  int deletes = 0;
  int caughtMidway = 0;
  for (int round = 0; round < 200; ++round) {
    const bool killed = RunAndKill(
        [&] {
          for (;;) {
            User child;
            child.OpenForWalk(kBbs, kBooths);
            // Stops before the last entry could go, since that would remove the file and leave
            // nothing to compare.
            if (child.userCount <= 2) break;
            child.ReadRecord(1);
            child.DeleteRecord();
          }
        },
        KillDelay(round));
    ASSERT_TRUE(killed) << "round " << round;

    const std::string now = ReadUsers();
    // A remainder would mean a half-written entry under the real name.
    ASSERT_EQ(now.size() % entry, 0u) << "round " << round;
    ASSERT_FALSE(now.empty()) << "round " << round;
    // The first user still present: 38 entries left of 40 give 40 - 38 + 1 = 3, so users 1 and 2
    // are gone.
    const int newFirst = kUsers - static_cast<int>(now.size() / entry) + 1;
    // A kill may lose the delete under way but must not bring back users removed in earlier
    // rounds.
    ASSERT_GE(newFirst, first) << "round " << round;
    ASSERT_EQ(now, full.substr((newFirst - 1) * entry)) << "round " << round;
    deletes += newFirst - first;
    if (tree.Exists("ZEP/data/user.tmp")) ++caughtMidway;
    first = newFirst;
    // Once fewer than five users are left the file is filled again, so the next child has deletes
    // to be killed in.
    if (first > kUsers - 5) {
      WriteUsers(full);
      first = 1;
    }
  }
  // Both counts guard against a pass that proves nothing, with no delete done or no kill inside
  // one.
  EXPECT_GT(deletes, 0);
  EXPECT_GT(caughtMidway, 0) << "no kill landed inside a delete";
}

// UserFile's slot moves leave the file that a per-removal walk through User leaves, stamps
// aside: every entry stored as a read and a write store it (a name's junk after its terminator
// and the words' top bits gone, a cut-short entry padded), the slots of each BBS moved past its
// removals in order. Moves waiting are made before slots are read.
TEST_F(UserTest, SlotShiftsMatchAWalkPerRemoval) {
  using Removals = std::vector<std::pair<int32_t, int32_t>>;
  // A removal is the record number and the number of records before it is taken out. Within one
  // call the count therefore falls by one each time, as in {1, 7}, {4, 6}, {5, 5}.
  const struct {
    const char* what;
    std::vector<std::pair<int16_t, Removals>> calls;
    bool readBetween;
  } cases[] = {
      {"one removal in the middle", {{2, {{3, 7}}}}, false},
      {"removals one after the other", {{2, {{1, 7}, {4, 6}, {5, 5}}}}, false},
      {"the last record, and a database of one", {{1, {{7, 7}}}, {3, {{1, 1}}}}, false},
      {"several BBSes, one twice", {{1, {{2, 5}}}, {3, {{6, 7}}}, {1, {{1, 4}, {1, 3}}}}, false},
      {"the same, slots read between", {{1, {{2, 5}}}, {3, {{6, 7}}}, {1, {{1, 4}, {1, 3}}}}, true},
      {"a BBS outside the league is only stamped", {{4, {{1, 7}}}, {0, {{1, 7}}}}, false},
      {"a database of no records moves nothing", {{2, {{1, 0}}}}, false},
  };
  constexpr int kBbs = 3;
  constexpr int kBooths = 7;
  std::string file;
  for (int k = 1; k <= 3; ++k) {
    HandUser u = Sample(k, kBbs, kBooths);
    std::string entry = EncodeUserEntry(u, kBbs, kBooths, 0x8000);
    // Two bytes behind the terminating zero of the name: for "User 1" these are bytes 7 and 8 of
    // the entry.
    entry.replace(u.name.size() + 1, 2, "jk");
    file += entry;
  }
  file.resize(file.size() - 5);  // the last entry cut short
  // 35 + 2 * 3 * 3 = 53 bytes. The cut last entry has 48, more than its fixed part, so it still
  // counts.
  const size_t entrySize = 35 + 2 * kBbs * (kBooths / 3 + 1);
  // Blanks the four stamp bytes at offset 29 of each entry, since the two ways may write in
  // different seconds.
  const auto stampsAside = [&](std::string bytes) {
    for (size_t at = 29; at + 4 <= bytes.size(); at += entrySize) bytes.replace(at, 4, "SSSS");
    return bytes;
  };
  for (const auto& c : cases) {
    // Two equal copies: User works on the one in data, UserFile on the one in held.
    tree.WriteText("ZEP/data/user.dat", file);
    tree.WriteText("ZEP/held/user.dat", file);
    const int32_t start = clock::NowSeconds();
    Unit unit("", Unit::kNoDoorFiles);
    UserFile held(unit, "held", kBbs, kBooths);
    ASSERT_EQ(held.entries(), 3);
    for (const auto& [bbs, removals] : c.calls) {
      User walk;
      walk.OpenForWalk(kBbs, kBooths);
      for (const auto& [removed, count] : removals) {
        walk.ShiftSlotsForRemovedBooth(bbs, static_cast<int16_t>(removed),
                                       static_cast<int16_t>(count));
      }
      // The whole list goes over in one call, where User above needed one call for each removal.
      held.ShiftSlots(bbs, removals);
      if (!c.readBetween) continue;
      for (int32_t u = 1; u <= 3; ++u) {
        walk.ReadRecord(static_cast<int16_t>(u));
        for (int16_t b = 1; b <= kBbs; ++b) {
          // Compares whole rows, so their length in memory has to agree too.
          EXPECT_EQ(held.Slots(u, b), walk.votes[b - 1])
              << c.what << ", user " << u << ", BBS " << b;
        }
        EXPECT_GE(held.Fixed(u).lastActive, start) << c.what;
      }
    }
    // The held file is read back after the commit, when the unit's changes are due on disk.
    unit.Commit();
    const std::string after = tree.Read("ZEP/held/user.dat");
    EXPECT_EQ(stampsAside(after), stampsAside(ReadUsers())) << c.what;
    const int32_t end = clock::NowSeconds();
    // The comparison above hid the stamps, so they are checked here: each entry must carry a time
    // from this case, also when no slot moved.
    for (size_t at = 29; at + 4 <= after.size(); at += entrySize) {
      const int32_t stamp = static_cast<int32_t>(GetLe(after, at, 4));
      EXPECT_GE(stamp, start) << c.what;
      EXPECT_LE(stamp, end) << c.what;
    }
  }
}

}  // namespace
}  // namespace zep::testing
