// The last step of rewriting a store through its companion file: the rewritten file takes the
// real name in one atomic rename, so the real name always holds one complete file.
#pragma once

#include "platform/file.h"

namespace zep::store {

// Puts the rewritten file in place. A failing step ends the run abnormally with ERROR #10 and
// leaves the real file as it was.
void InstallRewrite(FileReplacement& replacement);

}  // namespace zep::store
