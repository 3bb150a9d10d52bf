// The walk every sending routine makes over "route.ctl": each routed BBS in order, with the node
// record its address comes from. A BBS without a record gets a warning and nothing else.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "config/run_context.h"
#include "formats/node_directory.h"

namespace zep {

// Calls visit for each route (but the one numbered except) that has a node record; for one
// without, writes "BBS n has no record in zepnodes.dat; <notSent>." as a warning.
void ForEachRoutedNode(RunContext& context, std::string_view notSent, std::optional<int16_t> except,
                       const std::function<void(int16_t target, const ZEPNodeStruct& node)>& visit);

}  // namespace zep
