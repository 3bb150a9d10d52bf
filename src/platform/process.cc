#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/file_system.h"

extern char** environ;

namespace zep::process {

int Run(const std::string& hostProgram, const std::vector<std::string>& arguments,
        const std::string& workingDir, bool discardOutput) {
  console::Flush();
  std::optional<std::string> cwd = fs::HostPath(workingDir);
  if (!cwd) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (discardOutput) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(hostProgram.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, hostProgram.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // With SIGCHLD ignored the child is reaped by the system: waitpid waits for it and then
    // reports ECHILD, and its status is gone.
    if (errno != EINTR) {
      fs::ForgetListings();
      return -1;
    }
  }
  // What the program made or removed is not known here.
  fs::ForgetListings();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CurrentId() {
  return static_cast<int>(getpid());
}

bool IsRunning(int id) {
  if (id <= 0) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace zep::process
