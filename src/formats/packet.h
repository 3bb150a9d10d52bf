// The operations of the update journal "data\update.dat" and of the packet files that carry
// them between BBSes. An operation is a 3-byte header (code, BBS number) and the payload its
// code selects; a packet is the same stream behind a 19-byte header.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <string>
#include <vector>

namespace zep {

inline constexpr uint8_t OP_ADD_VOTE = 0;
inline constexpr uint8_t OP_REMOVE_VOTE = 1;
inline constexpr uint8_t OP_REMOVE_BOOTH = 2;
inline constexpr uint8_t OP_ADD_BOOTH = 3;
inline constexpr uint8_t OP_ADD_CHOICE = 4;
inline constexpr uint8_t OP_REMOVE_CHOICE = 5;
inline constexpr uint8_t OP_GLOBAL_RESET = 255;

// Packet header: sender, receiver, creator, league and league generation, and the signature.
struct PacketIdStruct {
  static constexpr size_t kSize = 19;
  static constexpr size_t kFromBbs = 0;
  static constexpr size_t kToBbs = 2;
  static constexpr size_t kOriginBbs = 4;
  static constexpr size_t kLeagueNumber = 6;
  static constexpr size_t kNetworkDate = 8;
  static constexpr size_t kSignature = 12;
  static constexpr size_t kSignatureSize = 7;
  static constexpr const char* kSignatureText = "WELKOR";
  using Bytes = std::array<uint8_t, kSize>;

  int16_t fromBbs = 0;
  int16_t toBbs = 0;
  int16_t originBbs = 0;
  int16_t leagueNumber = 0;
  int32_t networkDate = 0;
  std::string signature;

  Bytes Encode() const;
  static PacketIdStruct Decode(const Bytes& bytes);
  // The encoded header at p sent on: from sender fromBbs to receiver toBbs, the rest kept.
  static void Readdress(uint8_t* p, int16_t fromBbs, int16_t toBbs);
};
static_assert(PacketIdStruct::kSignature + PacketIdStruct::kSignatureSize == PacketIdStruct::kSize);

// Operation header.
struct OpStruct {
  static constexpr size_t kSize = 3;
  static constexpr size_t kOpCode = 0;
  static constexpr size_t kBbsNumber = 1;
  using Bytes = std::array<uint8_t, kSize>;

  uint8_t opCode = 0;
  int16_t bbsNumber = 0;

  Bytes Encode() const;
  static OpStruct Decode(const Bytes& bytes);
};
static_assert(OpStruct::kBbsNumber + 2 == OpStruct::kSize);

// Payload of OP_ADD_VOTE, OP_REMOVE_VOTE and OP_REMOVE_BOOTH.
struct VoteStruct {
  static constexpr size_t kSize = 99;
  static constexpr size_t kBoothName = 0;
  static constexpr size_t kBoothNameSize = 34;
  static constexpr size_t kChoiceText = 34;
  static constexpr size_t kChoiceTextSize = 63;
  static constexpr size_t kVoteCount = 97;
  using Bytes = std::array<uint8_t, kSize>;

  std::string boothName;
  std::string choiceText;
  int16_t voteCount = 0;

  Bytes Encode() const;
  static VoteStruct Decode(const Bytes& bytes);
  // The payload at p as Encode of its Decode leaves it, in place.
  static void Normalize(uint8_t* p);
};
static_assert(VoteStruct::kBoothName + VoteStruct::kBoothNameSize == VoteStruct::kChoiceText);
static_assert(VoteStruct::kChoiceText + VoteStruct::kChoiceTextSize == VoteStruct::kVoteCount);
static_assert(VoteStruct::kVoteCount + 2 == VoteStruct::kSize);

// Payload of OP_ADD_BOOTH: the fields of a new booth record.
struct MakeStruct {
  static constexpr size_t kSize = 223;
  static constexpr size_t kBoothName = 0;
  static constexpr size_t kBoothNameSize = 34;
  static constexpr size_t kBoothText = 34;
  static constexpr size_t kBoothTextSize = 21;
  static constexpr size_t kMadeTime = 55;
  static constexpr size_t kDescription = 59;
  static constexpr size_t kDescriptionSize = 160;
  static constexpr size_t kBoothFlags = 219;
  static constexpr size_t kExpireDays = 221;
  using Bytes = std::array<uint8_t, kSize>;

  std::string boothName;
  std::string boothText;
  int32_t madeTime = 0;
  std::string description;
  int16_t boothFlags = 0;
  int16_t expireDays = 0;

  Bytes Encode() const;
  static MakeStruct Decode(const Bytes& bytes);
  // The payload at p as Encode of its Decode leaves it, in place.
  static void Normalize(uint8_t* p);
};
static_assert(MakeStruct::kBoothName + MakeStruct::kBoothNameSize == MakeStruct::kBoothText);
static_assert(MakeStruct::kBoothText + MakeStruct::kBoothTextSize == MakeStruct::kMadeTime);
static_assert(MakeStruct::kMadeTime + 4 == MakeStruct::kDescription);
static_assert(MakeStruct::kDescription + MakeStruct::kDescriptionSize == MakeStruct::kBoothFlags);
static_assert(MakeStruct::kExpireDays + 2 == MakeStruct::kSize);

// Payload of OP_ADD_CHOICE and OP_REMOVE_CHOICE.
struct AddChoiceStruct {
  static constexpr size_t kSize = 97;
  static constexpr size_t kBoothName = 0;
  static constexpr size_t kBoothNameSize = 34;
  static constexpr size_t kChoiceText = 34;
  static constexpr size_t kChoiceTextSize = 63;
  using Bytes = std::array<uint8_t, kSize>;

