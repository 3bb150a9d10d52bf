// INBOUND through the real binary: which files count as packets of this league, relay copies
// with their rewritten headers and netmails, the effect of every operation code on the booth
// databases and the user file, the global reset with the clearing and synchronisation after it,
// and packets from outside that are broken or hostile.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/entry.h"
#include "platform/console.h"
#include "platform/file.h"
#include "store/database.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"
#include "support/packet_identity.h"
#include "support/packet_names.h"
#include "support/user_entries.h"

namespace zep::testing {
namespace {

constexpr int32_t kStamp = 1700000000;
constexpr int kMaxBbs = 20;
constexpr int kMaxBooths = 10;
const std::map<std::string, std::string> kFaketimeEnv = {
    {"ASAN_OPTIONS", "verify_asan_link_order=0"}};
const std::vector<std::string> kFaketime = {"faketime", "2027-02-16 12:00:00"};
constexpr int32_t kFakeNow = 1802779200;  // 2027-02-16 12:00:00 UTC

const char kOpening[] = "\r\nProcessing any Inbound Files..";
const char kClosing[] = "\r\nOperation Completed. All changes to database are complete.\n";

// ---- packets, encoded here from the layouts ----

const std::string kSignature("WELKOR\0", 7);

std::string Header(int from, int to, int origin = 12, int league = 7, int32_t stamp = kStamp,
                   const std::string& signature = kSignature) {
  return I16(from) + I16(to) + I16(origin) + I16(league) + I32(stamp) + Text(signature, 7);
}
std::string VoteOp(int code, int bbs, const std::string& booth, const std::string& choice,
                   int count) {
  return std::string(1, static_cast<char>(code)) + I16(bbs) + Text(booth, 34) + Text(choice, 63) +
         I16(count);
}
std::string AddVote(int bbs, const std::string& booth, const std::string& choice, int count = 1) {
  return VoteOp(0, bbs, booth, choice, count);
}
std::string RemoveVote(int bbs, const std::string& booth, const std::string& choice, int count) {
  return VoteOp(1, bbs, booth, choice, count);
}
std::string RemoveBooth(int bbs, const std::string& booth) {
  return VoteOp(2, bbs, booth, "", 0);
}
std::string AddBooth(int bbs, const std::string& booth, const std::string& text = "Text",
                     const std::string& description = "About it") {
  return std::string(1, '\3') + I16(bbs) + Text(booth, 34) + Text(text, 21) + I32(1600000000) +
         Text(description, 160) + I16(4) + I16(30);
}
std::string ChoiceOp(int code, int bbs, const std::string& booth, const std::string& choice) {
  return std::string(1, static_cast<char>(code)) + I16(bbs) + Text(booth, 34) + Text(choice, 63);
}
std::string GlobalReset(int bbs = 0) {
  return std::string(1, '\xFF') + I16(bbs) + Text("KJ DTX TKMKKTZKGBM RPD!", 132);
}

// ---- booth databases and the user file ----

BoothRecord Booth(const std::string& name, const std::vector<std::string>& choices,
                  const std::vector<int>& counts = {}) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "Booth text";
  booth.madeTime = 1600000000;
  booth.description = "A booth";
  for (size_t i = 0; i < choices.size(); ++i) booth.choices[i] = choices[i];
  for (size_t i = 0; i < counts.size(); ++i) booth.voteCounts[i] = static_cast<int8_t>(counts[i]);
  return booth;
}

std::string EncodeBooths(const std::vector<BoothRecord>& booths) {
  std::string file;
  for (const BoothRecord& booth : booths) {
    const BoothRecord::Bytes bytes = booth.Encode();
    file.append(bytes.begin(), bytes.end());
  }
  return file;
}

std::vector<BoothRecord> DecodeBooths(const std::string& file) {
  std::vector<BoothRecord> booths;
  EXPECT_EQ(file.size() % BoothRecord::kSize, 0u);
  for (size_t at = 0; at + BoothRecord::kSize <= file.size(); at += BoothRecord::kSize) {
    BoothRecord::Bytes bytes;
    std::copy_n(file.begin() + static_cast<long>(at), bytes.size(), bytes.begin());
    booths.push_back(BoothRecord::Decode(bytes));
  }
  return booths;
}

// User entries by hand: 35 bytes, then kMaxBbs * W words of three 5-bit slots (W = M / 3 + 1).
constexpr int kWordsPerBbs = kMaxBooths / 3 + 1;
constexpr size_t kEntrySize = 35 + 2 * kMaxBbs * kWordsPerBbs;

struct UserEntry {
  std::string name;
  int32_t lastActive = 0;
  std::map<int, std::vector<int>> slots;  // BBS -> slots from 0
};

std::string EncodeUsers(const std::vector<UserEntry>& users) {
  std::string file;
  for (const UserEntry& user : users) {
    HandUser hand;
    hand.name = user.name;
    hand.words[0] = 11, hand.words[1] = 22, hand.words[2] = 33, hand.words[3] = 44;
    hand.words[4] = 55;
    hand.lastActive = user.lastActive;
    hand.slots.assign(kMaxBbs, {});
    for (const auto& [bbs, slots] : user.slots) hand.slots[bbs - 1] = slots;
    file += EncodeUserEntry(hand, kMaxBbs, kMaxBooths);
  }
  return file;
}

// Slots 0..kMaxBooths-1 of a BBS in user entry n (from 0).
std::vector<int> UserSlots(const std::string& file, size_t n, int bbs) {
  std::vector<int> slots;
  const size_t base = n * kEntrySize + 35 + 2 * static_cast<size_t>((bbs - 1) * kWordsPerBbs);
  for (int s = 0; s < kMaxBooths; ++s) {
    slots.push_back((Word(file, base + 2 * static_cast<size_t>(s / 3)) >> (10 - 5 * (s % 3))) &
                    0x1F);
  }
  return slots;
}

// ---- the tree ----

BbsSettings ThisBbs() {
  BbsSettings settings;
  settings.address = "1:234/3";  // BBS 3
  return settings;
}

// The routine's own output: from its opening line up to the next command routine's.
std::string InboundOutput(const RunResult& run) {
  const size_t at = run.out.find(kOpening);
  if (at == std::string::npos) return "(no opening line) " + run.out;
  const size_t end = run.out.find("\r\nProcessing any new ZEP Nodelists..", at);
  return run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class InboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetworkStruct network;
    network.maxBbs = kMaxBbs;
    network.maxBoothsPerBbs = kMaxBooths;
    network.creationDate = kStamp;
    tree.WriteNetwork(network);
    tree.WriteNodes({{1, "1:234/1"}, {3, "1:234/3"}, {5, "1:234/5"}, {9, "2:345/9.1"}}, kMaxBbs);
    tree.WriteRoutes({1});
  }

