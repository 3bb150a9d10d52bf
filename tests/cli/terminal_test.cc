// On a terminal the console adds colours and clears the screen, unless NO_COLOR is set or the
// terminal is a dumb one, and gives the terminal its own colours back at the end; keys are read
// one at a time without waiting for Enter.
#include "support/terminal.h"

#include <gtest/gtest.h>
#include <signal.h>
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

// The last control sequence a run writes gives the terminal its own colours back.
bool EndsInDefaultColours(const std::string& out) {
  const size_t last = out.rfind('\x1B');
  return last != std::string::npos && out.compare(last, 4, "\x1B[0m") == 0;
}

// Colours only where a terminal shows them, and the terminal's own colours again at the end of a
// run that set any, whether it completed or failed.
TEST(Terminal, ColoursEndInTheTerminalsOwnAndNoneOnADumbTerminal) {
  struct Case {
    const char* what;
    std::string term;
    bool noColor;
    bool coloured;
  };
  const Case cases[] = {{"xterm", "xterm", false, true},
                        {"TERM=dumb", "dumb", false, false},
                        {"xterm with NO_COLOR", "xterm", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BbsTree tree;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"INBOUND"}}) {
      const TerminalRun run = RunOnTerminal(tree, args, "", c.noColor, c.term);
      EXPECT_EQ(run.exitCode, 0) << run.out;
      EXPECT_NE(run.out.find("ZEPMaint v1.0.0"), std::string::npos) << run.out;
      if (c.coloured) {
        EXPECT_TRUE(EndsInDefaultColours(run.out)) << run.out;
      } else {
        EXPECT_EQ(run.out.find('\x1B'), std::string::npos) << run.out;
      }
    }
  }
  BbsTree broken;
  broken.Remove("ZEP/bbs.cfg");
  const TerminalRun failed = RunOnTerminal(broken, {"INBOUND"});
  EXPECT_EQ(failed.exitCode, 10) << failed.out;
  EXPECT_NE(failed.out.find("Unable to open the file bbs.cfg."), std::string::npos) << failed.out;
  EXPECT_TRUE(EndsInDefaultColours(failed.out)) << failed.out;
}

// Ctrl-C at a question ends the run by the signal and leaves the terminal as it was: its own
// colours, lines read with echo.
TEST(Terminal, CtrlCAtAQuestionGivesTheTerminalBack) {
  BbsTree tree;
  const TerminalRun run = RunOnTerminal(tree, {"RESET"}, "\x03");
  EXPECT_EQ(run.signal, SIGINT) << run.out;
  EXPECT_NE(run.out.find("Continue with RESET?"), std::string::npos) << run.out;
  EXPECT_TRUE(EndsInDefaultColours(run.out)) << run.out;
  EXPECT_TRUE(run.lineModeAtEnd);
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
