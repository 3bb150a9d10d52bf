/*
 * Takes and gives back locks that the whole process shares: the first Take of a host path opens
 * and locks the file and stores its descriptor in Holds, and later ones just raise the count.
 * Release lowers the count and closes the descriptor at zero. The descriptor is shared because
 * POSIX drops a process's locks on a file as soon as the process closes any descriptor of it.
 * LockHolderOf asks the kernel who has a lock and reads that process's command line from /proc.
 */
#include "platform/lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/file_system.h"
#include "platform/power_log.h"

namespace zep {
namespace {

struct Hold {
  int fd = -1;
  int count = 0;
};

std::map<std::string, Hold>& Holds() {
  static std::map<std::string, Hold> holds;
  return holds;
}

bool TryLock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // the whole file, however long
  return fcntl(fd, F_SETLK, &whole) == 0;
}

}  // namespace

FileLock::Attempt FileLock::Take(std::string_view dosPath, int timeoutSeconds,
                                 const std::function<void()>& onWait) {
  Attempt attempt;
  const std::optional<std::string> host = fs::HostPath(dosPath);
  if (!host) {
    attempt.error = "the drive is not there";
    return attempt;
  }
  std::map<std::string, Hold>& holds = Holds();
  if (auto held = holds.find(*host); held != holds.end()) {
    ++held->second.count;
    attempt.outcome = Outcome::kTaken;
    attempt.lock = FileLock(*host);
    return attempt;
  }
  const int fd = open(host->c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    attempt.error = std::strerror(errno);
    return attempt;
  }
  power_log::Created(*host, fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool waited = false;
  while (!TryLock(fd)) {
    // EACCES and EAGAIN both mean that another process has the lock. Waiting is no answer to other
    // errors, so they end the attempt.
    if (errno != EACCES && errno != EAGAIN) {
      attempt.error = std::strerror(errno);
      close(fd);
      return attempt;
    }
    // The check follows a failed try, so a timeout of 0 still gives one try and then times out
    // without calling onWait.
    if (std::chrono::steady_clock::now() >= deadline) {
      attempt.outcome = Outcome::kTimedOut;
      close(fd);
      return attempt;
    }
    if (!waited && onWait) onWait();
    waited = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  holds[*host] = Hold{fd, 1};
  attempt.outcome = Outcome::kTaken;
  attempt.lock = FileLock(*host);
  return attempt;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    key_ = std::move(other.key_);
    other.key_.clear();
  }
  return *this;
}

void FileLock::Release() {
  if (key_.empty()) return;
  std::map<std::string, Hold>& holds = Holds();
  auto held = holds.find(key_);
  // While other FileLock objects share the hold the descriptor stays open, since closing it would
  // drop the lock for them too.
  if (held == holds.end() || --held->second.count > 0) return;
  close(held->second.fd);  // releases the lock
  holds.erase(held);
  key_.clear();
}

std::optional<LockHolder> LockHolderOf(std::string_view dosPath) {
  const std::optional<std::string> host = fs::HostPath(dosPath);
  if (!host) return std::nullopt;
  const int fd = open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  const bool asked = fcntl(fd, F_GETLK, &whole) == 0;
  close(fd);
  if (!asked || whole.l_type == F_UNLCK || whole.l_pid <= 0) return std::nullopt;
  LockHolder holder;
  holder.pid = whole.l_pid;
  std::ifstream cmdline("/proc/" + std::to_string(holder.pid) + "/cmdline", std::ios::binary);
  std::string arguments((std::istreambuf_iterator<char>(cmdline)),
                        std::istreambuf_iterator<char>());
  while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
  for (char& c : arguments) {
    // The separators become blanks before the next test, which would otherwise turn each zero byte
    // into '?'.
    if (c == '\0') c = ' ';
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  constexpr size_t kShownCommand = 200;
  if (arguments.size() > kShownCommand) arguments = arguments.substr(0, kShownCommand) + "...";
  holder.command = std::move(arguments);
  return holder;
}

int LockTimeoutSeconds() {
  const char* text = std::getenv("ZEPMAINT_LOCK_TIMEOUT");
  if (text == nullptr || *text == '\0') return 600;
  char* end = nullptr;
  const long seconds = std::strtol(text, &end, 10);
  // Trailing text, negative values and more than 31536000 seconds (365 days) fall back to 600:
  // "90s" stops at the s and gives 600, while "90" gives 90.
  if (*end != '\0' || seconds < 0 || seconds > 86400 * 365) return 600;
  return static_cast<int>(seconds);
}

}  // namespace zep
