/*
 * Makes a change to several files land as one transaction and ends the run with a message naming
 * the file when it cannot. The change methods here move the file's version number, pass the work
 * to the FileTransaction in files_, and go to Abandon if it fails. Commit first collects what the
 * held files still have to hand over, then commits the transaction and lets the door lock go. The
 * list of open units and the version map are shared by the whole process, so cached copies
 * elsewhere can be checked against them. FinishUnits does the recovery for a run that stopped
 * midway.
 */
#include "unit/unit.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "formats/league_files.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace zep {
namespace {

// "process 1234 (zepdoor vote Ann)" for the holder of a lock, or "another program".
std::string HolderOf(const std::string& path) {
  const std::optional<LockHolder> holder = LockHolderOf(path);
  if (!holder) return "another program";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->command.empty()) text += " (" + holder->command + ")";
  return text;
}

// A file as the program's messages name it: by its name below the program directory
// ("data\user.dat"), else by its full path; then its host path once in parentheses, so that a
// sysop finds it. path is a DOS path or a host path.
std::string Named(std::string_view programDir, const std::string& path) {
  std::string shown = path;
  std::optional<std::string> host;
  if (!path.empty() && path[0] == '/') {
    host = path;
    const std::optional<std::string> programHost = fs::HostPath(programDir);
    if (programHost && path.size() > programHost->size() + 1 &&
        path.compare(0, programHost->size() + 1, *programHost + "/") == 0) {
      shown = path.substr(programHost->size() + 1);
      for (char& c : shown) c = c == '/' ? '\\' : c;
    }
  } else {
    host = fs::HostPath(path);
    const std::string prefix = std::string(programDir) + "\\";
    // DOS names ignore case, so the prefix is compared without it; the rest keeps the caller's
    // spelling.
    if (path.size() > prefix.size() && fs::EqualNoCase(path.substr(0, prefix.size()), prefix)) {
      shown = path.substr(prefix.size());
    }
  }
  // A host path outside the program directory is already shown in full, so it is not repeated in
  // parentheses.
  if (host && *host != shown) shown += " (" + *host + ")";
  return shown;
}

// "NAME (HOST): reason" for a failure given as "PATH: reason", the reason in lower case as
// system errors are shown.
std::string Failure(std::string_view programDir, const std::string& error) {
  // The blank after the colon matters: in "C:\ZEP\a.dat: No such file" the drive's colon is passed
  // over and the split falls after a.dat. Text without such a split is returned unchanged.
  const size_t split = error.find(": ");
  if (split == std::string::npos) return error;
  std::string reason = error.substr(split + 2);
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Named(programDir, error.substr(0, split)) + ": " + reason;
}

// The run lock and the door lock. notDone says what a run that gives up leaves undone.
FileLock Take(std::string_view programDir, const char* name, bool sayWaiting, const char* notDone) {
  const std::string path = files::Join(programDir, name);
  const int timeout = LockTimeoutSeconds();
  FileLock::Attempt attempt = FileLock::Take(path, timeout, [&] {
    if (sayWaiting) {
      console::Write("\r\nAnother run of ZEPMaint, " + HolderOf(path) +
                     ", is under way; waiting for it to end..\r\n");
      console::Flush();
    }
  });
  // Only kTaken gets past the switch, since Die ends the run in the other two cases; the lock is
  // therefore there to be moved out below.
  switch (attempt.outcome) {
    case FileLock::Outcome::kTaken:
      break;
    case FileLock::Outcome::kTimedOut:
      Die(75,
          {"\n\nERROR: ", std::string(name), " is still held by ", HolderOf(path), " after ",
           std::to_string(timeout), timeout == 1 ? " second. " : " seconds. ", notDone, "\n\n"});
    case FileLock::Outcome::kFailed:
      Die(10, {"\n\nERROR: Unable to use the lock file ",
               Failure(programDir, path + ": " + attempt.error), ".\n\n"});
  }
  return std::move(*attempt.lock);
}

// The units under way, innermost last.
std::vector<Unit*>& OpenUnits() {
  static std::vector<Unit*> units;
  return units;
}

// Per file, by its DOS path in lower case, the number Unit::Version gives.
std::map<std::string, uint64_t>& Versions() {
  static std::map<std::string, uint64_t> versions;
  return versions;
}

