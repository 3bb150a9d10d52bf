// Takes this BBS out of its league: pending packets are processed first (when "network.ctl"
// exists), then the data and outbound directories are emptied and the league files deleted
// ("zepn?" + league tag + ".*", "Network.ctl", "HubNode.dat", "ZEPNodes.dat"). The
// configuration, the routing list, the nodelist sources and every subdirectory stay. Done by
// RESET and for a received global reset; never asks.
//
// The deletions land as one unit. RESET splits the clearing around its questions: it prepares
// it (what waits applied, the directories checked, the message shown) before asking, and hands
// the deletions to the unit that carries the rest of its changes once the answers are in, so
// the door lock is not held while the sysop answers.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"
#include "unit/unit.h"

namespace zep {

// What a global reset that Inbound stopped at asks for, once per run: what waits applied (a
// reset among it only reported), the whole clearing as a unit of its own, then the hub's files
// taken again (SyncNetworkFiles). A missing "data" or "outbound" directory ends the run on the
// console with exit code 10.
void ClearForGlobalReset(RunContext& context);

// What comes before RESET's deletions: Inbound (and the clearing for a global reset it stopped
// at), the directory checks (a missing "outbound" ends the run after the data directory was
// emptied, as a unit of its own). Gives the packets Inbound applied before any reset.
std::vector<std::string> PrepareClearing(RunContext& context);
// The clearing's closing line, written once its deletions have landed.
void SayCleared();
// The deletions of the control record, the hub marker and the node directory as part of the
// unit; the context takes them as gone from now on.
void ForgetLeague(RunContext& context, Unit& unit);
// The deletions of every file of the data and outbound directories and of the hub copies as
// part of the unit (which holds the door lock), but for the files the unit itself writes.
void EmptyLeagueDirectories(RunContext& context, Unit& unit);

}  // namespace zep
