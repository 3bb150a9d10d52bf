// USER, PURGE, EXPIRE and MAINT through the real binary (and the user delete in-process): votes
// taken back out of the booth databases and journalled, entries removed, expired booths removed
// with every user's slots shifted, the messages and the exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/run_context.h"
#include "maintenance/delete_user.h"
#include "store/database.h"
#include "store/update.h"
#include "support/bbs_tree.h"
#include "support/little_endian.h"
#include "support/terminal.h"
#include "support/user_entries.h"

namespace zep::testing {
namespace {

constexpr int kMaxBbs = 10;
constexpr int kMaxBooths = 5;
// A word holds three slots of five bits each. 5 / 3 + 1 gives 2 words, so there is room for 6
// slots, one more than the 5 booths allowed.
constexpr int kWordsPerBbs = kMaxBooths / 3 + 1;
// 35 fixed bytes, then two bytes for each vote word: 35 + 2 * 10 * 2 = 75 bytes an entry.
constexpr size_t kEntrySize = 35 + 2 * kMaxBbs * kWordsPerBbs;
constexpr time_t kHour = 3600;
constexpr time_t kDay = 86400;

// What a run writes last when USER deletes someone, and after PURGE, EXPIRE and MAINT. USER for an
// unknown name ends without it.
const char kEnd[] = " \b";

// A user entry as laid out in the file; votes maps (BBS, slot) to the choice number.
struct MaintainedUser {
  // Fields not held here, and not set in UserBytes, keep the defaults of HandUser.
  std::string name;
  int32_t lastActive = 0;
  int16_t word1 = 0;
  std::map<std::pair<int, int>, int> votes;
};

// Builds the bytes through the test support's encoder, so the input does not depend on the
// program's own user code. BBS numbers in votes must be 1 to 10 and slots 0 to 5, as they index
// the vectors unchecked.
std::string UserBytes(const MaintainedUser& u) {
  HandUser hand;
  hand.name = u.name;
  hand.words[0] = u.word1;
  hand.lastActive = u.lastActive;
  hand.slots.assign(kMaxBbs, std::vector<int>(3 * kWordsPerBbs, 0));
  // BBS numbers count from 1 but the vector from 0, hence the minus 1; slots already count from 0.
  for (const auto& [where, choice] : u.votes) hand.slots[where.first - 1][where.second] = choice;
  return EncodeUserEntry(hand, kMaxBbs, kMaxBooths);
}

// The reverse of UserBytes: cuts the file into 75-byte entries and gathers the votes into the same
// kind of map the tests write, so that the two can be compared directly.
std::vector<MaintainedUser> UsersFrom(const std::string& file) {
  std::vector<MaintainedUser> users;
  for (size_t at = 0; at + kEntrySize <= file.size(); at += kEntrySize) {
    MaintainedUser u;
    // The name ends at its first zero byte, so whatever follows it in the field is not seen.
    u.name = std::string(file.c_str() + at);
    u.word1 = static_cast<int16_t>(GetLe(file, at + 21, 2));
    u.lastActive = static_cast<int32_t>(GetLe(file, at + 29, 4));
    for (int bbs = 1; bbs <= kMaxBbs; ++bbs) {
      for (int slot = 0; slot < 3 * kWordsPerBbs; ++slot) {
        // Finds the slot's word, then its five bits, the first slot in the highest. For BBS 4,
        // slot 1 the word is at 35 + 2 * (3 * 2 + 0) = 47 and the shift is 10 - 5 = 5, which
        // leaves bits 5 to 9.
        uint32_t word = GetLe(file, at + 35 + 2 * ((bbs - 1) * kWordsPerBbs + slot / 3), 2);
        int choice = static_cast<int>(word >> (10 - 5 * (slot % 3))) & 31;
        // 0 stands for no vote and is left out, so a vote that was taken away is simply absent
        // from the map.
        if (choice != 0) u.votes[{bbs, slot}] = choice;
      }
    }
    users.push_back(u);
  }
  // Leftover bytes after the last whole entry fail the test, but the whole entries are still
  // returned.
  EXPECT_EQ(file.size() % kEntrySize, 0u);
  return users;
}

std::vector<std::string> Names(const std::vector<MaintainedUser>& users) {
  std::vector<std::string> names;
  for (const MaintainedUser& u : users) names.push_back(u.name);
  return names;
}

int32_t Now() {
  return static_cast<int32_t>(time(nullptr));
}

// Gives each choice its own text and its own count, 10 to 14, so a change made to the wrong choice
// or booth shows up. With the default flags of 0 the booth does not expire.
BoothRecord Booth(const std::string& name, int16_t flags = 0, int16_t expireDays = 0,
                  int32_t madeTime = 0) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "by " + name;
  booth.description = "About " + name;
  booth.madeTime = madeTime;
  booth.boothFlags = flags;
  booth.expireDays = expireDays;
  for (int i = 0; i < 5; ++i) {
    booth.choices[i] = name + " choice " + std::to_string(i + 1);
    booth.voteCounts[i] = static_cast<int8_t>(10 + i);
  }
  return booth;
}

std::string BoothBytes(const std::vector<BoothRecord>& booths) {
  std::string all;
  for (const BoothRecord& booth : booths) {
    BoothRecord::Bytes b = booth.Encode();
    all.append(b.begin(), b.end());
  }
  return all;
}

// Reads just the name at the start of each record, for tests that care which booths are left and
// in what order.
std::vector<std::string> BoothNames(const std::string& file) {
  std::vector<std::string> names;
  for (size_t at = 0; at + BoothRecord::kSize <= file.size(); at += BoothRecord::kSize) {
    names.emplace_back(file.c_str() + at);
  }
  return names;
}

// One journalled vote removal, reduced to the values the tests compare. The defaulted == lets
// whole vectors be checked in one go, order included.
struct JournalEntry {
  int opCode;
  int bbsNumber;
  std::string boothName;
  std::string choiceText;
  int voteCount;
  bool operator==(const JournalEntry&) const = default;
};

// Lets GoogleTest print an entry as text when a comparison fails.
std::ostream& operator<<(std::ostream& out, const JournalEntry& e) {
  return out << "{" << e.opCode << ", " << e.bbsNumber << ", " << e.boothName << ", "
             << e.choiceText << ", " << e.voteCount << "}";
}

// The journal as remove-vote operations (3-byte header, 99-byte payload each).
std::vector<JournalEntry> JournalFrom(const std::string& file) {
  std::vector<JournalEntry> entries;
  const size_t size = OpStruct::kSize + VoteStruct::kSize;
  // The records carry no separators, so a size that is not a multiple of header plus payload means
  // that something other than whole vote records was written.
  EXPECT_EQ(file.size() % size, 0u);
  for (size_t at = 0; at + size <= file.size(); at += size) {
    OpStruct::Bytes op;
    // Decode takes a fixed-size array, so header and payload are copied out of the string one
    // after the other.
    std::copy_n(file.begin() + at, op.size(), op.begin());
    VoteStruct::Bytes vote;
    std::copy_n(file.begin() + at + op.size(), vote.size(), vote.begin());
    OpStruct o = OpStruct::Decode(op);
    VoteStruct v = VoteStruct::Decode(vote);
    entries.push_back({o.opCode, o.bbsNumber, v.boothName, v.choiceText, v.voteCount});
  }
  return entries;
}

// A league of 10 BBSes, 5 booths each, with node entries for BBS 1 (this BBS) and 4 only.
class MaintenanceTest : public ::testing::Test {
 protected:
  // Writes just the network and node files. User file, booth databases and journal are left for
  // each test to make, so a test can also check what happens when they do not exist.
  void SetUp() override {
    NetworkStruct network;
    network.maxBbs = kMaxBbs;
    network.maxBoothsPerBbs = kMaxBooths;
    tree.WriteNetwork(network);
    tree.WriteNodes({{1, "1:234/5"}, {4, "1:234/9"}}, kMaxBbs);
  }
  // Replaces the whole user file, so a test that loops over cases can call it again to start
  // afresh.
  void Users(const std::vector<MaintainedUser>& users) const {
    std::string all;
    for (const MaintainedUser& u : users) all += UserBytes(u);
    tree.WriteText("ZEP/data/user.dat", all);
  }
  std::vector<MaintainedUser> Users() const { return UsersFrom(tree.Read("ZEP/data/user.dat")); }
  void Booths(int bbs, const std::vector<BoothRecord>& booths) const {
    tree.WriteText(Database(bbs), BoothBytes(booths));
  }
  // Path inside the test tree, for use with the tree's Read, WriteText and Exists.
  static std::string Database(int bbs) { return "ZEP/data/" + DatabaseName(bbs) + ".dat"; }
  std::vector<JournalEntry> Journal() const {
    return JournalFrom(tree.Read("ZEP/data/update.dat"));
  }
  // What the run wrote after the command's selected line.
  static std::string After(const RunResult& run, const std::string& selected) {
    // When the line is missing, the whole output is returned, so the comparison that follows also
    // fails with the full text in view.
    size_t at = run.out.find(selected);
    EXPECT_NE(at, std::string::npos) << run.out;
    return at == std::string::npos ? run.out : run.out.substr(at + selected.size());
  }

