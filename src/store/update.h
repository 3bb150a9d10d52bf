// The update journal "data\update.dat" and the packet files that carry its operations between
// BBSes. An operation is a 3-byte header (code, BBS number) and the payload its code selects; a
// packet is the same stream behind a 19-byte header. Update is the only code that reads or writes
// either format. Every call opens its file, does its work and closes it again, so the door may
// append to the journal between two calls.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <vector>

#include "formats/league_files.h"
#include "formats/packet.h"
#include "platform/file.h"
#include "store/database.h"

namespace zep {

// The add-booth payload of a booth, and the new booth record a payload describes (no choices
// yet, no votes).
MakeStruct MakePayloadOf(const BoothRecord& booth);
BoothRecord BoothOf(const MakeStruct& make);

class Update {
 public:
  PacketIdStruct packetId;
  OpStruct op;
  VoteStruct vote;
  MakeStruct make;
  AddChoiceStruct addChoice;
  GlobalResetStruct globalReset;
  std::string updatePath;       // the journal
  std::string updateShownPath;  // as messages name the journal; empty: updatePath
  std::string packetPath;       // set by the caller before any packet operation
  std::string packetShownPath;  // as messages name the packet; empty: packetPath

  // The journal "data\update.dat" by its short name.
  Update() : updatePath(files::InData(files::kJournal)) {}
  // The journal of the data directory dataDir, by its full path.
  explicit Update(std::string_view dataDir)
      : updatePath(files::Join(dataDir, files::kJournal)),
        updateShownPath(files::InData(files::kJournal)) {}

  // Appends op and its payload to the journal, creating it when absent. False when it could not
  // be written whole.
  [[nodiscard]] bool WriteUpdateRecord();
  // Appends op and its payload to the packet, writing the header from packetId first when the
  // file is empty. False when it could not be written whole.
  [[nodiscard]] bool WritePacketRecord();
  // A whole packet holding the header from packetId and op with its payload, as
  // WritePacketRecord writes it into an empty file.
  std::string PacketBytes() const;

  // Appends operations encoded by EncodeOperation to the journal in one write, creating it when
  // absent; nothing for none. False when they could not be written whole.
  [[nodiscard]] bool AppendUpdateRecords(const std::vector<uint8_t>& encoded);
  // op and the payload its code selects, as they go into a file.
  std::vector<uint8_t> EncodeOperation() const;

  // Every complete operation of the journal in one pass.
  OperationList ReadAllUpdateRecords();
  OperationStream ReadUpdateStream();
  // The packet header into packetId and every complete operation behind it in one pass. False
  // (and no operations) for a wrong signature.
  bool ReadPacketStream(OperationStream& stream);
  // The same from the packet open as file, read from its start.
  bool ReadPacketStream(File& file, OperationStream& stream);
  // Only the header of the packet open as file into packetId. False when the file is shorter
  // than a header or its signature is wrong.
  bool ReadPacketHeader(File& file);
  // Ends the run as a packet that cannot be opened does.
  [[noreturn]] void PacketUnreadable() const;
  // The packet header into packetId and every complete operation behind it in one pass. False
  // (and no operations) for a wrong signature.
  bool ReadAllPacketRecords(OperationList& list);
  // Appends the given operations to the packet in one write, behind a header from packetId when
  // the file is empty. False when they could not be written whole and flushed.
  [[nodiscard]] bool WritePacketRecords(const std::vector<Operation>& operations);
  // Removes the journal once the stream's operations are sent, as a step of the unit. Whatever
  // reached it after it was read is kept: the journal is then replaced by one holding only the
  // bytes past the stream's end.
  void RemoveSentOperations(const OperationStream& stream, Unit& unit);
  // The packet of packetId holding the stream's operations.
  std::string PacketStreamBytes(const OperationStream& stream) const;

 private:
  // Reads the whole file into stream.bytes at stream.fileStart and stores every complete
  // operation from the file offset `offset` on again in place, the way this program writes it.
  static void ReadStream(File& file, size_t offset, OperationStream& stream);
  static OperationList ListOf(const OperationStream& stream);
  // Appends operations, as encoded, to the packet in one write, behind a header from packetId
  // when the file is empty. False when they could not be written whole and flushed.
  [[nodiscard]] bool AppendToPacket(const std::vector<uint8_t>& operations);
  // What reached the journal after it was read; nullopt when it is gone.
  std::optional<std::string> UnsentRest(int64_t endOffset, int64_t fileSize) const;
  const std::string& UpdateShownPath() const {
    return updateShownPath.empty() ? updatePath : updateShownPath;
  }
  const std::string& PacketShownPath() const {
    return packetShownPath.empty() ? packetPath : packetShownPath;
  }
};

}  // namespace zep
