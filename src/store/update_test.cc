// The journal and packet formats against real files: operations written and read back one by
// one and all at once, the exact bytes, the header and its signature, unknown codes, files cut
// short, texts without NUL, open errors and the removal of a sent journal.
#include "store/update.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "support/bbs_tree.h"
#include "unit/unit.h"

namespace zep::testing {
namespace {

// GoogleTest builds a new fixture object for each test, so each test starts with its own tree and
// no journal or packet from another. The helpers go around Update and read or write raw bytes, so
// a test can check the format without trusting the code under test for both directions.
class UpdateTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  std::string Journal() const { return tree.Read("ZEP/data/update.dat"); }
  void SetJournal(const std::string& bytes) const { tree.WriteText("ZEP/data/update.dat", bytes); }
  std::string Packet() const { return tree.Read("ZEP/outbound/zeptest.001"); }
  // Replaces the whole file instead of appending: a test sets "abc" over a packet with two
  // operations and then counts from 3 bytes.
  void SetPacket(const std::string& bytes) const {
    tree.WriteText("ZEP/outbound/zeptest.001", bytes);
  }

  BbsTree tree;
};

// The same file as "ZEP/outbound/zeptest.001" in Packet and SetPacket, as Update gets it. The two
// spellings have to change together.
constexpr const char* kPacketPath = "outbound\\zeptest.001";

// One operation of each kind as a caller fills it.
struct Sample {
  uint8_t code;
  int16_t bbs;
};
// BBS 300 needs both bytes of its field and -2 checks the sign. The last entry has a bare number
// for a code, so it covers an operation without a named kind. Tests match decoded operations to
// this table by index, so the order counts.
const Sample kSamples[] = {
    {OP_ADD_VOTE, 12},  {OP_REMOVE_VOTE, 3},   {OP_REMOVE_BOOTH, 4}, {OP_ADD_BOOTH, 300},
    {OP_ADD_CHOICE, 5}, {OP_REMOVE_CHOICE, 6}, {OP_GLOBAL_RESET, 1}, {77, -2}};

// Fills all four payload members whatever the code is, so a write that picks the wrong member
// yields wrong bytes, not empty ones. The index i makes the values differ between samples: i = 3
// gives "Booth 3", a vote count of -4, a madeTime of 1000003, flags 7 and 33 days.
void Fill(Update& u, const Sample& s, int i) {
  u.op.opCode = s.code;
  u.op.bbsNumber = s.bbs;
  const std::string tag = std::to_string(i);
  u.vote = {"Booth " + tag, "Choice " + tag, static_cast<int16_t>(-i - 1)};
  u.make = {"Made " + tag,
            "Text " + tag,
            1000000 + i,
            "Description " + tag,
            static_cast<int16_t>(4 + i),
            static_cast<int16_t>(30 + i)};
  u.addChoice = {"Add " + tag, "New choice " + tag};
  u.globalReset = {"Reset " + tag};
}

// The payload member the code selects equals what Fill put there.
void ExpectFilled(const Update& u, const Sample& s, int i) {
  // A second Update filled with the same sample and index serves as the expected value.
  // Constructing it only sets paths, so no file is touched.
  Update want;
  Fill(want, s, i);
  EXPECT_EQ(u.op.opCode, s.code);
  EXPECT_EQ(u.op.bbsNumber, s.bbs);
  // Selects by payload size, not by code, so codes that share a payload share a case. This needs
  // the four sizes to differ, or the case labels would clash. A code without a payload matches no
  // case and has just its header checked.
  switch (PayloadSize(s.code)) {
    case VoteStruct::kSize:
      EXPECT_EQ(u.vote.boothName, want.vote.boothName);
      EXPECT_EQ(u.vote.choiceText, want.vote.choiceText);
      EXPECT_EQ(u.vote.voteCount, want.vote.voteCount);
      break;
    case MakeStruct::kSize:
      EXPECT_EQ(u.make.boothName, want.make.boothName);
      EXPECT_EQ(u.make.boothText, want.make.boothText);
      EXPECT_EQ(u.make.madeTime, want.make.madeTime);
      EXPECT_EQ(u.make.description, want.make.description);
      EXPECT_EQ(u.make.boothFlags, want.make.boothFlags);
      EXPECT_EQ(u.make.expireDays, want.make.expireDays);
      break;
    case AddChoiceStruct::kSize:
      EXPECT_EQ(u.addChoice.boothName, want.addChoice.boothName);
      EXPECT_EQ(u.addChoice.choiceText, want.addChoice.choiceText);
      break;
    case GlobalResetStruct::kSize:
      EXPECT_EQ(u.globalReset.resetText, want.globalReset.resetText);
      break;
  }
}

// The operations of a one-pass read, each as an Update holding its header and the payload
// member its code selects.
std::vector<Update> Decoded(const OperationList& list) {
  std::vector<Update> all;
  for (const Operation& operation : list.operations) {
    Update u;
    u.op = operation.op;
    // Takes a zeroed array by value and copies no more than both sides hold, so a payload shorter
    // than its struct decodes with zeros at the end instead of reading past its bytes.
    auto payload = [&operation](auto bytes) {
      std::copy_n(operation.payload.begin(), std::min(operation.payload.size(), bytes.size()),
                  bytes.begin());
      return bytes;
    };
    switch (PayloadSize(operation.op.opCode)) {
      case VoteStruct::kSize:
        u.vote = VoteStruct::Decode(payload(VoteStruct::Bytes{}));
        break;
      case MakeStruct::kSize:
        u.make = MakeStruct::Decode(payload(MakeStruct::Bytes{}));
        break;
      case AddChoiceStruct::kSize:
        u.addChoice = AddChoiceStruct::Decode(payload(AddChoiceStruct::Bytes{}));
        break;
      case GlobalResetStruct::kSize:
        u.globalReset = GlobalResetStruct::Decode(payload(GlobalResetStruct::Bytes{}));
        break;
    }
    // Keeps the order of the list, so index n here is operation n of the file. Payload members the
    // code does not select keep their defaults.
    all.push_back(u);
  }
  return all;
}

size_t AllSamplesSize() {
  size_t size = 0;
  for (const Sample& s : kSamples) size += OpStruct::kSize + PayloadSize(s.code);
  return size;
}

TEST_F(UpdateTest, JournalReadsBackOperationByOperation) {
  // The file has to exist before the first read: reading an absent journal ends the run, as
  // FilesThatCannotBeOpenedEndTheRunWithCodeZero expects.
  SetJournal("");
  Update reader;
  EXPECT_TRUE(reader.ReadAllUpdateRecords().operations.empty());  // an empty journal

  Update writer;
  int i = 0;
  for (const Sample& s : kSamples) {
    Fill(writer, s, i++);
    EXPECT_TRUE(writer.WriteUpdateRecord());
  }
  EXPECT_EQ(Journal().size(), AllSamplesSize());
  const OperationList all = reader.ReadAllUpdateRecords();
  const std::vector<Update> decoded = Decoded(all);
  // An ASSERT, because the loop below indexes kSamples by the number of decoded operations and
  // would run past the table if there were more.
  ASSERT_EQ(decoded.size(), std::size(kSamples));
  for (size_t n = 0; n < decoded.size(); ++n) {
    SCOPED_TRACE(n);
    ExpectFilled(decoded[n], kSamples[n], static_cast<int>(n));
  }

  ASSERT_EQ(all.operations.size(), std::size(kSamples));
  // endOffset is where the last complete operation ends. Nothing is cut short here, so it equals
  // the file size.
  EXPECT_EQ(all.endOffset, static_cast<int64_t>(AllSamplesSize()));
  for (size_t k = 0; k < all.operations.size(); ++k) {
    EXPECT_EQ(all.operations[k].op.opCode, kSamples[k].code);
    EXPECT_EQ(all.operations[k].op.bbsNumber, kSamples[k].bbs);
    EXPECT_EQ(all.operations[k].payload.size(), PayloadSize(kSamples[k].code));
  }
}

TEST_F(UpdateTest, JournalBytesAreLittleEndianWithZeroPaddedTexts) {
  Update u;
  u.op = {OP_REMOVE_VOTE, 0x1234};
  // The two digits of each number differ, so swapped bytes would show: 0x1234 must be stored as 34
  // 12 and 0x0102 as 02 01.
  u.vote = {"Best pizza", "Margherita", 0x0102};
  EXPECT_TRUE(u.WriteUpdateRecord());
  const std::string bytes = Journal();
  // Header 3, then booth name 34, choice text 63 and vote count 2, which make 99. The vote count
  // therefore starts at payload offset 34 + 63 = 97.
  ASSERT_EQ(bytes.size(), 3u + 99u);
  EXPECT_EQ(bytes.substr(0, 3), std::string("\x01\x34\x12", 3));
  EXPECT_EQ(bytes.substr(3, 34), std::string("Best pizza") + std::string(24, '\0'));
  EXPECT_EQ(bytes.substr(3 + 34, 63), std::string("Margherita") + std::string(53, '\0'));
  EXPECT_EQ(bytes.substr(3 + 97, 2), std::string("\x02\x01", 2));
}

// Both files carry the same stream; the packet's starts behind its header.
TEST_F(UpdateTest, UnknownCodeIsThreeBytesAndLeavesThePayloadsAlone) {
  Update writer;
  writer.packetPath = kPacketPath;
  auto writeBoth = [&writer] {
    EXPECT_TRUE(writer.WriteUpdateRecord());
    EXPECT_TRUE(writer.WritePacketRecord());
  };
  writer.op = {OP_ADD_VOTE, 2};
  writer.vote = {"Booth", "Yes", 1};
  writeBoth();
  // The vote filled above is still in the writer, but an unknown code selects no payload, so 3
  // bytes go out. The operation after it proves that the reader also steps on by exactly 3.
  writer.op = {200, 9};
  writeBoth();
  writer.op = {OP_ADD_CHOICE, 3};
  writer.addChoice = {"Booth", "Maybe"};
  writeBoth();
  EXPECT_EQ(Journal().size(), 3u + 99u + 3u + 3u + 97u);
  EXPECT_EQ(Packet().size(), 19u + Journal().size());
  EXPECT_EQ(Packet().substr(19), Journal());

  Update u;
  u.packetPath = kPacketPath;
  OperationList packet;
  ASSERT_TRUE(u.ReadAllPacketRecords(packet));
  // Both lists must pass the same checks, since the journal and the packet go through the same
  // decoding from different start offsets.
  for (const OperationList& list : {u.ReadAllUpdateRecords(), packet}) {
    const std::vector<Update> read = Decoded(list);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[1].op.opCode, 200);
    EXPECT_EQ(read[1].op.bbsNumber, 9);
    EXPECT_TRUE(list.operations[1].payload.empty());
    EXPECT_EQ(read[2].op.opCode, OP_ADD_CHOICE);
    EXPECT_EQ(read[2].addChoice.choiceText, "Maybe");
  }
}

