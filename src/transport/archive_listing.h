// The members a booth archive holds, read from the archive's own headers (ARJ's file headers,
// ZIP's central directory) before any archiver unpacks it, so that an archive is judged by its
// names and sizes first. Nothing is unpacked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zep {

struct ArchiveMember {
  std::string name;    // as stored, path and all
  uint64_t size = 0;   // unpacked
  bool isFile = true;  // false for a directory, label or other entry that is not a file
};

// Reads up to size bytes at offset into into; fewer only past the end.
using ArchiveReader = std::function<size_t(int64_t offset, uint8_t* into, size_t size)>;

// The members of an ARJ (arj) or ZIP (zip) archive of archiveSize bytes, in stored order; nothing
// when the archive cannot be read as one (damaged, cut short, of a form the archivers would read
// otherwise: ZIP64, more members than maxMembers).
std::optional<std::vector<ArchiveMember>> ListArchive(bool arj, const ArchiveReader& read,
                                                      int64_t archiveSize, size_t maxMembers);

}  // namespace zep
