/*
 * Starts zepmaint in a child on a new pseudo terminal while the parent gathers its output, types
 * the keys and collects its end. One loop in the parent both reads and types, taking silence as
 * the sign that the program waits. The terminal's mode is read after the child has ended but
 * before the master closes.
 */
#include "support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace zep::testing {

TerminalRun RunOnTerminal(const BbsTree& tree, const std::vector<std::string>& args,
                          const std::string& keys, bool noColor, const std::string& term) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("ZEPMAINT_DRIVE_C", tree.root().c_str(), 1);
    setenv("TZ", "UTC", 1);
    setenv("TERM", term.c_str(), 1);
    if (noColor) {
      setenv("NO_COLOR", "1", 1);
    } else {
      unsetenv("NO_COLOR");
    }
    if (chdir(tree.Host("ZEP").c_str()) != 0) _exit(120);
    std::string binary = ZepmaintBinary();
    std::vector<char*> argv{binary.data()};
    // execv takes pointers to writable chars and args is const, so argv points into these copies.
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
    // Until the keys are typed, 300 ms without output means the program waits for them;
    // afterwards, or with no keys, 5000 ms of silence ends the loop.
    int ready = poll(&p, 1, typed ? 5000 : 300);
    if (ready == 0 && !typed) {
      if (write(master, keys.data(), keys.size()) < 0) break;
      typed = true;
      continue;
    }
    if (ready <= 0) break;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux this read fails with EIO once the child's side is closed, so an error is a usual
    // end.
    if (got <= 0) break;
    run.out.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  struct termios mode {};
  run.lineModeAtEnd =
      tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
  close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return run;
}

}  // namespace zep::testing
