/*
 * Tests a league's limits and, through CheckLeagueLimits, ends the run with a message quoting the
 * same bound when they do not fit.
 */
#include "formats/league_limits.h"

#include <string>
#include <vector>

#include "platform/fatal.h"
#include "platform/format.h"

namespace zep {

// The product is taken in 64 bits because two large ints could overflow before the comparison. 200
// BBSes of 160 booths make 32000 and fit; 161 booths make 32200 and do not.
bool LeagueLimitsFit(int maxBbs, int maxBoothsPerBbs) {
  return maxBbs >= 1 && maxBbs <= kMaxLeagueBooths && maxBoothsPerBbs >= 1 &&
         static_cast<long long>(maxBbs) * maxBoothsPerBbs <= kMaxLeagueBooths;
}

void CheckLeagueLimits(int maxBbs, int maxBoothsPerBbs, std::string_view where,
                       std::string_view hint) {
  if (LeagueLimitsFit(maxBbs, maxBoothsPerBbs)) return;
  std::vector<std::string> pieces = {
      Format("\n\nERROR: Invalid league limits 'maxBbs' of %d and 'maxBoothsPerBbs' of %d ", maxBbs,
             maxBoothsPerBbs),
      std::string(where), ".\n\n",
      Format("       A league holds 1 to %d BBSes of at least 1 booth each, and at most %d "
             "booths in all.\n",
             kMaxLeagueBooths, kMaxLeagueBooths)};
  if (!hint.empty()) pieces.push_back("       " + std::string(hint) + "\n");
  pieces.push_back("\n");
  Die(1, std::move(pieces));
}

}  // namespace zep
