// ADD: the hub sends a new member an archive of every booth database, then the league files.
#pragma once

#include <cstdint>

namespace zep {

void AddNode(int16_t& bbsNumber);

}  // namespace zep