TEST_F(UpdateTest, PacketGetsOneHeaderWithTheConstantSignature) {
  Update u;
  u.packetPath = kPacketPath;
  // The signature "xyz" must not reach the file: the bytes checked below hold the constant one,
  // whatever packetId carries.
  u.packetId = {5, 1, 7, 123, 0x01020304, "xyz"};
  u.op = {OP_ADD_VOTE, 12};
  u.vote = {"B", "C", 1};
  EXPECT_TRUE(u.WritePacketRecord());
  u.packetId.fromBbs = 99;  // taken from the first append only
  u.op = {OP_ADD_CHOICE, 12};
  u.addChoice = {"B", "D"};
  EXPECT_TRUE(u.WritePacketRecord());
  const std::string bytes = Packet();
  ASSERT_EQ(bytes.size(), 19u + 3u + 99u + 3u + 97u);
  // The length 19 is given because the literal holds NULs that would end it early. It is four
  // 16-bit numbers (123 is 7b 00), the 32-bit date with its low byte first, and 7 signature bytes:
  // 8 + 4 + 7.
  EXPECT_EQ(bytes.substr(0, 19), std::string("\x05\x00\x01\x00\x07\x00\x7b\x00\x04\x03\x02\x01"
                                             "WELKOR\0",
                                             19));
  // The second operation's code follows the first payload directly, at offset 19 + 3 + 99 = 121,
  // which shows that no second header was written.
  EXPECT_EQ(static_cast<uint8_t>(bytes[19 + 3 + 99]), OP_ADD_CHOICE);

  Update r;
  r.packetPath = kPacketPath;
  OperationList read;
  ASSERT_TRUE(r.ReadAllPacketRecords(read));
  EXPECT_EQ(r.packetId.fromBbs, 5);
  EXPECT_EQ(r.packetId.toBbs, 1);
  EXPECT_EQ(r.packetId.originBbs, 7);
  EXPECT_EQ(r.packetId.leagueNumber, 123);
  EXPECT_EQ(r.packetId.networkDate, 0x01020304);
  EXPECT_EQ(r.packetId.signature, "WELKOR");
  ASSERT_EQ(Decoded(read).size(), 2u);
  EXPECT_EQ(Decoded(read)[1].addChoice.choiceText, "D");

  // A file that already holds data gets no header of its own.
  SetPacket("abc");
  EXPECT_TRUE(u.WritePacketRecord());
  EXPECT_EQ(Packet().size(), 3u + 3u + 97u);
  EXPECT_EQ(Packet().substr(0, 4), std::string("abc\x04", 4));
}

