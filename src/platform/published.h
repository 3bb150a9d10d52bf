// Files published for other programs (a web server, a BBS's bulletin menu) at host paths outside
// the league's drives. Each lands whole or not at all: a file is written beside its target and
// renamed over it; a directory of files is built beside its target and swapped in for it in one
// step, so a reader sees the old set or the new one, never a mixture. Files get mode 0644 and
// directories 0755 whatever the umask. Errors come back as texts naming the host path and the
// system's reason.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zep::publish {

// Replaces (or creates) the file at hostPath with bytes: written as ".NAME.new" beside it,
// flushed, renamed over it, the directory flushed. Empty on success, else why not.
std::string WriteFileWhole(const std::string& hostPath, std::string_view bytes);

// A new version of the directory at hostPath, built as ".NAME.new" beside it. The object lives
// while its files are written; Commit puts it in place, and dropping it uncommitted removes it.
// Only one writer of a directory may be under way at a time (the caller holds a lock): a
// ".NAME.new" or ".NAME.old" a killed writer left is removed at Begin.
class DirectoryReplacement {
 public:
  // Nothing when the target is there but no directory (or a link), or the aside directory
  // cannot be made; error says why.
  static std::optional<DirectoryReplacement> Begin(const std::string& hostPath, std::string& error);
  DirectoryReplacement(DirectoryReplacement&& other) noexcept;
  DirectoryReplacement& operator=(DirectoryReplacement&&) = delete;
  DirectoryReplacement(const DirectoryReplacement&) = delete;
  DirectoryReplacement& operator=(const DirectoryReplacement&) = delete;
  ~DirectoryReplacement();

  // Writes a file of the new directory; name is a plain file name. False (error set) on failure.
  [[nodiscard]] bool Write(std::string_view name, std::string_view bytes);
  // Flushes every file, swaps the new directory in for the old one (an exchange of the two names
  // where the file system has it, else two renames), flushes the parent and removes the old one.
  [[nodiscard]] bool Commit();
  const std::string& error() const { return error_; }

 private:
  DirectoryReplacement(std::string target, std::string aside, std::string old)
      : target_(std::move(target)), aside_(std::move(aside)), old_(std::move(old)) {}
  std::string target_;
  std::string aside_;  // empty once moved from or committed
  std::string old_;
  std::string error_;
};

}  // namespace zep::publish
