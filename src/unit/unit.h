// A unit: one change to league files that lands whole. It is a FileTransaction whose intent
// record lives in the program directory, and whose failures end the run with a message naming
// the file. A unit that reads and changes the booth databases or the user file holds the door
// lock from before the first of them is read (a BoothFile or UserFile opened from it takes it)
// until it has committed, so the door never changes them in between. A unit lives inside one
// routine; dropped uncommitted (a Fatal on the way up) it leaves every file as it was.
//
//   Unit unit(paths.program, Unit::kNoDoorFiles);
//   BoothFile booths(unit, paths.data, bbs, maxBbs, maxBooths);  // door lock taken, file read
//   booths.Remove(r);                             // handed to the unit at Commit
//   unit.Replace(paths.UserFile(), bytes);        // whole new content
//   unit.Create(message, bytes);                  // a new file, never over an existing one
//   unit.PatchChanged(database, offset, old, new);  // records changed in place
//   unit.Delete(paths.InInbound(packet));
//   unit.Commit();
//
// The life of a unit, and of its intent record "zepmaint.unt" (unit/intent_record.h) on the disk:
//
//        Unit(...)                  a change fails                 dropped
//   --> COLLECTING ---------------------------------> FAILED ---------------> gone, files as before
//        |   |  each change is written aside (NAME.zu$) now;        ^
//        |   |  the targets are untouched                           | Commit fails before the
//        |   v dropped: aside files removed, files as before        | commit point
//        | Commit()                                                 |
//        v                                                          |
//     FLUSHING   record written as zepmaint.unt.zu$; it, every aside file and directory and every
//        |       name the unit depends on are flushed ---------------+
//        v rename zepmaint.unt.zu$ -> zepmaint.unt, directory flushed     (THE COMMIT POINT)
//     COMMITTED  steps carried out in order; what they changed is flushed; only then do the
//        |       temporary names of links and the aside directories go
//        |       (a step that fails here: the run ends, the record stays for the next run)
//        v zepmaint.unt removed, directory flushed
//       DONE     the door lock is let go
//
//   on the disk:  no record --(aside record)--> zepmaint.unt.zu$ --(rename)--> zepmaint.unt
//                 --(all steps done and flushed)--> no record
//   next run (FinishUnits, under the run lock): zepmaint.unt present -> decoded whole, every step
//   carried out again, the record removed; then every NAME.zu$ in the unit directories goes.
//
// Invariants:
//  1. No league file changes before the commit point: new content lives only in aside files
//     (NAME.zu$) and aside directories, which no league name ends with.
//  2. Before zepmaint.unt appears, the record and everything it takes content from is on the
//     disk (flushed), so a cut after the commit point finds all that the steps need.
//  3. Each step can be carried out any number of times with the result of once: a rename whose
//     aside file is gone was made; a link's temporary name stays until its new name is flushed;
//     an append writes its bytes at the offset recorded; a change in place writes the bytes
//     recorded; a deletion removes only the file of the identity recorded.
//  4. A record is decoded whole before any step is carried out: a damaged one changes nothing
//     and ends the run naming it.
//  5. The record goes only after everything its steps changed is flushed, and its removal is
//     flushed before anything else may change those files (the door, the next unit), so a
//     record a cut brings back never carries out its steps over later changes.
//  6. One unit commits at a time in a program directory (the run lock), and a unit of the door's
//     files holds the door lock from before its first read until DONE.
//  7. A unit in FAILED can only be dropped; after the commit point the change lands, by this run
//     or the next (Committed()).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lock.h"
#include "unit/transaction.h"

namespace zep {

class Unit;

// A league file held whole in memory while a routine changes it (BoothFile, UserFile). It is
// opened from a unit, which asks it for its changes at Commit: such a file has no way to write
// but through its unit.
class HeldFile {
 public:
  // Hands what changed since the last hand-over to the unit; nothing when nothing changed.
  virtual void HandOver(Unit& unit) = 0;

 protected:
  ~HeldFile() = default;
};

class Unit {
 public:
  enum DoorFiles { kNoDoorFiles, kDoorFiles };

  // kDoorFiles takes the door lock now; a held file opened from the unit takes it too.
  Unit(std::string_view programDir, DoorFiles door);
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  ~Unit();

  // For a held file about to read a file the door shares: the door lock, unless the unit holds
  // it already, so the lock is always taken before such a file is read and kept to the commit.
  void TakeDoorFiles();
  // The unit asks the file for its changes at Commit until Release. A file released with
  // changes it never handed over (let go on a path that did not end the run) makes Commit end
  // the run instead of landing without them.
  void Hold(HeldFile& file);
  void Release(HeldFile& file, bool handedOver, std::string_view shownPath);

