// Comparing the operations the journal and packet readers give back, for their fuzz targets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "store/update.h"

namespace zep::fuzz {

// The payload member the last single read filled, encoded as the one-pass reader keeps it.
inline std::vector<uint8_t> PayloadOf(const Update& update) {
  auto bytes = [](const auto& array) { return std::vector<uint8_t>(array.begin(), array.end()); };
  switch (update.op.opCode) {
    case OP_ADD_VOTE:
    case OP_REMOVE_VOTE:
    case OP_REMOVE_BOOTH:
      return bytes(update.vote.Encode());
    case OP_ADD_BOOTH:
      return bytes(update.make.Encode());
    case OP_ADD_CHOICE:
    case OP_REMOVE_CHOICE:
      return bytes(update.addChoice.Encode());
    case OP_GLOBAL_RESET:
      return bytes(update.globalReset.Encode());
    default:
      return {};
  }
}

inline bool SameOperation(const Operation& a, const Operation& b) {
  return a.op.opCode == b.op.opCode && a.op.bbsNumber == b.op.bbsNumber && a.payload == b.payload;
}

inline bool SameOperations(const OperationList& a, const OperationList& b) {
  return std::equal(a.operations.begin(), a.operations.end(), b.operations.begin(),
                    b.operations.end(), SameOperation);
}

}  // namespace zep::fuzz
