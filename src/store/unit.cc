/*
 * Gathers file changes that take effect together or not at all, and ends the run when that cannot
 * be done. Each changing method hands its work to files_ and goes to Abandon on failure, so
 * callers have no result to check; Commit then makes the changes stand. The constructor and
 * FinishUnits build the same intent path, which is how a later run finds a committed change that
 * was cut short. Both lock functions go through Take, which returns only with the lock held.
 */
#include "store/unit.h"

#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file_system.h"
#include "store/league_files.h"

namespace zep::store {
namespace {

// "process 1234 (zepdoor vote Ann)" for the holder of a lock, or "another program".
std::string HolderOf(const std::string& path) {
  const std::optional<LockHolder> holder = LockHolderOf(path);
  if (!holder) return "another program";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->command.empty()) text += " (" + holder->command + ")";
  return text;
}

// Waits up to the lock timeout, then ends the run: exit code 75 when the lock is still held, 10
// when the lock file itself cannot be used.
FileLock Take(std::string_view programDir, const char* name, bool sayWaiting) {
  const std::string path = files::Join(programDir, name);
  const int timeout = LockTimeoutSeconds();
  FileLock::Attempt attempt = FileLock::Take(path, timeout, [&] {
    if (sayWaiting) {
      console::Write("\r\nAnother run of ZEPMaint, " + HolderOf(path) +
                     ", is under way; waiting for it to end..\r\n");
      // Without the flush the message could sit in a buffer through the whole wait.
      console::Flush();
    }
  });
  switch (attempt.outcome) {
    case FileLock::Outcome::kTaken:
      break;
    case FileLock::Outcome::kTimedOut:
      // The holder is looked up anew, so it may be another one than the waiting message named.
      Die(75, {"\r\nERROR: ", path, " is still held by ", HolderOf(path), " after ",
               std::to_string(timeout), timeout == 1 ? " second" : " seconds",
               ". Nothing was done; try again later.\r\n"});
    case FileLock::Outcome::kFailed:
      Die(10, {"\r\nERROR: Unable to use the lock file ", path, ": ", attempt.error, ".\r\n"});
  }
  return std::move(*attempt.lock);
}

}  // namespace

// The door lock is taken before any change can be added, so the wait for it comes while nothing is
// under way yet.
Unit::Unit(std::string_view programDir, DoorFiles door)
    : files_(files::Join(programDir, files::kUnitIntent)) {
  if (door == kDoorFiles) doorLock_.emplace(TakeDoorLock(programDir));
}

// Ends the run on both paths. After the commit point a failure no longer undoes the change, so the
// message depends on which side of it the failure fell.
void Unit::Abandon() {
  if (files_.committed()) {
    Die(10, {"\r\nERROR: Unable to finish the change at ", files_.error(),
             ".\r\nThe change is committed; the next run of ZEPMaint completes it.\r\n"});
  }
  Die(10, {"\r\nERROR: Unable to write ", files_.error(),
           ".\r\nNothing of this change was made; the files are as they were before it.\r\n"});
}

void Unit::Replace(std::string_view dosTarget, std::string_view bytes) {
  if (!files_.Replace(dosTarget, bytes)) Abandon();
}

void Unit::Replace(std::string_view dosTarget, std::span<const std::string_view> pieces) {
  if (!files_.Replace(dosTarget, pieces)) Abandon();
}

void Unit::Create(std::string_view dosTarget, std::string_view bytes) {
  if (!files_.Create(dosTarget, bytes)) Abandon();
}

void Unit::Copy(std::string_view dosTarget, std::string_view dosSource) {
  if (!files_.Copy(dosTarget, dosSource)) Abandon();
}

void Unit::CopyOf(std::string_view dosTarget, const File& source, std::string_view head) {
  if (!files_.CopyOf(dosTarget, source, head)) Abandon();
}

void Unit::Install(std::string_view dosTarget, std::string_view dosSource) {
  if (!files_.Install(dosTarget, dosSource)) Abandon();
}

void Unit::Append(std::string_view dosTarget, std::string_view bytes) {
  if (!files_.Append(dosTarget, bytes)) Abandon();
}

void Unit::PatchChanged(std::string_view dosTarget, int64_t offset, std::string_view before,
                        std::string_view after) {
  if (!files_.PatchChanged(dosTarget, offset, before, after)) Abandon();
}

void Unit::Delete(std::string_view dosPath) {
  if (!files_.Delete(dosPath)) Abandon();
}

std::string Unit::MakeAsideDirectory(std::string_view dosParent) {
  std::optional<std::string> dir = files_.MakeAsideDirectory(dosParent);
  if (!dir) Abandon();
  // Reached only with a directory, because Abandon does not return.
  return *dir;
}

void Unit::Commit() {
  if (!files_.Commit()) Abandon();
  for (const std::string& warning : files_.warnings()) {
    console::WriteWarning("\r\n" + warning + "\r\n");
  }
  // Given up here rather than with the object, so the door need not wait while the unit stays in
  // scope.
  doorLock_.reset();
}

FileLock TakeRunLock(std::string_view programDir) {
  return Take(programDir, files::kRunLock, true);
}

FileLock TakeDoorLock(std::string_view programDir) {
  return Take(programDir, files::kDoorLock, false);
}

void FinishUnits(std::string_view programDir, const std::vector<std::string>& dirs) {
  const std::string intent = files::Join(programDir, files::kUnitIntent);
  // Finishing a committed unit may change the booth databases and the user file; without one
  // there is nothing the door shares to wait for (the run lock keeps other runs away).
  std::optional<FileLock> door;
  if (fs::IsFile(intent)) door.emplace(TakeDoorLock(programDir));
  // Called even without an intent file; the door lock, if taken, is held until this function
  // returns.
  const FileTransaction::Recovery recovery = FileTransaction::Recover(intent, dirs);
  if (!recovery.ok) {
    Die(10, {"\r\nERROR: Unable to finish the change a stopped run left in ", intent, ": ",
             recovery.error, ".\r\nMend the cause and run ZEPMaint again.\r\n"});
  }
  for (const std::string& warning : recovery.warnings) {
    console::WriteWarning("\r\n" + warning + "\r\n");
  }
}

}  // namespace zep::store
