// Killing a child process in the middle of its work, for the tests that show a store survives
// SIGKILL at any moment.
#pragma once

#include <functional>

namespace zep::testing {

// Forks a child that runs work (then exits; a Fatal or other exception ends it with code 2) and
// kills it with SIGKILL delayMicros after it has started. True when the child was killed or
// ended normally before the kill.
bool RunAndKill(const std::function<void()>& work, unsigned delayMicros);

}  // namespace zep::testing
