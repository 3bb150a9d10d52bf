/*
 * Changes the booth databases and the user file one record at a time: Database and User each keep
 * a file's path, its limits and one record in hand, while the file itself is opened anew for each
 * read or write. Open or OpenForWalk comes first, because the limits decide how large a user entry
 * is and how high a booth number may go. Reads then pick the record by number or name, and writes
 * put it back at that same number. Deleting a record copies the kept ones through DoorRewrite,
 * which swaps the new file in only once it is complete.
 */
#include "league/door_store.h"

#include <algorithm>
#include <optional>

#include "formats/codec.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/store_file.h"

namespace zep {

void DieDatabaseShortWrite(const std::string& shownPath) {
  Die(10, {"\n\nERROR #9: File Error in Database::WriteRecord() from file ", shownPath, ".\n\n"});
}

void DieUserWriteOpen() {
  Die(0, {"\n\nERROR #8: File Error in User::WriteRecord().\n\n"});
}

void DieUserShortWrite(const std::string& shownPath) {
  Die(0, {"\n\nERROR #9: File Error in User::WriteRecord() from file ", shownPath, ".\n\n"});
}

std::string DoorRewrite::CompanionOf(std::string_view dosTarget) {
  std::string name(dosTarget);
  const size_t dot = name.rfind('.');
  const size_t separator = name.find_last_of("\\/:");
  if (dot != std::string::npos && (separator == std::string::npos || dot > separator)) {
    name.resize(dot);
  }
  return name + ".tmp";
}

// Both callbacks must not return: Write and Install use file_ without testing it, so a failed open
// has to end in writeOpen. The delete comes first because an exclusive create fails while the name
// exists.
DoorRewrite::DoorRewrite(std::string_view dosTarget, void (*writeOpen)(),
                         void (*shortWrite)(const std::string&), std::string shownPath)
    : target_(dosTarget),
      companion_(CompanionOf(dosTarget)),
      shortWrite_(shortWrite),
      shownPath_(std::move(shownPath)) {
  fs::Delete(companion_);
  file_ = File::Open(companion_, File::Mode::kCreateExclusive);
  if (!file_) writeOpen();
}

// A file_ still held means that Install was not reached, so the half-written companion is dropped
// and the target keeps its old content.
DoorRewrite::~DoorRewrite() {
  if (!file_) return;
  file_.reset();
  fs::Delete(companion_);
}

void DoorRewrite::Write(const void* bytes, size_t size) {
  if (file_->Write(bytes, size) != size) shortWrite_(shownPath_);
}

// The content is synced and closed before the rename, so the target's name never moves to data
// that failed to reach the disk. Clearing file_ also tells the destructor that nothing is left to
// undo, which is why a failure here deletes the companion itself.
void DoorRewrite::Install() {
  const bool written = file_->Sync() && file_->Close();
  file_.reset();
  if (!written || !fs::Rename(companion_, target_)) {
    fs::Delete(companion_);
    DieAbnormally(
        {"\n\nERROR #10: File Error occurred when attempting to rename tmpPath to userbase.\n\n"},
        false);
  }
}

void Database::Open(std::string_view dataDir, std::string_view name, int16_t maxBbsValue,
                    int16_t maxBoothsValue) {
  OpenedDatabase opened =
      OpenDatabaseFile(dataDir, std::string(name) + ".dat", maxBbsValue, maxBoothsValue);
  path = std::move(opened.path);
  shownPath = std::move(opened.shownPath);
  maxBbs = maxBbsValue;
  maxBoothsPerBbs = maxBoothsValue;
  recordCount =
      opened.file ? static_cast<int16_t>(WholeRecords(opened.file->Size(), maxBoothsPerBbs)) : 0;
  // No record is in hand yet, so WriteRecord ends the run until a read, a find or an append has
  // set a number.
  currentRecord = 0;
  ClearRecord();
}

void Database::ReadRecord(int16_t n) {
  BoothRecord::Bytes scratch{};
  if (n != 0) currentRecord = n;
  if (currentRecord < 1) {
    Die(55, {Format("\n\nERROR #4: The value of currentRecord was equal to %d in "
                    "Database::ReadRecord().\n\n",
                    currentRecord)});
  }
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  if (!file) DieDatabaseRead(shownPath);
  // A failed seek or a short read is not an error here: scratch starts as zeros, and whatever the
  // file does not supply stays zero.
  if (file->Seek(BoothRecord::FileOffset(currentRecord)))
    file->Read(scratch.data(), scratch.size());
  file->Close();
  booth = BoothRecord::Decode(scratch);
}

void Database::WriteRecord() {
  const BoothRecord::Bytes scratch = booth.Encode();
  // The upper bound is the league's limit and not recordCount, which lets AppendRecord write one
  // record past the present end.
  if (currentRecord < 1 || currentRecord > maxBoothsPerBbs) {
    Die(55, {Format("\n\nDEBUG: The value of currentRecord was equal to %d in "
                    "Database::WriteRecord().\n\n",
                    currentRecord)});
  }
  std::optional<File> file = File::Open(path, File::Mode::kUpdate);
  if (!file) DieDatabaseWriteOpen();
  // Close is part of the test, so an error that shows only at closing also counts as a record not
  // written whole.
  if (!file->Seek(BoothRecord::FileOffset(currentRecord)) ||
      file->Write(scratch.data(), scratch.size()) != scratch.size() || !file->Close()) {
    DieDatabaseShortWrite(shownPath);
  }
}

// Names are compared exactly, case included. When no booth matches, booth and currentRecord stay
// as they were.
bool Database::FindBooth(const std::string& boothName) {
  // The file is read once for the search rather than once per booth; the found booth is then
  // read as usual.
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  std::string all;
  if (file) {
    all = file->ReadAll();
    if (file->Failed()) DieDatabaseRead(shownPath);
    file->Close();
  }
  for (int r = 1; r <= recordCount; ++r) {
    if (!file) {
      ReadRecord(static_cast<int16_t>(r));  // ends the run as a read of the database does
      continue;
    }
    BoothRecord::Bytes bytes{};
    const size_t at = static_cast<size_t>(BoothRecord::FileOffset(r));
    // This test keeps the subtraction below from wrapping around, and a record cut off by the end
    // of the file is compared with its missing bytes as zeros.
    if (at < all.size()) {
      std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min(bytes.size(), all.size() - at), bytes.begin());
    }
    if (BoothRecord::Decode(bytes).boothName == boothName) {
      ReadRecord(static_cast<int16_t>(r));
      return true;
    }
  }
  return false;
}

