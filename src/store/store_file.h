// How the booth databases and the user file are opened: for reading and writing, the way their
// changes will need it, so a file that is there but cannot take them ends the run at open,
// before anything changed, instead of passing for an empty one. A missing file is an empty one.
#pragma once

#include <optional>
#include <string_view>

#include "platform/file.h"

namespace zep::store {

// The store file at path, open for reading and writing. A missing one is created empty and
// nothing is given back. One that is there but cannot be opened so ends the run with exit code
// 10, naming the operation ("Database::Open") and the file as messages show it.
std::optional<File> OpenStoreFile(std::string_view path, std::string_view operation,
                                  std::string_view shownPath);

}  // namespace zep::store
