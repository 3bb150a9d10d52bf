// COMPILE: builds the node directory "zepnodes.dat" from the newest nodelist source.
#pragma once

#include "config/run_context.h"

namespace zep {

void CompileNodelist(RunContext& context);

}  // namespace zep