TEST_F(UpdateTest, SignatureMatchesWithoutRegardToCaseOnly) {
  struct Case {
    std::string signature;
    bool accepted;
  };
  // The 7-byte field reads as at most 6 characters, so "WELKORX" passes although its last byte is
  // no NUL. A shorter or shifted text fails.
  const Case cases[] = {{std::string("WELKOR\0", 7), true},  {std::string("welkor\0", 7), true},
                        {std::string("WeLkOr\0", 7), true},  {std::string("WELKORX", 7), true},
                        {std::string("WELKOX\0", 7), false}, {std::string("WELKO\0\0", 7), false},
                        {std::string("XWELKOR", 7), false},  {std::string(7, '\0'), false}};
  Update op;
  op.op = {OP_REMOVE_BOOTH, 4};
  op.vote = {"Gone", "", 0};
  std::string operation;
  {
    SetJournal("");
    // Written through the journal just to obtain the encoded bytes, which then go behind a
    // hand-made header for each case.
    EXPECT_TRUE(op.WriteUpdateRecord());
    operation = Journal();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature.c_str());
    // The twelve 0x01 bytes fill the numbers in front of the signature. They are the same in all
    // cases, so the signature alone decides the result.
    SetPacket(std::string(12, '\x01') + c.signature + operation);
    Update u;
    u.packetPath = kPacketPath;
    OperationList list;
    EXPECT_EQ(u.ReadAllPacketRecords(list), c.accepted);
    EXPECT_EQ(list.operations.size(), c.accepted ? 1u : 0u);
  }
  // A file shorter than the header, even one whose signature is whole.
  for (const std::string& shortFile :
       {std::string(), std::string("\x01\x02", 2), std::string(12, '\0') + "WELKOR"}) {
    // The longest of these is 12 + 6 = 18 bytes, one short of a header. A short file is refused
    // with false, while a packet that cannot be opened ends the run.
    SetPacket(shortFile);
    Update u;
    u.packetPath = kPacketPath;
    OperationList list;
    EXPECT_FALSE(u.ReadAllPacketRecords(list));
  }
}

