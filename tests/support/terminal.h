// Running zepmaint on a pseudo terminal, for the tests of what only a terminal gets: colours,
// the cleared screen, keys read one at a time.
#pragma once

#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

struct TerminalRun {
  std::string out;  // as the terminal gave it, every line feed after a carriage return
  int exitCode = -1;
};

// Runs zepmaint in the tree's program directory on a pseudo terminal, typing the keys once it
// waits for input; NO_COLOR set when noColor.
TerminalRun RunOnTerminal(const BbsTree& tree, const std::vector<std::string>& args,
                          const std::string& keys = "", bool noColor = false);

}  // namespace zep::testing
