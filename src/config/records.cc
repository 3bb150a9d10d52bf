/*
 * Converts the league's control record, a node record and the hub marker between their structs and
 * fixed-size byte arrays. Each Encode starts from zeroed bytes and puts every field at its offset
 * constant, and the matching Decode reads the same offsets back. A field added or moved in one
 * must therefore change in the other, or stored files are misread.
 */
#include "config/records.h"

#include "formats/codec.h"

namespace zep {

// Seven 16-bit values, then the 32-bit creation date, low byte first: a maxBoothsPerBbs of 320 is
// stored as 40 01.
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

// Each text goes into a field of fixed size, which Decode must be given again to find where the
// text may end.
ZEPNodeStruct::Bytes ZEPNodeStruct::Encode() const {
  Bytes b{};
  codec::PutInt16(&b[kBbsId], bbsId);
  codec::PutText(&b[kDescription1], kDescription1Size, description1);
  codec::PutText(&b[kAddress], kAddressSize, address);
  codec::PutText(&b[kDescription2], kDescription2Size, description2);
  return b;
}

ZEPNodeStruct ZEPNodeStruct::Decode(const Bytes& b) {
  ZEPNodeStruct n;
  n.bbsId = codec::GetInt16(&b[kBbsId]);
  n.description1 = codec::GetText(&b[kDescription1], kDescription1Size);
  n.address = codec::GetText(&b[kAddress], kAddressSize);
  n.description2 = codec::GetText(&b[kDescription2], kDescription2Size);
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

}  // namespace zep
