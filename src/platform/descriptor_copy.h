// Writing and copying through open descriptors, for the platform's own files and the unit's.
#pragma once

#include <time.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zep {

// Appends the bytes of the file open as from, from offset on to its end, to the file open as to;
// by the kernel where it can. from's own position is left alone.
bool CopyDescriptor(int from, int64_t offset, int to);

// A new file at hostTarget (never put over an existing name) with the permission bits mode,
// holding the bytes of the file open as from, from its start; with the access and modification
// times given (two, as futimens takes them), flushed when flush is set. Nothing stays there when
// it could not be written whole.
bool CopyToNewFile(int from, const std::string& hostTarget, unsigned mode,
                   const struct timespec* times, bool flush);

// Writes the pieces one after the other, in as few system calls as the file takes them: at the
// file's position, or from offset on (the position left alone). False when they could not all be
// written (errno says why; ENOSPC when the file took no more).
bool WritePieces(int fd, std::span<const std::string_view> pieces,
                 std::optional<int64_t> offset = std::nullopt);
inline bool WriteWhole(int fd, std::string_view bytes,
                       std::optional<int64_t> offset = std::nullopt) {
  return WritePieces(fd, {&bytes, 1}, offset);
}

}  // namespace zep
