// On a terminal the console adds colours and clears the screen, unless NO_COLOR is set; keys are
// read one at a time without waiting for Enter.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

struct TerminalRun {
  std::string out;
  int exitCode = -1;
};

// Runs zepmaint on a pseudo terminal, typing the keys once it waits for input.
TerminalRun RunOnTerminal(const BbsTree& tree, const std::vector<std::string>& args,
                          const std::string& keys, bool noColor) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("ZEPMAINT_DRIVE_C", tree.root().c_str(), 1);
    setenv("TZ", "UTC", 1);
    if (noColor) {
      setenv("NO_COLOR", "1", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    if (chdir(tree.Host("ZEP").c_str()) != 0) _exit(120);
    std::string binary = ZepmaintBinary();
    std::vector<char*> argv{binary.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  TerminalRun run;
  bool typed = keys.empty();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int ready = poll(&p, 1, typed ? 5000 : 300);
    if (ready == 0 && !typed) {
      if (write(master, keys.data(), keys.size()) < 0) break;
      typed = true;
      continue;
    }
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    run.out.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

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
