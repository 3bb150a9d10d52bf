// Killing a child process in the middle of its work, for the tests that show a store survives
// SIGKILL at any moment.
#pragma once

#include <functional>

namespace zep::testing {

// Forks a child that runs work (then exits; a Fatal or other exception ends it with code 2) and
// kills it with SIGKILL delayMicros after it has started. True when the child was killed or
// ended normally before the kill.
bool RunAndKill(const std::function<void()>& work, unsigned delayMicros);

// Kill delays spread over the rounds of such a test: mostly within the first 4 ms, every fourth
// round up to 20 ms, so that a slow or busy machine still finishes some deletes.
inline unsigned KillDelay(int round) {
  return 100 + static_cast<unsigned>(round * 7919) % (round % 4 == 3 ? 20000u : 4000u);
}

}  // namespace zep::testing