  std::string boothName;
  std::string choiceText;

  Bytes Encode() const;
  static AddChoiceStruct Decode(const Bytes& bytes);
  // The payload at p as Encode of its Decode leaves it, in place.
  static void Normalize(uint8_t* p);
};
static_assert(AddChoiceStruct::kChoiceText + AddChoiceStruct::kChoiceTextSize ==
              AddChoiceStruct::kSize);

// Payload of OP_GLOBAL_RESET.
struct GlobalResetStruct {
  static constexpr size_t kSize = 132;
  static constexpr size_t kResetText = 0;
  static constexpr size_t kResetTextSize = 132;
  using Bytes = std::array<uint8_t, kSize>;

  std::string resetText;

  Bytes Encode() const;
  static GlobalResetStruct Decode(const Bytes& bytes);
  // The payload at p as Encode of its Decode leaves it, in place.
  static void Normalize(uint8_t* p);
};
static_assert(GlobalResetStruct::kResetText + GlobalResetStruct::kResetTextSize ==
              GlobalResetStruct::kSize);

// The payload layout an operation code selects.
enum class PayloadKind : uint8_t { kNone, kVote, kMake, kChoice, kGlobalReset };

// The operations a journal or packet holds: one row per code, with its payload and the name it
// is shown by. Every walk over operations takes its layouts from here.
struct OperationKind {
  uint8_t code;
  PayloadKind payload;
  const char* name;
};
inline constexpr OperationKind kOperationKinds[] = {
    {OP_ADD_VOTE, PayloadKind::kVote, "add vote"},
    {OP_REMOVE_VOTE, PayloadKind::kVote, "remove vote"},
    {OP_REMOVE_BOOTH, PayloadKind::kVote, "remove booth"},
    {OP_ADD_BOOTH, PayloadKind::kMake, "add booth"},
    {OP_ADD_CHOICE, PayloadKind::kChoice, "add choice"},
    {OP_REMOVE_CHOICE, PayloadKind::kChoice, "remove choice"},
    {OP_GLOBAL_RESET, PayloadKind::kGlobalReset, "global reset"},
};

// The payload layout of a code: kNone for a code no operation has.
PayloadKind PayloadOf(uint8_t opCode);
// Payload bytes that follow the operation header of a code: 0 for an unknown code.
size_t PayloadSize(uint8_t opCode);
// The name of a code ("add vote"): "unknown" for a code no operation has.
const char* OperationName(uint8_t opCode);
// The payload at p of the layout the code selects as Encode of its Decode leaves it, in place.
void NormalizePayload(uint8_t opCode, uint8_t* p);

// The most a received packet may hold: 64 MB, far above any journal a BBS sends between two
// OUTBOUND runs. A larger one is refused unread.
inline constexpr int64_t kMaxPacketBytes = int64_t{64} << 20;

// One complete operation taken from a file: its header and its payload encoded the way this
// program writes it (zero bytes after every text), ready to go into a packet unchanged.
struct Operation {
  OpStruct op;
  std::vector<uint8_t> payload;
};

// Every complete operation of a file read in one pass, with where the last of them ends and how
// long the file was when it was read (an operation cut short at the end is not among them).
struct OperationList {
  std::vector<Operation> operations;
  int64_t endOffset = 0;
  int64_t fileSize = 0;
};

// Every complete operation of a file in one buffer, each encoded the way this program writes it
// (zero bytes after every text), behind the packet's header or room for one: what a packet of
// them holds, ready to be written in one piece. A packet's operations take no more memory than
// the packet itself.
struct OperationStream {
  // The stream's bytes are held in that memory, which must outlive it.
  explicit OperationStream(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : bytes(memory) {}

  std::pmr::vector<uint8_t> bytes;     // the header (or room for one), then the operations
  size_t end = PacketIdStruct::kSize;  // where the last complete operation ends in bytes
  size_t fileStart = 0;                // where the file's first byte lies in bytes
  size_t count = 0;                    // operations
  int64_t fileSize = 0;                // the file's length when it was read

  bool empty() const { return count == 0; }
  // Where the last complete operation ends in the file.
  int64_t EndOffset() const { return static_cast<int64_t>(end - fileStart); }
  // Calls visit(op, payload, payloadSize) for every operation in order; a visit that returns
  // false ends the walk.
  template <typename Visit>
  void ForEach(Visit visit) const {
    size_t at = PacketIdStruct::kSize;
    while (at < end) {
      OpStruct::Bytes header;
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), header.size(), header.begin());
      const OpStruct op = OpStruct::Decode(header);
      const size_t size = PayloadSize(op.opCode);
      if (!visit(op, bytes.data() + at + OpStruct::kSize, size)) return;
      at += OpStruct::kSize + size;
    }
  }
};

}  // namespace zep
