// RESET: clears this BBS's league state, then makes it the hub (BBS #1) of a new league or
// tells how to join one. As hub it asks the league's settings, writes "network.ctl" with a new
// creationDate and the hub marker "hubnode.dat", compiles the nodelist, sends every route of a
// former hub a global-reset packet stamped with the old league's creationDate, and distributes
// the nodelist and control-file copies.
#pragma once

#include <cstdint>

#include "config/run_context.h"

namespace zep {

// askHub asks whether this BBS is the hub; otherwise it is taken to be. Declining, answering
// "not the hub" and the missing-nodelist cases end the run (exit code 0 or 1) without the front
// end's closing step.
void ResetLeague(RunContext& context, bool askHub);

}  // namespace zep
