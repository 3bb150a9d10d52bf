// INBOUND: applies the packets of this league waiting in the inbound directory and relays each
// along the routing list.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace zep {

// What Inbound does with a global reset it takes. A run acts upon the first one: Inbound stops
// there for its caller to clear this BBS and take the hub's files again (ClearForGlobalReset).
// One met while that clearing applies what waits is only reported.
enum class OnGlobalReset { kStop, kReport };

struct InboundOutcome {
  // The packets applied and removed, by name.
  std::vector<std::string> applied;
  // Stopped at a global reset (kStop): what the packet applied before it has landed and the
  // packet stays; the caller acts upon it.
  bool globalReset = false;
};

InboundOutcome Inbound(RunContext& context, OnGlobalReset onGlobalReset);

}  // namespace zep
