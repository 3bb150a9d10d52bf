// How a store ends the run when its file is there but cannot be opened for reading and writing:
// such a file must not pass for an empty one.
#pragma once

#include <string_view>

namespace zep::store {

// Ends the run with exit code 10, naming the operation ("Database::Open") and the file as
// messages show it.
[[noreturn]] void DieUnusable(std::string_view operation, std::string_view shownPath);

}  // namespace zep::store