// Touch and Version must both build their keys here, or the same file spelled in two cases would
// be counted twice.
std::string VersionKey(std::string_view dosPath) {
  std::string key(dosPath);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

// The unit is listed last, after the door lock is taken: a constructor left by an exception runs
// no destructor, and a pointer listed earlier would stay behind.
Unit::Unit(std::string_view programDir, DoorFiles door)
    : programDir_(programDir), files_(files::Join(programDir, files::kUnitIntent)) {
  if (door == kDoorFiles) doorLock_.emplace(TakeDoorLock(programDir));
  OpenUnits().push_back(this);
}

// The unit is searched for rather than popped, so units need not end in the reverse order of their
// making. The versions move while files_ still exists, as members are destroyed after this body.
Unit::~Unit() {
  std::vector<Unit*>& units = OpenUnits();
  units.erase(std::find(units.begin(), units.end(), this));
  // Dropped uncommitted, its changes go; committed, they are on the disk now.
  TouchAll();
}

// A file at version 0 goes to 1 when a unit replaces it, to 2 when the unit commits and to 3 when
// the unit is destroyed, so a copy cached at any earlier number is read again.
void Unit::Touch(std::string_view dosPath) {
  std::string key = VersionKey(dosPath);
  ++Versions()[key];
  touched_.insert(std::move(key));
}

// The set is kept, not cleared, so a later call moves the same files again; that costs a reread at
// most.
void Unit::TouchAll() {
  for (const std::string& key : touched_) ++Versions()[key];
}

// Searches from the back, so an inner unit's change hides an outer one's. The pointer is good only
// while that unit lives.
Unit* Unit::Changing(std::string_view dosPath) {
  const std::vector<Unit*>& units = OpenUnits();
  for (auto unit = units.rbegin(); unit != units.rend(); ++unit) {
    if ((*unit)->Changes(dosPath)) return *unit;
  }
  return nullptr;
}

// A file no unit has touched is at 0, and asking adds no entry to the map.
uint64_t Unit::Version(std::string_view dosPath) {
  const auto found = Versions().find(VersionKey(dosPath));
  return found == Versions().end() ? 0 : found->second;
}

// The pending content has three states: none means the unit leaves the file alone and the disk is
// read, an empty string means it is deleted, and anything else is the host path holding the new
// bytes. An empty result can mean deleted, not opened or not read to the end; the caller cannot
// tell which.
std::optional<std::string> Unit::Read(std::string_view dosPath) {
  const std::optional<std::string> pending = files_.PendingContent(dosPath);
  if (pending && pending->empty()) return std::nullopt;  // deleted
  std::optional<File> file =
      pending ? File::OpenHostForReading(*pending) : File::Open(dosPath, File::Mode::kRead);
  if (!file) return std::nullopt;
  std::string bytes = file->ReadAll();
  if (file->Failed()) return std::nullopt;
  return bytes;
}

void Unit::TakeDoorFiles() {
  if (!doorLock_) doorLock_.emplace(TakeDoorLock(programDir_));
}

void Unit::Hold(HeldFile& file) {
  held_.push_back(&file);
}

// Keeps the first path lost, which is enough to make Commit refuse.
void Unit::Release(HeldFile& file, bool handedOver, std::string_view shownPath) {
  std::erase(held_, &file);
  if (!handedOver && lost_.empty()) lost_ = shownPath;
}

void Unit::Abandon() {
  if (files_.committed()) {
    Die(10, {"\n\nERROR: Unable to finish the change at ", Failure(programDir_, files_.error()),
             ".\n", "The change is committed; the next run of ZEPMaint completes it.\n\n"});
  }
  Die(10, {"\n\nERROR: Unable to write ", Failure(programDir_, files_.error()), ".\n",
           "Nothing of this change was made; the files are as they were before it.\n\n"});
}

// The version moves before the attempt, so it has moved even when the change fails. The other
// change methods keep this order.
void Unit::Replace(std::string_view dosTarget, std::string_view bytes) {
  Touch(dosTarget);
  if (!files_.Replace(dosTarget, bytes)) Abandon();
}

void Unit::Replace(std::string_view dosTarget, std::span<const std::string_view> pieces) {
  Touch(dosTarget);
  if (!files_.Replace(dosTarget, pieces)) Abandon();
}

void Unit::Create(std::string_view dosTarget, std::string_view bytes) {
  Touch(dosTarget);
  if (!files_.Create(dosTarget, bytes)) Abandon();
}

// Only the target is touched, because the source keeps its content.
void Unit::Copy(std::string_view dosTarget, std::string_view dosSource) {
  Touch(dosTarget);
  if (!files_.Copy(dosTarget, dosSource)) Abandon();
}

void Unit::CopyOf(std::string_view dosTarget, const File& source, std::string_view head,
                  int64_t replaced) {
  Touch(dosTarget);
  if (!files_.CopyOf(dosTarget, source, head, replaced)) Abandon();
}

void Unit::Install(std::string_view dosTarget, std::string_view dosSource) {
  Touch(dosTarget);
  if (!files_.Install(dosTarget, dosSource)) Abandon();
}

void Unit::Append(std::string_view dosTarget, std::string_view bytes) {
  Touch(dosTarget);
  if (!files_.Append(dosTarget, bytes)) Abandon();
}

void Unit::PatchChanged(std::string_view dosTarget, int64_t offset, std::string_view before,
                        std::string_view after) {
  Touch(dosTarget);
  if (!files_.PatchChanged(dosTarget, offset, before, after)) Abandon();
}

void Unit::Delete(std::string_view dosPath) {
  Touch(dosPath);
  if (!files_.Delete(dosPath)) Abandon();
}

// No Touch here: the file's content does not change, so cached copies of it still hold.
void Unit::DependsOn(std::string_view dosPath) {
  if (!files_.DependsOn(dosPath)) Abandon();
}

std::string Unit::MakeAsideDirectory(std::string_view dosParent) {
  std::optional<std::string> dir = files_.MakeAsideDirectory(dosParent);
  // Abandon does not return, so dir has a value below.
  if (!dir) Abandon();
  return *dir;
}

void Unit::Commit() {
  if (!lost_.empty()) {
    Die(55, {"\n\nDEBUG: The changes to ", lost_,
             " were let go before their change was made. Nothing was changed.\n\n"});
  }
  // HandOver may call the change methods of this unit, but must not call Hold or Release on it, as
  // either alters the list being walked.
  for (HeldFile* file : held_) file->HandOver(*this);
  const bool committed = files_.Commit();
  // Moved before the result is looked at, because a commit that fails past its commit point may
  // already have changed files.
  TouchAll();
  if (!committed) Abandon();
  for (const std::string& warning : files_.warnings()) {
    console::WriteWarning("\r\n" + warning + "\r\n");
  }
  // Reached only after a full commit, so the door stays out until every step is done. A unit
  // dropped earlier lets the lock go when it is destroyed.
  doorLock_.reset();
}

FileLock TakeRunLock(std::string_view programDir) {
  return Take(programDir, files::kRunLock, true, "Nothing was done; try again later.");
}

FileLock TakeDoorLock(std::string_view programDir) {
  return Take(programDir, files::kDoorLock, false,
              "The change that waited for it was not made; try again later.");
}

void FinishUnits(std::string_view programDir, const std::vector<std::string>& dirs) {
  const std::string intent = files::Join(programDir, files::kUnitIntent);
  // Finishing a committed unit may change the booth databases and the user file; without one
  // there is nothing the door shares to wait for (the run lock keeps other runs away).
  std::optional<FileLock> door;
  if (fs::IsFile(intent)) door.emplace(TakeDoorLock(programDir));
  // Called even without an intent record, since it also clears what uncommitted units left in
  // dirs. The door lock, if taken, is held until this function returns.
  const FileTransaction::Recovery recovery = FileTransaction::Recover(intent, dirs);
  if (!recovery.ok) {
    Die(10, {"\n\nERROR: Unable to finish the change a stopped run left in ",
             std::string(files::kUnitIntent), ": ", Failure(programDir, recovery.error), ".\n",
             "Mend the cause and run ZEPMaint again.\n\n"});
  }
  for (const std::string& warning : recovery.warnings) {
    console::WriteWarning("\r\n" + warning + "\r\n");
  }
}

}  // namespace zep