// The count must be below maxBoothsPerBbs beforehand: with a limit of 10 and 10 records,
// currentRecord becomes 11 and WriteRecord ends the run.
void Database::AppendRecord(const BoothRecord& newBooth) {
  booth = newBooth;
  ++recordCount;
  currentRecord = recordCount;
  WriteRecord();
}

// Removing 2 of 3 records writes 1 and 3, and the old 3 becomes 2. The loop decodes into booth,
// which then holds the last kept record, so a caller that still needs the removed booth's name
// copies it first.
void Database::DeleteRecord() {
  if (recordCount <= 1) {
    fs::Delete(path);
    recordCount = 0;
    currentRecord = 0;
    return;
  }
  const int16_t removed = currentRecord;
  if (removed >= 1 && removed <= recordCount) {
    // Every kept record, in order, goes through one open file each way; each is decoded and
    // encoded again, exactly as a read and a write of it would store it.
    std::optional<File> source = File::Open(path, File::Mode::kRead);
    if (!source) DieDatabaseRead(shownPath);
    // A companion left by an interrupted delete goes first, so none of its records mix in.
    DoorRewrite target(path, DieDatabaseWriteOpen, DieDatabaseShortWrite, shownPath);
    for (int i = 1; i <= recordCount; ++i) {
      BoothRecord::Bytes scratch{};
      source->Read(scratch.data(), scratch.size());
      if (source->Failed()) DieDatabaseRead(shownPath);
      // The skip follows the read, because reading the removed record is what moves source on to
      // the next one.
      if (i == removed) continue;
      booth = BoothRecord::Decode(scratch);
      const BoothRecord::Bytes out = booth.Encode();
      target.Write(out.data(), out.size());
    }
    // Closed before the rename, since some systems refuse to replace a file that is still open.
    source->Close();
    target.Install();
    --recordCount;
  }
  currentRecord = 0;
}

int16_t Database::BoothAgeDays() const {
  return clock::WholeDaysSince(booth.madeTime);
}

void Database::ClearRecord() {
  booth = BoothRecord{};
}

bool User::HoldsNoEntries() const {
  // The same test FindUserNumber counts by: the first fixed part cannot be read whole.
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  return !file || file->Size() < static_cast<int64_t>(UserRecord::kSize);
}

// Must run before the booth is deleted, with the count from before the deletion, so that slots and
// records are matched by their old numbers.
void User::ShiftSlotsForRemovedBooth(int16_t bbs, int16_t removed, int16_t recordCount) {
  // Writing back the empty entry 1 of an empty file would add an entry with an empty name.
  if (HoldsNoEntries()) return;
  const bool hasSlots = bbs >= 1 && bbs <= maxBbs && recordCount >= 1;
  for (int16_t u = 1; u <= userCount; ++u) {
    ReadRecord(u);
    if (hasSlots) {
      // Booth numbers start at 1 and slots at 0, so slot index removed belongs to the booth after
      // the removed one. For removed 2 of 4, slot 2 goes to 1, slot 3 to 2, and slot 3 becomes 0.
      // Going upwards copies each slot before it is overwritten.
      for (int s = removed; s <= recordCount - 1; ++s) SetSlot(bbs, s - 1, Slot(bbs, s));
      SetSlot(bbs, recordCount - 1, 0);
    }
    WriteRecord();
  }
}

