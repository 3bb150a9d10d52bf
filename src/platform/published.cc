/*
 * Builds the new version of a file or directory under a hidden neighbouring name and then renames
 * it into place, so a half-written version does not appear under the real name. WriteFileWhole
 * does this in one call. A DirectoryReplacement goes through Begin, its Write calls and Commit;
 * destroyed before the swap has succeeded, it removes its aside directory. Both ways flush the
 * contents before the rename and the parent directory after it, so that a power cut does not leave
 * the new name on unwritten data.
 */
#include "platform/published.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/file_system.h"

namespace zep::publish {
namespace {

namespace stdfs = std::filesystem;

std::string Why(const std::string& path) {
  return path + ": " + std::strerror(errno);
}

// The directory a path lies in and its last name, the path made absolute first.
std::pair<std::string, std::string> Split(const std::string& hostPath) {
  std::error_code ignored;
  stdfs::path path = stdfs::absolute(hostPath, ignored).lexically_normal();
  // A trailing slash leaves the last name empty: /a/b/ is cut to /a/b, which then splits into /a
  // and b.
  if (!path.has_filename()) path = path.parent_path();
  return {path.parent_path().string(), path.filename().string()};
}

// A new file of mode 0644 holding bytes; never over an existing one, never through a link.
std::string WriteNew(const std::string& path, std::string_view bytes, bool sync) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return Why(path);
  std::string error;
  // open masks its mode with the umask, so a umask of 0077 would leave 0600; fchmod sets 0644
  // regardless.
  if (fchmod(fd, 0644) != 0) error = Why(path);
  size_t done = 0;
  while (error.empty() && done < bytes.size()) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // A write of 0 bytes sets no errno, so without this Why would report a stale reason.
      if (wrote == 0) errno = ENOSPC;
      error = Why(path);
    } else {
      done += static_cast<size_t>(wrote);
    }
  }
  if (error.empty() && sync && fsync(fd) != 0) error = Why(path);
  if (close(fd) != 0 && error.empty()) error = Why(path);
  if (!error.empty()) unlink(path.c_str());
  return error;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  stdfs::remove_all(path, ignored);  // links are removed, never followed
}

}  // namespace

std::string WriteFileWhole(const std::string& hostPath, std::string_view bytes) {
  const auto [dir, name] = Split(hostPath);
  const std::string target = dir + "/" + name;
  struct stat st {};
  // lstat does not follow links, so a link at the target is refused even if it leads to a regular
  // file.
  if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    return target + ": is not an ordinary file; remove it or choose another name";
  }
  const std::string aside = dir + "/." + name + ".new";
  // An aside file left by an interrupted run would make the exclusive creation fail.
  unlink(aside.c_str());
  std::string error = WriteNew(aside, bytes, true);
  if (!error.empty()) return error;
  if (rename(aside.c_str(), target.c_str()) != 0) {
    error = Why(target);
    unlink(aside.c_str());
    return error;
  }
  if (!fs::FlushHost(dir, fs::Flush::kDirectory)) return Why(dir);
  return "";
}

std::optional<DirectoryReplacement> DirectoryReplacement::Begin(const std::string& hostPath,
                                                                std::string& error) {
  const auto [dir, name] = Split(hostPath);
  const std::string target = dir + "/" + name;
  struct stat st {};
  if (lstat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    error = target + ": is not a directory" + (S_ISLNK(st.st_mode) ? " but a link" : "") +
            "; remove it or choose another name";
    return std::nullopt;
  }
  const std::string aside = dir + "/." + name + ".new";
  const std::string old = dir + "/." + name + ".old";
  RemoveTree(aside);
  RemoveTree(old);
  if (mkdir(aside.c_str(), 0755) != 0 || chmod(aside.c_str(), 0755) != 0) {
    error = Why(aside);
    return std::nullopt;
  }
  return DirectoryReplacement(target, aside, old);
}

DirectoryReplacement::DirectoryReplacement(DirectoryReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      aside_(std::move(other.aside_)),
      old_(std::move(other.old_)),
      error_(std::move(other.error_)) {
  // An empty aside_ marks an object that owns no directory, so the destructor of the moved-from
  // one deletes nothing.
  other.aside_.clear();
}

DirectoryReplacement::~DirectoryReplacement() {
  if (!aside_.empty()) RemoveTree(aside_);
}

bool DirectoryReplacement::Write(std::string_view name, std::string_view bytes) {
  // The name is joined to aside_, so a slash or ".." could put the file outside that directory.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    error_ = aside_ + ": no plain file name: " + std::string(name);
    return false;
  }
  // One flush of the whole file system at Commit serves every file.
  error_ = WriteNew(aside_ + "/" + std::string(name), bytes, false);
  return error_.empty();
}

bool DirectoryReplacement::Commit() {
  const std::string parent = stdfs::path(target_).parent_path().string();
  // One flush of the file system holds every file and the directory's entries.
  if (!fs::FlushHost(aside_, fs::Flush::kFileSystem)) {
    error_ = Why(aside_);
    return false;
  }
  struct stat st {};
  const bool present = lstat(target_.c_str(), &st) == 0;
  if (!present) {
    if (rename(aside_.c_str(), target_.c_str()) != 0) {
      error_ = Why(target_);
      return false;
    }
  } else if (renameat2(AT_FDCWD, aside_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0) {
    // The old version now has the aside name.
    RemoveTree(aside_);
  } else {
    // No exchange on this file system: the old one moves away, the new one takes its name.
    if (rename(target_.c_str(), old_.c_str()) != 0) {
      error_ = Why(target_);
      return false;
    }
    if (rename(aside_.c_str(), target_.c_str()) != 0) {
      error_ = Why(target_);
      // Puts the old version back. error_ is set before this because the call can change errno.
      rename(old_.c_str(), target_.c_str());
      return false;
    }
    RemoveTree(old_);
  }
  // The new version is in place from here on, so the destructor has nothing left to remove. If the
  // flush below fails, the result is false although the new version is already visible.
  aside_.clear();
  if (!fs::FlushHost(parent, fs::Flush::kDirectory)) {
    error_ = Why(parent);
    return false;
  }
  return true;
}

}  // namespace zep::publish
