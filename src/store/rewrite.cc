#include "store/rewrite.h"

#include "platform/fatal.h"

namespace zep::store {

void InstallRewrite(FileReplacement& replacement) {
  if (!replacement.Commit()) {
    DieAbnormally(
        {"\n\nERROR #10: File Error occurred when attempting to rename tmpPath to userbase.\n\n"},
        false);
  }
}

}  // namespace zep::store
