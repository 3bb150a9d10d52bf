#include "store/database.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>

#include "formats/codec.h"
#include "formats/league_files.h"
#include "formats/league_limits.h"
#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/store_file.h"
#include "unit/unit.h"

namespace zep {
namespace {

constexpr int64_t kRecordSize = static_cast<int64_t>(BoothRecord::kSize);

// A text field holds the text up to its first NUL; nothing after it reaches the file.
void PutField(uint8_t* p, size_t width, const std::string& text) {
  codec::PutText(p, width, std::string_view(text).substr(0, text.find('\0')));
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

namespace {

// Whether the field reads as text, for a text known to hold no NUL: it holds text's bytes and
// ends after them, at a NUL or at the width - 1 characters a field holds at most.
bool FieldIs(const uint8_t* p, size_t width, std::string_view text) {
  const size_t n = text.size();
  if (n >= width || (n + 1 < width && p[n] != 0)) return false;
  return std::memcmp(p, text.data(), n) == 0;
}

bool HoldsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

bool BoothRecord::TextIs(const uint8_t* p, size_t width, std::string_view text) {
  // A text holding a NUL is never read from a field.
  return !HoldsNul(text) && FieldIs(p, width, text);
}

namespace {

// Calls visit(field, width) for every text field of the record at p, in the record's order,
// until one returns false; false then.
template <typename Byte, typename Visit>
bool EachTextField(Byte* p, Visit visit) {
  if (!visit(p + BoothRecord::kBoothName, BoothRecord::kBoothNameSize) ||
      !visit(p + BoothRecord::kBoothText, BoothRecord::kBoothTextSize) ||
      !visit(p + BoothRecord::kDescription, BoothRecord::kDescriptionSize)) {
    return false;
  }
  for (size_t i = 0; i < BoothRecord::kChoiceCount; ++i) {
    if (!visit(p + BoothRecord::kChoices + i * BoothRecord::kChoiceSize, BoothRecord::kChoiceSize))
      return false;
  }
  return true;
}

}  // namespace

bool BoothRecord::IsNormal(const uint8_t* p) {
  return EachTextField(p, codec::IsClearAfterText);
}

void BoothRecord::Normalize(uint8_t* p) {
  // The numbers and counts read and write back unchanged; only the texts' tails go.
  EachTextField(p, [](uint8_t* field, size_t width) {
    codec::ClearAfterText(field, width);
    return true;
  });
}

BoothRecord BoothRecord::DecodeNumbers(const uint8_t* p) {
  BoothRecord r;
  r.madeTime = codec::GetInt32(p + kMadeTime);
  for (size_t i = 0; i < kChoiceCount; ++i)
    r.voteCounts[i] = static_cast<int8_t>(p[kVoteCounts + i]);
  r.boothFlags = codec::GetInt16(p + kBoothFlags);
  r.expireDays = codec::GetInt16(p + kExpireDays);
  return r;
}

BoothRecord BoothRecord::Decode(const Bytes& b) {
  BoothRecord r = DecodeNumbers(b.data());
  r.boothName = DecodeName(b.data());
  r.boothText = codec::GetText(&b[kBoothText], kBoothTextSize);
  r.description = codec::GetText(&b[kDescription], kDescriptionSize);
  for (size_t i = 0; i < kChoiceCount; ++i) {
    r.choices[i] = codec::GetText(&b[kChoices + i * kChoiceSize], kChoiceSize);
  }
  return r;
}

int8_t AdjustedVoteCount(int8_t count, int amount) {
  if (amount < 0) return static_cast<int8_t>(std::clamp(count + amount, 0, 127));
  return static_cast<int8_t>(std::min(count + amount, 127));
}

int8_t AddedVoteCount(int8_t count, int8_t amount) {
  return static_cast<int8_t>(std::clamp(count + amount, -128, 127));
}

std::string DatabaseName(int bbsNumber) {
  return files::BoothDatabaseBase(bbsNumber);
}

void DieDatabaseWriteOpen() {
  Die(10, {"\n\nERROR #8: File Error in Database::WriteRecord().\n\n"});
}

void DieDatabaseRead(const std::string& shownPath) {
  Die(10, {"\n\nERROR #5: File Error in Database::ReadRecord().\n\n", "Unable to open the file ",
           shownPath, ".\n\n"});
}

OpenedDatabase OpenDatabaseFile(std::string_view dataDir, const std::string& fileName,
                                int16_t maxBbs, int16_t maxBoothsPerBbs) {
  OpenedDatabase opened;
  opened.path = files::Join(dataDir, fileName);
  opened.shownPath = files::InData(fileName);
  CheckLeagueLimits(maxBbs, maxBoothsPerBbs, "for '" + opened.shownPath + "'");
  opened.file = store::OpenStoreFile(opened.path, "Database::Open", opened.shownPath);
  return opened;
}

int32_t WholeRecords(int64_t bytes, int16_t maxBoothsPerBbs) {
  return static_cast<int32_t>(std::min<int64_t>(bytes / kRecordSize, maxBoothsPerBbs));
}

std::optional<File> BoothFile::Open(std::string_view dataDir, int bbsNumber, int16_t maxBbs) {
  unit_.TakeDoorFiles();
  OpenedDatabase opened =
      OpenDatabaseFile(dataDir, files::BoothDatabase(bbsNumber), maxBbs, maxBooths_);
  path_ = std::move(opened.path);
  shownPath_ = std::move(opened.shownPath);
  return std::move(opened.file);
}

BoothFile::BoothFile(Unit& unit, std::string_view dataDir, int bbsNumber, int16_t maxBbs,
                     int16_t maxBoothsPerBbs, std::pmr::memory_resource* memory)
    : unit_(unit), maxBooths_(maxBoothsPerBbs), bytes_(memory) {
  std::optional<File> file = Open(dataDir, bbsNumber, maxBbs);
  if (file) {
    file->ReadAllInto(bytes_);
    if (file->Failed()) DieDatabaseRead(shownPath_);
    readSize_ = bytes_.size();
    recordCount_ = WholeRecords(static_cast<int64_t>(bytes_.size()), maxBooths_);
    writable_ = true;
  }
  unit_.Hold(*this);
}

BoothFile::BoothFile(Unit& unit, std::string_view dataDir, int bbsNumber, int16_t maxBbs,
                     int16_t maxBoothsPerBbs, Sparse)
    : unit_(unit), maxBooths_(maxBoothsPerBbs), sparse_(true) {
  sparseFile_ = Open(dataDir, bbsNumber, maxBbs);
  if (sparseFile_) recordCount_ = WholeRecords(sparseFile_->Size(), maxBoothsPerBbs);
  unit_.Hold(*this);
}

BoothFile::~BoothFile() {
  // Let go on the way out of a failed run, its changes go with the unit.
  unit_.Release(*this, !pending_ || std::uncaught_exceptions() > 0, shownPath_);
}

BoothRecord& BoothFile::Change(int32_t r) {
  if (!sparse_ || r < 1 || r > recordCount_) {
    Die(55, {Format("\n\nDEBUG: Record %d of %s is not in the file.\n\n", r, shownPath_.c_str())});
  }
  auto [entry, fresh] = taken_.try_emplace(r);
  Taken& taken = entry->second;
  if (fresh) {
    if (sparseFile_->ReadAt(BoothRecord::FileOffset(r), taken.before.data(), taken.before.size()) !=
        taken.before.size()) {
      taken_.erase(entry);
      DieDatabaseRead(shownPath_);
    }
    taken.record = BoothRecord::Decode(taken.before);
  }
  pending_ = true;
  return taken.record;
}

void BoothFile::HandOverSparse(Unit& unit) {
  for (const auto& [r, taken] : taken_) {
    const BoothRecord::Bytes after = taken.record.Encode();
    unit.PatchChanged(path_, BoothRecord::FileOffset(r), codec::Chars(taken.before),
                      codec::Chars(after));
  }
  taken_.clear();
}

void BoothFile::Reopen() {
  if (present_) return;
  present_ = true;
  pending_ = true;
  rewrite_ = true;
  normalized_ = true;
  bytes_.clear();
  order_.clear();
  recordCount_ = 0;
  indexValid_ = false;
}

const uint8_t* BoothFile::RecordBytes(int32_t r, BoothRecord::Bytes& scratch) const {
  // Once records were removed, those held are whole and exactly the file's records.
  const bool held = order_.empty() ? r >= 1 && RecordOffset(r) + BoothRecord::kSize <= bytes_.size()
                                   : r >= 1 && r <= recordCount_;
  if (held) return bytes_.data() + RecordOffset(r);
  scratch.fill(0);
  const size_t at = static_cast<size_t>(r - 1) * BoothRecord::kSize;
  if (order_.empty() && r >= 1 && at < bytes_.size()) {
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.size() - at,
                scratch.begin());
  }
  return scratch.data();
}

BoothRecord BoothFile::Read(int32_t r) const {
  BoothRecord::Bytes scratch;
  const uint8_t* p = RecordBytes(r, scratch);
  if (p != scratch.data()) std::copy_n(p, scratch.size(), scratch.begin());
  return BoothRecord::Decode(scratch);
}

BoothRecord BoothFile::ReadNumbers(int32_t r) const {
  BoothRecord::Bytes scratch;
  return BoothRecord::DecodeNumbers(RecordBytes(r, scratch));
}

std::optional<size_t> BoothFile::FindChoice(int32_t r, std::string_view choiceText) const {
  if (HoldsNul(choiceText)) return std::nullopt;
  BoothRecord::Bytes scratch;
  const uint8_t* p = RecordBytes(r, scratch);
  for (size_t i = 0; i < BoothRecord::kChoiceCount; ++i) {
    if (FieldIs(p + BoothRecord::kChoices + i * BoothRecord::kChoiceSize, BoothRecord::kChoiceSize,
                choiceText)) {
      return i;
    }
  }
  return std::nullopt;
}

void BoothFile::AdjustVote(int32_t r, size_t choice, int amount, VoteChange change) {
  auto adjusted = [&](int8_t count) {
    return change == VoteChange::kAdded ? AddedVoteCount(count, static_cast<int8_t>(amount))
                                        : AdjustedVoteCount(count, amount);
  };
  // A change in place after a save finds the records where the saved file has them.
  if (!rewrite_) Compact();
  if (r < 1 || r > recordCount_ || choice >= BoothRecord::kChoiceCount) {
    BoothRecord booth = Read(r);
    int8_t& count = booth.voteCounts.at(choice);
    count = adjusted(count);
    Write(r, booth);
    return;
  }
  // The first change of a record stores it as a write of it would; then only the count moves.
  uint8_t* p = bytes_.data() + RecordOffset(r);
  if (!Stored(r)) {
    const bool normal = BoothRecord::IsNormal(p);
    MarkChanged(r, normal ? ChangeScope::kCounts : ChangeScope::kWhole);
    if (!normal) BoothRecord::Normalize(p);
    SetStored(r);
  } else {
    MarkChanged(r, ChangeScope::kCounts);
  }
  uint8_t& count = p[BoothRecord::kVoteCounts + choice];
  count = static_cast<uint8_t>(adjusted(static_cast<int8_t>(count)));
}

void BoothFile::SetStored(int32_t r) {
  if (normalized_) return;
  if (stored_.size() < static_cast<size_t>(r)) stored_.resize(static_cast<size_t>(r), false);
  stored_[static_cast<size_t>(r - 1)] = true;
}

void BoothFile::MarkChanged(int32_t r, ChangeScope scope) {
  CheckWritable();
  pending_ = true;
  const size_t at = RecordOffset(r);
  const size_t end = at + BoothRecord::kSize;
  // The unit is handed the changed bytes of each record as they were read and as they are now.
  if (!rewrite_ && end <= readSize_) {
    const size_t from = scope == ChangeScope::kCounts ? BoothRecord::kVoteCounts : 0;
    const size_t size =
        scope == ChangeScope::kCounts ? BoothRecord::kChoiceCount : BoothRecord::kSize;
    if (snapshotOf_.size() < static_cast<size_t>(r)) snapshotOf_.resize(static_cast<size_t>(r), -1);
    int32_t& snapshot = snapshotOf_[static_cast<size_t>(r - 1)];
    if (snapshot < 0) {
      snapshot = static_cast<int32_t>(snapshots_.size());
      snapshots_.push_back(Snapshot{r, from, size, asRead_.size()});
      asRead_.insert(asRead_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at + from),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at + from + size));
    } else if (snapshots_[static_cast<size_t>(snapshot)].from > from) {
      // A record whose counts alone changed so far is otherwise as read: the whole of it, with
      // the counts as read, is its snapshot from now on.
      Snapshot& counts = snapshots_[static_cast<size_t>(snapshot)];
      const size_t whole = asRead_.size();
      asRead_.insert(asRead_.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(end));
      std::copy_n(asRead_.begin() + static_cast<std::ptrdiff_t>(counts.at), counts.size,
                  asRead_.begin() + static_cast<std::ptrdiff_t>(whole + counts.from));
      counts = Snapshot{r, 0, BoothRecord::kSize, whole};
    }
  }
  if (dirtyBegin_ == dirtyEnd_) {
    dirtyBegin_ = at;
    dirtyEnd_ = end;
  } else {
    dirtyBegin_ = std::min(dirtyBegin_, at);
    dirtyEnd_ = std::max(dirtyEnd_, end);
  }
}

void BoothFile::BuildIndex() {
  index_.clear();
  for (int32_t r = recordCount_; r >= 1; --r) {
    index_[BoothRecord::DecodeName(&bytes_[RecordOffset(r)])] = r;
  }
  indexValid_ = true;
}

std::optional<int32_t> BoothFile::Find(std::string_view boothName) {
  if (!indexValid_) BuildIndex();
  const auto found = index_.find(boothName);
  if (found == index_.end()) return std::nullopt;
  return found->second;
}

void BoothFile::CheckWritable() {
  if (rewrite_ || writable_) return;
  if (!File::Open(path_, File::Mode::kUpdate)) DieDatabaseWriteOpen();
  writable_ = true;
}

void BoothFile::Put(int32_t r, const BoothRecord& booth) {
  if (!rewrite_) Compact();
  if (r < 1 || r > maxBooths_) {
    Die(55, {Format("\n\nDEBUG: The value of currentRecord was equal to %d in "
                    "Database::WriteRecord().\n\n",
                    r)});
  }
  // A record past the last is held after the others in their order.
  if (r > recordCount_) Compact();
  const size_t at = RecordOffset(r);
  MarkChanged(r, ChangeScope::kWhole);
  if (bytes_.size() < at + BoothRecord::kSize) bytes_.resize(at + BoothRecord::kSize, 0);
  const BoothRecord::Bytes encoded = booth.Encode();
  std::copy(encoded.begin(), encoded.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  SetStored(r);
}

void BoothFile::Write(int32_t r, const BoothRecord& booth) {
  if (indexValid_ && r >= 1 && r <= recordCount_ &&
      !BoothRecord::TextIs(&bytes_[RecordOffset(r)] + BoothRecord::kBoothName,
                           BoothRecord::kBoothNameSize, booth.boothName)) {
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
    pending_ = true;
    bytes_.clear();
    order_.clear();
    recordCount_ = 0;
    rewrite_ = false;
    dirtyBegin_ = dirtyEnd_ = 0;
    indexValid_ = false;
    return;
  }
  if (r < 1 || r > recordCount_) return;
  pending_ = true;
  // The replacement holds the records alone, each as a read and a write of it would store it.
  if (!normalized_) {
    bytes_.resize(RecordOffset(recordCount_ + 1));
    for (int32_t i = 1; i <= recordCount_; ++i) {
      if (!Stored(i)) BoothRecord::Normalize(&bytes_[RecordOffset(i)]);
    }
    normalized_ = true;
    std::vector<bool>().swap(stored_);
  }
  std::optional<std::string> name;
  if (indexValid_) name = BoothRecord::DecodeName(&bytes_[RecordOffset(r)]);
  // The removed record's bytes stay until Save puts the records in order.
  if (order_.empty()) {
    order_.resize(static_cast<size_t>(recordCount_));
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  }
  order_.erase(order_.begin() + (r - 1));
  --recordCount_;
  rewrite_ = true;
  if (name) {
    // The index follows the records down; the removed name's first record is now the next of
    // that name, if any.
    for (auto& [key, first] : index_) {
      if (first > r) --first;
    }
    const auto found = index_.find(*name);
    if (found != index_.end() && found->second == r) {
      found->second = 0;
      for (int32_t i = r; i <= recordCount_ && found->second == 0; ++i) {
        if (BoothRecord::TextIs(&bytes_[RecordOffset(i)] + BoothRecord::kBoothName,
                                BoothRecord::kBoothNameSize, *name)) {
          found->second = i;
        }
      }
      if (found->second == 0) index_.erase(found);
    }
  }
}

void BoothFile::Compact() {
  if (order_.empty()) return;
  // Slots only ever move down, so each record is moved once, in order.
  for (size_t i = 0; i < order_.size(); ++i) {
    if (order_[i] == i) continue;
    std::memmove(bytes_.data() + i * BoothRecord::kSize,
                 bytes_.data() + order_[i] * BoothRecord::kSize, BoothRecord::kSize);
  }
  bytes_.resize(order_.size() * BoothRecord::kSize);
  order_.clear();
}

void BoothFile::HandOver(Unit& unit) {
  if (!pending_) return;
  pending_ = false;
  if (sparse_) return HandOverSparse(unit);
  // The unit takes the records in their order as pieces of the held bytes; a change in place
  // finds them in order.
  if (!present_ || !rewrite_) Compact();
  if (!present_) {
    unit.Delete(path_);
  } else if (!rewrite_ && bytes_.size() == readSize_) {
    // Records changed where they are: only their bytes that differ are written, in place.
    std::sort(snapshots_.begin(), snapshots_.end(),
              [](const Snapshot& a, const Snapshot& b) { return a.record < b.record; });
    for (const Snapshot& snapshot : snapshots_) {
      const size_t at = RecordOffset(snapshot.record) + snapshot.from;
      unit.PatchChanged(path_, static_cast<int64_t>(at),
                        codec::Chars(asRead_.data() + snapshot.at, snapshot.size),
                        codec::Chars(bytes_.data() + at, snapshot.size));
    }
  } else if (rewrite_ || dirtyBegin_ != dirtyEnd_) {
    unit.Replace(path_, RecordPieces());
  }
  rewrite_ = false;
  dirtyBegin_ = dirtyEnd_ = 0;
  asRead_.clear();
  snapshots_.clear();
  snapshotOf_.clear();
  readSize_ = order_.empty() ? bytes_.size() : order_.size() * BoothRecord::kSize;
}

std::vector<std::string_view> BoothFile::RecordPieces() const {
  if (order_.empty()) return {codec::Chars(bytes_)};
  // Records held one after the other make one piece.
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < order_.size();) {
    size_t end = i + 1;
    while (end < order_.size() && order_[end] == order_[end - 1] + 1) ++end;
    pieces.push_back(codec::Chars(bytes_.data() + order_[i] * BoothRecord::kSize,
                                  (end - i) * BoothRecord::kSize));
    i = end;
  }
  return pieces;
}

}  // namespace zep