  BbsTree tree;
};

// ---- USER and the delete of one user ----

const char kUserSelected[] = "\r\nUSER command selected:\r\n";

// The complete output of a successful delete, closing sequence included, so any extra line fails
// the test.
std::string FoundText(const std::string& name) {
  return "\r\nProcessing User Delete..\r\nUser " + name +
         " has been found. Processing delete. DO NOT INTERRUPT!\r\n" + name +
         " has been removed from USER.dat\r\n" + kEnd;
}

std::string NotFoundText(const std::string& name) {
  return "\r\nProcessing User Delete..\r\n" + name +
         " is not the name of any user in USER.dat\r\n\n"
         "NOTE1: You must enter the user name as passed from the BBS.\r\n\n"
         "NOTE2: Capitalization of the user name is important.\r\n"
         "ie: User 'Nora Quint' is not the same user as 'NORA QUINT' to the ZEPMaint.\r\n";
}

TEST_F(MaintenanceTest, UserDeleteTakesEveryVoteBackAndJournalsIt) {
  BoothRecord b1 = Booth("Booth One");
  BoothRecord b2 = Booth("Booth Two");
  BoothRecord b3 = Booth("Booth Three");
  BoothRecord far = Booth("Far Booth");
  far.voteCounts[4] = 0;  // a vote taken out of an empty count leaves 0
  Booths(1, {b1, b2, b3});
  Booths(4, {far});
  const int32_t active = Now() - static_cast<int32_t>(2 * kDay);
  MaintainedUser first{"First User", active, 11, {{{1, 2}, 1}}};
  // Slot 4 of BBS 1 points past the three booths there and is not looked at.
  MaintainedUser ann{"Ann Voter", active, 22, {{{1, 2}, 2}, {{4, 0}, 5}, {{1, 4}, 3}}};
  MaintainedUser last{"Last User", active, 33, {{{4, 0}, 1}}};
  // Ann stands between two others, so the test sees entries both before and after the removed one
  // survive.
  Users({first, ann, last});

  RunResult run = tree.Run({"USER", "Ann", "Voter"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(After(run, kUserSelected), FoundText("Ann Voter"));

  BoothRecord b3After = b3;
  // Her choice 2 for slot 2 is the third booth's voteCounts[1], which goes from 11 to 10. Slots
  // count from 0, choices from 1.
  b3After.voteCounts[1] = static_cast<int8_t>(b3.voteCounts[1] - 1);
  BoothRecord farAfter = far;
  farAfter.voteCounts[4] = 0;
  EXPECT_EQ(tree.Read(Database(1)), BoothBytes({b1, b2, b3After}));
  EXPECT_EQ(tree.Read(Database(4)), BoothBytes({farAfter}));
  // Removals are journalled in order of BBS number, each with a count of 1. The one for the far
  // booth is there although its count was already 0, and the vote in slot 4 of BBS 1 leaves no
  // record.
  EXPECT_EQ(Journal(), (std::vector<JournalEntry>{
                           {OP_REMOVE_VOTE, 1, "Booth Three", "Booth Three choice 2", 1},
                           {OP_REMOVE_VOTE, 4, "Far Booth", "Far Booth choice 5", 1}}));

  // The other entries stay as they were, lastActive included.
  std::vector<MaintainedUser> users = Users();
  ASSERT_EQ(Names(users), (std::vector<std::string>{"First User", "Last User"}));
  EXPECT_EQ(users[0].lastActive, active);
  EXPECT_EQ(users[0].word1, 11);
  EXPECT_EQ(users[0].votes, first.votes);
  EXPECT_EQ(users[1].word1, 33);
  EXPECT_EQ(users[1].votes, last.votes);
  // Empty node slots were not visited: no databases were made for them.
  EXPECT_FALSE(tree.Exists(Database(2)));
}

// A journal that cannot be written (a directory in its place) is found before anything
// changes: USER ends with exit code 10 naming it, the votes, the user and the journal stay as they
// were, and no change is left for later runs, which go on as usual.
TEST_F(MaintenanceTest, UserWithAJournalThatCannotBeWrittenChangesNothing) {
  // Ann has a real vote here, so the delete has something to journal and cannot get by without the
  // journal.
  Booths(1, {Booth("Booth One")});
  Users({{"Ann Voter", Now(), 22, {{{1, 0}, 2}}}});
  const std::string booths = tree.Read(Database(1));
  const std::string users = tree.Read("ZEP/data/user.dat");
  // A directory under the journal's name makes it unwritable whatever rights the test runs with,
  // even as root.
  tree.MakeDir("ZEP/data/update.dat");
  RunResult run = tree.Run({"USER", "Ann", "Voter"});
  EXPECT_EQ(run.exitCode, 10) << run.out << run.err;
  // The file by its name, its host path once, the system's reason in lower case.
  EXPECT_EQ(run.err, "\n\nERROR: Unable to write data\\update.dat (" +
                         tree.Host("ZEP/data/update.dat") +
                         "): not a file.\nNothing of this change was made; the files are as they "
                         "were before it.\n\n");
  EXPECT_EQ(tree.Read(Database(1)), booths);
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), users);
  EXPECT_FALSE(tree.Exists("ZEP/zepmaint.unt"));
  // A later run has to find nothing to finish or undo. The booth has no expiry flag, so this
  // EXPIRE should leave the user file byte for byte as it was.
  RunResult expire = tree.Run({"EXPIRE"});
  EXPECT_EQ(expire.exitCode, 0) << expire.out << expire.err;
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), users);
}

