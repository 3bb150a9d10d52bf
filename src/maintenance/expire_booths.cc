#include "maintenance/expire_booths.h"

namespace zep {

void ExpireBooths() {}

}  // namespace zep