  RunResult Inbound() const {
    RunResult run = tree.Run({"INBOUND"}, "", kFaketime, kFaketimeEnv);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run;
  }

  void WriteBooths(int bbs, const std::vector<BoothRecord>& booths) const {
    tree.WriteText("ZEP/data/" + DatabaseName(bbs) + ".dat", EncodeBooths(booths));
  }
  std::vector<BoothRecord> Booths(int bbs) const {
    return DecodeBooths(tree.Read("ZEP/data/" + DatabaseName(bbs) + ".dat"));
  }

  BbsTree tree{ThisBbs()};
};

std::string Closed(const std::string& messages) {
  return kOpening + messages + kClosing;
}

TEST_F(InboundTest, AnEmptyInboundDirectoryChangesNothing) {
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed(""));
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

// Nothing that fails the check is read as a packet, relayed or removed.
TEST_F(InboundTest, FilesThatAreNoPacketsOfThisLeagueStay) {
  tree.WriteRoutes({1, 5});
  const std::string op = AddBooth(12, "New");
  const std::map<std::string, std::string> files = {
      {"zepforgn.txt", "just some text that arrived here\r\n"},
      {"zepleag8.001", Header(5, 3, 12, 8) + op},
      {"zepgener.001", Header(5, 3, 12, 7, kStamp - 1) + op},
      {"zepnoops.001", Header(5, 3)},
      {"zepshort.001", Header(5, 3).substr(0, 10)},
      {"zepbadsg.001", Header(5, 3, 12, 7, kStamp, "WELKIN") + op},
      {"zephalfo.001", Header(5, 3) + op.substr(0, 100)},
  };
  for (const auto& [name, bytes] : files) tree.WriteText("IN/" + name, bytes);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed(""));
  for (const auto& [name, bytes] : files) EXPECT_EQ(tree.Read("IN/" + name), bytes) << name;
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

// A regional hub passes what the hub sent on to the members behind it: a packet goes to every
// route but its sender and its creator.
TEST_F(InboundTest, APacketFromTheHubGoesOnToTheOtherRoutes) {
  tree.WriteRoutes({1, 5, 9});
  tree.WriteText("IN/zepabcde.047", Header(1, 3) + AddBooth(12, "From the hub"));
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nBooth Added."));
  EXPECT_FALSE(tree.Exists("IN/zepabcde.047"));
  ASSERT_EQ(Booths(12).size(), 1u);
  EXPECT_EQ(Booths(12)[0].boothName, "From the hub");
  std::vector<int> targets;
  for (const std::string& name : tree.List("ZEP/outbound")) {
    targets.push_back(Word(tree.Read("ZEP/outbound/" + name), 2));
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<int>{5, 9}));
  EXPECT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
}

// Relay copies go to every route but the sender, with sender and receiver rewritten and every
// other byte as received behind the identity put in front of the operations (this packet came
// without one); a route without a node record gets nothing.
TEST_F(InboundTest, APacketFromAMemberIsRelayedToTheOtherRoutes) {
  tree.WriteRoutes({1, 5, 11, 9});
  // Header and texts as another implementation might fill them: bytes after the NULs set, a
  // lower-case signature, fields without NUL.
  std::string packet = Header(5, 3, 12, 7, kStamp, std::string("welkor\0", 7)) +
                       AddBooth(12, std::string(34, 'B'), std::string(21, 'T')) +
                       ChoiceOp(5, 12, "x", "y");
  packet[packet.size() - 1] = 'Z';
  tree.WriteText("IN/zepqwert.047", packet);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run),
            Closed("\r\nBBS 11 has no record in zepnodes.dat; no relay copy was sent to it.\r\n"
                   "\r\nBooth Added.\r\nChoice Removed. OH NO!!!!"));
  EXPECT_FALSE(tree.Exists("IN/zepqwert.047"));

  const std::vector<std::string> copies = tree.List("ZEP/outbound");
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
  std::map<int, std::string> byTarget;
  for (const char* mail : {"2.msg", "3.msg"}) {
    const StoredMessage m = ReadStoredMessage(tree.Read(std::string("MAIL/") + mail));
    EXPECT_EQ(m.flagsLine,
              "\x01"
              "FLAGS KFS");
    const std::string prefix = tree.root() + "/ZEP/outbound/";
    ASSERT_EQ(m.subject.substr(0, prefix.size()), prefix);
    const std::string name = m.subject.substr(prefix.size());
    ExpectPacketName(name, "047");  // day of the year of the run
    const std::string copy = tree.Read("ZEP/outbound/" + name);
    ASSERT_EQ(copy.size(), packet.size() + PacketIdentity::kSize);
    EXPECT_EQ(Word(copy, 0), 3);  // from this BBS
    EXPECT_EQ(copy.substr(4, 15), packet.substr(4, 15));
    const int target = Word(copy, 2);
    EXPECT_EQ(OperationsAfterIdentity(copy, 3, 3, static_cast<int16_t>(target)), packet.substr(19));
    EXPECT_EQ(IdentityIn(copy)->key.kind, 'H');
    EXPECT_EQ(IdentityIn(copy)->hopSerial, 1u);
    if (target == 1) {
      EXPECT_EQ(std::vector<int>({m.destZone, m.destNet, m.destNode, m.destPoint}),
                std::vector<int>({1, 234, 1, 0}));
    } else {
      EXPECT_EQ(target, 9);
      EXPECT_EQ(std::vector<int>({m.destZone, m.destNet, m.destNode, m.destPoint}),
                std::vector<int>({2, 345, 9, 1}));
    }
    byTarget[target] = name;
  }
  EXPECT_EQ(byTarget.size(), 2u);
  // Texts without NUL are cut to their fields' widths.
  ASSERT_EQ(Booths(12).size(), 1u);
  EXPECT_EQ(Booths(12)[0].boothName, std::string(33, 'B'));
  EXPECT_EQ(Booths(12)[0].boothText, std::string(20, 'T'));
}