TEST_F(MaintenanceTest, UserWithoutVotesIsDeletedWithoutTouchingBooths) {
  Booths(1, {Booth("Booth One")});
  const std::string before = tree.Read(Database(1));
  Users({{"Quiet One", Now(), 0, {}}});
  EnterTree(tree);
  RunContext context;
  DeleteUser(context, "Quiet One");
  EXPECT_EQ(tree.Read(Database(1)), before);
  // Every listed BBS's database is opened, so a missing one is created empty.
  ASSERT_TRUE(tree.Exists(Database(4)));
  EXPECT_EQ(tree.Read(Database(4)), "");
  // With no vote taken back there is nothing to tell the league, so no journal is made at all.
  EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
  // It was the only entry: the user file goes with it.
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
}

TEST_F(MaintenanceTest, DeleteOfANameNotHeldChangesNothing) {
  Booths(1, {Booth("Booth One")});
  // The stored name differs from the one asked for in case alone, and has a vote, so a match that
  // ignored case would change all three files checked below.
  Users({{"Nora Quint", Now(), 0, {{{1, 0}, 1}}}});
  const std::string users = tree.Read("ZEP/data/user.dat");
  const std::string booths = tree.Read(Database(1));
  EnterTree(tree);
  RunContext context;
  DeleteUser(context, "nora quint");
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), users);
  EXPECT_EQ(tree.Read(Database(1)), booths);
  EXPECT_FALSE(tree.Exists("ZEP/data/update.dat"));
}

