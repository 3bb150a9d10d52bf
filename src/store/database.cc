#include "store/database.h"

#include <algorithm>
#include <optional>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/codec.h"
#include "store/league_files.h"
#include "store/league_limits.h"
#include "store/rewrite.h"
#include "store/store_file.h"

namespace zep {
namespace {

constexpr int64_t kRecordSize = static_cast<int64_t>(BoothRecord::kSize);

// A text field holds the text up to its first NUL; nothing after it reaches the file.
void PutField(uint8_t* p, size_t width, const std::string& text) {
  codec::PutText(p, width, std::string_view(text).substr(0, text.find('\0')));
}

int64_t OffsetOf(int recordNumber) {
  return (recordNumber - 1) * kRecordSize;
}

[[noreturn]] void DieReadOpen(const std::string& shownPath) {
  Die(10, {"\n\nERROR #5: File Error in Database::ReadRecord().\n\n", "Unable to open the file ",
           shownPath, ".\n\n"});
}

[[noreturn]] void DieWriteOpen() {
  Die(10, {"\n\nERROR #8: File Error in Database::WriteRecord().\n\n"});
}

[[noreturn]] void DieShortWrite(const std::string& shownPath) {
  Die(10, {"\n\nERROR #9: File Error in Database::WriteRecord() from file ", shownPath, ".\n\n"});
}

}  // namespace

BoothRecord::Bytes BoothRecord::Encode() const {
  Bytes b{};
  PutField(&b[kBoothName], kBoothNameSize, boothName);
  PutField(&b[kBoothText], kBoothTextSize, boothText);
  codec::PutInt32(&b[kMadeTime], madeTime);
  PutField(&b[kDescription], kDescriptionSize, description);
  for (size_t i = 0; i < kChoiceCount; ++i) {
    PutField(&b[kChoices + i * kChoiceSize], kChoiceSize, choices[i]);
    b[kVoteCounts + i] = static_cast<uint8_t>(voteCounts[i]);
  }
  codec::PutInt16(&b[kBoothFlags], boothFlags);
  codec::PutInt16(&b[kExpireDays], expireDays);
  return b;
}

BoothRecord BoothRecord::Decode(const Bytes& b) {
  BoothRecord r;
  r.boothName = codec::GetText(&b[kBoothName], kBoothNameSize);
  r.boothText = codec::GetText(&b[kBoothText], kBoothTextSize);
  r.madeTime = codec::GetInt32(&b[kMadeTime]);
  r.description = codec::GetText(&b[kDescription], kDescriptionSize);
  for (size_t i = 0; i < kChoiceCount; ++i) {
    r.choices[i] = codec::GetText(&b[kChoices + i * kChoiceSize], kChoiceSize);
    r.voteCounts[i] = static_cast<int8_t>(b[kVoteCounts + i]);
  }
  r.boothFlags = codec::GetInt16(&b[kBoothFlags]);
  r.expireDays = codec::GetInt16(&b[kExpireDays]);
  return r;
}

int8_t AdjustedVoteCount(int8_t count, int amount) {
  return static_cast<int8_t>(std::clamp(count + amount, 0, 127));
}

std::string DatabaseName(int bbsNumber) {
  return files::BoothDatabaseBase(bbsNumber);
}

void Database::Open(std::string_view dataDir, std::string_view name, int16_t maxBbsValue,
                    int16_t maxBoothsValue) {
  const std::string fileName = std::string(name) + ".dat";
  path = files::Join(dataDir, fileName);
  shownPath = files::InData(fileName);
  CheckLeagueLimits(maxBbsValue, maxBoothsValue, "for '" + shownPath + "'");
  maxBbs = maxBbsValue;
  maxBoothsPerBbs = maxBoothsValue;
  recordCount = 0;
  if (std::optional<File> file = store::OpenStoreFile(path, "Database::Open", shownPath)) {
    // Whole records only, and never more than the league allows.
    const int64_t whole = file->Size() / kRecordSize;
    recordCount = static_cast<int16_t>(std::min<int64_t>(whole, maxBoothsPerBbs));
  }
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
  if (!file) DieReadOpen(shownPath);
  if (file->Seek(OffsetOf(currentRecord))) file->Read(scratch.data(), scratch.size());
  file->Close();
  booth = BoothRecord::Decode(scratch);
}

void Database::WriteRecord() {
  const BoothRecord::Bytes scratch = booth.Encode();
  if (currentRecord < 1 || currentRecord > maxBoothsPerBbs) {
    Die(55, {Format("\n\nDEBUG: The value of currentRecord was equal to %d in "
                    "Database::WriteRecord().\n\n",
                    currentRecord)});
  }
  std::optional<File> file = File::Open(path, File::Mode::kUpdate);
  if (!file) DieWriteOpen();
  if (!file->Seek(OffsetOf(currentRecord)) ||
      file->Write(scratch.data(), scratch.size()) != scratch.size() || !file->Close()) {
    DieShortWrite(shownPath);
  }
}

bool Database::FindBooth(const std::string& boothName) {
  // The file is read once for the search rather than once per booth; the found booth is then
  // read as usual.
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  std::string all;
  if (file) {
    all = file->ReadAll();
    if (file->Failed()) DieReadOpen(shownPath);
    file->Close();
  }
  for (int r = 1; r <= recordCount; ++r) {
    if (!file) {
      ReadRecord(static_cast<int16_t>(r));  // ends the run as a read of the database does
      continue;
    }
    BoothRecord::Bytes bytes{};
    const size_t at = static_cast<size_t>(OffsetOf(r));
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

void Database::AppendRecord(const BoothRecord& newBooth) {
  booth = newBooth;
  ++recordCount;
  currentRecord = recordCount;
  WriteRecord();
}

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
    if (!source) DieReadOpen(shownPath);
    // A companion left by an interrupted delete goes first, so none of its records mix in.
    std::optional<FileReplacement> target = FileReplacement::Begin(path);
    if (!target) DieWriteOpen();
    for (int i = 1; i <= recordCount; ++i) {
      BoothRecord::Bytes scratch{};
      source->Read(scratch.data(), scratch.size());
      if (source->Failed()) DieReadOpen(shownPath);
      if (i == removed) continue;
      booth = BoothRecord::Decode(scratch);
      const BoothRecord::Bytes out = booth.Encode();
      if (target->file().Write(out.data(), out.size()) != out.size()) DieShortWrite(shownPath);
    }
    source->Close();
    store::InstallRewrite(*target);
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

}  // namespace zep