// A relay copy that cannot be made ends the run naming it, with nothing of the packet done: no
// netmail for a file that is not there, the packet neither applied nor deleted. Once the
// directory is back, the next run relays and applies it.
TEST_F(InboundTest, ARelayCopyThatCannotBeMadeKeepsThePacket) {
  std::filesystem::remove_all(tree.Host("ZEP/outbound"));
  const std::string packet = Header(5, 3) + AddBooth(12, "Relayed");
  tree.WriteText("IN/zepqwert.047", packet);
  RunResult failed = tree.Run({"INBOUND"}, "", kFaketime, kFaketimeEnv);
  EXPECT_EQ(failed.exitCode, 10);
  EXPECT_NE(failed.err.find("\n\nERROR: Unable to write outbound\\zep"), std::string::npos)
      << failed.err;
  EXPECT_NE(failed.err.find("Nothing of this change was made"), std::string::npos) << failed.err;
  EXPECT_TRUE(Messages(tree).empty());
  EXPECT_EQ(tree.Read("IN/zepqwert.047"), packet);
  EXPECT_TRUE(Booths(12).empty());

  std::filesystem::create_directory(tree.Host("ZEP/outbound"));
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nBooth Added."));
  const std::vector<StoredMessage> mails = Messages(tree);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].destination, "1:234/1.0");
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
  EXPECT_FALSE(tree.Exists("IN/zepqwert.047"));
  ASSERT_EQ(Booths(12).size(), 1u);
}

// One case per operation on the booth database of BBS 12: the message and the booths after.
struct OperationCase {
  const char* what;
  std::vector<BoothRecord> before;
  std::string operations;
  std::string messages;
  std::vector<BoothRecord> after;
};

BoothRecord WithCount(BoothRecord booth, size_t slot, int count) {
  booth.voteCounts[slot] = static_cast<int8_t>(count);
  return booth;
}
BoothRecord WithChoice(BoothRecord booth, size_t slot, const std::string& text) {
  booth.choices[slot] = text;
  return booth;
}
BoothRecord NewBooth(const std::string& name) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "Text";
  booth.madeTime = 1600000000;
  booth.description = "About it";
  booth.boothFlags = 4;
  booth.expireDays = 30;
  return booth;
}
std::vector<std::string> FullChoices() {
  std::vector<std::string> all;
  for (int i = 0; i < 31; ++i) all.push_back("Choice " + std::to_string(i));
  return all;
}

void ExpectSameBooths(const std::vector<BoothRecord>& actual,
                      const std::vector<BoothRecord>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(actual[i].Encode() == expected[i].Encode()) << "record " << i + 1;
  }
}

TEST_F(InboundTest, EveryOperationCodeHasItsEffect) {
  const BoothRecord colours = Booth("Colours", {"Red", "Green", "Blue"}, {4, 0, 2});
  const BoothRecord pets = Booth("Pets", {"Cat", "Dog"}, {1, 100});
  const BoothRecord full = Booth("Full", FullChoices());
  const std::vector<BoothRecord> two = {colours, pets};
  std::vector<BoothRecord> tenBooths;
  for (int i = 0; i < kMaxBooths; ++i) tenBooths.push_back(Booth("B" + std::to_string(i), {}));

  const std::vector<OperationCase> cases = {
      {"vote added to the named choice",
       two,
       AddVote(12, "Colours", "Blue"),
       "\r\nVote Added.",
       {WithCount(colours, 2, 3), pets}},
      {"vote for a choice the booth lacks", two, AddVote(12, "Colours", "Pink"), "\r\nVote Added.",
       two},
      {"vote for a booth the file lacks", two, AddVote(12, "Shapes", "Red"), "\r\nVote Added.",
       two},
      {"names compare with their case", two, AddVote(12, "colours", "Blue"), "\r\nVote Added.",
       two},
      {"adding stops at 127",
       two,
       AddVote(12, "Pets", "Dog", 50),
       "\r\nVote Added.",
       {colours, WithCount(pets, 1, 127)}},
      {"vote removed",
       two,
       RemoveVote(12, "Colours", "Red", 3),
       "\r\nVote Removed.",
       {WithCount(colours, 0, 1), pets}},
      {"removing more than there are leaves 0",
       two,
       RemoveVote(12, "Colours", "Blue", 3),
       "\r\nVote Removed.",
       {WithCount(colours, 2, 0), pets}},
      {"booth removed", two, RemoveBooth(12, "Colours"), "\r\nBooth Removed.", {pets}},
      {"the last booth removed", {pets}, RemoveBooth(12, "Pets"), "\r\nBooth Removed.", {}},
      {"booth added",
       two,
       AddBooth(12, "Shapes"),
       "\r\nBooth Added.",
       {colours, pets, NewBooth("Shapes")}},
      {"a booth added twice is there once, and a choice added twice too",
       {},
       AddBooth(12, "Twin") + AddBooth(12, "Twin") + ChoiceOp(4, 12, "Twin", "Yes") +
           ChoiceOp(4, 12, "Twin", "Yes") + AddVote(12, "Twin", "Yes", 2),
       "\r\nBooth Added.\r\nBooth Added.\r\nBooth \"Twin\" of BBS 12 is there already; nothing "
       "added.\r\nChoice Added.\r\nChoice Added.\r\nVote Added.",
       {WithCount(WithChoice(NewBooth("Twin"), 0, "Yes"), 0, 2)}},
      {"a full database takes no booth", tenBooths, AddBooth(12, "Eleventh"),
       "\r\nBooth Added.\r\nBBS 12 already holds 10 booths; booth \"Eleventh\" was not "
       "added.\r\n",
       tenBooths},
      {"choice added to the first free slot",
       two,
       ChoiceOp(4, 12, "Pets", "Fish"),
       "\r\nChoice Added.",
       {colours, WithChoice(pets, 2, "Fish")}},
      {"a full choice list takes no choice",
       {full},
       ChoiceOp(4, 12, "Full", "More"),
       "\r\nChoice Added.",
       {full}},
      {"choice for a booth the file lacks", two, ChoiceOp(4, 12, "Shapes", "Round"),
       "\r\nChoice Added.", two},
      {"choice removal changes nothing", two, ChoiceOp(5, 12, "Pets", "Cat"),
       "\r\nChoice Removed. OH NO!!!!", two},
      {"an unknown code is reported and the next operation follows",
       two,
       std::string("\x07\x0C\x00", 3) + AddVote(12, "Pets", "Cat"),
       "\r\n\nERROR: Illegal OpCode was encountered. Ignoring.\r\n\n\r\nVote Added.",
       {colours, WithCount(pets, 0, 2)}},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : tree.List("ZEP/data")) tree.Remove("ZEP/data/" + name);
    WriteBooths(12, c.before);
    tree.WriteText("IN/zepabcde.047", Header(1, 3) + c.operations);
    RunResult run = Inbound();
    EXPECT_EQ(InboundOutput(run), Closed(c.messages));
    EXPECT_FALSE(tree.Exists("IN/zepabcde.047"));
    if (c.after.empty()) {
      EXPECT_FALSE(tree.Exists("ZEP/data/bbs00012.dat"));
    } else {
      ExpectSameBooths(Booths(12), c.after);
    }
  }
}

