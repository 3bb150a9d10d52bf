// The last step of rewriting a store through its temporary companion: the rewritten file takes
// the real name in one atomic rename, so the real name always holds one complete file.
#pragma once

#include <string_view>

namespace zep::store {

// Removes a temporary file left behind by an interrupted rewrite, so none of its records reach
// the next one. The rewrite then creates the file exclusively, so one that could not be removed
// stops it instead of mixing in.
void DiscardLeftover(std::string_view tmpPath);

// Puts the rewritten tmpPath in place of userbase. A failing rename ends the run abnormally
// with ERROR #10 and leaves userbase as it was.
void InstallRewrite(std::string_view tmpPath, std::string_view userbase);

}  // namespace zep::store
