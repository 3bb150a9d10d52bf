// The sizes a league can have: RESET lets a hub choose 1 to 32000 BBSes and at least one booth
// each, 32000 booths in all. The booth databases and user entries of such a league are the
// largest the stores handle; they refuse any other limits, so no count can run past them.
#pragma once

#include <string_view>

namespace zep {

// The most BBSes, and the most booths in all, a league holds.
inline constexpr int kMaxLeagueBooths = 32000;

// True for limits RESET can write: maxBbs 1 to 32000, maxBoothsPerBbs 1 or more, their
// product 32000 at most.
bool LeagueLimitsFit(int maxBbs, int maxBoothsPerBbs);

// Ends the run with exit code 1 unless the limits fit. where names the file the limits were
// read from or given for ("in 'network.ctl'", "for 'data\user.dat'"); hint, when not empty,
// says how to mend it.
void CheckLeagueLimits(int maxBbs, int maxBoothsPerBbs, std::string_view where,
                       std::string_view hint = {});

}  // namespace zep
