#include "league/add_node.h"

namespace zep {

void AddNode(int16_t&) {}

}  // namespace zep