// Cut at every length: no read runs past the end, an operation cut short is not read, and the
// ones before it are.
TEST_F(UpdateTest, FilesCutShortEndBeforeTheCutOperation) {
  Update writer;
  writer.op = {OP_ADD_BOOTH, 8};
  writer.make = {"First", "t", 1, "d", 4, 9};
  EXPECT_TRUE(writer.WriteUpdateRecord());
  writer.op = {OP_GLOBAL_RESET, 1};
  writer.globalReset = {"reset"};
  EXPECT_TRUE(writer.WriteUpdateRecord());
  const std::string whole = Journal();
  const size_t first = 3 + MakeStruct::kSize;
  ASSERT_EQ(whole.size(), first + 3 + GlobalResetStruct::kSize);
  const std::string header = std::string(12, '\0') + std::string("WELKOR\0", 7);
  // Runs up to and including the full size, so the uncut file is one of the cases, as is the empty
  // one.
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string cut = whole.substr(0, length);
    const int complete = length == whole.size() ? 2 : length >= first ? 1 : 0;
    SetJournal(cut);
    SetPacket(header + cut);
    Update u;
    u.packetPath = kPacketPath;
    const OperationList all = u.ReadAllUpdateRecords();
    EXPECT_EQ(all.operations.size(), static_cast<size_t>(complete));
    // endOffset stays at the last complete operation while fileSize counts the cut bytes too. With
    // the last byte missing, endOffset is first and fileSize is whole.size() - 1.
    // RemoveSentOperations depends on the two being told apart.
    EXPECT_EQ(all.endOffset, complete == 0   ? 0
                             : complete == 1 ? static_cast<int64_t>(first)
                                             : static_cast<int64_t>(whole.size()));
    EXPECT_EQ(all.fileSize, static_cast<int64_t>(length));
    OperationList packet;
    // True even at length 0: a packet with a valid header and no operations is accepted as empty.
    EXPECT_TRUE(u.ReadAllPacketRecords(packet));
    EXPECT_EQ(packet.operations.size(), static_cast<size_t>(complete));
  }
}

