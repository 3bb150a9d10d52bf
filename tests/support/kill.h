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

#include <sys/types.h>

#include <set>

#include "support/bbs_tree.h"

namespace zep::testing {

// Follows a program and every process it starts (outside programs such as the archivers) through
// ptrace and counts the system calls that change files: writes other than to the standard
// streams, opens that create, truncate or open for writing, renames, links, deletions, directory
// changes, truncation, copies and time or mode changes. Before each such change the hook is
// called with its number (from 0) while the program waits; true kills the program and all it
// started with SIGKILL right there, so the disk holds exactly what the changes before it made:
// every instant between two changes of a run can be hit. One object follows one run; the program
// runs in a process group of its own.
class ChangeTracer {
 public:
  using Hook = std::function<bool(int change)>;
  explicit ChangeTracer(Hook beforeChange) : beforeChange_(std::move(beforeChange)) {}
  // Kills the program just before change number killAt; never when killAt is negative.
  explicit ChangeTracer(int killAt = -1)
      : ChangeTracer([killAt](int change) { return change == killAt; }) {}
  // What RunProgram or BbsTree::Run takes; valid while this object lives.
  const Tracer* tracer();
  int changes() const { return changes_; }
  // Every process of the run, the program's first.
  const std::set<pid_t>& processes() const { return processes_; }
  bool killed() const { return killed_; }

 private:
  int Follow(pid_t pid);

  Hook beforeChange_;
  int changes_ = 0;
  std::set<pid_t> processes_;
  bool killed_ = false;
  Tracer tracer_;
};

}  // namespace zep::testing
