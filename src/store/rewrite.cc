#include "store/rewrite.h"

#include "platform/fatal.h"
#include "platform/file_system.h"

namespace zep::store {

void DiscardLeftover(std::string_view tmpPath) {
  fs::Delete(tmpPath);
}

void InstallRewrite(std::string_view tmpPath, std::string_view userbase) {
  if (!fs::Rename(tmpPath, userbase)) {
    DieAbnormally(
        {"\n\nERROR #10: File Error occurred when attempting to rename tmpPath to userbase.\n\n"},
        false);
  }
}

}  // namespace zep::store
