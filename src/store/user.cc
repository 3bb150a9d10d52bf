#include "store/user.h"

#include <algorithm>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/codec.h"
#include "store/league_limits.h"
#include "store/rewrite.h"
#include "store/store_file.h"

namespace zep {
namespace {

// Bit positions of the three 5-bit slots of a word, for slot s at s mod 3.
constexpr int kSlotShift[3] = {10, 5, 0};
constexpr uint16_t kSlotMask = 0x1F;

[[noreturn]] void DieReadOpen(const std::string& shownPath) {
  Die(0, {"\n\nERROR #5: File Error in User::ReadRecord().\n\n", "Unable to open the file ",
          shownPath, ".\n\n"});
}

[[noreturn]] void DieWriteOpen() {
  Die(0, {"\n\nERROR #8: File Error in User::WriteRecord().\n\n"});
}

[[noreturn]] void DieShortWrite(const std::string& shownPath) {
  Die(0, {"\n\nERROR #9: File Error in User::WriteRecord() from file ", shownPath, ".\n\n"});
}

}  // namespace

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

int64_t User::EntrySize() const {
  return static_cast<int64_t>(UserRecord::kSize) + 2 * std::max<int64_t>(0, voteWords);
}

bool User::HoldsNoEntries() const {
  // The same test FindUserNumber counts by: the first fixed part cannot be read whole.
  std::optional<File> file = File::Open(path, File::Mode::kRead);
  return !file || file->Size() < static_cast<int64_t>(UserRecord::kSize);
}

void User::ShiftSlotsForRemovedBooth(int16_t bbs, int16_t removed, int16_t recordCount) {
  // Writing back the empty entry 1 of an empty file would add an entry with an empty name.
  if (HoldsNoEntries()) return;
  const bool hasSlots = bbs >= 1 && bbs <= maxBbs && recordCount >= 1;
  for (int16_t u = 1; u <= userCount; ++u) {
    ReadRecord(u);
    if (hasSlots) {
      for (int s = removed; s <= recordCount - 1; ++s) SetSlot(bbs, s - 1, Slot(bbs, s));
      SetSlot(bbs, recordCount - 1, 0);
    }
    WriteRecord();
  }
}

void User::DecodeEntry(const std::vector<uint8_t>& bytes) {
  UserRecord::Bytes fixed;
  std::copy_n(bytes.begin(), fixed.size(), fixed.begin());
  entry = UserRecord::Decode(fixed);
  const int words = std::max(0, static_cast<int>(voteWords));
  const int perBbs = WordsPerBbs();
  for (int b = 0; b < static_cast<int>(votes.size()); ++b) {
    for (int g = 0; g < perBbs && b * perBbs + g < words; ++g) {
      const uint16_t word = codec::GetUint16(&bytes[UserRecord::kSize + 2 * (b * perBbs + g)]);
      for (int k = 0; k < 3; ++k) votes[b][3 * g + k] = (word >> kSlotShift[k]) & kSlotMask;
    }
  }
}

std::vector<uint8_t> User::EncodeEntry() const {
  std::vector<uint8_t> bytes(static_cast<size_t>(EntrySize()), 0);
  const UserRecord::Bytes fixed = entry.Encode();
  std::copy(fixed.begin(), fixed.end(), bytes.begin());
  const int words = std::max(0, static_cast<int>(voteWords));
  const int perBbs = WordsPerBbs();
  for (int b = 0; b < static_cast<int>(votes.size()); ++b) {
    for (int g = 0; g < perBbs && b * perBbs + g < words; ++g) {
      uint16_t word = 0;
      for (int k = 0; k < 3; ++k) {
        word |= static_cast<uint16_t>((votes[b][3 * g + k] & kSlotMask) << kSlotShift[k]);
      }
      codec::PutUint16(&bytes[UserRecord::kSize + 2 * (b * perBbs + g)], word);
    }
  }
  return bytes;
}

void User::Open(std::string_view name, int16_t maxBbsValue, int16_t maxBoothsValue) {
  SetLimits(maxBbsValue, maxBoothsValue);
  FindUserNumber(name);
  if (userCount < 1) userCount = 1;
  if (!isNewUser) {
    ReadRecord(userNumber);
  } else {
    ClearRecord();
    entry.name = codec::FitText(name, UserRecord::kNameSize);
  }
}

void User::OpenForWalk(int16_t maxBbsValue, int16_t maxBoothsValue) {
  SetLimits(maxBbsValue, maxBoothsValue);
  FindUserNumber(std::nullopt);
  if (userCount < 1) userCount = 1;
  ClearRecord();
}

void User::SetLimits(int16_t maxBbsValue, int16_t maxBoothsValue) {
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
  Die(0, {"\n\nERROR #3: File Error in User::FindUserNumber().\n\n"});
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
  if (!file) DieReadOpen(shownPath);
  if (file->Seek((userNumber - 1) * EntrySize())) file->Read(bytes.data(), bytes.size());
  file->Close();
  DecodeEntry(bytes);
}

void User::WriteRecord() {
  if (userNumber < 1 || userNumber > kMaxUsers) {
    Die(0,
        {Format("\n\nERROR #7: The value of userNumber was equal to %d in User::WriteRecord().\n\n",
                userNumber)});
  }
  std::optional<File> file = File::Open(path, File::Mode::kUpdate);
  if (!file) DieWriteOpen();
  entry.lastActive = clock::NowSeconds();
  const std::vector<uint8_t> bytes = EncodeEntry();
  if (!file->Seek((userNumber - 1) * EntrySize()) ||
      file->Write(bytes.data(), bytes.size()) != bytes.size() || !file->Close()) {
    DieShortWrite(shownPath);
  }
}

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
    if (!source) DieReadOpen(shownPath);
    // A companion left by an interrupted delete goes first, so none of its entries mix in.
    std::optional<FileReplacement> target = FileReplacement::Begin(path);
    if (!target) DieWriteOpen();
    for (int16_t i = 1; i <= userCount; ++i) {
      std::vector<uint8_t> bytes(static_cast<size_t>(EntrySize()), 0);
      source->Read(bytes.data(), bytes.size());
      if (i == removed) continue;
      ClearRecord();
      DecodeEntry(bytes);
      const std::vector<uint8_t> out = EncodeEntry();
      if (target->file().Write(out.data(), out.size()) != out.size()) DieShortWrite(shownPath);
    }
    source->Close();
    store::InstallRewrite(*target);
  }
  userNumber = 0;
}

int16_t User::InactiveDays() const {
  return clock::WholeDaysSince(entry.lastActive);
}

void User::ClearRecord() {
  entry = UserRecord{};
  for (std::vector<uint8_t>& slots : votes) std::fill(slots.begin(), slots.end(), 0);
}

}  // namespace zep
