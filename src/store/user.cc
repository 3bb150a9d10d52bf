#include "store/user.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>

#include "formats/codec.h"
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

// Bit positions of the three 5-bit slots of a word, for slot s at s mod 3.
constexpr int kSlotShift[3] = {10, 5, 0};
constexpr uint16_t kSlotMask = 0x1F;

}  // namespace

void DieUserRead(const std::string& shownPath) {
  Die(0, {"\n\nERROR #5: File Error in User::ReadRecord().\n\n", "Unable to open the file ",
          shownPath, ".\n\n"});
}

void DieTooManyUsers(const std::string& shownPath) {
  Die(10, {"\n\nERROR #3: File Error in User::FindUserNumber().\n\n", shownPath,
           " holds more than 255 entries, the most a user file holds.\n\n"});
}

UserRecord::Bytes UserRecord::Encode() const {
  Bytes b{};
  codec::PutText(&b[kName], kNameSize, std::string_view(name).substr(0, name.find('\0')));
  codec::PutInt16(&b[kDoorWord1], doorWord1);
  codec::PutInt16(&b[kDoorWord2], doorWord2);
  codec::PutInt16(&b[kDoorWord3], doorWord3);
  codec::PutInt16(&b[kDoorWord4], doorWord4);
  codec::PutInt32(&b[kLastActive], lastActive);
  codec::PutInt16(&b[kDoorWord5], doorWord5);
  return b;
}

UserRecord UserRecord::Decode(const Bytes& b) {
  UserRecord r;
  r.name = codec::GetText(&b[kName], kNameSize);
  r.doorWord1 = codec::GetInt16(&b[kDoorWord1]);
  r.doorWord2 = codec::GetInt16(&b[kDoorWord2]);
  r.doorWord3 = codec::GetInt16(&b[kDoorWord3]);
  r.doorWord4 = codec::GetInt16(&b[kDoorWord4]);
  r.lastActive = codec::GetInt32(&b[kLastActive]);
  r.doorWord5 = codec::GetInt16(&b[kDoorWord5]);
  return r;
}

int64_t UserEntry::EntrySize() const {
  return static_cast<int64_t>(UserRecord::kSize) + 2 * std::max<int64_t>(0, voteWords);
}

void UserEntry::DecodeSlots(const uint8_t* entryBytes, int b) {
  const int words = std::max(0, static_cast<int>(voteWords));
  const int perBbs = WordsPerBbs();
  for (int g = 0; g < perBbs && b * perBbs + g < words; ++g) {
    const uint16_t word = codec::GetUint16(&entryBytes[UserRecord::kSize + 2 * (b * perBbs + g)]);
    for (int k = 0; k < 3; ++k) votes[b][3 * g + k] = (word >> kSlotShift[k]) & kSlotMask;
  }
}

void UserEntry::EncodeSlots(uint8_t* entryBytes, int b) const {
  const int words = std::max(0, static_cast<int>(voteWords));
  const int perBbs = WordsPerBbs();
  for (int g = 0; g < perBbs && b * perBbs + g < words; ++g) {
    uint16_t word = 0;
    for (int k = 0; k < 3; ++k) {
      word |= static_cast<uint16_t>((votes[b][3 * g + k] & kSlotMask) << kSlotShift[k]);
    }
    codec::PutUint16(&entryBytes[UserRecord::kSize + 2 * (b * perBbs + g)], word);
  }
}

std::vector<UserEntry::WordMove> UserEntry::SlotMoves(int b, const std::vector<int>& from,
                                                      int firstWord, int endWord) const {
  const int perBbs = WordsPerBbs();
  const int count = std::min(perBbs, std::max(0, static_cast<int>(voteWords)) - b * perBbs);
  std::vector<WordMove> moves;
  for (int g = firstWord; g < std::min(endWord, count); ++g) {
    WordMove move{static_cast<int16_t>(g), {}};
    for (int k = 0; k < 3; ++k) {
      const int source = from[static_cast<size_t>(3 * g + k)];
      if (source < 3 * firstWord || source / 3 >= count) continue;
      move.from[k] = SlotSource{static_cast<int16_t>(source / 3),
                                static_cast<uint8_t>(kSlotShift[source % 3])};
    }
    moves.push_back(move);
  }
  return moves;
}

void UserEntry::MoveSlots(uint8_t* entryBytes, int b, const std::vector<WordMove>& moves) const {
  uint8_t* first = entryBytes + UserRecord::kSize + 2 * b * WordsPerBbs();
  // Slots only move down, so a word takes its slots from itself and later words alone: the words
  // are rebuilt in place in order.
  for (const WordMove& move : moves) {
    uint16_t word = 0;
    for (int k = 0; k < 3; ++k) {
      const SlotSource& source = move.from[k];
      if (source.word < 0) continue;
      const uint16_t choice =
          (codec::GetUint16(first + 2 * source.word) >> source.shift) & kSlotMask;
      word |= static_cast<uint16_t>(choice << kSlotShift[k]);
    }
    codec::PutUint16(first + 2 * move.word, word);
  }
}

