// COMPILE: builds the node directory "zepnodes.dat" from the newest nodelist source, keeps a
// copy of the source ("zepnlist.old") and deletes older sources, all as one unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/run_context.h"
#include "platform/file.h"
#include "unit/unit.h"

namespace zep {

// The compilation as a unit of its own. A run that ends on the way (a missing "network.ctl", a
// source that cannot be read) still commits what was done before that point.
void CompileNodelist(RunContext& context);
// The same as part of a unit: the directory the unit's files give (one the unit deletes counts
// as missing) is compared with the sources, and the new one is kept by the context at once.
void CompileNodelist(RunContext& context, Unit& unit);

}  // namespace zep
