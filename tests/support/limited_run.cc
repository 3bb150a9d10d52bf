#include "support/limited_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zep::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The high-water mark of a process's resident memory. The kernel's rusage of a forked child
// would count the memory of the test that forked it, so the child is traced and this is read in
// its last moment before its exit.
int64_t HighWaterBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace

LimitedRun RunWithLimits(const BbsTree& tree, const std::vector<std::string>& arguments,
                         const RunLimits& limits, const std::string& input) {
  char pattern[] = "/tmp/zeplimited.XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::string scratch = pattern;
  const std::string inPath = scratch + "/in", outPath = scratch + "/out",
                    errPath = scratch + "/err";
  std::ofstream(inPath, std::ios::binary) << input;

  // Everything the child needs is made before the fork.
  std::vector<std::string> envStrings;
  std::string asanOptions;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    if (key == "ASAN_OPTIONS") {
      asanOptions = entry.substr(key.size() + 1);
    } else if (key.rfind("ZEPMAINT_DRIVE_", 0) != 0 && key != "TZ") {
      envStrings.push_back(entry);
    }
  }
  envStrings.push_back("ZEPMAINT_DRIVE_C=" + tree.root());
  envStrings.push_back("TZ=UTC");
  // The sanitizer's shadow memory takes address space of its own: under it the memory cap is
  // its resident-memory limit instead of RLIMIT_AS, and freed memory is not held back in its
  // quarantine, so the peak is what the program itself holds.
  // The leak check does not run under the tracing that measures the memory.
  const bool measured = limits.memoryBytes > 0;
  if (kAddressSanitizer && measured) {
    if (!asanOptions.empty()) asanOptions += ":";
    asanOptions += "hard_rss_limit_mb=" + std::to_string(limits.memoryBytes >> 20) +
                   ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0:detect_leaks=0";
  }
  if (!asanOptions.empty()) envStrings.push_back("ASAN_OPTIONS=" + asanOptions);
  std::vector<char*> envp;
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string binary = ZepmaintBinary();
  std::vector<std::string> args = {binary};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);
  std::string programDir = tree.settings().programDir.substr(3);  // below "C:\"
  std::replace(programDir.begin(), programDir.end(), '\\', '/');
  const std::string workDir = tree.Host(programDir);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!RedirectChild(inPath, outPath, errPath, workDir)) _exit(126);
    signal(SIGXFSZ, SIG_DFL);
    const struct rlimit fileSize = {static_cast<rlim_t>(limits.fileSizeBytes),
                                    static_cast<rlim_t>(limits.fileSizeBytes)};
    setrlimit(RLIMIT_FSIZE, &fileSize);
    if (!kAddressSanitizer && limits.memoryBytes > 0) {
      const struct rlimit memory = {static_cast<rlim_t>(limits.memoryBytes),
                                    static_cast<rlim_t>(limits.memoryBytes)};
      setrlimit(RLIMIT_AS, &memory);
    }
    if (measured) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execve(binary.c_str(), argp.data(), envp.data());
    _exit(127);
  }

  LimitedRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
  int status = 0;
  struct rusage usage {};
  if (measured) {
    // The stop at the exec: from there on, the child's last moment before its exit is a stop too.
    if (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    }
  }
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid && WIFSTOPPED(status)) {
      int signal = WSTOPSIG(status);
      if (signal == SIGTRAP) {
        if (status >> 16 == PTRACE_EVENT_EXIT) run.peakBytes = HighWaterBytes(pid);
        signal = 0;
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
      continue;
    }
    if (done == pid) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      while (wait4(pid, &status, 0, &usage) == pid && WIFSTOPPED(status)) {
      }
      run.killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!measured) run.peakBytes = static_cast<int64_t>(usage.ru_maxrss) * 1024;
  run.result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  run.result.out = Slurp(outPath);
  run.result.err = Slurp(errPath);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  return run;
}

}  // namespace zep::testing