// A count changes by the low byte of voteCount, read as a signed byte when added, as every peer
// counts, but never wraps; votes taken back leave 0 at least.
TEST_F(InboundTest, VoteCountsStayWithinTheirRange) {
  struct Case {
    const char* what;
    int before;
    std::string operation;
    int after;
  };
  const std::vector<Case> cases = {
      {"add 1", 5, AddVote(12, "Pets", "Dog", 1), 6},
      {"add -1 takes one back", 5, AddVote(12, "Pets", "Dog", -1), 4},
      {"add 255 is -1", 5, AddVote(12, "Pets", "Dog", 255), 4},
      {"add 257 is 1", 5, AddVote(12, "Pets", "Dog", 257), 6},
      {"add -1 on 0 gives -1, as the 8-bit sum does", 0, AddVote(12, "Pets", "Dog", -1), -1},
      {"a count below 0 grows from there", -5, AddVote(12, "Pets", "Dog", 1), -4},
      {"add -1 on -128 does not wrap", -128, AddVote(12, "Pets", "Dog", -1), -128},
      {"remove from a count below 0 leaves 0", -5, RemoveVote(12, "Pets", "Dog", 1), 0},
      {"add past 127 stops there", 120, AddVote(12, "Pets", "Dog", 100), 127},
      {"add 127 to 127", 127, AddVote(12, "Pets", "Dog", 127), 127},
      {"remove 3", 5, RemoveVote(12, "Pets", "Dog", 3), 2},
      {"remove below 0 stops at 0", 2, RemoveVote(12, "Pets", "Dog", 3), 0},
      {"remove 255 is 255", 100, RemoveVote(12, "Pets", "Dog", 255), 0},
      {"remove 256 is 0", 5, RemoveVote(12, "Pets", "Dog", 256), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBooths(12, {Booth("Pets", {"Cat", "Dog"}, {1, c.before})});
    tree.WriteText("IN/zepabcde.047", Header(1, 3) + c.operation);
    Inbound();
    const std::vector<BoothRecord> booths = Booths(12);
    ASSERT_EQ(booths.size(), 1u);
    EXPECT_EQ(booths[0].voteCounts[1], c.after);
    EXPECT_EQ(booths[0].voteCounts[0], 1);
  }
}

// Packets are applied in the order they arrived, whatever their names: a vote that travels in
// a later packet than its booth is counted.
TEST_F(InboundTest, PacketsAreAppliedOldestFirst) {
  tree.WriteText("IN/zepzzzzz.047", Header(1, 3) + AddBooth(12, "Lunch"));
  tree.WriteText("IN/zepaaaaa.047",
                 Header(1, 3) + ChoiceOp(4, 12, "Lunch", "Soup") + AddVote(12, "Lunch", "Soup"));
  tree.SetModified("IN/zepzzzzz.047", kStamp + 10);
  tree.SetModified("IN/zepaaaaa.047", kStamp + 20);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nBooth Added.\r\nChoice Added.\r\nVote Added."));
  const std::vector<BoothRecord> booths = Booths(12);
  ASSERT_EQ(booths.size(), 1u);
  EXPECT_EQ(booths[0].choices[0], "Soup");
  EXPECT_EQ(booths[0].voteCounts[0], 1);
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// Every operation opens its BBS's database, so one of a BBS without a database creates it.
TEST_F(InboundTest, AnOperationForABbsWithoutDatabaseCreatesIt) {
  tree.WriteText("IN/zepabcde.047",
                 Header(1, 3) + ChoiceOp(5, 15, "Any", "Thing") + AddVote(16, "Any", "Thing"));
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nChoice Removed. OH NO!!!!\r\nVote Added."));
  EXPECT_EQ(tree.List("ZEP/data"),
            (std::vector<std::string>{"bbs00015.dat", "bbs00016.dat", "zephist.dat"}));
  EXPECT_EQ(tree.Read("ZEP/data/bbs00015.dat"), "");
  EXPECT_EQ(tree.Read("ZEP/data/bbs00016.dat"), "");
}

TEST_F(InboundTest, RemovingABoothShiftsTheSlotsOfEveryUser) {
  WriteBooths(
      12, {Booth("One", {"a"}), Booth("Two", {"a"}), Booth("Three", {"a"}), Booth("Four", {"a"})});
  const std::vector<UserEntry> users = {
      {"Nora Quint", 1000, {{12, {1, 2, 3, 4}}, {5, {7, 8, 9}}}},
      {"Otto Berg", 2000, {{12, {0, 5, 0, 6}}}},
      {"Pia Lund", 3000, {{5, {1}}}},
  };
  tree.WriteText("ZEP/data/user.dat", EncodeUsers(users));
  tree.WriteText("IN/zepabcde.047", Header(1, 3) + RemoveBooth(12, "Two"));
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nBooth Removed."));

  std::vector<std::string> names;
  for (const BoothRecord& booth : Booths(12)) names.push_back(booth.boothName);
  EXPECT_EQ(names, (std::vector<std::string>{"One", "Three", "Four"}));

  const std::string file = tree.Read("ZEP/data/user.dat");
  ASSERT_EQ(file.size(), 3 * kEntrySize);
  const std::vector<std::vector<int>> expected12 = {
      {1, 3, 4, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 6, 0, 0, 0, 0, 0, 0, 0}, std::vector<int>(10, 0)};
  for (size_t u = 0; u < users.size(); ++u) {
    SCOPED_TRACE(users[u].name);
    EXPECT_EQ(UserSlots(file, u, 12), expected12[u]);
    std::vector<int> other = UserSlots(file, u, 5);
    std::vector<int> before = users[u].slots.count(5) ? users[u].slots.at(5) : std::vector<int>{};
    before.resize(10, 0);
    EXPECT_EQ(other, before);
    // lastActive stamped with the run's time (the faked clock goes on ticking)
    EXPECT_GE(Dword(file, u * kEntrySize + 29), kFakeNow);
    EXPECT_LT(Dword(file, u * kEntrySize + 29), kFakeNow + 60);
    const std::string fixed = EncodeUsers({users[u]}).substr(0, 35);
    EXPECT_EQ(file.substr(u * kEntrySize, 29), fixed.substr(0, 29));
    EXPECT_EQ(file.substr(u * kEntrySize + 33, 2), fixed.substr(33, 2));
  }
}

// Without users there is nobody to shift: the user file gets no entry with an empty name.
TEST_F(InboundTest, RemovingABoothWithoutUsersAddsNoEntry) {
  WriteBooths(12, {Booth("One", {"a"}), Booth("Two", {"a"})});
  for (bool fileExists : {false, true}) {
    SCOPED_TRACE(fileExists ? "empty user file" : "no user file");
    if (fileExists) tree.WriteText("ZEP/data/user.dat", "");
    tree.WriteText("IN/zepabcde.047", Header(1, 3) + RemoveBooth(12, fileExists ? "One" : "Two"));
    Inbound();
    EXPECT_EQ(tree.Exists("ZEP/data/user.dat") ? tree.Read("ZEP/data/user.dat") : "", "");
  }
  EXPECT_EQ(Booths(12).size(), 0u);
}

// A BBS the node directory lists is a BBS of the league, also above maxBbs (COMPILE keeps it):
// its operations are applied like any other, and as it has no user slots nothing is shifted
// for it. Numbers below 1, an empty slot and numbers past the directory's end are passed over,
// and no file is made for them.
TEST_F(InboundTest, OperationsForListedBbsNumbersAboveTheLeaguesCountAreApplied) {
  // Records 1 to 22: BBS 21 listed, slot 22 empty; 23 is past the end.
  tree.WriteNodes({{1, "1:234/1"}, {3, "1:234/3"}, {21, "1:234/21"}}, kMaxBbs + 2);
  WriteBooths(12, {Booth("Colours", {"Red"}, {1})});
  const std::vector<UserEntry> users = {{"Ann Example", 1000, {{12, {1}}, {20, {2}}}}};
  tree.WriteText("ZEP/data/user.dat", EncodeUsers(users));
  tree.WriteText("IN/zepabcde.047",
                 Header(1, 3) + AddBooth(0, "Zero") + AddVote(-3, "A", "B") + AddBooth(21, "Far") +
                     AddBooth(21, "Gone") + ChoiceOp(4, 21, "Far", "Yes") +
                     AddVote(21, "Far", "Yes", 2) + RemoveBooth(21, "Gone") +
                     AddBooth(22, "Empty") + RemoveBooth(kMaxBbs + 3, "C") +
                     ChoiceOp(4, -32768, "D", "E") + AddVote(12, "Colours", "Red"));
  RunResult run = Inbound();
  auto passed = [](int bbs) {
    return "\r\nAn operation for BBS " + std::to_string(bbs) +
           " was passed over: the league numbers its BBSes from 1 to 20 and the node directory "
           "does not list BBS " +
           std::to_string(bbs) + ".\r\n";
  };
  EXPECT_EQ(InboundOutput(run),
            Closed(passed(0) + passed(-3) +
                   "\r\nBooth Added.\r\nBooth Added.\r\nChoice Added.\r\nVote Added.\r\nBooth "
                   "Removed." +
                   passed(22) + passed(23) + passed(-32768) + "\r\nVote Added."));
  EXPECT_EQ(tree.List("ZEP/data"),
            (std::vector<std::string>{"bbs00012.dat", "bbs00021.dat", "user.dat", "zephist.dat"}));
  ExpectSameBooths(Booths(12), {Booth("Colours", {"Red"}, {2})});
  const std::vector<BoothRecord> far = Booths(21);
  ASSERT_EQ(far.size(), 1u);
  EXPECT_EQ(far[0].boothName, "Far");
  EXPECT_EQ(far[0].choices[0], "Yes");
  EXPECT_EQ(far[0].voteCounts[0], 2);
  // The user's slots of the league's BBSes are as they were.
  const std::string file = tree.Read("ZEP/data/user.dat");
  EXPECT_EQ(UserSlots(file, 0, 12), (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(UserSlots(file, 0, 20), (std::vector<int>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(tree.Exists("IN/zepabcde.047"));
}

// The complete operations of a packet cut short are applied; the cut one is not.
TEST_F(InboundTest, APacketCutShortKeepsItsCompleteOperations) {
  WriteBooths(12, {Booth("Colours", {"Red"}, {1})});
  const std::string whole = Header(5, 3) + AddVote(12, "Colours", "Red");
  for (size_t cut : {size_t{1}, size_t{3}, size_t{50}, size_t{101}}) {
    SCOPED_TRACE(cut);
    tree.WriteText("IN/zepabcde.047", whole + AddVote(12, "Colours", "Red").substr(0, cut));
    RunResult run = Inbound();
    EXPECT_EQ(InboundOutput(run), Closed("\r\nVote Added."));
    EXPECT_FALSE(tree.Exists("IN/zepabcde.047"));
  }
  ExpectSameBooths(Booths(12), {Booth("Colours", {"Red"}, {5})});
}

// A file name holding backslashes would, read as a DOS path, name a file elsewhere; it is not
// taken, and the file it would name is left alone.
TEST_F(InboundTest, ANameThatWouldLeadElsewhereIsNotTaken) {
  const std::string victim = Header(1, 3) + AddBooth(12, "Victim");
  tree.WriteText("ZEP/outbound/zepvictm.001", victim);
  const std::string odd = "zepx\\..\\..\\ZEP\\outbound\\zepvictm.001";
  tree.WriteText("IN/" + odd, victim);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed(""));
  EXPECT_EQ(tree.Read("ZEP/outbound/zepvictm.001"), victim);
  EXPECT_EQ(tree.Read("IN/" + odd), victim);
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
}

// A global reset clears the BBS once: the nested run applies the packet again and removes it,
// then the league files go, the hub's files are taken, and no closing line follows.
TEST_F(InboundTest, AGlobalResetClearsAndSynchronisesTheBbs) {
  tree.WriteRoutes({1, 5});  // relayed by BBS 5, which this BBS routes to
  WriteBooths(12, {Booth("Colours", {"Red"}, {1})});
  tree.WriteText("ZEP/data/user.dat", EncodeUsers({{"Nora Quint", 1000, {}}}));
  tree.WriteText("ZEP/outbound/zepwaits.001", "unsent");
  NetworkStruct next;
  next.maxBbs = 30;
  next.maxBoothsPerBbs = 5;
  next.creationDate = kStamp + 1000;
  tree.WriteNetwork(next, "IN/zepnt007.ctl");
  const std::string nodelist = BbsTree::NodelistText({{1, "1:234/1"}, {3, "1:234/3"}});
  tree.WriteText("IN/zepnl007.047", nodelist);
  tree.SetModified("IN/zepnl007.047", kFakeNow - 3600);  // the compilation after keeps it

  tree.WriteText("IN/zepreset.047", Header(5, 3) + AddVote(12, "Colours", "Red") + GlobalReset() +
                                        AddBooth(12, "After"));
  RunResult run = Inbound();
  const std::string nested =
      std::string(kOpening) + "\r\nVote Added.Global RESET.\r\n\n\r\nBooth Added." + kClosing;
  EXPECT_EQ(InboundOutput(run), std::string(kOpening) + "\r\nVote Added.Global RESET.\r\n\n" +
                                    nested + "\r\n\nAll old files have been deleted.\r\n\n");

  EXPECT_FALSE(tree.Exists("IN/zepreset.047"));
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/outbound"), std::vector<std::string>{});
  // Relayed twice: once by each level; the copies went with the outbound directory.
  EXPECT_EQ(tree.List("MAIL"), (std::vector<std::string>{"2.msg", "3.msg"}));
  NetworkStruct::Bytes bytes = next.Encode();
  EXPECT_EQ(tree.Read("ZEP/network.ctl"), std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(tree.Read("ZEP/zepnlist.047"), nodelist);
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_TRUE(tree.Exists("ZEP/bbs.cfg"));
  EXPECT_TRUE(tree.Exists("ZEP/route.ctl"));
}

// A second global reset in the same run is only reported.
TEST_F(InboundTest, ASecondGlobalResetInARunIsOnlyReported) {
  tree.WriteText("IN/zepaaaaa.047", Header(1, 3) + GlobalReset());
  tree.WriteText("IN/zepbbbbb.047", Header(1, 3) + GlobalReset() + AddBooth(12, "Kept"));
  RunResult run = Inbound();
  const std::string nested = std::string(kOpening) + "Global RESET.\r\n\n" + "Global RESET.\r\n\n" +
                             "\r\nBooth Added." + kClosing;
  EXPECT_EQ(InboundOutput(run), std::string(kOpening) + "Global RESET.\r\n\n" + nested +
                                    "\r\n\nAll old files have been deleted.\r\n\n");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_FALSE(tree.Exists("ZEP/network.ctl"));
}

// The operations before a global reset are on disk when the nested run reads the databases
// again: it finds the booth the outer run added, and the database full for the next one.
TEST_F(InboundTest, OperationsBeforeAGlobalResetAreWrittenBeforeTheNestedRun) {
  std::vector<BoothRecord> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back(Booth("Booth " + std::to_string(i), {"Yes"}));
  WriteBooths(12, nine);
  tree.WriteText("IN/zepreset.047",
                 Header(1, 3) + AddBooth(12, "Ten") + GlobalReset() + AddBooth(12, "Eleven"));
  RunResult run = Inbound();
  const std::string nested = std::string(kOpening) + "\r\nBooth Added." +
                             "\r\nBooth \"Ten\" of BBS 12 is there already; nothing added." +
                             "Global RESET.\r\n\n" + "\r\nBooth Added." +
                             "\r\nBBS 12 already holds 10 booths; booth \"Eleven\" was not "
                             "added.\r\n" +
                             kClosing;
  EXPECT_EQ(InboundOutput(run), std::string(kOpening) + "\r\nBooth Added.Global RESET.\r\n\n" +
                                    nested + "\r\n\nAll old files have been deleted.\r\n\n");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
}

// ---- packets with an identity ----

// A packet of BBS 5 with its identity: its serial, and the hop serial on the link 5 to 3.
std::string Identified(uint32_t serial, uint32_t hop, const std::string& operations,
                       int origin = 5) {
  PacketIdentity identity;
  identity.key =
      PacketKey{'O', static_cast<int16_t>(origin), static_cast<uint32_t>(kStamp), serial};
  identity.fromBbs = 5;
  identity.toBbs = 3;
  identity.hopSerial = hop;
  return Header(5, 3, origin) + identity.Encode() + operations;
}

// A packet delivered again, under its own name after it was applied or as NAME.1 beside it, is
// deleted with one line: applied once, relayed once.
TEST_F(InboundTest, AnIdentifiedPacketIsAppliedAndRelayedOnce) {
  tree.WriteRoutes({1, 5, 9});
  WriteBooths(12, {Booth("Colours", {"Red"}, {1})});
  const std::string packet = Identified(1, 1, AddVote(12, "Colours", "Red"));
  tree.WriteText("IN/zepaaaaa.047", packet);
  tree.WriteText("IN/zepaaaaa.047.1", packet);
  tree.SetModified("IN/zepaaaaa.047", kStamp + 10);
  tree.SetModified("IN/zepaaaaa.047.1", kStamp + 20);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run),
            Closed("\r\nVote Added.\r\nzepaaaaa.047.1 was applied before; deleted."));
  tree.WriteText("IN/zepaaaaa.047", packet);
  run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nzepaaaaa.047 was applied before; deleted."));
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  ExpectSameBooths(Booths(12), {Booth("Colours", {"Red"}, {2})});
  // One copy each to 1 and 9, the identity's second text rewritten for the link.
  std::vector<int> targets;
  for (const std::string& name : tree.List("ZEP/outbound")) {
    const std::string copy = tree.Read("ZEP/outbound/" + name);
    const int target = Word(copy, 2);
    targets.push_back(target);
    EXPECT_EQ(OperationsAfterIdentity(copy, 5, 3, static_cast<int16_t>(target)),
              AddVote(12, "Colours", "Red"));
    EXPECT_EQ(IdentityIn(copy)->key, IdentityIn(packet)->key);
    EXPECT_EQ(IdentityIn(copy)->hopSerial, 1u);
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<int>{1, 9}));
}

// The packets of one link are applied in the order of their serials, whatever order they came
// in: a vote that overtook its booth is counted.
TEST_F(InboundTest, PacketsOfALinkAreAppliedInTheirOrder) {
  tree.WriteText("IN/zepfirst.047", Identified(7, 1, AddBooth(12, "Lunch")));
  tree.WriteText("IN/zepsecnd.047", Identified(8, 2, ChoiceOp(4, 12, "Lunch", "Soup")));
  tree.WriteText("IN/zepthird.047", Identified(9, 3, AddVote(12, "Lunch", "Soup")));
  tree.SetModified("IN/zepthird.047", kStamp + 10);
  tree.SetModified("IN/zepsecnd.047", kStamp + 20);
  tree.SetModified("IN/zepfirst.047", kStamp + 30);
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), Closed("\r\nBooth Added.\r\nChoice Added.\r\nVote Added."));
  ASSERT_EQ(Booths(12).size(), 1u);
  EXPECT_EQ(Booths(12)[0].choices[0], "Soup");
  EXPECT_EQ(Booths(12)[0].voteCounts[0], 1);
}

// A packet whose predecessor has not come waits; once it is a week old the gap is reported, the
// packet applied, and a late arrival of the missing one is still applied.
TEST_F(InboundTest, AGapIsWaitedForThenReported) {
  WriteBooths(12, {Booth("Colours", {"Red"}, {0})});
  // File times as written, not moved with the clock.
  std::map<std::string, std::string> env = kFaketimeEnv;
  env["NO_FAKE_STAT"] = "1";
  auto inbound = [&](const std::string& when) {
    return tree.Run({"INBOUND"}, "", {"faketime", when}, env);
  };
  tree.WriteText("IN/zepfirst.047", Identified(1, 1, AddVote(12, "Colours", "Red")));
  inbound("2027-02-16 12:00:00");
  tree.WriteText("IN/zepfourt.047", Identified(4, 4, AddVote(12, "Colours", "Red")));
  tree.SetModified("IN/zepfourt.047", kFakeNow);
  RunResult run = inbound("2027-02-16 12:00:00");
  EXPECT_EQ(InboundOutput(run),
            Closed("\r\nPacket 4 from BBS 5 waits for hop serials 2-3 (since 2027-02-16 12:00)."));
  EXPECT_TRUE(tree.Exists("IN/zepfourt.047"));
  run = inbound("2027-02-23 11:58:00");
  EXPECT_TRUE(tree.Exists("IN/zepfourt.047")) << run.out;
  run = inbound("2027-02-23 12:00:00");
  EXPECT_EQ(InboundOutput(run),
            Closed("\r\nHop serials 2-3 never arrived from BBS 5 (waited since 2027-02-16 "
                   "12:00); the packets after them are applied. A fresh ADD of this BBS on the "
                   "hub brings back what they held.\r\n\r\nVote Added."));
  tree.WriteText("IN/zepthird.047", Identified(3, 3, AddVote(12, "Colours", "Red")));
  inbound("2027-02-23 12:00:00");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(Booths(12)[0].voteCounts[0], 3);
}

// A global reset that carries an identity is applied once: the nested run finds it applied.
TEST_F(InboundTest, AnIdentifiedGlobalResetIsNotAppliedAgainByTheNestedRun) {
  tree.WriteRoutes({1, 5});  // a global reset is taken from a BBS this one routes to
  tree.WriteText("IN/zepreset.047", Identified(1, 0, GlobalReset() + AddBooth(12, "After")));
  RunResult run = Inbound();
  EXPECT_EQ(InboundOutput(run), std::string(kOpening) + "Global RESET.\r\n\n" + kOpening +
                                    "\r\nzepreset.047 was applied before; deleted." + kClosing +
                                    "\r\n\nAll old files have been deleted.\r\n\n");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
}

// RESET applies what waits before its questions; a global reset among it is acted upon there
// (cleared, the hub's files taken again), then RESET clears again and asks.
TEST_F(InboundTest, ResetActsOnAGlobalResetWaitingBeforeItsQuestions) {
  tree.WriteRoutes({1, 5});
  NetworkStruct next;
  next.maxBbs = 30;
  next.maxBoothsPerBbs = 5;
  next.creationDate = kStamp + 1000;
  tree.WriteNetwork(next, "IN/zepnt007.ctl");
  tree.WriteText("IN/zepaaaaa.047", Header(5, 3) + AddBooth(12, "Before"));
  tree.WriteText("IN/zepreset.047", Header(5, 3) + GlobalReset() + AddBooth(12, "After"));
  tree.SetModified("IN/zepaaaaa.047", kStamp + 10);
  tree.SetModified("IN/zepreset.047", kStamp + 20);
  RunResult run = tree.Run({"RESET"}, "yn", kFaketime, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string cleared = "\r\n\nAll old files have been deleted.\r\n\n";
  const size_t at = run.out.find(kOpening);
  ASSERT_NE(at, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(at, run.out.find("will supply") - at),
            std::string(kOpening) + "\r\nBooth Added.Global RESET.\r\n\n" + kOpening +
                "Global RESET.\r\n\n\r\nBooth Added." + kClosing + cleared +
                "\r\n\nAre you the MAIN HUB (BBS #1) for your league? [y/N] " + cleared +
                "\r\n\nSince you are not the hub of your league, you will need to find a HUB "
                "that\r\n");
  EXPECT_EQ(tree.List("IN"), std::vector<std::string>{});
  EXPECT_EQ(tree.List("ZEP/data"), std::vector<std::string>{});
  EXPECT_FALSE(tree.Exists("ZEP/network.ctl"));
}

// A packet that ends the run part way applies nothing: its changes land together or not at all,
// so the next run applies it once, never from its first operation again over a half-applied one.
// The packet stays for the next run.
TEST_F(InboundTest, APacketEndingTheRunAppliesNothingOfIt) {
  const std::string colours = EncodeBooths({Booth("Colours", {"Red"}, {1}), Booth("Two", {"Yes"})});
  WriteBooths(12, {Booth("Colours", {"Red"}, {1}), Booth("Two", {"Yes"})});
  // More entries than the user file may hold: the slot shift of a removed booth ends the run,
  // with an error (exit code 10) as for a user file that cannot be used.
  std::vector<UserEntry> users;
  for (int u = 0; u < 256; ++u)
    users.push_back({"User " + std::to_string(u), 1000, {{12, {1, 1}}}});
  const std::string userFile = EncodeUsers(users);
  tree.WriteText("ZEP/data/user.dat", userFile);
  const std::string packet = Header(1, 3) + AddBooth(14, "New") + AddVote(12, "Colours", "Red") +
                             RemoveBooth(12, "Two") + AddVote(12, "Colours", "Red");
  tree.WriteText("IN/zepfatal.047", packet);

  RunResult run = tree.Run({"INBOUND"}, "", kFaketime, kFaketimeEnv);
  EXPECT_EQ(run.exitCode, 10);
  EXPECT_EQ(InboundOutput(run),
            std::string(kOpening) + "\r\nBooth Added.\r\nVote Added.\r\nBooth Removed.");
  EXPECT_EQ(run.err,
            "\n\nERROR #3: File Error in User::FindUserNumber().\n\ndata\\user.dat holds more "
            "than 255 entries, the most a user file holds.\n\n");
  EXPECT_EQ(tree.Read("IN/zepfatal.047"), packet);
  EXPECT_EQ(tree.Read("ZEP/data/user.dat"), userFile);
  // The database of BBS 14 is there, as reading a missing one makes it, without the new booth.
  EXPECT_EQ(tree.Read("ZEP/data/" + DatabaseName(14) + ".dat"), "");
  EXPECT_EQ(tree.Read("ZEP/data/" + DatabaseName(12) + ".dat"), colours);
}

}  // namespace
}  // namespace zep::testing

