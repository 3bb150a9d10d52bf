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
#include "store/unit.h"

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

std::string BoothRecord::DecodeName(const uint8_t* p) {
  return codec::GetText(p + kBoothName, kBoothNameSize);
}

BoothRecord BoothRecord::Decode(const Bytes& b) {
  BoothRecord r;
  r.boothName = DecodeName(b.data());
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

BoothFile::BoothFile(std::string_view dataDir, int bbsNumber, int16_t maxBbs,
                     int16_t maxBoothsPerBbs)
    : maxBbs_(maxBbs), maxBooths_(maxBoothsPerBbs) {
  const std::string fileName = files::BoothDatabase(bbsNumber);
  path_ = files::Join(dataDir, fileName);
  shownPath_ = files::InData(fileName);
  CheckLeagueLimits(maxBbs, maxBoothsPerBbs, "for '" + shownPath_ + "'");
  if (std::optional<File> file = store::OpenStoreFile(path_, "Database::Open", shownPath_)) {
    file->ReadAllInto(bytes_);
    if (file->Failed()) DieReadOpen(shownPath_);
    readSize_ = bytes_.size();
    const int64_t whole = static_cast<int64_t>(bytes_.size()) / kRecordSize;
    recordCount_ = static_cast<int32_t>(std::min<int64_t>(whole, maxBooths_));
  }
}

void BoothFile::BeginReplacement() {
  std::optional<FileReplacement> begun = FileReplacement::Begin(path_);
  if (!begun) DieWriteOpen();
  replacement_.emplace(std::move(*begun));
}

void BoothFile::Reopen() {
  if (present_) return;
  present_ = true;
  rewrite_ = true;
  normalized_ = true;
  bytes_.clear();
  recordCount_ = 0;
  indexValid_ = false;
}

BoothRecord BoothFile::Read(int32_t r) const {
  BoothRecord::Bytes scratch{};
  const size_t at = RecordOffset(r);
  if (r >= 1 && at < bytes_.size()) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                std::min(scratch.size(), bytes_.size() - at), scratch.begin());
  }
  return BoothRecord::Decode(scratch);
}

void BoothFile::BuildIndex() {
  index_.clear();
  for (int32_t r = recordCount_; r >= 1; --r) {
    index_[BoothRecord::DecodeName(&bytes_[RecordOffset(r)])] = r;
  }
  indexValid_ = true;
}

std::optional<int32_t> BoothFile::Find(const std::string& boothName) {
  if (!indexValid_) BuildIndex();
  const auto found = index_.find(boothName);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

void BoothFile::OpenForUpdate() {
  if (rewrite_ || update_) return;
  update_ = File::Open(path_, File::Mode::kUpdate);
  if (!update_) DieWriteOpen();
}

void BoothFile::Put(int32_t r, const BoothRecord& booth) {
  if (r < 1 || r > maxBooths_) {
    Die(55, {Format("\n\nDEBUG: The value of currentRecord was equal to %d in "
                    "Database::WriteRecord().\n\n",
                    r)});
  }
  OpenForUpdate();
  const size_t at = RecordOffset(r);
  // A unit is handed the record's bytes as they were read and as they are now.
  if (unit_ && !rewrite_ && at + BoothRecord::kSize <= readSize_) {
    BoothRecord::Bytes before;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), before.size(), before.begin());
    readRecords_.try_emplace(r, before);
  }
  if (bytes_.size() < at + BoothRecord::kSize) bytes_.resize(at + BoothRecord::kSize, 0);
  const BoothRecord::Bytes encoded = booth.Encode();
  std::copy(encoded.begin(), encoded.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  if (dirtyBegin_ == dirtyEnd_) {
    dirtyBegin_ = at;
    dirtyEnd_ = at + BoothRecord::kSize;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, at);
    dirtyEnd_ = std::max(dirtyEnd_, at + BoothRecord::kSize);
  }
}

void BoothFile::Write(int32_t r, const BoothRecord& booth) {
  if (indexValid_ && r >= 1 && r <= recordCount_ &&
      BoothRecord::DecodeName(&bytes_[RecordOffset(r)]) != booth.boothName) {
    indexValid_ = false;
  }
  Put(r, booth);
}

