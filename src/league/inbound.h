// INBOUND: applies the packets of this league waiting in the inbound directory and relays each
// along the routing list.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace zep {

// Gives the names of the packets it applied and removed (those of a nested run not included).
std::vector<std::string> Inbound(RunContext& context);

}  // namespace zep
