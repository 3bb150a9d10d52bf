// COMPILE: builds the node directory "zepnodes.dat" from the newest nodelist source.
#pragma once

namespace zep {

void CompileNodelist();

}  // namespace zep
