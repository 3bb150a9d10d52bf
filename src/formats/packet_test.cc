// The operation table: each code's payload size and name, and payloads stored the way this
// program writes them.
#include "formats/packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zep::testing {
namespace {

TEST(OperationTable, EveryCodeHasItsPayloadAndName) {
  struct Case {
    uint8_t code;
    size_t payloadSize;
    const char* name;
  };
  const Case cases[] = {{OP_ADD_VOTE, 99, "add vote"},
                        {OP_REMOVE_VOTE, 99, "remove vote"},
                        {OP_REMOVE_BOOTH, 99, "remove booth"},
                        {OP_ADD_BOOTH, 223, "add booth"},
                        {OP_ADD_CHOICE, 97, "add choice"},
                        {OP_REMOVE_CHOICE, 97, "remove choice"},
                        {OP_GLOBAL_RESET, 132, "global reset"},
                        {6, 0, "unknown"},
                        {254, 0, "unknown"}};
  for (const Case& c : cases) {
    EXPECT_EQ(PayloadSize(c.code), c.payloadSize) << int(c.code);
    EXPECT_STREQ(OperationName(c.code), c.name) << int(c.code);
  }
}

// Whatever follows a text's NUL inside its field is zeroed; the numbers stay.
TEST(OperationTable, NormalizeClearsWhatFollowsEachText) {
  for (const OperationKind& kind : kOperationKinds) {
    std::vector<uint8_t> payload(PayloadSize(kind.code), 'x');
    payload[0] = 'A';
    payload[1] = '\0';
    NormalizePayload(kind.code, payload.data());
    EXPECT_EQ(payload[0], 'A') << kind.name;
    EXPECT_EQ(payload[2], 0) << kind.name;
    EXPECT_EQ(payload.back() == 'x',
              kind.payload == PayloadKind::kVote || kind.payload == PayloadKind::kMake)
        << kind.name;  // a vote count or expire days ends those payloads
  }
  std::vector<uint8_t> unknown(8, 'x');
  NormalizePayload(7, unknown.data());
  EXPECT_EQ(unknown, std::vector<uint8_t>(8, 'x'));
}

}  // namespace
}  // namespace zep::testing