void UserEntry::DecodeEntry(const uint8_t* bytes) {
  UserRecord::Bytes fixed;
  std::copy_n(bytes, fixed.size(), fixed.begin());
  entry = UserRecord::Decode(fixed);
  for (int b = 0; b < static_cast<int>(votes.size()); ++b) DecodeSlots(bytes, b);
}

void UserEntry::EncodeEntry(uint8_t* bytes) const {
  std::fill(bytes, bytes + EntrySize(), 0);
  const UserRecord::Bytes fixed = entry.Encode();
  std::copy(fixed.begin(), fixed.end(), bytes);
  for (int b = 0; b < static_cast<int>(votes.size()); ++b) EncodeSlots(bytes, b);
}

void UserEntry::NormalizeEntry(uint8_t* bytes) const {
  UserRecord::Bytes fixed;
  std::copy_n(bytes, fixed.size(), fixed.begin());
  fixed = UserRecord::Decode(fixed).Encode();
  std::copy(fixed.begin(), fixed.end(), bytes);
  // A word holds three 5-bit slots; its top bit reads as no slot and is written as zero.
  for (int w = 0; w < voteWords; ++w) {
    uint8_t* word = bytes + UserRecord::kSize + 2 * w;
    codec::PutUint16(word, codec::GetUint16(word) & 0x7FFF);
  }
}

std::vector<uint8_t> UserEntry::EncodeEntry() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(EntrySize()), 0);
  EncodeEntry(bytes.data());
  return bytes;
}

void UserEntry::SetLimits(int16_t maxBbsValue, int16_t maxBoothsValue,
                          const std::string& shownPath) {
  // Within a league's limits an entry's slots fit its 16-bit word count and every slot array
  // holds the three slots a word unpacks to.
  CheckLeagueLimits(maxBbsValue, maxBoothsValue, "for '" + shownPath + "'");
  maxBbs = maxBbsValue;
  maxBoothsPerBbs = maxBoothsValue;
  voteWords = static_cast<int16_t>(maxBbs * WordsPerBbs());
  try {
    votes.assign(static_cast<size_t>(maxBbs),
                 std::vector<uint8_t>(static_cast<size_t>(maxBoothsPerBbs + 3), 0));
  } catch (const std::bad_alloc&) {
    Die(100, {"\n\nERROR: Insufficient memory. Please free up more conventional memory.\n\n"});
  } catch (const std::length_error&) {
    Die(100, {"\n\nERROR: Insufficient memory. Please free up more conventional memory.\n\n"});
  }
}

void UserEntry::ClearRecord() {
  entry = UserRecord{};
  for (std::vector<uint8_t>& slots : votes) std::fill(slots.begin(), slots.end(), 0);
}

UserFile::UserFile(Unit& unit, std::string_view dataDir, int16_t maxBbs, int16_t maxBoothsPerBbs,
                   std::pmr::memory_resource* memory)
    : unit_(unit),
      path_(files::Join(dataDir, files::kUserFile)),
      shownPath_(files::InData(files::kUserFile)),
      bytes_(memory) {
  unit_.TakeDoorFiles();
  user_.SetLimits(maxBbs, maxBoothsPerBbs, shownPath_);
  entrySize_ = static_cast<size_t>(user_.EntrySize());
  Read();
  unit_.Hold(*this);
}

void UserFile::Read() {
  // Read once; the entries counted as a lookup counts them: every one whose fixed part is there.
  std::optional<File> file = store::OpenStoreFile(path_, "User::FindUserNumber", shownPath_);
  if (!file) return;  // created empty
  file->ReadAllInto(bytes_);
  if (file->Failed()) DieUserRead(shownPath_);
  file.reset();
  if (bytes_.size() < UserRecord::kSize) {
    bytes_.clear();
    return;
  }
  const size_t count = (bytes_.size() - UserRecord::kSize) / entrySize_ + 1;
  if (count > static_cast<size_t>(UserEntry::kMaxUsers)) {
    DieTooManyUsers(shownPath_);
  }
  entries_ = static_cast<int32_t>(count);
  live_ = entries_;
  deleted_.assign(static_cast<size_t>(entries_), false);
  // An entry cut short reads, and is written back, padded with zeros.
  if (bytes_.size() < entries_ * entrySize_) bytes_.resize(entries_ * entrySize_, 0);
}

UserRecord UserFile::Fixed(int32_t u) const {
  UserRecord::Bytes fixed;
  std::copy_n(bytes_.data() + static_cast<size_t>(u - 1) * entrySize_, fixed.size(), fixed.begin());
  UserRecord record = UserRecord::Decode(fixed);
  if (pendingStamp_) record.lastActive = *pendingStamp_;
  return record;
}

