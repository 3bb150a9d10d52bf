// The operations of a journal or packet as the format lays them out, walked here on their own
// from the bytes, to hold the readers' results against; and an operation put back into an Update
// for its writers. For the journal and packet fuzz targets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz/support.h"
#include "store/update.h"

namespace zep::fuzz {

template <typename Payload>
typename Payload::Bytes PayloadBytes(const uint8_t* p) {
  typename Payload::Bytes bytes;
  std::copy_n(p, bytes.size(), bytes.begin());
  return bytes;
}

// Calls visit with a null pointer of the payload type an operation code selects and the member
// of an Update that holds it; nothing for a code without payload.
template <typename Visit>
void ForPayload(uint8_t opCode, Update& update, Visit visit) {
  switch (opCode) {
    case OP_ADD_VOTE:
    case OP_REMOVE_VOTE:
    case OP_REMOVE_BOOTH:
      visit(update.vote);
      break;
    case OP_ADD_BOOTH:
      visit(update.make);
      break;
    case OP_ADD_CHOICE:
    case OP_REMOVE_CHOICE:
      visit(update.addChoice);
      break;
    case OP_GLOBAL_RESET:
      visit(update.globalReset);
      break;
    default:
      break;
  }
}

// Decodes a payload of an operation code into its member of update.
inline void DecodeInto(Update& update, uint8_t opCode, const uint8_t* p) {
  ForPayload(opCode, update, [p](auto& member) {
    using Payload = std::remove_reference_t<decltype(member)>;
    member = Payload::Decode(PayloadBytes<Payload>(p));
  });
}

// The payload of an operation code as this program writes it again after reading it.
inline std::vector<uint8_t> ReencodedPayload(uint8_t opCode, const uint8_t* p) {
  Update scratch;
  std::vector<uint8_t> out;
  ForPayload(opCode, scratch, [p, &out](auto& member) {
    using Payload = std::remove_reference_t<decltype(member)>;
    const typename Payload::Bytes bytes = Payload::Decode(PayloadBytes<Payload>(p)).Encode();
    out.assign(bytes.begin(), bytes.end());
  });
  return out;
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
    list.operations.push_back(
        Operation{op, ReencodedPayload(op.opCode, data + offset + OpStruct::kSize)});
    offset += OpStruct::kSize + size;
    list.endOffset = static_cast<int64_t>(offset);
  }
  return list;
}

// Writes the first `count` operations of list one by one through write(update) after putting
// each into the update's members; gives back what was written, ending where the file read back
// must end.
template <typename Write>
OperationList WriteEach(Update& update, const OperationList& list, size_t count, Write write) {
  OperationList written;
  for (size_t i = 0; i < std::min(list.operations.size(), count); ++i) {
    const Operation& operation = list.operations[i];
    update.op = operation.op;
    DecodeInto(update, operation.op.opCode, operation.payload.data());
    Check(write(update), "an operation could not be written");
    written.operations.push_back(operation);
  }
  return written;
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
