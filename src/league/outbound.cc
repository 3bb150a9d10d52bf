#include "league/outbound.h"

namespace zep {

void Outbound() {}

}  // namespace zep
