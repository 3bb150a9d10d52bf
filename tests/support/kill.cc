/*
 * Ends work abruptly with SIGKILL, either after a delay (RunAndKill) or just before a chosen file
 * change (ChangeTracer). The tracer hands its runner two callbacks: one prepares the child for
 * tracing, the other, Follow, takes the place of the plain wait. Follow moves each process from
 * one system call stop to the next and asks the hook before a change goes ahead. Its counters are
 * not reset, so an object serves one run.
 */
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
      // _exit skips the exit handlers and stream buffers copied from the parent by fork.
      _exit(2);
    }
    _exit(0);
  }
  // With the parent's write end closed, read returns 0 instead of blocking if the child dies
  // before writing its byte.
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

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>

namespace zep::testing {
namespace {

// Judges a call by its arguments at entry, so one that then fails counts too.
bool ChangesFiles(const __ptrace_syscall_info& info) {
  const uint64_t* args = info.entry.args;
  auto writesAt = [](uint64_t fd) { return fd > 2; };
  auto opensForChange = [](uint64_t flags) {
    // O_RDONLY is 0, so a plain open for reading has none of these bits.
    return (flags & (O_CREAT | O_TRUNC | O_WRONLY | O_RDWR)) != 0;
  };
  switch (info.entry.nr) {
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
    case SYS_pwritev:
    case SYS_pwritev2:
    case SYS_ftruncate:
    case SYS_fallocate:
    case SYS_fchmod:
      return writesAt(args[0]);
    case SYS_sendfile:
    case SYS_copy_file_range:
    case SYS_splice:
      // The descriptor written to is the first argument of sendfile but the third of
      // copy_file_range and splice.
      return writesAt(args[info.entry.nr == SYS_sendfile ? 0 : 2]);
    case SYS_open:
      return opensForChange(args[1]);
    case SYS_openat:
      return opensForChange(args[2]);
    case SYS_creat:
    case SYS_rename:
    case SYS_renameat:
    case SYS_renameat2:
    case SYS_link:
    case SYS_linkat:
    case SYS_symlink:
    case SYS_symlinkat:
    case SYS_unlink:
    case SYS_unlinkat:
    case SYS_mkdir:
    case SYS_mkdirat:
    case SYS_rmdir:
    case SYS_truncate:
    case SYS_chmod:
    case SYS_fchmodat:
    case SYS_utime:
    case SYS_utimes:
    case SYS_utimensat:
    case SYS_futimesat:
      return true;
    default:
      return false;
  }
}

}  // namespace

const Tracer* ChangeTracer::tracer() {
  tracer_.inChild = [] {
    // Makes the child leader of a group numbered like its pid, which Follow addresses as -pid when
    // waiting and killing.
    setpgid(0, 0);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
  };
  tracer_.wait = [this](pid_t pid) { return Follow(pid); };
  return &tracer_;
}

int ChangeTracer::Follow(pid_t pid) {
  int status = 0;
  // The first stop comes with the program's execution.
  if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return status;
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                       PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options));
  std::set<pid_t> known = {pid};
  size_t running = 1;
  int mainStatus = 0;
  ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
  while (running > 0) {
    // Only the program's own process group: other children of this process are not ours.
    const pid_t p = waitpid(-pid, &status, __WALL);
    if (p < 0) break;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (p == pid) mainStatus = status;
      // A process can end before its first stop was seen; it was never added to running, so it
      // must not be subtracted.
      if (known.count(p) != 0) --running;
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    const int signal = WSTOPSIG(status);
    if (known.insert(p).second) {
      ++running;  // a new process's first stop; its SIGSTOP is the tracer's, not for it
      if (signal != SIGSTOP) deliver = signal;
    } else if (signal == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      // Each call stops at entry and again at exit. Taking only the entry counts a change once,
      // while the kernel has not yet acted on it.
      if (ptrace(PTRACE_GET_SYSCALL_INFO, p, reinterpret_cast<void*>(sizeof info), &info) > 0 &&
          info.op == PTRACE_SYSCALL_INFO_ENTRY && ChangesFiles(info)) {
        if (!killed_ && beforeChange_(changes_)) {
          killed_ = true;
          kill(-pid, SIGKILL);
        }
        // The change stopped by a kill is counted as well: with killAt 2 the hook sees 0, 1, 2 and
        // changes() ends at 3 or more.
        ++changes_;
      }
    } else if (signal == SIGTRAP && (status >> 16) != 0) {
      // fork, vfork, clone or exec reported; a new process announces itself with its own stop
    } else {
      // A signal meant for the program is passed on at the resume below; otherwise tracing would
      // swallow it.
      deliver = signal;
    }
    ptrace(PTRACE_SYSCALL, p, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  processes_ = known;
  return mainStatus;
}

}  // namespace zep::testing
