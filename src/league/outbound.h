// OUTBOUND: turns the update journal into one packet per routed BBS, each sent by netmail.
#pragma once

#include "config/run_context.h"

namespace zep {

void Outbound(RunContext& context);

}  // namespace zep