  // As FileTransaction's; a failure ends the run (exit code 10) naming the file, with nothing of
  // the unit done.
  void Replace(std::string_view dosTarget, std::string_view bytes);
  void Replace(std::string_view dosTarget, std::span<const std::string_view> pieces);
  void Create(std::string_view dosTarget, std::string_view bytes);
  // As Create, but a failure is returned instead of ending the run: the caller names it and
  // drops the unit, leaving every file as it was.
  [[nodiscard]] bool TryCreate(std::string_view dosTarget, std::string_view bytes) {
    Touch(dosTarget);
    return files_.Create(dosTarget, bytes);
  }
  // As Replace and Copy, with a failure returned as TryCreate returns it.
  [[nodiscard]] bool TryReplace(std::string_view dosTarget, std::string_view bytes) {
    Touch(dosTarget);
    return files_.Replace(dosTarget, bytes);
  }
  [[nodiscard]] bool TryCopy(std::string_view dosTarget, std::string_view dosSource) {
    Touch(dosTarget);
    return files_.Copy(dosTarget, dosSource);
  }
  // A copy of the source as it stands once the unit has committed.
  void Copy(std::string_view dosTarget, std::string_view dosSource);
  // head, then the open file's bytes past head's length, or past `replaced` bytes when given
  // (FileTransaction::CopyOf).
  void CopyOf(std::string_view dosTarget, const File& source, std::string_view head = {},
              int64_t replaced = -1);
  void Install(std::string_view dosTarget, std::string_view dosSource);
  void Append(std::string_view dosTarget, std::string_view bytes);
  // The bytes of an existing file at offset go from before to after, written in place after
  // the commit point (only the bytes that differ): a few records changed in a large file.
  void PatchChanged(std::string_view dosTarget, int64_t offset, std::string_view before,
                    std::string_view after);
  void Delete(std::string_view dosPath);
  // The unit relies on the file's name as a rename before it left it: flushed before the commit.
  void DependsOn(std::string_view dosPath);
  std::string MakeAsideDirectory(std::string_view dosParent);
  bool Writes(std::string_view dosPath) { return files_.Writes(dosPath); }
  // The file as it stands once the unit has committed (FileTransaction::Stat).
  std::optional<fs::FoundFile> Stat(std::string_view dosPath) { return files_.Stat(dosPath); }
  // Whether the unit gives the file a new content or deletes it.
  bool Changes(std::string_view dosPath) { return files_.PendingContent(dosPath).has_value(); }
  // The file's bytes as they stand once the unit has committed: its new content, nothing for a
  // file it deletes, else what the disk holds (nothing when it cannot be read whole).
  std::optional<std::string> Read(std::string_view dosPath);

  // The pending state of the run's units, for what the run keeps of a file beyond one unit (the
  // control record, the node directory): the innermost unit under way that Changes the file, if
  // any, and a number that moves whenever a unit changes the file, takes that back, commits or
  // is dropped, so that a copy read at one number is still the file's while it stands.
  static Unit* Changing(std::string_view dosPath);
  static uint64_t Version(std::string_view dosPath);
  // Changes after a Mark can be taken back with DropSince (FileTransaction's).
  size_t Mark() const { return files_.Mark(); }
  void DropSince(size_t mark) {
    files_.DropSince(mark);
    TouchAll();
  }
  // False once a change failed: the unit can only be dropped.
  bool CanCommit() const { return files_.error().empty(); }

  // Asks every held file for its changes, puts the unit in place and lets the door go on. A failure
  // before the commit point ends the run with nothing changed; after it, with the record left for
  // the next run to finish.
  void Commit();
  // True once the unit passed its commit point: the change lands, if need be by the next run.
  bool Committed() const { return files_.committed(); }

 private:
  [[noreturn]] void Abandon();
  // The file's version moves (the unit changed it, or the change lands or goes).
  void Touch(std::string_view dosPath);
  void TouchAll();
  std::string programDir_;         // for the names of files in messages
  std::set<std::string> touched_;  // the files the unit changed, by Version's key
  FileTransaction files_;
  std::optional<FileLock> doorLock_;
  std::vector<HeldFile*> held_;  // not owned; each releases itself before it goes
  std::string lost_;             // a held file let go with changes not handed over
};

// The run lock of the program directory, held by the caller for the whole run. A run that finds
// it taken says so in one line and waits; after LockTimeoutSeconds it ends with exit code 75.
FileLock TakeRunLock(std::string_view programDir);
// The door lock of the program directory; waited for as the run lock is, without the line.
FileLock TakeDoorLock(std::string_view programDir);

// Finishes a unit a killed run committed and removes what uncommitted ones left aside in the
// directories given (those units write in). Run under the run lock before any command.
void FinishUnits(std::string_view programDir, const std::vector<std::string>& dirs);

}  // namespace zep
