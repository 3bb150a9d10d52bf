// Copying between open descriptors, for the platform's own files.
#pragma once

#include <cstdint>

namespace zep {

// Appends the bytes of the file open as from, from offset on to its end, to the file open as to;
// by the kernel where it can. from's own position is left alone.
bool CopyDescriptor(int from, int64_t offset, int to);

}  // namespace zep