// The three runs build on each other: the first matches nobody, the second takes one of two names
// that differ in case, and the third takes the last entry, so the user file goes too.
TEST_F(MaintenanceTest, UserNameMatchesExactlyAsTyped) {
  Users({{"Nora Quint", Now(), 1, {}}, {"NORA QUINT", Now(), 2, {}}});

  RunResult lower = tree.Run({"USER", "nora", "quint"});
  EXPECT_EQ(lower.exitCode, 0);
  EXPECT_EQ(After(lower, kUserSelected), NotFoundText("nora quint"));
  EXPECT_EQ(Names(Users()), (std::vector<std::string>{"Nora Quint", "NORA QUINT"}));

  RunResult mixed = tree.Run({"USER", "Nora", "Quint"});
  EXPECT_EQ(mixed.exitCode, 0);
  EXPECT_EQ(After(mixed, kUserSelected), FoundText("Nora Quint"));
  std::vector<MaintainedUser> users = Users();
  ASSERT_EQ(Names(users), std::vector<std::string>{"NORA QUINT"});
  // The word tells the two entries apart by more than their names: 2 belongs to the upper-case
  // one.
  EXPECT_EQ(users[0].word1, 2);

  RunResult upper = tree.Run({"USER", "NORA", "QUINT"});
  EXPECT_EQ(upper.exitCode, 0);
  EXPECT_EQ(After(upper, kUserSelected), FoundText("NORA QUINT"));
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
}

