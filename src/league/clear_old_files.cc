#include "league/clear_old_files.h"

namespace zep {

void ClearOldFiles() {}

}  // namespace zep
