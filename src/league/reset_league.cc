#include "league/reset_league.h"

namespace zep {

void ResetLeague(int16_t) {}

}  // namespace zep
