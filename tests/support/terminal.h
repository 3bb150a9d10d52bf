// Running zepmaint on a pseudo terminal, for the tests of what only a terminal gets: colours,
// the cleared screen, keys read one at a time.
#pragma once

#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

struct TerminalRun {
  std::string out;             // as the terminal gave it, every line feed after a carriage return
  int exitCode = -1;           // -1 when a signal ended the run
  int signal = 0;              // the signal that ended it
  bool lineModeAtEnd = false;  // the terminal read lines with echo when the run had ended
};

// Runs zepmaint in the tree's program directory on a pseudo terminal of the type term, typing the
// keys once it waits for input; NO_COLOR set when noColor.
TerminalRun RunOnTerminal(const BbsTree& tree, const std::vector<std::string>& args,
                          const std::string& keys = "", bool noColor = false,
                          const std::string& term = "xterm");

}  // namespace zep::testing
