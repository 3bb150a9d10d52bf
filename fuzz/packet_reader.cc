// Fuzz target: a packet file as it arrives from another BBS. The reader takes it as a packet
// exactly when its header carries the signature, and then gives the operations the format lays
// out; they come back unchanged when written into a new packet, in one write or one by one.
#include <cctype>

#include "fuzz/operations.h"
#include "fuzz/support.h"
#include "store/update.h"

namespace zep::fuzz {
namespace {

// Operations written one by one; each write opens the packet again.
constexpr size_t kSingleWrites = 32;

const char kPacket[] = "IN/in.pkt";
const char kCopy[] = "ZEP/outbound/copy.pkt";

void Run(const std::string& bytes) {
  WriteFile(kPacket, bytes);
  Update update;
  update.packetPath = DosName(kPacket);
  OperationList list;
  const bool ours = update.ReadAllPacketRecords(list);
  Check(ours || list.operations.empty(), "a packet with a wrong header gave operations");
  Check(list.fileSize == static_cast<int64_t>(bytes.size()), "the packet size read is wrong");

  PacketIdStruct::Bytes header{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), header.size()), header.begin());
  std::string signature = PacketIdStruct::Decode(header).signature;
  for (char& c : signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Check(ours == (bytes.size() >= header.size() && signature == PacketIdStruct::kSignatureText),
        "a packet is taken or refused otherwise than its header says");
  if (!ours) return;
  Check(SameOperations(list, WalkOperations(bytes, PacketIdStruct::kSize)),
        "the packet reader gives other operations than the packet holds");

  Update writer;
  writer.packetPath = DosName(kCopy);
  writer.packetId = update.packetId;
  Check(writer.WritePacketRecords(list.operations), "the operations could not be written");
  Update reader;
  reader.packetPath = DosName(kCopy);
  OperationList again;
  Check(reader.ReadAllPacketRecords(again), "a packet written here is not taken as one");
  Check(SameOperations(list, again), "operations change when written into a packet");
  Check(again.endOffset == again.fileSize, "a packet written here ends inside an operation");

  Update single;
  single.packetPath = DosName("ZEP/outbound/single.pkt");
  single.packetId = update.packetId;
  OperationList written = WriteEach(single, list, kSingleWrites,
                                    [](Update& packet) { return packet.WritePacketRecord(); });
  if (!written.operations.empty()) {
    Update singleReader;
    singleReader.packetPath = single.packetPath;
    OperationList back;
    Check(singleReader.ReadAllPacketRecords(back), "a packet written here is not taken as one");
    written.endOffset = back.fileSize;
    Check(SameOperations(back, written), "operations change when written one by one");
  }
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
