// RESET: clears this BBS's league state, then makes it the hub of a new league or tells how to
// join one. A hubFlag other than 0 takes this BBS to be the hub without asking.
#pragma once

#include <cstdint>

namespace zep {

void ResetLeague(int16_t hubFlag);

}  // namespace zep
