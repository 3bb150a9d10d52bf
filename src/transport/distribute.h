// The hub's distribution of the league files: copies of the last compiled nodelist
// ("zepnlist.old") and of "network.ctl" are made in the program directory under names that
// carry the league tag, and each is sent to every BBS of "route.ctl" as a netmail file attach
// that the mailer leaves in place. RESET and ADD end with it.
#pragma once

#include "config/run_context.h"
#include "unit/unit.h"

namespace zep {

// Makes both copies and writes two netmails per route, in route order, all as part of the unit.
// Prints nothing but a warning for a route without a node record, which gets no netmail, and one
// for a netmail that could not be written; the run then fails (RunContext::Fail).
void DistributeNetworkFiles(RunContext& context, Unit& unit);

}  // namespace zep
