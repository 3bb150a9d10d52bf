/*
 * Turns a nodelist source into packed node records and looks them up in that same byte string.
 * BuildNodeDirectory fills gaps in the numbering with empty slots, so with an ascending source BBS
 * number n is record n - 1. HasNodeSlot and NodeRecord work from that position without comparing
 * the stored bbsId, whereas FindNodeByAddress scans the records and returns the stored number.
 */
#include "formats/node_directory.h"

#include <algorithm>

#include "formats/codec.h"
#include "formats/value_lines.h"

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

std::optional<std::string> BuildNodeDirectory(TextReader& source, int16_t maxBbs) {
  std::string out;
  // The league's slots at least, so the directory is built without moving it.
  out.reserve(static_cast<size_t>(std::max<int16_t>(maxBbs, 0)) * ZEPNodeStruct::kSize);
  int32_t written = 0;
  // Counts before appending, so record 32768 is refused and the whole build gives nothing.
  const auto put = [&](const ZEPNodeStruct& node) {
    if (++written > ZEPNodeStruct::kMaxRecords) return false;
    const ZEPNodeStruct::Bytes bytes = node.Encode();
    out.append(codec::Chars(bytes));
    return true;
  };
  const auto putEmptySlots = [&](int32_t from, int32_t to) {
    for (int32_t n = from; n <= to; ++n) {
      ZEPNodeStruct slot;
      slot.bbsId = static_cast<int16_t>(n);
      if (!put(slot)) return false;
    }
    return true;
  };
  int32_t last = 0;
  std::string numberLine;
  for (;;) {
    ReadValueLine(numberLine, 17, source);
    // An empty number ends the source, and slots after the last BBS are added up to maxBbs. BBSes
    // 2 and 4 with maxBbs 5 give empty 1, 2, empty 3, 4, empty 5.
    if (numberLine.empty()) {
      if (!putEmptySlots(last + 1, maxBbs)) return std::nullopt;
      break;
    }
    ZEPNodeStruct node;
    node.bbsId = static_cast<int16_t>(IntegerValue(numberLine));
    if (!putEmptySlots(last + 1, node.bbsId - 1)) return std::nullopt;
    ReadValueLine(node.description1, ZEPNodeStruct::kDescription1Size, source);
    ReadValueLine(node.address, ZEPNodeStruct::kAddressSize, source);
    ReadValueLine(node.description2, ZEPNodeStruct::kDescription2Size, source);
    if (!put(node)) return std::nullopt;
    last = node.bbsId;
  }
  return out;
}

std::optional<int16_t> FindNodeByAddress(std::string_view directory, std::string_view address) {
  // A trailing piece shorter than a record is left out of the scan.
  for (size_t offset = 0; offset + ZEPNodeStruct::kSize <= directory.size();
       offset += ZEPNodeStruct::kSize) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(directory.data() + offset);
    if (codec::GetText(record + ZEPNodeStruct::kAddress, ZEPNodeStruct::kAddressSize) == address) {
      return codec::GetInt16(record + ZEPNodeStruct::kBbsId);
    }
  }
  return std::nullopt;
}

bool HasNodeSlot(std::string_view directory, int16_t bbsId) {
  // Number 0 would pass the size test alone, hence the lower bound; number 2 needs 196 bytes.
  return bbsId >= 1 && static_cast<size_t>(bbsId) * ZEPNodeStruct::kSize <= directory.size();
}

std::optional<ZEPNodeStruct> NodeRecord(std::string_view directory, int16_t bbsId) {
  if (!HasNodeSlot(directory, bbsId)) return std::nullopt;
  const size_t offset = static_cast<size_t>(bbsId - 1) * ZEPNodeStruct::kSize;
  ZEPNodeStruct::Bytes bytes;
  std::copy_n(directory.begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
  ZEPNodeStruct record = ZEPNodeStruct::Decode(bytes);
  // An empty description1 marks an empty slot, so a listed BBS without one also reads as absent.
  if (record.description1.empty()) return std::nullopt;
  return record;
}

}  // namespace zep
