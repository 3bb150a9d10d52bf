/*
 * Converts the control record and the hub marker between fields and little-endian bytes, and loads
 * the control record from disk. Each Encode and Decode pair uses the same offset constants, so a
 * field moved in the header moves on both sides. ReadControlRecord decodes only once a full record
 * has arrived, and hands its caller a state for each way of failing.
 */
#include "formats/control_records.h"

#include <optional>

#include "formats/codec.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace zep {

NetworkStruct::Bytes NetworkStruct::Encode() const {
  Bytes b{};
  codec::PutInt16(&b[kMaxBbs], maxBbs);
  codec::PutInt16(&b[kMaxBoothsPerBbs], maxBoothsPerBbs);
  codec::PutInt16(&b[kAllowAnonymous], allowAnonymous);
  codec::PutInt16(&b[kAllowAddChoices], allowAddChoices);
  codec::PutInt16(&b[kAllowExpire], allowExpire);
  codec::PutInt16(&b[kAllowMake], allowMake);
  codec::PutInt16(&b[kAllowDelete], allowDelete);
  codec::PutInt32(&b[kCreationDate], creationDate);
  return b;
}

NetworkStruct NetworkStruct::Decode(const Bytes& b) {
  NetworkStruct n;
  n.maxBbs = codec::GetInt16(&b[kMaxBbs]);
  n.maxBoothsPerBbs = codec::GetInt16(&b[kMaxBoothsPerBbs]);
  n.allowAnonymous = codec::GetInt16(&b[kAllowAnonymous]);
  n.allowAddChoices = codec::GetInt16(&b[kAllowAddChoices]);
  n.allowExpire = codec::GetInt16(&b[kAllowExpire]);
  n.allowMake = codec::GetInt16(&b[kAllowMake]);
  n.allowDelete = codec::GetInt16(&b[kAllowDelete]);
  n.creationDate = codec::GetInt32(&b[kCreationDate]);
  return n;
}

HubMarkerStruct::Bytes HubMarkerStruct::Encode() const {
  Bytes b{};
  codec::PutInt32(&b[kCreationDate], creationDate);
  return b;
}

HubMarkerStruct HubMarkerStruct::Decode(const Bytes& b) {
  HubMarkerStruct h;
  h.creationDate = codec::GetInt32(&b[kCreationDate]);
  return h;
}

ControlRecordRead ReadControlRecord(const std::string& path) {
  ControlRecordRead result;
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  if (!file) {
    // A failed open keeps the initial kMissing unless the path is present, which tells an absent
    // file from one that cannot be opened.
    if (fs::IsPresent(path)) result.state = ControlRecordRead::State::kUnreadable;
    return result;
  }
  NetworkStruct::Bytes bytes{};
  // On fewer than 18 bytes nothing is decoded and network keeps its zero defaults, so its values
  // mean something only under kRead.
  if (file->Read(bytes.data(), bytes.size()) != bytes.size()) {
    result.state = ControlRecordRead::State::kShort;
    result.atEnd = file->AtEnd();
    return result;
  }
  result.state = ControlRecordRead::State::kRead;
  result.network = NetworkStruct::Decode(bytes);
  return result;
}

}  // namespace zep