namespace zep::testing {
namespace {

// Relay copies under a path that no netmail subject holds could never leave: a packet that is
// to be relayed waits, one from the hub that has no other route to go to is applied, and the
// run fails naming the path and the limit instead of saying all changes are complete.
TEST(InboundPathTest, APathTooLongForANetmailHoldsPacketsToBeRelayedAndFails) {
  BbsSettings settings = ThisBbs();
  settings.programDir = "C:\\" + std::string(60, 'P');
  BbsTree tree(settings);
  const std::string program = std::string(60, 'P');
  NetworkStruct network;
  network.maxBbs = kMaxBbs;
  network.maxBoothsPerBbs = kMaxBooths;
  network.creationDate = kStamp;
  tree.WriteNetwork(network, program + "/network.ctl");
  tree.WriteNodes({{1, "1:234/1"}, {3, "1:234/3"}, {5, "1:234/5"}}, kMaxBbs);
  tree.WriteText(program + "/zepnodes.dat", tree.Read("ZEP/zepnodes.dat"));
  tree.WriteText(program + "/route.ctl", "1\n");
  tree.WriteText("IN/zepfromhb.047", Header(1, 3) + AddBooth(12, "From the hub"));
  tree.WriteText("IN/zepfromfv.047", Header(5, 3) + AddBooth(12, "From five"));
  RunResult run = tree.Run({"INBOUND"});
  EXPECT_EQ(run.exitCode, 10) << run.err;
  EXPECT_NE(run.out.find(" is too long for a netmail subject; zepfromfv.047 waits to be relayed."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find(kClosing), std::string::npos) << run.out;
  const std::string sample = tree.Host(program + "/outbound/zepaaaaa.001");
  EXPECT_EQ(run.err,
            "\n\nERROR: 1 packet in the inbound directory waits to be relayed: relay copies in "
            "outbound would have paths like " +
                sample + " (" + std::to_string(sample.size()) +
                " characters, more than the 71 a netmail subject holds). Choose a shorter "
                "program directory.\n\n");
  // SYNC and COMPILE, after INBOUND, still ran.
  EXPECT_NE(run.out.find("\r\nProcessing any new ZEP Nodelists.."), std::string::npos) << run.out;
  EXPECT_TRUE(tree.Exists("IN/zepfromfv.047"));
  EXPECT_FALSE(tree.Exists("IN/zepfromhb.047"));
  const std::vector<BoothRecord> booths =
      DecodeBooths(tree.Read(program + "/data/" + DatabaseName(12) + ".dat"));
  ASSERT_EQ(booths.size(), 1u);
  EXPECT_EQ(booths[0].boothName, "From the hub");
  EXPECT_EQ(tree.List("MAIL"), std::vector<std::string>{});
}

// INBOUND of one packet of a thousand operations, relayed along ten routes, opens each of the
// run's settings files once: they are read on first use and kept for the run.
TEST_F(InboundTest, EachSettingsFileIsOpenedOncePerRun) {
  std::vector<NodeEntry> nodes;
  for (int n = 1; n <= 12; ++n) nodes.push_back({n, "1:234/" + std::to_string(n)});
  tree.WriteNodes(nodes, kMaxBbs);
  tree.WriteRoutes({1, 2, 4, 5, 6, 7, 8, 9, 10, 11});
  WriteBooths(1, {Booth("Colours", {"Red", "Blue"})});
  std::string packet = Header(2, 3, 2);
  for (int i = 0; i < 1000; ++i) packet += AddVote(1, "Colours", i % 2 ? "Red" : "Blue");
  tree.WriteText("IN/zepabcde.047", packet);

  std::map<std::string, int> opens;
  EnterTree(tree);
  SetOpenObserverForTesting(
      [&](const std::string& host) { ++opens[host.substr(host.rfind('/') + 1)]; });
  ::testing::internal::CaptureStdout();
  const int code = RunCommand({"INBOUND"});
  console::Flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  SetOpenObserverForTesting(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Booths(1)[0].voteCounts[0], 127);  // 500 each, stopped at the highest count
  EXPECT_FALSE(tree.Exists("IN/zepabcde.047"));
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 9u);  // every route but the sender
  EXPECT_EQ(tree.List("MAIL").size(), 9u);
  for (const char* name : {"bbs.cfg", "network.ctl", "route.ctl", "zepnodes.dat"}) {
    EXPECT_EQ(opens[name], 1) << name;
  }
  EXPECT_NE(out.find("Vote Added."), std::string::npos);
}

}  // namespace
}  // namespace zep::testing
