// On a terminal the console adds colours and clears the screen, unless NO_COLOR is set; keys are
// read one at a time without waiting for Enter.
#include "support/terminal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

TEST(Terminal, ColoursAndClearScreenOnlyWithoutNoColor) {
  BbsTree tree;
  TerminalRun coloured = RunOnTerminal(tree, {}, "", false);
  EXPECT_EQ(coloured.exitCode, 0);
  EXPECT_NE(coloured.out.find("\x1B[2J"), std::string::npos);
  EXPECT_NE(coloured.out.find("\x1B[0;36mZEPMaint v1.0.0"), std::string::npos);  // cyan title
  TerminalRun plain = RunOnTerminal(tree, {}, "", true);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out.find('\x1B'), std::string::npos);
  EXPECT_NE(plain.out.find("ZEPMaint v1.0.0"), std::string::npos);
}

TEST(Terminal, ResetConfirmationTakesOneKeyWithoutEnter) {
  BbsTree tree;
  TerminalRun run = RunOnTerminal(tree, {"RESET"}, "x", true);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.out.find("RESET aborted."), std::string::npos);
  EXPECT_EQ(run.out.find('x'), std::string::npos);  // the key is not echoed
}

}  // namespace
}  // namespace zep::testing
