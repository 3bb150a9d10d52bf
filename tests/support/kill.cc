#include "support/kill.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zep::testing {

bool RunAndKill(const std::function<void()>& work, unsigned delayMicros) {
  int ready[2];
  if (pipe(ready) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    (void)!write(ready[1], "r", 1);  // the delay counts from here, not from the fork
    try {
      work();
    } catch (...) {
      _exit(2);
    }
    _exit(0);
  }
  close(ready[1]);
  char byte;
  const bool started = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  usleep(delayMicros);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return started && (WIFSIGNALED(status) || WEXITSTATUS(status) == 0);
}

}  // namespace zep::testing
