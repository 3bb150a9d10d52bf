// A change to several files that lands whole or not at all. Every new content is written beside
// its target under the target's name and the aside suffix (".zu$"), and only Commit touches the
// targets: it flushes the aside files and directories, puts one intent record in place (written
// aside, flushed, renamed: the commit point), carries out the renames, appends and deletions it
// lists, flushes what they changed and removes the record. Recover, run first thing by the
// next run, finishes a record a killed run left and removes every aside file and directory
// without one. The transaction owns its aside files until Commit; dropped uncommitted it removes
// them, so the targets stay as they were. Names go in as DOS paths; the record holds host paths.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "unit/intent_record.h"

namespace zep {

class File;

class FileTransaction {
 public:
  // intentDosPath names the intent record (in the program directory).
  explicit FileTransaction(std::string intentDosPath);
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;
  ~FileTransaction();

  // Each of these is false when it failed; error() then names the file and the reason, and the
  // transaction can no longer commit. A later change of a target replaces an earlier one.
  // The target gets bytes as its whole content, replacing an existing file.
  [[nodiscard]] bool Replace(std::string_view dosTarget, std::string_view bytes);
  // As Replace, the content being the pieces one after the other.
  [[nodiscard]] bool Replace(std::string_view dosTarget, std::span<const std::string_view> pieces);
  // As Replace for a file that must be new: an existing file of that name is never replaced.
  [[nodiscard]] bool Create(std::string_view dosTarget, std::string_view bytes);
  // The target becomes a copy of the source, the source's modification time kept.
  [[nodiscard]] bool Copy(std::string_view dosTarget, std::string_view dosSource);
  // The target holds head, then the bytes of the open source past head's length (past
  // `replaced` bytes when that is given), read through its descriptor (never opened again by
  // name), with the source's modification time.
  [[nodiscard]] bool CopyOf(std::string_view dosTarget, const File& source,
                            std::string_view head = {}, int64_t replaced = -1);
  // The source, a file in one of this transaction's aside directories on the target's disk,
  // takes the target's place.
  [[nodiscard]] bool Install(std::string_view dosTarget, std::string_view dosSource);
  // bytes are appended to the target (created when missing): written at the file's length as it
  // is here (after the appends before this one), so that finishing a record again writes the
  // same bytes at the same place. The caller keeps others from appending until the commit.
  [[nodiscard]] bool Append(std::string_view dosTarget, std::string_view bytes);
  // The bytes of an existing file from offset on go from before to after (of the same length):
  // the runs that differ (joined over a few equal bytes) are written in place once the commit point
  // is behind, and again by Recover, so they are kept small. The file must be there and writable
  // now. Nothing when the two are equal; changes of one file are carried out in the order given.
  [[nodiscard]] bool PatchChanged(std::string_view dosTarget, int64_t offset,
                                  std::string_view before, std::string_view after);
  // The file is removed; nothing for a file that is not there. Only the file seen here is
  // removed: one that arrives under the name later stays.
  [[nodiscard]] bool Delete(std::string_view dosPath);
  // The change relies on the file's name as it stands (a rename made before the transaction):
  // its directory is flushed with the aside files before the commit point.
  [[nodiscard]] bool DependsOn(std::string_view dosPath);
  // A new directory in dosParent for outside programs to work in; it goes, with everything
  // below it, when the transaction ends either way. Its DOS path, or nothing (error() says why).
  std::optional<std::string> MakeAsideDirectory(std::string_view dosParent);

  // True when the transaction creates or replaces the file.
  bool Writes(std::string_view dosPath);
  // The host file holding the new content of a file the transaction writes, an empty text for
  // one it deletes, nothing for one it leaves alone or changes only in place or by appends.
  std::optional<std::string> PendingContent(std::string_view dosPath);
  // The file as it stands once the transaction has committed: the new content's stamp for a
  // file it writes (the aside file's, which the target keeps), nothing for one it deletes, else
  // the file on the disk. A Copy from a file the transaction writes copies the new content.
  std::optional<fs::FoundFile> Stat(std::string_view dosPath);
  // A point to go back to: DropSince takes back every change made after Mark (their aside files
  // removed). Changes made after the mark must not replace changes made before it.
  size_t Mark() const { return steps_.size(); }
  void DropSince(size_t mark);
  bool Empty() const;
  const std::string& error() const { return error_; }
  // Names that could not be given (a file of that name appeared meanwhile), each with the aside
  // file that keeps the content.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Puts every change in place. False when a step failed: before the commit point nothing has
  // changed (error() names the file); after it the record stays for the next run to finish
  // (committed() is true).
  [[nodiscard]] bool Commit();
  bool committed() const { return committed_; }

  struct Recovery {
    bool ok = true;
    bool finished = false;             // a committed record was carried out
    std::vector<std::string> removed;  // aside files and directories removed, as host paths
    std::string error;
    std::vector<std::string> warnings;
  };
  // Finishes the intent record at intentDosPath, if any, then removes every aside file and
  // directory in the directories given.
  static Recovery Recover(std::string_view intentDosPath, const std::vector<std::string>& dosDirs);

 private:
  using Step = intent::Step;
  struct Directory {
    std::string host;
    std::set<std::string> names;
    std::map<std::string, std::string> folded;  // lower case to the first such name
  };
  std::optional<std::string> HostOf(std::string_view dosPath);
  bool Fail(const std::string& dosPath, const std::string& reason);
  // Writes the pieces aside for the target, then with sourceFd that open file's bytes from
  // sourceOffset on.
  bool WriteAside(std::string_view dosTarget, intent::StepKind kind,
                  std::span<const std::string_view> pieces, std::optional<int64_t> modified,
                  std::optional<int64_t> modifiedNanos, int sourceFd = -1,
                  int64_t sourceOffset = 0);
  // Forgets what a step put aside: its file is removed and no longer flushed.
  void Discard(const Step& step);
  void Drop(const std::string& hostTarget);
  void Add(const std::string& hostTarget, Step step);

  std::string intentDos_;
  std::map<std::string, Directory> directories_;  // by DOS directory as given
  std::vector<std::optional<Step>> steps_;
  std::map<std::string, size_t> byTarget_;  // host target to its step
  std::vector<std::string> asideDirs_;      // host paths
  std::set<std::string> syncFiles_;         // host files flushed before the commit point
  std::set<std::string> syncDirs_;          // host directories flushed around the commit
  std::optional<uint64_t> fileSizeLimit_;   // the process's, read at the first change in place
  // Per host target appended to, the indices of its appends in steps_, in order.
  std::map<std::string, std::vector<size_t>> appends_;
  std::string error_;
  std::vector<std::string> warnings_;
  bool failed_ = false;
  bool done_ = false;
  bool committed_ = false;
};

// Tests kill a transaction at every instant between two of its changes on the disk: the hook is
// called at each.
void SetTransactionStepHookForTesting(std::function<void()> hook);

}  // namespace zep
