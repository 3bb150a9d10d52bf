#include "transport/archive_listing.h"

#include <algorithm>
#include <array>

#include "formats/codec.h"

namespace zep {
namespace {

// An ARJ archive: basic headers "60 EA", size, header, CRC, then extended headers (size, bytes,
// CRC) until a size of 0; a file header is followed by its packed bytes. A basic header of size 0
// ends the archive. The first is the archive's own header.
constexpr size_t kArjMaxHeader = 2600;
constexpr size_t kArjFirstSize = 0;
constexpr size_t kArjFileType = 6;
constexpr size_t kArjPacked = 12;
constexpr size_t kArjOriginal = 16;
constexpr size_t kArjFixedPart = 30;  // through the host data, before the name
constexpr uint8_t kArjBinary = 0, kArjText = 1;

std::optional<std::vector<ArchiveMember>> ListArj(const ArchiveReader& read, int64_t size,
                                                  size_t maxMembers) {
  std::vector<ArchiveMember> members;
  int64_t at = 0;
  std::array<uint8_t, kArjMaxHeader> header;
  for (bool first = true;; first = false) {
    uint8_t start[4];
    if (read(at, start, 4) != 4 || start[0] != 0x60 || start[1] != 0xEA) return std::nullopt;
    const size_t length = codec::GetUint16(start + 2);
    at += 4;
    if (length == 0) return first ? std::nullopt : std::optional(members);
    if (length > kArjMaxHeader || read(at, header.data(), length) != length) return std::nullopt;
    at += static_cast<int64_t>(length) + 4;  // the header and its CRC
    for (;;) {
      uint8_t extended[2];
      if (read(at, extended, 2) != 2) return std::nullopt;
      const size_t extendedSize = codec::GetUint16(extended);
      at += 2;
      if (extendedSize == 0) break;
      at += static_cast<int64_t>(extendedSize) + 4;
    }
    if (first) continue;
    const size_t fixed = header[kArjFirstSize];
    if (fixed < kArjFixedPart || fixed >= length) return std::nullopt;
    const uint8_t* name = header.data() + fixed;
    const uint8_t* end =
        std::find(name, static_cast<const uint8_t*>(header.data() + length), uint8_t{0});
    if (end == header.data() + length) return std::nullopt;
    if (members.size() == maxMembers) return std::nullopt;
    ArchiveMember member;
    member.name.assign(reinterpret_cast<const char*>(name), static_cast<size_t>(end - name));
    member.size = codec::GetUint32(&header[kArjOriginal]);
    member.isFile = header[kArjFileType] == kArjBinary || header[kArjFileType] == kArjText;
    members.push_back(std::move(member));
    at += codec::GetUint32(&header[kArjPacked]);
    if (at > size) return std::nullopt;
  }
}

// A ZIP archive's end record (last 22 bytes but for a comment of up to 65535) gives the central
// directory: one entry per member with its sizes and name.
constexpr uint32_t kZipEnd = 0x06054B50;
constexpr uint32_t kZipCentral = 0x02014B50;
constexpr size_t kZipEndSize = 22;
constexpr size_t kZipEndEntries = 10, kZipEndDirectorySize = 12, kZipEndDirectoryOffset = 16;
constexpr size_t kZipCentralSize = 46;
constexpr size_t kZipCentralUnpacked = 24, kZipCentralNameLength = 28, kZipCentralExtraLength = 30,
                 kZipCentralCommentLength = 32, kZipCentralExternal = 38;

std::optional<std::vector<ArchiveMember>> ListZip(const ArchiveReader& read, int64_t size,
                                                  size_t maxMembers) {
  if (size < static_cast<int64_t>(kZipEndSize)) return std::nullopt;
  const int64_t tailSize = std::min<int64_t>(size, kZipEndSize + 65535);
  std::vector<uint8_t> tail(static_cast<size_t>(tailSize));
  if (read(size - tailSize, tail.data(), tail.size()) != tail.size()) return std::nullopt;
  std::optional<size_t> end;
  for (size_t i = tail.size() - kZipEndSize + 1; i-- > 0;) {
    if (codec::GetUint32(&tail[i]) == kZipEnd) {
      end = i;
      break;
    }
  }
  if (!end) return std::nullopt;
  const uint8_t* record = &tail[*end];
  const uint32_t entries = codec::GetUint16(record + kZipEndEntries);
  const uint32_t directorySize = codec::GetUint32(record + kZipEndDirectorySize);
  const uint32_t directoryOffset = codec::GetUint32(record + kZipEndDirectoryOffset);
  // ZIP64 marks its numbers so; such archives are not what this league's archivers write.
  if (entries == 0xFFFF || directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF ||
      entries > maxMembers ||
      static_cast<int64_t>(directoryOffset) + directorySize >
          size - tailSize + static_cast<int64_t>(*end)) {
    return std::nullopt;
  }
  std::vector<uint8_t> directory(directorySize);
  if (read(directoryOffset, directory.data(), directory.size()) != directory.size()) {
    return std::nullopt;
  }
  std::vector<ArchiveMember> members;
  size_t at = 0;
  for (uint32_t n = 0; n < entries; ++n) {
    if (at + kZipCentralSize > directory.size() ||
        codec::GetUint32(&directory[at]) != kZipCentral) {
      return std::nullopt;
    }
    const uint8_t* entry = &directory[at];
    const size_t nameLength = codec::GetUint16(entry + kZipCentralNameLength);
    const size_t entrySize = kZipCentralSize + nameLength +
                             codec::GetUint16(entry + kZipCentralExtraLength) +
                             codec::GetUint16(entry + kZipCentralCommentLength);
    if (at + entrySize > directory.size()) return std::nullopt;
    ArchiveMember member;
    member.name.assign(reinterpret_cast<const char*>(entry + kZipCentralSize), nameLength);
    member.size = codec::GetUint32(entry + kZipCentralUnpacked);
    if (member.size == 0xFFFFFFFF) return std::nullopt;
    // The Unix mode in the high half of the external attributes, where one is stored: a link or
    // a directory is no file; so is a name ending in '/'.
    const uint32_t mode = codec::GetUint32(entry + kZipCentralExternal) >> 16;
    const uint32_t type = mode & 0170000;
    member.isFile =
        (type == 0 || type == 0100000) && !member.name.empty() && member.name.back() != '/';
    members.push_back(std::move(member));
    at += entrySize;
  }
  return members;
}

}  // namespace

std::optional<std::vector<ArchiveMember>> ListArchive(bool arj, const ArchiveReader& read,
                                                      int64_t archiveSize, size_t maxMembers) {
  return arj ? ListArj(read, archiveSize, maxMembers) : ListZip(read, archiveSize, maxMembers);
}

}  // namespace zep