// Fields filled to the brim read as their width less one, and the packet gets them with a NUL.
TEST_F(UpdateTest, TextsWithoutNulAreBoundedByTheirWidth) {
  const uint8_t codes[] = {OP_ADD_VOTE, OP_ADD_BOOTH, OP_ADD_CHOICE, OP_GLOBAL_RESET};
  std::string journal;
  for (uint8_t code : codes) {
    journal += std::string(1, static_cast<char>(code)) + std::string("\x05\x00", 2);
    // The letter fills the numbers as well as the texts, which is why voteCount reads as 0x4141
    // and madeTime as 0x41414141 below.
    journal += std::string(PayloadSize(code), 'A');
  }
  SetJournal(journal);
  Update u;
  const std::vector<Update> read = Decoded(u.ReadAllUpdateRecords());
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0].vote.boothName, std::string(33, 'A'));
  EXPECT_EQ(read[0].vote.choiceText, std::string(62, 'A'));
  EXPECT_EQ(read[0].vote.voteCount, 0x4141);
  EXPECT_EQ(read[1].make.boothName, std::string(33, 'A'));
  EXPECT_EQ(read[1].make.boothText, std::string(20, 'A'));
  EXPECT_EQ(read[1].make.description, std::string(159, 'A'));
  EXPECT_EQ(read[1].make.madeTime, 0x41414141);
  EXPECT_EQ(read[2].addChoice.boothName, std::string(33, 'A'));
  EXPECT_EQ(read[2].addChoice.choiceText, std::string(62, 'A'));
  EXPECT_EQ(read[3].globalReset.resetText, std::string(131, 'A'));

  // The one-pass reader encodes each payload again the way WritePacketRecord does.
  u.packetPath = kPacketPath;
  // Iterates over copies. The first write finds no packet and puts the header in front; the later
  // ones append behind it. All use a default packetId, as u does, so the headers of both packets
  // agree.
  for (Update one : read) {
    one.packetPath = kPacketPath;
    EXPECT_TRUE(one.WritePacketRecord());
  }
  const std::string oneByOne = Packet();
  // Without the removal the next write would append to the existing packet, with no header, and
  // the comparison would fail.
  tree.Remove("ZEP/outbound/zeptest.001");
  EXPECT_TRUE(u.WritePacketRecords(u.ReadAllUpdateRecords().operations));
  EXPECT_EQ(Packet(), oneByOne);
  EXPECT_EQ(oneByOne.size(), 19 + journal.size());
  // The journal has an 'A' in the last byte of this 34-byte name, but the packet gets 33 letters
  // and a NUL.
  EXPECT_EQ(oneByOne.substr(19 + 3, 34), std::string(33, 'A') + '\0');
}

