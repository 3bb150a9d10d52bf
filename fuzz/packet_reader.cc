// Fuzz target: a packet file as it arrives from another BBS. The one-pass reader and the reader
// of single operations must agree on every operation, and the operations read must come back
// unchanged when written into a new packet and read again.
#include <algorithm>

#include "fuzz/operations.h"
#include "fuzz/support.h"
#include "store/update.h"

namespace zep::fuzz {
namespace {

// Operations cross-checked one by one; each single read walks the packet from its start.
constexpr int kSingleReads = 32;

const char kPacket[] = "in.pkt";
const char kCopy[] = "copy.pkt";

void Run(const std::string& bytes) {
  WriteFile(kPacket, bytes);
  Update update;
  update.packetPath = kPacket;
  OperationList list;
  const bool ours = update.ReadAllPacketRecords(list);
  Check(ours || list.operations.empty(), "a packet with a wrong header gave operations");
  Check(list.fileSize == static_cast<int64_t>(bytes.size()), "the packet size read is wrong");

  const int count = static_cast<int>(list.operations.size());
  for (int n = 1; n <= std::min(count + 1, kSingleReads); ++n) {
    Update single;
    single.packetPath = kPacket;
    const bool found = single.ReadPacketRecord(static_cast<int16_t>(n));
    Check(found == (ours && n <= count), "the single reader finds another number of operations");
    if (!found) break;
    const Operation& expected = list.operations[n - 1];
    Check(SameOperation(Operation{single.op, PayloadOf(single)}, expected),
          "the single reader decodes an operation otherwise than the one-pass reader");
  }
  if (!ours) return;

  Update writer;
  writer.packetPath = kCopy;
  writer.packetId = update.packetId;
  writer.WritePacketRecords(list.operations);
  Update reader;
  reader.packetPath = kCopy;
  OperationList again;
  Check(reader.ReadAllPacketRecords(again), "a packet written here is not taken as one");
  Check(SameOperations(list, again), "operations change when written into a packet");
  Check(again.endOffset == again.fileSize, "a packet written here ends inside an operation");
  const PacketIdStruct& a = update.packetId;
  const PacketIdStruct& b = reader.packetId;
  Check(a.fromBbs == b.fromBbs && a.toBbs == b.toBbs && a.originBbs == b.originBbs &&
            a.leagueNumber == b.leagueNumber && a.networkDate == b.networkDate,
        "the packet header changes when written");
}

void FromInput(Input& input) {
  Run(input.Rest());
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