void BoothFile::Append(const BoothRecord& booth) {
  Put(recordCount_ + 1, booth);
  ++recordCount_;
  if (indexValid_) index_.emplace(booth.boothName, recordCount_);
}

void BoothFile::Remove(int32_t r) {
  if (recordCount_ <= 1) {
    present_ = false;
    update_.reset();
    replacement_.reset();
    bytes_.clear();
    recordCount_ = 0;
    rewrite_ = false;
    dirtyBegin_ = dirtyEnd_ = 0;
    indexValid_ = false;
    return;
  }
  if (r < 1 || r > recordCount_) return;
  // A companion left by an interrupted delete goes first, so none of its records mix in.
  if (!replacement_ && !unit_) BeginReplacement();
  if (!normalized_) {
    std::vector<uint8_t> kept;
    kept.reserve(RecordOffset(recordCount_ + 1));
    for (int32_t i = 1; i <= recordCount_; ++i) {
      const BoothRecord::Bytes out = Read(i).Encode();
      kept.insert(kept.end(), out.begin(), out.end());
    }
    bytes_ = std::move(kept);
    normalized_ = true;
  }
  bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(RecordOffset(r)),
               bytes_.begin() + static_cast<std::ptrdiff_t>(RecordOffset(r + 1)));
  --recordCount_;
  rewrite_ = true;
  indexValid_ = false;
}

void BoothFile::WriteRecords(std::string_view dataDir, int bbsNumber,
                             const std::map<int32_t, BoothRecord::Bytes>& records) {
  if (records.empty()) return;
  const std::string fileName = files::BoothDatabase(bbsNumber);
  std::optional<File> file = File::Open(files::Join(dataDir, fileName), File::Mode::kUpdate);
  if (!file) DieWriteOpen();
  for (const auto& [r, bytes] : records) {
    if (!file->Seek(static_cast<int64_t>(r - 1) * kRecordSize) ||
        file->Write(bytes.data(), bytes.size()) != bytes.size()) {
      DieShortWrite(files::InData(fileName));
    }
  }
  if (!file->Close()) DieShortWrite(files::InData(fileName));
}

void BoothFile::Save(store::RewriteBatch* batch) {
  if (unit_) {
    if (!present_) {
      unit_->Delete(path_);
    } else if (!rewrite_ && bytes_.size() == readSize_) {
      // Records changed where they are: only their bytes that differ are written, in place.
      for (const auto& [r, before] : readRecords_) {
        const char* now = reinterpret_cast<const char*>(bytes_.data() + RecordOffset(r));
        unit_->PatchChanged(
            path_, static_cast<int64_t>(RecordOffset(r)),
            std::string_view(reinterpret_cast<const char*>(before.data()), before.size()),
            std::string_view(now, BoothRecord::kSize));
      }
    } else if (rewrite_ || dirtyBegin_ != dirtyEnd_) {
      unit_->Replace(path_,
                     std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    }
  } else if (!present_) {
    fs::Delete(path_);
  } else if (rewrite_) {
    if (!replacement_) BeginReplacement();
    if (replacement_->file().Write(bytes_.data(), bytes_.size()) != bytes_.size()) {
      DieShortWrite(shownPath_);
    }
    if (batch) {
      batch->Add(std::move(*replacement_));
    } else {
      store::InstallRewrite(*replacement_);
    }
  } else if (dirtyBegin_ != dirtyEnd_) {
    if (!update_->Seek(static_cast<int64_t>(dirtyBegin_)) ||
        update_->Write(bytes_.data() + dirtyBegin_, dirtyEnd_ - dirtyBegin_) !=
            dirtyEnd_ - dirtyBegin_ ||
        !update_->Close()) {
      DieShortWrite(shownPath_);
    }
  }
  update_.reset();
  replacement_.reset();
  rewrite_ = false;
  dirtyBegin_ = dirtyEnd_ = 0;
  readRecords_.clear();
  readSize_ = bytes_.size();
}

}  // namespace zep