TEST_F(UpdateTest, FilesThatCannotBeOpenedEndTheRunWithCodeZero) {
  struct Case {
    const char* name;
    std::function<void(Update&)> call;
    const char* path;
  };
  // The name is the one the message must show, which differs from the method called in some cases.
  // A read fails because the file is absent; a write would create the file, so its path points
  // into a directory that does not exist. The last case shows that the packet is opened even for
  // an empty list.
  const Case cases[] = {
      {"ReadUpdateRecord", [](Update& u) { u.ReadAllUpdateRecords(); }, "data\\update.dat"},
      {"WriteUpdateRecord", [](Update& u) { (void)u.WriteUpdateRecord(); }, "nodir\\update.dat"},
      {"ReadPacketRecord",
       [](Update& u) {
         OperationList list;
         u.ReadAllPacketRecords(list);
       },
       "outbound\\none.001"},
      {"WritePacketRecord", [](Update& u) { (void)u.WritePacketRecord(); }, "nodir\\zep.001"},
      {"WritePacketRecord", [](Update& u) { (void)u.WritePacketRecords({}); }, "nodir\\zep.001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update u;
    // The name also decides which path is set, so a new journal case needs "Update" in its name
    // and a packet case must not have it.
    if (std::string(c.name).find("Update") != std::string::npos) {
      u.updatePath = c.path;
    } else {
      u.packetPath = c.path;
    }
    Fatal fatal = ExpectFatal([&] { c.call(u); });
    EXPECT_EQ(fatal.exitCode, 0);
    EXPECT_EQ(fatal.stream, Stream::kErr);
    EXPECT_TRUE(fatal.pause);
    EXPECT_FALSE(fatal.abnormal);
    // The pieces are compared one by one, so the split of the message counts as well as its text.
    // The path appears as it was set, because the shown paths are left empty.
    EXPECT_EQ(fatal.pieces,
              (std::vector<std::string>{
                  std::string("\n\nERROR: File Error in Update::") + c.name + "().\n\n",
                  "Unable to open the file ", c.path, ".\n\n"}));
  }
}

// After the operations are sent the journal goes, but for what was appended after the reading.
TEST_F(UpdateTest, RemovingASentJournalKeepsWhatCameLater) {
  Update u;
  u.op = {OP_ADD_VOTE, 1};
  u.vote = {"B", "C", 1};
  std::string one;
  {
    SetJournal("");
    EXPECT_TRUE(u.WriteUpdateRecord());
    one = Journal();
  }
  struct Case {
    const char* what;
    std::string atRead;
    std::string appended;
    bool kept;
    std::string rest;
  };
  // Here one is 102 bytes. In the third case the read ends at 102 with 10 bytes left over; the
  // append completes them, so the rest from offset 102 is a whole operation and is kept. In the
  // fourth the same 10 bytes are there but the file has not grown since the read, so the journal
  // is deleted with them.
  const Case cases[] = {
      {"nothing appended", one + one, "", false, ""},
      {"one appended", one + one, one, true, one},
      {"a cut write completed", one + one.substr(0, 10), one.substr(10), true, one},
      {"a cut write never completed", one + one.substr(0, 10), "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetJournal(c.atRead);
    // The stream remembers where its operations end and how large the file was. It must be read
    // before the journal grows, as a sender would have done.
    const OperationStream read = u.ReadUpdateStream();
    SetJournal(c.atRead + c.appended);
    // RemoveSentOperations only adds a step to the unit, so Commit has to run before the files are
    // checked. The block also ends the unit's life before that.
    EXPECT_NO_THROW({
      Unit unit("", Unit::kNoDoorFiles);
      u.RemoveSentOperations(read, unit);
      unit.Commit();
    });
    EXPECT_EQ(tree.Exists("ZEP/data/update.dat"), c.kept);
    if (c.kept) {
      EXPECT_EQ(Journal(), c.rest);
    }
    // Lists the whole directory, so a temporary file left behind by the replacement would fail the
    // test too.
    EXPECT_EQ(tree.List("ZEP/data"),
              c.kept ? std::vector<std::string>{"update.dat"} : std::vector<std::string>{});
  }
}

// A payload normalized in place reads and writes as its decode and encode leave it: on any bytes,
// texts with and without their NUL, and tails of junk.
template <typename Payload>
void ExpectNormalizeIsEncodeOfDecode(unsigned seed) {
  // A fixed seed makes the same bytes on each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 random(seed);
  for (int round = 0; round < 200; ++round) {
    typename Payload::Bytes bytes;
    for (uint8_t& b : bytes) {
      // Now and then a NUL, so that texts end at every place of their fields.
      b = random() % 4 == 0 ? 0 : static_cast<uint8_t>(random());
    }
    // Normalize changes its argument, so it works on a copy and the untouched bytes remain for
    // Decode.
    typename Payload::Bytes normalized = bytes;
    Payload::Normalize(normalized.data());
    EXPECT_EQ(normalized, Payload::Decode(bytes).Encode()) << "round " << round;
  }
}

// Covers the four payload structs, as ReadStream depends on this equality when it stores
// operations again in place.
TEST(PayloadTest, NormalizedInPlaceAsDecodedAndEncoded) {
  ExpectNormalizeIsEncodeOfDecode<VoteStruct>(1);
  ExpectNormalizeIsEncodeOfDecode<MakeStruct>(2);
  ExpectNormalizeIsEncodeOfDecode<AddChoiceStruct>(3);
  ExpectNormalizeIsEncodeOfDecode<GlobalResetStruct>(4);
}

}  // namespace
}  // namespace zep::testing
