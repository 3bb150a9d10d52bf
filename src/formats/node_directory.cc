#include "formats/node_directory.h"

#include "formats/codec.h"

namespace zep {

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

}  // namespace zep
