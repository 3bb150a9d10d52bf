// The hub's distribution of its nodelist copy and control-file copy to every routed BBS.
#pragma once

namespace zep {

void DistributeNetworkFiles();

}  // namespace zep