TEST_F(MaintenanceTest, UserWithoutNameEndsBeforeAnythingIsOpened) {
  // Without the network file, a clean exit and an empty stderr show that USER checks for the name
  // before it needs that file.
  tree.Remove("ZEP/network.ctl");
  RunResult run = tree.Run({"USER"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(After(run, kUserSelected),
            "\r\nERROR: You must have a users name (as in the drop file) on the command line.\r\n");
  EXPECT_FALSE(tree.Exists("ZEP/data/user.dat"));
}

TEST_F(MaintenanceTest, OverlongUserNameIsCutAndNotFound) {
  // The stored name is exactly the first 20 characters of what is typed below, so comparing just
  // that many characters would delete this user by mistake.
  Users({{"Abcdefghij Abcdefghi", Now(), 0, {}}});
  const std::string word = "Abcdefghij";
  RunResult run = tree.Run({"USER", word, word, word, word, word});
  EXPECT_EQ(run.exitCode, 0);
  // Five words of 10 letters and four spaces make 54 characters, of which the message shows the
  // first 41.
  const std::string joined = word + " " + word + " " + word + " " + word + " " + word;
  EXPECT_EQ(After(run, kUserSelected), NotFoundText(joined.substr(0, 41)));
  EXPECT_EQ(Users().size(), 1u);
}

// Runs zepmaint on a pseudo terminal, so the colour sequences are written; carriage returns are
// left out of what it gives back.
std::string TerminalOutput(const BbsTree& tree, const std::vector<std::string>& args) {
  std::string out = RunOnTerminal(tree, args).out;
  // The terminal turns every line feed into a carriage return and a line feed.
  std::erase(out, '\r');
  return out;
}

TEST_F(MaintenanceTest, UserColours) {
  // The second user keeps the file in being after the first run, so the second run has entries to
  // search and still does not find the name.
  Users({{"Nora Quint", Now(), 0, {}}, {"Other", Now(), 0, {}}});
  const std::string found = TerminalOutput(tree, {"USER", "Nora", "Quint"});
  EXPECT_NE(found.find("\x1B[0;32m\nProcessing User Delete..\x1B[0;92m\nUser Nora Quint has "
                       "been found. Processing delete. \x1B[0;5;91mDO NOT INTERRUPT!\x1B[0;92m\n"
                       "Nora Quint has been removed from USER.dat\n\x1B[0;37m \b"),
            std::string::npos)
      << found;
  const std::string missing = TerminalOutput(tree, {"USER", "Nora", "Quint"});
  EXPECT_NE(missing.find("\x1B[0;32m\nProcessing User Delete..\x1B[0;93m\nNora Quint is not"),
            std::string::npos)
      << missing;
  // The colour reset with the closing sequence belongs to the successful delete; the not-found
  // text must end without it.
  EXPECT_EQ(missing.find("\x1B[0;37m \b"), std::string::npos) << missing;
}

// ---- PURGE ----

const char kPurgeOpening[] = "\r\nProcessing any Purged (inactive) Users..\r\n";

// The extra hours keep an age clear of the edge of a day, so the seconds a test takes cannot
// change its count of whole days. Negative values give a time in the future: DaysAgo(-1, -1) is 25
// hours ahead.
int32_t DaysAgo(int days, int hours) {
  return Now() - static_cast<int32_t>(days * kDay + hours * kHour);
}

TEST_F(MaintenanceTest, PurgeDeletesUsersInactiveForTheDaysInFileOrder) {
  Booths(1, {Booth("Booth One"), Booth("Booth Two")});
  // Kept in a variable because the survivor's time is compared below: a purge must not count as
  // activity for those who stay.
  const int32_t tenDays = DaysAgo(10, 5);
  Users({{"Ten Days", tenDays, 1, {{{1, 0}, 3}}},
         {"Thirty Days", DaysAgo(30, 5), 2, {{{1, 0}, 1}}},
         {"Forty Five Days", DaysAgo(45, 5), 3, {{{1, 1}, 2}}}});
  RunResult run = tree.Run({"PURGE", "30"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(After(run, "\r\nPURGE command selected:\r\n"), std::string(kPurgeOpening) + kEnd);
  std::vector<MaintainedUser> users = Users();
  ASSERT_EQ(Names(users), std::vector<std::string>{"Ten Days"});
  EXPECT_EQ(users[0].lastActive, tenDays);
  // The journal shows the order of the deletes.
  EXPECT_EQ(Journal(),
            (std::vector<JournalEntry>{{OP_REMOVE_VOTE, 1, "Booth One", "Booth One choice 1", 1},
                                       {OP_REMOVE_VOTE, 1, "Booth Two", "Booth Two choice 2", 1}}));
}

// The hub takes the votes back itself and a member applies the journalled removals: both end
// with the same count, also for a choice whose count stopped at 127 below its real votes.
TEST_F(MaintenanceTest, APurgeLeavesTheHubAndItsMembersWithTheSameCounts) {
  // 127 is the highest value the signed byte can hold, so the count stands for a booth that really
  // had more votes than it shows. Choice 2 starts at 0 although one user below voted for it.
  BoothRecord busy = Booth("Busy");
  busy.voteCounts[0] = 127;
  busy.voteCounts[1] = 0;
  Booths(1, {busy});
  std::vector<MaintainedUser> voters;
  // 130 votes for a count of 127: three more removals than the count can take.
  for (int u = 0; u < 130; ++u)
    voters.push_back({"Voter " + std::to_string(u), DaysAgo(60, 0), 0, {{{1, 0}, 1}}});
  voters.push_back({"Late Voter", DaysAgo(60, 0), 0, {{{1, 0}, 2}}});
  Users(voters);

  // A second tree plays BBS 4, whose address in the node list is 1:234/9. It gets the same network
  // and node files, so both sides agree on who is who.
  BbsTree member(BbsSettings{.address = "1:234/9"});
  member.WriteText("ZEP/network.ctl", tree.Read("ZEP/network.ctl"));
  member.WriteText("ZEP/zepnodes.dat", tree.Read("ZEP/zepnodes.dat"));
  member.WriteRoutes({1});
  // Has to be copied before the purge, so that both sides start from the same counts.
  member.WriteText(Database(1), tree.Read(Database(1)));

  RunResult run = tree.Run({"PURGE", "30"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // 130 removals for choice 1 and one for choice 2. Those that found the count at 0 are journalled
  // as well, so the member goes through the same steps as the hub.
  EXPECT_EQ(Journal().size(), 131u);

  PacketIdStruct header;
  header.fromBbs = 1;
  header.toBbs = 4;
  header.originBbs = 1;
  header.leagueNumber = 7;
  header.signature = PacketIdStruct::kSignatureText;
  const PacketIdStruct::Bytes headerBytes = header.Encode();
  // The packet is the header followed by the journal's bytes just as the purge left them. The
  // extension ends in 7, the league number given in the header.
  member.WriteText("IN/zepjourn.047", std::string(headerBytes.begin(), headerBytes.end()) +
                                          tree.Read("ZEP/data/update.dat"));
  run = member.Run({"INBOUND"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(member.Exists("IN/zepjourn.047"));

  // The first 127 removals bring choice 1 down to 0 and the other three leave it there. A count
  // that went below 0 on either side would show up in these comparisons.
  BoothRecord after = busy;
  after.voteCounts[0] = 0;
  after.voteCounts[1] = 0;
  EXPECT_EQ(tree.Read(Database(1)), BoothBytes({after}));
  EXPECT_EQ(member.Read(Database(1)), tree.Read(Database(1)));
}

TEST_F(MaintenanceTest, PurgeDayCount) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> kept;
  };
  // The users left by a limit of 90 days, which also applies when the count is missing, zero,
  // negative or not a number.
  const std::vector<std::string> with90 = {"A 29d", "B 30d", "C 89d"};
  const std::vector<Case> cases = {{{"PURGE"}, with90},
                                   {{"PURGE", "30"}, {"A 29d"}},
                                   {{"PURGE", "0"}, with90},
                                   {{"PURGE", "-5"}, with90},
                                   {{"PURGE", "abc"}, with90}};
  for (const Case& c : cases) {
    // Written anew for each case, as the run before has deleted some of them. The ages lie a few
    // hours to either side of 30 and 90 days: 29 days 20 hours counts as 29 and stays, 30 days 4
    // hours counts as 30 and goes.
    Users({{"A 29d", DaysAgo(29, 20), 0, {}},
           {"B 30d", DaysAgo(30, 4), 0, {}},
           {"C 89d", DaysAgo(89, 20), 0, {}},
           {"D 90d", DaysAgo(90, 4), 0, {}}});
    RunResult run = tree.Run(c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(Names(Users()), c.kept) << c.args.back();
  }
}

TEST_F(MaintenanceTest, PurgeNeverTakesEmptyNamesNorWritesAPhantom) {
  tree.WriteText("ZEP/data/user.dat", "");
  RunResult empty = tree.Run({"PURGE", "1"});
  EXPECT_EQ(empty.exitCode, 0);
  // A user file that was empty to begin with stays, unlike one whose last entry is deleted, which
  // is removed.
  ASSERT_TRUE(tree.Exists("ZEP/data/user.dat"));
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), "");

  // Both were last active at time 0 and so are far past the limit; the empty name alone saves the
  // first.
  Users({{"", 0, 0, {}}, {"Gone", 0, 0, {}}});
  RunResult run = tree.Run({"PURGE", "1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(Names(Users()), std::vector<std::string>{""});
}

// ---- EXPIRE ----

const char kExpireSelected[] = "\r\nEXPIRE command selected:\r\n";
const char kExpireOpening[] = "\r\nProcessing any Expired Booths..";
// Written once for each booth removed, so the number of repeats in the expected output is the
// number of removals. The line feed comes before the carriage return here, the other way round
// from the texts around it.
const char kRemoval[] =
    "\n\rMaking updates to user database..\n\rMaking updates to main database..";
const char kExpireDone[] =
    "\r\nAll changes complete. Needed booths (if any) have been removed.\r\n";

// 10 days and 23 hours count as 10 whole days, which is not yet more than the 10 allowed, so this
// booth stays.
BoothRecord Young(const std::string& name) {
  return Booth(name, BoothRecord::kExpiresFlag, 10, DaysAgo(10, 23));
}
// 11 days and 1 hour count as 11, more than the 10 allowed, so this booth goes.
BoothRecord Old(const std::string& name) {
  return Booth(name, BoothRecord::kExpiresFlag, 10, DaysAgo(11, 1));
}

TEST_F(MaintenanceTest, ExpireRemovesNeighbouringBoothsAndShiftsEverySlot) {
  // Two expired booths side by side: once the first is removed, the second moves into its slot,
  // and a loop that went straight on to the next index would miss it.
  Booths(1, {Young("Kept 1"), Old("Gone 2"), Old("Gone 3"), Booth("Kept 4", 0, 0, 0)});
  const BoothRecord kept1 = Young("Kept 1");
  const BoothRecord kept4 = Booth("Kept 4", 0, 0, 0);
  Users(
      {{"Ann", DaysAgo(5, 0), 1, {{{1, 0}, 1}, {{1, 1}, 2}, {{1, 2}, 3}, {{1, 3}, 4}, {{4, 1}, 7}}},
       {"Bob", DaysAgo(5, 0), 2, {{{1, 0}, 5}, {{1, 3}, 6}}}});
  // Taken before the run, while both users were last active five days ago, so a later time in the
  // file must come from the rewrite.
  const int32_t started = Now();
  RunResult run = tree.Run({"EXPIRE"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(After(run, kExpireSelected),
            std::string(kExpireOpening) + kRemoval + kRemoval + kExpireDone + kEnd);
  EXPECT_EQ(tree.Read(Database(1)), BoothBytes({kept1, kept4}));
  std::vector<MaintainedUser> users = Users();
  ASSERT_EQ(Names(users), (std::vector<std::string>{"Ann", "Bob"}));
  // Ann's votes in slots 1 and 2 went with their booths, and her choice 4 moved from slot 3 to
  // slot 1. Her vote in slot 1 of BBS 4 stays put, as the shift concerns the BBS that lost booths.
  EXPECT_EQ(users[0].votes,
            (std::map<std::pair<int, int>, int>{{{1, 0}, 1}, {{1, 1}, 4}, {{4, 1}, 7}}));
  EXPECT_EQ(users[1].votes, (std::map<std::pair<int, int>, int>{{{1, 0}, 5}, {{1, 1}, 6}}));
  // Every rewrite in place counts as activity.
  for (const MaintainedUser& u : users) EXPECT_GE(u.lastActive, started);
  EXPECT_EQ(users[1].word1, 2);
}

TEST_F(MaintenanceTest, ExpiryRule) {
  struct Case {
    const char* name;
    int16_t flags;
    int16_t expireDays;
    int32_t madeTime;
    bool expires;
  };
  // A booth expires when the bit of value 4 is set and its age in whole days is greater than
  // expireDays. The first two rows lack that bit, whatever else is set; a booth made an hour ago
  // with -1 days expires because 0 is greater than -1.
  const Case cases[] = {
      {"no flag, old", static_cast<int16_t>(0x7FFB), 0, DaysAgo(400, 0), false},
      {"no flag, negative days", 3, -1, DaysAgo(400, 0), false},
      {"10 of 10 days", 4, 10, DaysAgo(10, 23), false},
      {"11 of 10 days", 4 | 1, 10, DaysAgo(11, 1), true},
      {"0 of -1 days", 4, -1, DaysAgo(0, 1), true},
      {"future, 0 days", 4, 0, DaysAgo(-1, -1), false},
      {"400 of 32767 days", 4, 32767, DaysAgo(400, 0), false},
  };
  // Spread over the databases of BBS 1 and 4, as each holds at most five booths.
  std::map<int, std::vector<BoothRecord>> booths;
  std::map<int, std::vector<std::string>> kept;
  int index = 0;
  for (const Case& c : cases) {
    // Even rows go to BBS 1 and odd ones to BBS 4, four and three booths. One expiring row lands
    // in each, which accounts for the two removal texts expected below.
    const int bbs = index++ % 2 == 0 ? 1 : 4;
    booths[bbs].push_back(Booth(c.name, c.flags, c.expireDays, c.madeTime));
    if (!c.expires) kept[bbs].push_back(c.name);
  }
  for (const auto& [bbs, list] : booths) Booths(bbs, list);
  // No user file: the expiry creates it empty and adds no entry for the removals.
  RunResult run = tree.Run({"EXPIRE"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(After(run, kExpireSelected),
            std::string(kExpireOpening) + kRemoval + kRemoval + kExpireDone + kEnd);
  for (const auto& [bbs, names] : kept) {
    EXPECT_EQ(BoothNames(tree.Read(Database(bbs))), names) << bbs;
  }
  ASSERT_TRUE(tree.Exists("ZEP/data/user.dat"));
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), "");
}

TEST_F(MaintenanceTest, ExpiryOfTheOnlyBoothRemovesTheFile) {
  Booths(4, {Old("Only")});
  // The vote on BBS 4 goes with its booth, while the one on BBS 1 has to stay even though the test
  // made no database for it.
  Users({{"Ann", DaysAgo(1, 0), 0, {{{4, 0}, 3}, {{1, 0}, 2}}}});
  RunResult run = tree.Run({"EXPIRE"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(After(run, kExpireSelected),
            std::string(kExpireOpening) + kRemoval + kExpireDone + kEnd);
  EXPECT_FALSE(tree.Exists(Database(4)));
  std::vector<MaintainedUser> users = Users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].votes, (std::map<std::pair<int, int>, int>{{{1, 0}, 2}}));
}

TEST_F(MaintenanceTest, ExpirySkipsEmptyNodeSlotsAndWritesNothingWithoutExpiredBooths) {
  // This booth is old enough to expire, but BBS 2 has no node entry, so both it and the vote for
  // it must be left alone.
  Booths(2, {Old("Not listed")});
  Booths(1, {Young("Young")});
  const std::string unlisted = tree.Read(Database(2));
  const std::string listed = tree.Read(Database(1));
  Users({{"Ann", DaysAgo(3, 0), 0, {{{2, 0}, 1}, {{1, 0}, 1}}}});
  const std::string users = tree.Read("ZEP/data/user.dat");
  RunResult run = tree.Run({"EXPIRE"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(After(run, kExpireSelected), std::string(kExpireOpening) + kExpireDone + kEnd);
  EXPECT_EQ(tree.Read(Database(2)), unlisted);
  EXPECT_EQ(tree.Read(Database(1)), listed);
  // Comparing the bytes also covers lastActive: with nothing expired, no entry is rewritten, so
  // nobody is marked as active.
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), users);
  // A listed BBS without a database gets an empty one; unlisted ones get none.
  ASSERT_TRUE(tree.Exists(Database(4)));
  EXPECT_EQ(tree.Read(Database(4)), "");
  EXPECT_FALSE(tree.Exists(Database(3)));
}

// A node directory shorter than the league (4 records of 10 here, as COMPILE writes for a
// nodelist whose highest number is 4) has empty slots past its end: EXPIRE and PURGE do their
// work on the BBSes it lists.
TEST_F(MaintenanceTest, AShortNodeDirectoryIsReadAsEmptySlotsPastItsEnd) {
  tree.WriteNodes({{1, "1:234/5"}, {4, "1:234/9"}}, 4);
  const BoothRecord young = Young("Kept");
  // The expired booth comes first, so the kept one starts in slot 1 and moves to slot 0 when
  // EXPIRE runs. Both votes below are for slot 1.
  Booths(4, {Old("Gone"), young});
  Booths(7, {Old("Not listed")});
  const std::string unlisted = tree.Read(Database(7));
  Users({{"Stays", DaysAgo(3, 0), 0, {{{4, 1}, 1}}}, {"Goes", DaysAgo(60, 0), 0, {{{4, 1}, 2}}}});

  RunResult purge = tree.Run({"PURGE", "30"});
  EXPECT_EQ(purge.exitCode, 0) << purge.out << purge.err;
  ASSERT_EQ(Names(Users()), std::vector<std::string>{"Stays"});
  // The vote of the purged user was taken back.
  BoothRecord kept = young;
  // The purged user's choice 2 goes from 11 to 10. PURGE runs before EXPIRE, so the vote is still
  // found in slot 1 at that point.
  kept.voteCounts[1] = static_cast<int8_t>(kept.voteCounts[1] - 1);

  RunResult expire = tree.Run({"EXPIRE"});
  EXPECT_EQ(expire.exitCode, 0) << expire.out << expire.err;
  // One removal text alone: the expired booth of BBS 7, which the directory does not list, is not
  // counted.
  EXPECT_EQ(After(expire, kExpireSelected),
            std::string(kExpireOpening) + kRemoval + kExpireDone + kEnd);
  EXPECT_EQ(tree.Read(Database(4)), BoothBytes({kept}));
  EXPECT_EQ(tree.Read(Database(7)), unlisted);
  // The vote of the user who stays has followed its booth from slot 1 to slot 0 with its choice
  // unchanged.
  EXPECT_EQ(Users()[0].votes, (std::map<std::pair<int, int>, int>{{{4, 0}, 1}}));
}

// ---- MAINT ----

TEST_F(MaintenanceTest, MaintCompilesExpiresThenPurgesWithItsDays) {
  Booths(1, {Young("Young")});
  // 44 days 20 hours counts as 44 and stays, 45 days 4 hours counts as 45 and goes. Under the 90
  // days used without a count both would stay, so this shows that MAINT hands its number on to the
  // purge.
  Users({{"Stays", DaysAgo(44, 20), 0, {}}, {"Goes", DaysAgo(45, 4), 0, {}}});
  RunResult run = tree.Run({"MAINT", "45"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  const std::string out = After(run, "\r\nMAINT command selected:\r\n");
  const size_t compile = out.find("\r\nProcessing any new ZEP Nodelists..");
  const size_t expire = out.find(kExpireOpening);
  const size_t purge = out.find(kPurgeOpening);
  ASSERT_NE(compile, std::string::npos) << out;
  ASSERT_NE(expire, std::string::npos) << out;
  ASSERT_NE(purge, std::string::npos) << out;
  EXPECT_LT(compile, expire);
  EXPECT_LT(expire, purge);
  // From the expiry on, the output is compared whole: the steps follow each other directly, and
  // the closing sequence comes once, at the very end, not after each step.
  EXPECT_EQ(out.substr(expire), std::string(kExpireOpening) + kExpireDone + kPurgeOpening + kEnd);
  EXPECT_EQ(Names(Users()), std::vector<std::string>{"Stays"});
}

}  // namespace
}  // namespace zep::testing
