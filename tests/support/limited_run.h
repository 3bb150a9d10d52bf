// Running zepmaint on a BbsTree under limits, for the tests with hostile league files: the child
// is killed after a number of seconds, may write no file larger than a cap and may hold no more
// memory than a cap, so a fault that hangs, fills the disk or eats memory fails the test instead
// of the machine. A run with a memory cap also gives back its peak memory.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

struct RunLimits {
  int seconds = 60;
  int64_t fileSizeBytes = 256 << 20;
  int64_t memoryBytes = 0;  // 0: no cap and no measure of memory
};

struct LimitedRun {
  RunResult result;
  bool killed = false;    // the time limit ran out and the child was killed
  int signal = 0;         // the signal that ended the child, 0 when it exited
  int64_t peakBytes = 0;  // peak resident memory; measured only under a memory cap
};

// Runs zepmaint with the arguments in the tree's program directory, as BbsTree::Run does.
LimitedRun RunWithLimits(const BbsTree& tree, const std::vector<std::string>& arguments,
                         const RunLimits& limits, const std::string& input = "");

}  // namespace zep::testing
