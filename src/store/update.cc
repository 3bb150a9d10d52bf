/*
 * Moves operations between structs and bytes in two kinds of file: a journal, which holds bare
 * operations, and a packet, which holds them behind a header. ReadStream brings both into one
 * layout with the operations at the same index, so ListOf and PacketStreamBytes need not know
 * where a stream came from. Writing encodes the operations first and then appends them. Once
 * journal operations are sent, RemoveSentOperations takes the stream they were read into and
 * clears that reading from the journal, keeping what came in since.
 */
#include "store/update.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "formats/codec.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "unit/unit.h"

namespace zep {
namespace {

template <typename Out, typename Bytes>
void Append(Out& out, const Bytes& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A journal or packet that cannot be opened ends the run with exit code 0.
[[noreturn]] void OpenError(const char* operation, const std::string& path) {
  Die(0, {std::string("\n\nERROR: File Error in Update::") + operation + "().\n\n",
          "Unable to open the file ", path, ".\n\n"});
}

File OpenOrDie(const std::string& path, const std::string& shownPath, File::Mode mode,
               const char* operation) {
  std::optional<File> file = File::Open(path, mode);
  if (!file) OpenError(operation, shownPath);
  return std::move(*file);
}

bool SignatureMatches(const std::string& signature) {
  return fs::EqualNoCase(signature, PacketIdStruct::kSignatureText);
}

// The header as it goes into a packet: the constant signature, whatever the member holds.
std::vector<uint8_t> PacketHeader(PacketIdStruct header) {
  // The header is a copy, so the member keeps the signature it was read with.
  header.signature = PacketIdStruct::kSignatureText;
  const PacketIdStruct::Bytes encoded = header.Encode();
  std::vector<uint8_t> bytes(encoded.begin(), encoded.end());
  return bytes;
}

}  // namespace

MakeStruct MakePayloadOf(const BoothRecord& booth) {
  MakeStruct make;
  make.boothName = booth.boothName;
  make.boothText = booth.boothText;
  make.madeTime = booth.madeTime;
  make.description = booth.description;
  make.boothFlags = booth.boothFlags;
  make.expireDays = booth.expireDays;
  return make;
}

// The reverse of MakePayloadOf: a field added to one belongs in the other too, or it is lost on
// the way. Fields outside these six keep the defaults of a new record.
BoothRecord BoothOf(const MakeStruct& make) {
  BoothRecord booth;
  booth.boothName = make.boothName;
  booth.boothText = make.boothText;
  booth.madeTime = make.madeTime;
  booth.description = make.description;
  booth.boothFlags = make.boothFlags;
  booth.expireDays = make.expireDays;
  return booth;
}

// Only the member that the op code selects is written, so it must be filled in to match the code.
// ReadStream steps by PayloadSize, so each payload written here has to be that long.
std::vector<uint8_t> Update::EncodeOperation() const {
  std::vector<uint8_t> bytes;
  bytes.reserve(OpStruct::kSize + PayloadSize(op.opCode));
  Append(bytes, op.Encode());
  switch (PayloadOf(op.opCode)) {
    case PayloadKind::kVote:
      Append(bytes, vote.Encode());
      break;
    case PayloadKind::kMake:
      Append(bytes, make.Encode());
      break;
    case PayloadKind::kChoice:
      Append(bytes, addChoice.Encode());
      break;
    case PayloadKind::kGlobalReset:
      Append(bytes, globalReset.Encode());
      break;
    case PayloadKind::kNone:
      break;
  }
  return bytes;
}

bool Update::WriteUpdateRecord() {
  return AppendUpdateRecords(EncodeOperation());
}

bool Update::AppendToPacket(const std::vector<uint8_t>& operations) {
  File file = OpenOrDie(packetPath, PacketShownPath(), File::Mode::kAppend, "WritePacketRecord");
  std::vector<uint8_t> bytes;
  // An empty file gets its header in the same write as the first operations; later appends add
  // operations alone.
  if (file.Size() == 0) bytes = PacketHeader(packetId);
  bytes.insert(bytes.end(), operations.begin(), operations.end());
  return file.Write(bytes.data(), bytes.size()) == bytes.size() && file.Sync() && file.Close();
}

bool Update::WritePacketRecord() {
  return AppendToPacket(EncodeOperation());
}

std::string Update::PacketBytes() const {
  std::vector<uint8_t> bytes = PacketHeader(packetId);
  const std::vector<uint8_t> operation = EncodeOperation();
  bytes.insert(bytes.end(), operation.begin(), operation.end());
  return std::string(bytes.begin(), bytes.end());
}

void Update::ReadStream(File& file, size_t offset, OperationStream& stream) {
  stream.bytes.assign(stream.fileStart, 0);
  file.ReadAllInto(stream.bytes);
  stream.fileSize = static_cast<int64_t>(stream.bytes.size() - stream.fileStart);
  stream.count = 0;
  size_t at = stream.fileStart + offset;
  stream.end = PacketIdStruct::kSize;
  // The operations begin where a packet's header ends (ForEach starts there).
  if (at > stream.bytes.size()) return;
  uint8_t* data = stream.bytes.data();
  // Stops after the last whole operation. If each took 20 bytes and 50 followed a packet's header,
  // count would be 2, end would lie 40 bytes past the header and the last 10 bytes would stay
  // outside.
  while (at + OpStruct::kSize <= stream.bytes.size()) {
    const uint8_t code = data[at + OpStruct::kOpCode];
    const size_t payload = PayloadSize(code);
    if (at + OpStruct::kSize + payload > stream.bytes.size()) break;
    // Each operation as this program writes it: zero bytes after every text.
    NormalizePayload(code, data + at + OpStruct::kSize);
    at += OpStruct::kSize + payload;
    stream.end = at;
    ++stream.count;
  }
}

OperationList Update::ListOf(const OperationStream& stream) {
  OperationList list;
  list.fileSize = stream.fileSize;
  list.endOffset = stream.EndOffset();
  stream.ForEach([&](const OpStruct& op, const uint8_t* payload, size_t size) {
    list.operations.push_back(Operation{op, std::vector<uint8_t>(payload, payload + size)});
    return true;
  });
  return list;
}

OperationStream Update::ReadUpdateStream() {
  File file = OpenOrDie(updatePath, UpdateShownPath(), File::Mode::kRead, "ReadUpdateRecord");
  OperationStream stream;
  // A journal has no header, so the space of one is left in front of its bytes and its operations
  // begin where a packet's do.
  stream.fileStart = PacketIdStruct::kSize;
  ReadStream(file, 0, stream);
  return stream;
}

OperationList Update::ReadAllUpdateRecords() {
  return ListOf(ReadUpdateStream());
}

bool Update::ReadPacketStream(OperationStream& stream) {
  File file = OpenOrDie(packetPath, PacketShownPath(), File::Mode::kRead, "ReadPacketRecord");
  return ReadPacketStream(file, stream);
}

void Update::PacketUnreadable() const {
  OpenError("ReadPacketRecord", PacketShownPath());
}

bool Update::ReadPacketHeader(File& file) {
  PacketIdStruct::Bytes header{};
  const size_t got = file.ReadAt(0, header.data(), header.size());
  // A short file leaves the rest of the header zero, and packetId is replaced even when the result
  // is false.
  packetId = PacketIdStruct::Decode(header);
  return got == header.size() && SignatureMatches(packetId.signature);
}

bool Update::ReadPacketStream(File& file, OperationStream& stream) {
  file.Seek(0);
  stream = OperationStream(stream.bytes.get_allocator().resource());
  ReadStream(file, PacketIdStruct::kSize, stream);
  PacketIdStruct::Bytes header{};
  std::copy_n(stream.bytes.begin(), std::min(stream.bytes.size(), header.size()), header.begin());
  packetId = PacketIdStruct::Decode(header);
  if (stream.bytes.size() < header.size() || !SignatureMatches(packetId.signature)) {
    // ReadStream counts operations without looking at the signature; they are dropped here so that
    // a foreign file yields none.
    stream.count = 0;
    stream.end = PacketIdStruct::kSize;
    return false;
  }
  return true;
}

bool Update::ReadAllPacketRecords(OperationList& list) {
  OperationStream stream;
  const bool isPacket = ReadPacketStream(stream);
  list = ListOf(stream);
  return isPacket;
}

bool Update::AppendUpdateRecords(const std::vector<uint8_t>& encoded) {
  // With nothing to add the journal is not opened, so one that cannot be opened does not end the
  // run here.
  if (encoded.empty()) return true;
  File file = OpenOrDie(updatePath, UpdateShownPath(), File::Mode::kAppend, "WriteUpdateRecord");
  return file.Write(encoded.data(), encoded.size()) == encoded.size() && file.Close();
}

bool Update::WritePacketRecords(const std::vector<Operation>& operations) {
  std::vector<uint8_t> encoded;
  for (const Operation& operation : operations) {
    Append(encoded, operation.op.Encode());
    encoded.insert(encoded.end(), operation.payload.begin(), operation.payload.end());
  }
  // An empty list still opens the packet, and gives an empty file its header.
  return AppendToPacket(encoded);
}

std::optional<std::string> Update::UnsentRest(int64_t endOffset, int64_t fileSize) const {
  std::optional<File> file = File::Open(updatePath, File::Mode::kRead);
  if (!file) return std::nullopt;  // already gone
  // Only what arrived after the reading is kept; a cut-off operation that was already there
  // and never grew is the remains of an interrupted write.
  std::string rest;
  // Say the reading saw 100 bytes with whole operations up to 90. If the file still has 100, the
  // rest is empty; if it has 130, bytes 90 to 130 are kept, so an operation that was cut off then
  // keeps its beginning.
  if (file->Size() > fileSize && file->Seek(endOffset)) rest = file->ReadAll();
  return rest;
}

// The stream must be the reading that was sent. The change is added to the unit and takes effect
// with its commit.
void Update::RemoveSentOperations(const OperationStream& stream, Unit& unit) {
  const std::optional<std::string> rest = UnsentRest(stream.EndOffset(), stream.fileSize);
  if (!rest) return;
  if (rest->empty()) {
    unit.Delete(updatePath);
  } else {
    unit.Replace(updatePath, *rest);
  }
}

std::string Update::PacketStreamBytes(const OperationStream& stream) const {
  const std::vector<uint8_t> header = PacketHeader(packetId);
  std::string bytes(header.begin(), header.end());
  // Copying up to end leaves out a cut-off last operation. The header comes from packetId, not
  // from the stream's bytes.
  bytes.append(codec::Chars(stream.bytes.data() + PacketIdStruct::kSize,
                            stream.end - PacketIdStruct::kSize));
  return bytes;
}

}  // namespace zep
