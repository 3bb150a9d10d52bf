// The records of one booth database taken one by one, for a routine that changes a few records
// in each of many databases (USER and PURGE taking votes back): each record it changes is read
// once, with one read of its bytes, changed in memory, and handed to a unit as a change in place
// of the bytes that differ. The object lives for one database of a routine and keeps the file
// open until it goes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "store/database.h"

namespace zep {
class Unit;
}

namespace zep {

class BoothRecords {
 public:
  // As BoothFile: the records counted from the file's size (whole records, at most
  // maxBoothsPerBbs), a missing file created empty; limits no league has and a file that is
  // there but cannot be read and written end the run.
  BoothRecords(std::string_view dataDir, int bbsNumber, int16_t maxBbs, int16_t maxBoothsPerBbs);

  int32_t recordCount() const { return recordCount_; }
  // Record r (1 to recordCount) to be changed in memory: read from the file at its first call;
  // later calls give the same record as changed so far.
  BoothRecord& Change(int32_t r);
  // Hands every record taken by Change to the unit as a change in place: the record as Encode
  // writes it, of which only the bytes that differ from those read are written. Once, when the
  // changes are done.
  void Save(Unit& unit);

 private:
  struct Taken {
    BoothRecord::Bytes before;  // as read
    BoothRecord record;         // as changed
  };
  std::string path_;
  std::string shownPath_;
  std::optional<File> file_;  // none when the file was created empty
  int32_t recordCount_ = 0;
  std::map<int32_t, Taken> taken_;  // by record number
};

}  // namespace zep