// A new name is only prepared in memory; the file gains its entry when WriteRecord is called.
void User::Open(std::string_view name, int16_t maxBbsValue, int16_t maxBoothsValue) {
  SetLimits(maxBbsValue, maxBoothsValue, shownPath);
  FindUserNumber(name);
  // A file without one whole fixed part counts as 0 entries; raising that to 1 matches what a
  // missing file gives.
  if (userCount < 1) userCount = 1;
  if (!isNewUser) {
    ReadRecord(userNumber);
  } else {
    ClearRecord();
    entry.name = codec::FitText(name, UserRecord::kNameSize);
  }
}

void User::OpenForWalk(int16_t maxBbsValue, int16_t maxBoothsValue) {
  SetLimits(maxBbsValue, maxBoothsValue, shownPath);
  FindUserNumber(std::nullopt);
  if (userCount < 1) userCount = 1;
  ClearRecord();
}

// Needs SetLimits first, since EntrySize gives the step from one entry to the next. Only the fixed
// parts are read, and the first short read ends the count: with 3 entries the fourth read fails at
// i = 3, so userCount is 3 and an unknown name gets number 4.
void User::FindUserNumber(std::optional<std::string_view> name) {
  std::optional<File> file = store::OpenStoreFile(path, "User::FindUserNumber", shownPath);
  if (!file) {
    ClearRecord();
    userNumber = 1;
    isNewUser = true;
    userCount = 1;
    return;
  }
  userNumber = 0;
  // The loop runs once beyond kMaxUsers because a full file needs one more read to show its end.
  for (int16_t i = 0; i <= kMaxUsers; ++i) {
    UserRecord::Bytes fixed{};
    if (file->Read(fixed.data(), fixed.size()) < fixed.size()) {
      userCount = i;
      if (userNumber == 0) {
        userNumber = static_cast<int16_t>(i + 1);
        isNewUser = true;
      } else {
        isNewUser = false;
      }
      return;
    }
    file->Skip(EntrySize() - static_cast<int64_t>(UserRecord::kSize));
    if (name && codec::GetText(&fixed[UserRecord::kName], UserRecord::kNameSize) == *name) {
      userNumber = static_cast<int16_t>(i + 1);
    }
  }
  DieTooManyUsers(shownPath);
}

void User::ReadRecord(int16_t n) {
  if (n != 0) userNumber = n;
  if (userNumber < 1) {
    Die(0,
        {Format("\n\nERROR #4: The value of userNumber was equal to %d in User::ReadRecord().\n\n",
                userNumber)});
  }
  ClearRecord();
  std::vector<uint8_t> bytes(static_cast<size_t>(EntrySize()), 0);
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  if (!file) DieUserRead(shownPath);
  if (file->Seek((userNumber - 1) * EntrySize())) file->Read(bytes.data(), bytes.size());
  file->Close();
  DecodeEntry(bytes.data());
}

void User::WriteRecord() {
  // The bound is kMaxUsers and not userCount, so a new user can be written right after the last
  // entry.
  if (userNumber < 1 || userNumber > kMaxUsers) {
    Die(0,
        {Format("\n\nERROR #7: The value of userNumber was equal to %d in User::WriteRecord().\n\n",
                userNumber)});
  }
  std::optional<File> file = File::Open(path, File::Mode::kUpdate);
  if (!file) DieUserWriteOpen();
  // Stamped before encoding, or the bytes written would carry the old time.
  entry.lastActive = clock::NowSeconds();
  const std::vector<uint8_t> bytes = EncodeEntry();
  if (!file->Seek((userNumber - 1) * EntrySize()) ||
      file->Write(bytes.data(), bytes.size()) != bytes.size() || !file->Close()) {
    DieUserShortWrite(shownPath);
  }
}

// userCount keeps its old value and entry ends up holding the last kept user, so the object must
// be opened again before further use.
void User::DeleteRecord() {
  if (userCount <= 1) {
    fs::Delete(path);
    return;
  }
  const int16_t removed = userNumber;
  if (removed >= 1 && removed <= userCount) {
    // Every kept entry, in order, goes through one open file each way; each is decoded and
    // encoded again, exactly as a read and a write of it would store it, lastActive kept.
    std::optional<File> source = File::Open(path, File::Mode::kRead);
    if (!source) DieUserRead(shownPath);
    // A companion left by an interrupted delete goes first, so none of its entries mix in.
    DoorRewrite target(path, DieUserWriteOpen, DieUserShortWrite, shownPath);
    for (int16_t i = 1; i <= userCount; ++i) {
      // A fresh zeroed buffer for each entry keeps a cut-off last entry from picking up bytes of
      // the one before it.
      std::vector<uint8_t> bytes(static_cast<size_t>(EntrySize()), 0);
      source->Read(bytes.data(), bytes.size());
      if (i == removed) continue;
      ClearRecord();
      DecodeEntry(bytes.data());
      const std::vector<uint8_t> out = EncodeEntry();
      target.Write(out.data(), out.size());
    }
    source->Close();
    target.Install();
  }
  userNumber = 0;
}

int16_t User::InactiveDays() const {
  return clock::WholeDaysSince(entry.lastActive);
}

}  // namespace zep
