// INBOUND: applies the packets of this league waiting in the inbound directory and relays each
// along the routing list.
#pragma once

#include "config/run_context.h"

namespace zep {

void Inbound(RunContext& context);

}  // namespace zep
