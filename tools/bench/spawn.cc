/*
 * Runs one child program to its end: the name is resolved in the parent, redirections are queued
 * as spawn file actions, and the caller blocks until the child is reaped.
 */
#include "bench/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

extern char** environ;

namespace zepbench {

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    // With no colon left, find gives npos and min cuts it to the length, so start then passes the
    // end and the loop stops.
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

int Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& outFile,
          struct rusage* usage) {
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order added, so a relative outFile is resolved inside
  // dir.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // Must follow the open of 1, so that both descriptors share one file offset.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int code = -1;
  const std::string program =
      argv.at(0).find('/') != std::string::npos ? argv[0] : FindOnPath(argv[0]);
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), environ) == 0) {
    int status = 0;
    struct rusage ignored {};
    wait4(pid, &status, 0, usage != nullptr ? usage : &ignored);
    // Death by signal 9 gives 137.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  return code;
}

}  // namespace zepbench
