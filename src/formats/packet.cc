/*
 * Converts the records of the update journal and of packets between structs and their fixed byte
 * layouts, and tells which layout an operation code selects. Encode and Decode of a struct use the
 * same offsets, so a change to one must be mirrored in the other. The Normalize functions tidy
 * encoded bytes in place instead of going through a struct. The functions at the end rest on one
 * table indexed by operation code, which NormalizePayload and PayloadSize consult through
 * PayloadOf.
 */
#include "formats/packet.h"

#include "formats/codec.h"

namespace zep {

PacketIdStruct::Bytes PacketIdStruct::Encode() const {
  // Zeroed first, so a byte that no Put call below writes goes out as 0 and equal structs give
  // equal bytes.
  Bytes b{};
  codec::PutInt16(&b[kFromBbs], fromBbs);
  codec::PutInt16(&b[kToBbs], toBbs);
  codec::PutInt16(&b[kOriginBbs], originBbs);
  codec::PutInt16(&b[kLeagueNumber], leagueNumber);
  codec::PutInt32(&b[kNetworkDate], networkDate);
  codec::PutText(&b[kSignature], kSignatureSize, signature);
  return b;
}

// The signature is handed back as found: Decode does not compare it with kSignatureText.
PacketIdStruct PacketIdStruct::Decode(const Bytes& b) {
  PacketIdStruct p;
  p.fromBbs = codec::GetInt16(&b[kFromBbs]);
  p.toBbs = codec::GetInt16(&b[kToBbs]);
  p.originBbs = codec::GetInt16(&b[kOriginBbs]);
  p.leagueNumber = codec::GetInt16(&b[kLeagueNumber]);
  p.networkDate = codec::GetInt32(&b[kNetworkDate]);
  p.signature = codec::GetText(&b[kSignature], kSignatureSize);
  return p;
}

// Touches only bytes 0 to 3 of the header, so originBbs at 4 and everything after it survive. p
// must point at a whole encoded header, as no length is passed.
void PacketIdStruct::Readdress(uint8_t* p, int16_t fromBbs, int16_t toBbs) {
  codec::PutInt16(p + kFromBbs, fromBbs);
  codec::PutInt16(p + kToBbs, toBbs);
}

// Only the two texts, bytes 0 to 96, are treated; the vote count at 97 and 98 is binary and must
// stay as it is.
void VoteStruct::Normalize(uint8_t* p) {
  codec::ClearAfterText(p + kBoothName, kBoothNameSize);
  codec::ClearAfterText(p + kChoiceText, kChoiceTextSize);
}

// Skips the numbers between and behind the texts: madeTime at 55 to 58, boothFlags and expireDays
// at 219 to 222.
void MakeStruct::Normalize(uint8_t* p) {
  codec::ClearAfterText(p + kBoothName, kBoothNameSize);
  codec::ClearAfterText(p + kBoothText, kBoothTextSize);
  codec::ClearAfterText(p + kDescription, kDescriptionSize);
}

void AddChoiceStruct::Normalize(uint8_t* p) {
  codec::ClearAfterText(p + kBoothName, kBoothNameSize);
  codec::ClearAfterText(p + kChoiceText, kChoiceTextSize);
}

void GlobalResetStruct::Normalize(uint8_t* p) {
  codec::ClearAfterText(p + kResetText, kResetTextSize);
}

OpStruct::Bytes OpStruct::Encode() const {
  Bytes b{};
  b[kOpCode] = opCode;
  codec::PutInt16(&b[kBbsNumber], bbsNumber);
  return b;
}

// Accepts any code byte; whether an operation has that code shows only when PayloadOf looks it up.
OpStruct OpStruct::Decode(const Bytes& b) {
  OpStruct o;
  o.opCode = b[kOpCode];
  o.bbsNumber = codec::GetInt16(&b[kBbsNumber]);
  return o;
}

VoteStruct::Bytes VoteStruct::Encode() const {
  Bytes b{};
  codec::PutText(&b[kBoothName], kBoothNameSize, boothName);
  codec::PutText(&b[kChoiceText], kChoiceTextSize, choiceText);
  codec::PutInt16(&b[kVoteCount], voteCount);
  return b;
}

VoteStruct VoteStruct::Decode(const Bytes& b) {
  VoteStruct v;
  v.boothName = codec::GetText(&b[kBoothName], kBoothNameSize);
  v.choiceText = codec::GetText(&b[kChoiceText], kChoiceTextSize);
  v.voteCount = codec::GetInt16(&b[kVoteCount]);
  return v;
}

MakeStruct::Bytes MakeStruct::Encode() const {
  Bytes b{};
  codec::PutText(&b[kBoothName], kBoothNameSize, boothName);
  codec::PutText(&b[kBoothText], kBoothTextSize, boothText);
  codec::PutInt32(&b[kMadeTime], madeTime);
  codec::PutText(&b[kDescription], kDescriptionSize, description);
  codec::PutInt16(&b[kBoothFlags], boothFlags);
  codec::PutInt16(&b[kExpireDays], expireDays);
  return b;
}

MakeStruct MakeStruct::Decode(const Bytes& b) {
  MakeStruct m;
  m.boothName = codec::GetText(&b[kBoothName], kBoothNameSize);
  m.boothText = codec::GetText(&b[kBoothText], kBoothTextSize);
  m.madeTime = codec::GetInt32(&b[kMadeTime]);
  m.description = codec::GetText(&b[kDescription], kDescriptionSize);
  m.boothFlags = codec::GetInt16(&b[kBoothFlags]);
  m.expireDays = codec::GetInt16(&b[kExpireDays]);
  return m;
}

AddChoiceStruct::Bytes AddChoiceStruct::Encode() const {
  Bytes b{};
  codec::PutText(&b[kBoothName], kBoothNameSize, boothName);
  codec::PutText(&b[kChoiceText], kChoiceTextSize, choiceText);
  return b;
}

AddChoiceStruct AddChoiceStruct::Decode(const Bytes& b) {
  AddChoiceStruct a;
  a.boothName = codec::GetText(&b[kBoothName], kBoothNameSize);
  a.choiceText = codec::GetText(&b[kChoiceText], kChoiceTextSize);
  return a;
}

GlobalResetStruct::Bytes GlobalResetStruct::Encode() const {
  Bytes b{};
  codec::PutText(&b[kResetText], kResetTextSize, resetText);
  return b;
}

GlobalResetStruct GlobalResetStruct::Decode(const Bytes& b) {
  GlobalResetStruct g;
  g.resetText = codec::GetText(&b[kResetText], kResetTextSize);
  return g;
}

namespace {

// The row of each code, found without a search: operations are walked by the million.
constexpr std::array<const OperationKind*, 256> kKindOfCode = [] {
  // Null at first, and still null afterwards for codes without a row, such as 6 or 254; the
  // lookups below test for that.
  std::array<const OperationKind*, 256> kinds{};
  // The pointers stay valid because kOperationKinds has static storage. If two rows shared a code,
  // the later one would win.
  for (const OperationKind& kind : kOperationKinds) kinds[kind.code] = &kind;
  return kinds;
}();

}  // namespace

PayloadKind PayloadOf(uint8_t opCode) {
  // A uint8_t cannot exceed 255, so the 256 entries need no bounds check.
  const OperationKind* kind = kKindOfCode[opCode];
  return kind ? kind->payload : PayloadKind::kNone;
}

// Code 3 selects kMake and gives 223, so OperationStream::ForEach moves on 3 + 223 = 226 bytes.
// With 0 for an unknown code it still moves past the 3-byte header.
size_t PayloadSize(uint8_t opCode) {
  switch (PayloadOf(opCode)) {
    case PayloadKind::kVote:
      return VoteStruct::kSize;
    case PayloadKind::kMake:
      return MakeStruct::kSize;
    case PayloadKind::kChoice:
      return AddChoiceStruct::kSize;
    case PayloadKind::kGlobalReset:
      return GlobalResetStruct::kSize;
    case PayloadKind::kNone:
      break;
  }
  return 0;
}

const char* OperationName(uint8_t opCode) {
  const OperationKind* kind = kKindOfCode[opCode];
  return kind ? kind->name : "unknown";
}

// p must have PayloadSize(opCode) bytes behind it, since the layouts write at fixed offsets. For
// an unknown code p is not touched.
void NormalizePayload(uint8_t opCode, uint8_t* p) {
  switch (PayloadOf(opCode)) {
    case PayloadKind::kVote:
      VoteStruct::Normalize(p);
      break;
    case PayloadKind::kMake:
      MakeStruct::Normalize(p);
      break;
    case PayloadKind::kChoice:
      AddChoiceStruct::Normalize(p);
      break;
    case PayloadKind::kGlobalReset:
      GlobalResetStruct::Normalize(p);
      break;
    case PayloadKind::kNone:
      break;
  }
}

}  // namespace zep
