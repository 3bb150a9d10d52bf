// The operations of a journal or packet as the format lays them out, walked here on their own
// from the bytes, to hold the readers' results against; and an operation put back into an Update
// for its writers. For the journal and packet fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "store/update.h"

namespace zep::fuzz {

template <typename Payload>
typename Payload::Bytes PayloadBytes(const uint8_t* p) {
  typename Payload::Bytes bytes;
  std::copy_n(p, bytes.size(), bytes.begin());
  return bytes;
}

template <typename Payload>
std::vector<uint8_t> Reencoded(const uint8_t* p) {
  const typename Payload::Bytes bytes = Payload::Decode(PayloadBytes<Payload>(p)).Encode();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The payload of an operation code as this program writes it again after reading it.
inline std::vector<uint8_t> ReencodedPayload(uint8_t opCode, const uint8_t* p) {
  switch (opCode) {
    case OP_ADD_VOTE:
    case OP_REMOVE_VOTE:
    case OP_REMOVE_BOOTH:
      return Reencoded<VoteStruct>(p);
    case OP_ADD_BOOTH:
      return Reencoded<MakeStruct>(p);
    case OP_ADD_CHOICE:
    case OP_REMOVE_CHOICE:
      return Reencoded<AddChoiceStruct>(p);
    case OP_GLOBAL_RESET:
      return Reencoded<GlobalResetStruct>(p);
    default:
      return {};
  }
}

// Every complete operation from offset on: a 3-byte header, then the payload its code selects.
inline OperationList WalkOperations(const std::string& all, size_t offset) {
  OperationList list;
  list.fileSize = static_cast<int64_t>(all.size());
  list.endOffset = static_cast<int64_t>(std::min(offset, all.size()));
  const uint8_t* data = reinterpret_cast<const uint8_t*>(all.data());
  while (offset + OpStruct::kSize <= all.size()) {
    const OpStruct op = OpStruct::Decode(PayloadBytes<OpStruct>(data + offset));
    const size_t size = PayloadSize(op.opCode);
    if (offset + OpStruct::kSize + size > all.size()) break;
    list.operations.push_back(Operation{op, ReencodedPayload(op.opCode, data + offset + 3)});
    offset += OpStruct::kSize + size;
    list.endOffset = static_cast<int64_t>(offset);
  }
  return list;
}

// Puts an operation into the members the writers of an Update take it from.
inline void Load(Update& update, const Operation& operation) {
  update.op = operation.op;
  const uint8_t* p = operation.payload.data();
  switch (operation.op.opCode) {
    case OP_ADD_VOTE:
    case OP_REMOVE_VOTE:
    case OP_REMOVE_BOOTH:
      update.vote = VoteStruct::Decode(PayloadBytes<VoteStruct>(p));
      break;
    case OP_ADD_BOOTH:
      update.make = MakeStruct::Decode(PayloadBytes<MakeStruct>(p));
      break;
    case OP_ADD_CHOICE:
    case OP_REMOVE_CHOICE:
      update.addChoice = AddChoiceStruct::Decode(PayloadBytes<AddChoiceStruct>(p));
      break;
    case OP_GLOBAL_RESET:
      update.globalReset = GlobalResetStruct::Decode(PayloadBytes<GlobalResetStruct>(p));
      break;
    default:
      break;
  }
}

inline bool SameOperation(const Operation& a, const Operation& b) {
  return a.op.opCode == b.op.opCode && a.op.bbsNumber == b.op.bbsNumber && a.payload == b.payload;
}

// The same operations, ending at the same place.
inline bool SameOperations(const OperationList& a, const OperationList& b) {
  return a.endOffset == b.endOffset &&
         std::equal(a.operations.begin(), a.operations.end(), b.operations.begin(),
                    b.operations.end(), SameOperation);
}

}  // namespace zep::fuzz