int32_t UserFile::FindLast(std::string_view name) const {
  for (int32_t u = entries_; u >= 1; --u) {
    if (deleted_[u - 1]) continue;
    const uint8_t* p = bytes_.data() + static_cast<size_t>(u - 1) * entrySize_;
    if (codec::GetText(p + UserRecord::kName, UserRecord::kNameSize) == name) return u;
  }
  return 0;
}

const UserEntry& UserFile::Entry(int32_t u) {
  MakePendingMoves();
  user_.ClearRecord();
  user_.DecodeEntry(EntryBytes(u));
  return user_;
}

const std::vector<uint8_t>& UserFile::Slots(int32_t u, int16_t bbs) {
  MakePendingMoves();
  user_.DecodeSlots(EntryBytes(u), bbs - 1);
  return user_.votes.at(bbs - 1);
}

UserFile::~UserFile() {
  // Let go on the way out of a failed run, its changes go with the unit.
  const bool pending = inPlace_ || rewrite_ || removed_ || pendingStamp_;
  unit_.Release(*this, !pending || std::uncaught_exceptions() > 0, shownPath_);
}

void UserFile::ShiftSlots(int16_t bbs, const std::vector<std::pair<int32_t, int32_t>>& removals) {
  // Writing back the empty entry 1 of an empty file would add an entry with an empty name.
  if (entries_ == 0 || removals.empty()) return;
  // The last stamp is the one that stays.
  pendingStamp_ = static_cast<int32_t>(clock::NowSeconds());
  inPlace_ = true;
  if (bbs < 1 || bbs > user_.maxBbs) return;
  // The moves of every removal so far, followed through the slots once for all entries.
  auto [moves, fresh] = pendingMoves_.try_emplace(bbs);
  std::vector<int>& from = moves->second;
  if (fresh) {
    from.resize(user_.votes[bbs - 1].size());
    for (size_t s = 0; s < from.size(); ++s) from[s] = static_cast<int>(s);
  }
  for (const auto& [removed, recordCount] : removals) {
    if (recordCount < 1) continue;
    for (int32_t s = removed; s <= recordCount - 1; ++s) from.at(s - 1) = from.at(s);
    from.at(recordCount - 1) = -1;
  }
}

void UserFile::MakePendingMoves() {
  if (!pendingStamp_) return;
  // Per BBS the words whose slots change: a word whose slots all stay is the same once stored.
  std::vector<std::pair<int, std::vector<UserEntry::WordMove>>> moves;
  for (const auto& [bbs, from] : pendingMoves_) {
    int firstSlot = -1;
    int lastSlot = -1;
    for (size_t s = 0; s < from.size(); ++s) {
      if (from[s] == static_cast<int>(s)) continue;
      if (firstSlot < 0) firstSlot = static_cast<int>(s);
      lastSlot = static_cast<int>(s);
    }
    if (firstSlot >= 0) {
      moves.emplace_back(bbs - 1, user_.SlotMoves(bbs - 1, from, firstSlot / 3, lastSlot / 3 + 1));
    }
  }
  for (int32_t u = 1; u <= entries_; ++u) {
    uint8_t* entryBytes = EntryBytes(u);
    // The first change stores every entry as a read and a write of it would; later ones touch
    // only the slots of their BBSes and the stamp.
    if (!normalized_) user_.NormalizeEntry(entryBytes);
    for (const auto& [b, bbsMoves] : moves) user_.MoveSlots(entryBytes, b, bbsMoves);
    codec::PutInt32(entryBytes + UserRecord::kLastActive, *pendingStamp_);
  }
  normalized_ = true;
  pendingMoves_.clear();
  pendingStamp_.reset();
}

void UserFile::Delete(int32_t u) {
  if (u < 1 || u > entries_ || deleted_[u - 1]) return;
  if (live_ <= 1) {
    removed_ = true;
    live_ = 0;
    deleted_[u - 1] = true;
    return;
  }
  deleted_[u - 1] = true;
  --live_;
  rewrite_ = true;
}

void UserFile::HandOver(Unit& unit) {
  MakePendingMoves();
  if (removed_) {
    unit.Delete(path_);
  } else if (rewrite_) {
    // The kept entries in order, each stored as a read and a write of it would, lastActive kept.
    std::vector<uint8_t> kept;
    kept.reserve(static_cast<size_t>(live_) * entrySize_);
    for (int32_t u = 1; u <= entries_; ++u) {
      if (deleted_[u - 1]) continue;
      const size_t at = kept.size();
      kept.insert(kept.end(), EntryBytes(u), EntryBytes(u) + entrySize_);
      if (!normalized_) user_.NormalizeEntry(kept.data() + at);
    }
    unit.Replace(path_, codec::Chars(kept));
  } else if (inPlace_) {
    unit.Replace(path_, codec::Chars(bytes_));
  }
  inPlace_ = rewrite_ = removed_ = false;
}

}  // namespace zep
