// Locks between processes: an exclusive POSIX record lock (fcntl F_SETLK with F_WRLCK) over the
// whole of a lock file, the file created when missing and never removed. A FileLock holds the
// lock until it goes away; locks of one file taken again inside one process share one hold, so
// nested users neither wait for themselves nor release it early. Locks go with the process, so a
// killed run holds nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zep {

struct LockAttempt;

class FileLock {
 public:
  enum class Outcome { kTaken, kTimedOut, kFailed };
  using Attempt = LockAttempt;

  // Takes the lock of the file at dosPath. When another process holds it, onWait is called once
  // and the lock is tried again every 50 ms for at most timeoutSeconds.
  static Attempt Take(std::string_view dosPath, int timeoutSeconds,
                      const std::function<void()>& onWait);

  FileLock(FileLock&& other) noexcept : key_(std::move(other.key_)) { other.key_.clear(); }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

 private:
  explicit FileLock(std::string key) : key_(std::move(key)) {}
  void Release();
  std::string key_;  // host path of the lock file; empty once moved from
};

struct LockAttempt {
  FileLock::Outcome outcome = FileLock::Outcome::kFailed;
  std::optional<FileLock> lock;
  std::string error;  // why the lock file could not be used, for kFailed
};

// The process that holds the lock of a file another process has taken: its id and its command
// line (arguments joined by blanks, cut to 200 characters; empty when it cannot be read).
// Nothing when the lock is free, or its holder is not known here (another PID namespace). Call it
// only for a lock this process does not hold: looking opens and closes the file.
struct LockHolder {
  int pid = 0;
  std::string command;
};
std::optional<LockHolder> LockHolderOf(std::string_view dosPath);

// Seconds a run waits for a lock: ZEPMAINT_LOCK_TIMEOUT when it holds a number of 0 or more,
// otherwise 600 (ten minutes).
int LockTimeoutSeconds();

}  // namespace zep
