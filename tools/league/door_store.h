// The door's own store: the booth databases and the user file taken one record at a time, as
// the voting door changes them while users vote. Every operation opens the file by its full
// path, does its work and closes it again; failures end the run with the messages the program's
// whole-file store (BoothFile, UserFile) gives for the same failures. zepdoor, the tests and the
// fuzz targets use it to make and change league files the way the door does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/league_files.h"
#include "store/database.h"
#include "store/user.h"

namespace zep {

// The failures of the door's writes that the program's store never meets: a record not written
// whole, a user file that cannot be opened for writing.
[[noreturn]] void DieDatabaseShortWrite(const std::string& shownPath);
[[noreturn]] void DieUserWriteOpen();
[[noreturn]] void DieUserShortWrite(const std::string& shownPath);

// Replaces the file at the DOS path dosTarget as the door does: the new content is written
// beside it under its name with the extension ".tmp" (a companion left by an interrupted run
// removed first), flushed, and renamed over it. A failure to write ends the run as the store's
// write errors do (writeOpen, shortWrite); a failed rename ends it abnormally with ERROR #10,
// the file as it was.
class DoorRewrite {
 public:
  DoorRewrite(std::string_view dosTarget, void (*writeOpen)(),
              void (*shortWrite)(const std::string&), std::string shownPath);
  ~DoorRewrite();
  DoorRewrite(const DoorRewrite&) = delete;
  DoorRewrite& operator=(const DoorRewrite&) = delete;

  void Write(const void* bytes, size_t size);
  void Install();
  // The DOS name of the companion a rewrite of dosTarget writes: its extension replaced by
  // ".tmp".
  static std::string CompanionOf(std::string_view dosTarget);

 private:
  std::string target_;
  std::string companion_;
  std::optional<File> file_;
  void (*shortWrite_)(const std::string&);
  std::string shownPath_;
};

// A booth database between Open and its destruction, one record at a time.
class Database {
 public:
  BoothRecord booth;          // the booth last read, or the one about to be written
  int16_t recordCount = 0;    // whole records in the file, at most maxBoothsPerBbs
  int16_t currentRecord = 0;  // number of the record in hand, from 1; 0 when none
  int16_t maxBbs = 0;
  int16_t maxBoothsPerBbs = 0;  // the highest record number that may be written
  std::string path;             // dataDir + "\" + name + ".dat", the file every operation opens
  std::string shownPath;        // "data\" + name + ".dat", as messages name it

  // Points the object at the database of that name (from DatabaseName) in the data directory
  // dataDir and counts its records; a missing file is created empty. Limits no league has, and a
  // file that is there but cannot be read and written, end the run. May be called again to
  // switch files.
  void Open(std::string_view dataDir, std::string_view name, int16_t maxBbs,
            int16_t maxBoothsPerBbs);
  // n != 0 makes n the current record; loads the current record. Past the end it reads as an
  // all-zero record.
  void ReadRecord(int16_t n);
  // Writes the record in hand in place at currentRecord.
  void WriteRecord();
  // Makes the first booth of that name the current record, loaded. False when there is none.
  bool FindBooth(const std::string& boothName);
  // Writes the booth right after the last record; it becomes the current record.
  void AppendRecord(const BoothRecord& booth);
  // Removes the current record; later records move down by one, the file replaced whole.
  // Afterwards currentRecord is 0.
  void DeleteRecord();
  // Whole days since the booth in hand was made (negative for a time in the future).
  int16_t BoothAgeDays() const;
  void ClearRecord();
};

// The user file, one entry at a time. The object lives inside one routine, is opened once and
// owns the unpacked vote slots.
class User : public UserEntry {
 public:
  bool isNewUser = false;  // Open found no entry of the name
  int16_t userCount = 0;   // entries in the file, at least 1 after Open
  int16_t userNumber = 0;  // entry in hand, from 1; for a new name the number it would get
  std::string path;        // the file every operation opens
  std::string shownPath = files::InData(files::kUserFile);  // as messages name it

  // The user file of the data directory dataDir.
  explicit User(std::string_view dataDir = files::kDataDir)
      : path(files::Join(dataDir, files::kUserFile)) {}

  // Sets the league limits, makes the vote slots and looks the name up: the entry of that name
  // is loaded, or a fresh one holding the name's first 20 characters is prepared. Limits no
  // league has, and a file that is there but cannot be read and written, end the run.
  void Open(std::string_view name, int16_t maxBbs, int16_t maxBoothsPerBbs);
  // Opens the file for a walk over every entry: the limits, the vote slots and userCount as Open
  // sets them, no entry looked up (the one in hand is empty).
  void OpenForWalk(int16_t maxBbs, int16_t maxBoothsPerBbs);
  // Sets userNumber, userCount and isNewUser; the last entry of a name wins, and no name is
  // looked up for a walk. A missing file is created empty.
  void FindUserNumber(std::optional<std::string_view> name);
  // n != 0 makes n the userNumber; loads entry userNumber. Past the end it reads as an empty
  // entry without votes.
  void ReadRecord(int16_t n);
  // Writes the entry in place at userNumber and stamps lastActive with now.
  void WriteRecord();
  // Removes entry userNumber; later entries move down by one, the file replaced whole. The
  // object is done afterwards.
  void DeleteRecord();
  // Whole days since lastActive (negative for a time in the future).
  int16_t InactiveDays() const;
  // True when the user file holds no entry at all (missing, or shorter than one entry's fixed
  // part): Open then still gives userCount 1, but entry 1 is only the empty one read past the
  // end, and writing it back would add an entry with an empty name.
  bool HoldsNoEntries() const;
  // Booth record `removed` of BBS bbs is about to go from a database of recordCount records:
  // every entry's slots of that BBS from there on move down by one and the last becomes empty,
  // so they keep pointing at the same booths. Each entry is written back in place (which
  // stamps lastActive). A file without entries is left as it is. Needs OpenForWalk.
  void ShiftSlotsForRemovedBooth(int16_t bbs, int16_t removed, int16_t recordCount);
};

}  // namespace zep
