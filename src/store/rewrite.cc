/*
 * Commits a prepared file replacement and ends the run when that fails, so a return means the new
 * file is in place.
 */
#include "store/rewrite.h"

#include "platform/fatal.h"

namespace zep::store {

namespace {

[[noreturn]] void DieRename() {
  DieAbnormally(
      {"\n\nERROR #10: File Error occurred when attempting to rename tmpPath to userbase.\n\n"},
      false);
}

}  // namespace

void InstallRewrite(FileReplacement& replacement) {
  if (!replacement.Commit()) DieRename();
}

}  // namespace zep::store
