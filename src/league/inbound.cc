#include "league/inbound.h"

namespace zep {

void Inbound() {}

}  // namespace zep
