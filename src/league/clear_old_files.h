// Takes this BBS out of its league: pending packets are processed first (when "network.ctl"
// exists), then the data and outbound directories are emptied and the league files deleted
// ("zepn?" + league tag + ".*", "Network.ctl", "HubNode.dat", "ZEPNodes.dat"). The
// configuration, the routing list, the nodelist sources and every subdirectory stay. Called by
// RESET and by a received global reset; never asks.
#pragma once

#include "config/run_context.h"

namespace zep {

// A missing "data" or "outbound" directory ends the run on the console with exit code 10.
void ClearOldFiles(RunContext& context);

}  // namespace zep
