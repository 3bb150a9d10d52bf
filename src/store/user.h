// The user file "data\user.dat": one entry per user of the door, with the time of the last
// activity and, for every BBS of the league and every booth of it, the choice voted for.
// UserFile holds it whole while a routine changes it. Failures end the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/league_files.h"
#include "platform/file.h"
#include "unit/unit.h"

namespace zep {

// The fixed part of a user entry (35 bytes); the packed vote slots follow it in the file.
struct UserRecord {
  static constexpr size_t kSize = 35;
  static constexpr size_t kName = 0;
  static constexpr size_t kNameSize = 21;
  static constexpr size_t kDoorWord1 = 21;
  static constexpr size_t kDoorWord2 = 23;
  static constexpr size_t kDoorWord3 = 25;
  static constexpr size_t kDoorWord4 = 27;
  static constexpr size_t kLastActive = 29;
  static constexpr size_t kDoorWord5 = 33;
  using Bytes = std::array<uint8_t, kSize>;

  std::string name;  // exactly as the BBS passes it; at most 20 characters stored
  int16_t doorWord1 = 0;
  int16_t doorWord2 = 0;
  int16_t doorWord3 = 0;
  int16_t doorWord4 = 0;
  int32_t lastActive = 0;  // seconds since 1970
  int16_t doorWord5 = 0;

  Bytes Encode() const;
  static UserRecord Decode(const Bytes& bytes);
};
static_assert(UserRecord::kDoorWord1 == UserRecord::kName + UserRecord::kNameSize);
static_assert(UserRecord::kDoorWord2 == UserRecord::kDoorWord1 + 2);
static_assert(UserRecord::kDoorWord3 == UserRecord::kDoorWord2 + 2);
static_assert(UserRecord::kDoorWord4 == UserRecord::kDoorWord3 + 2);
static_assert(UserRecord::kLastActive == UserRecord::kDoorWord4 + 2);
static_assert(UserRecord::kDoorWord5 == UserRecord::kLastActive + 4);
static_assert(UserRecord::kDoorWord5 + 2 == UserRecord::kSize);

// One entry of the user file under a league's limits: its fixed part and its vote slots
// unpacked, and the codec between them and the entry's bytes. UserFile decodes its entries into
// one; the door's one-entry-at-a-time store (tools/league) is built on it.
class UserEntry {
 public:
  static constexpr int16_t kMaxUsers = 255;

  UserRecord entry;  // fixed part
  // votes[b - 1][s]: choice number (0 = no vote, 1..31) of BBS b's booth record s + 1. Each
  // array holds maxBoothsPerBbs + 3 slots; the last three are never used.
  std::vector<std::vector<uint8_t>> votes;
  int16_t maxBbs = 0;
  int16_t maxBoothsPerBbs = 0;
  int16_t voteWords = 0;  // 16-bit words of packed slots per entry

  // Sets the league limits and makes the vote slots. Limits no league has end the run naming
  // the file as shownPath; a league too large for memory ends it too.
  void SetLimits(int16_t maxBbs, int16_t maxBoothsPerBbs, const std::string& shownPath);
  // Slot s (from 0) of BBS b (from 1).
  uint8_t Slot(int bbs, int slot) const { return votes.at(bbs - 1).at(slot); }
  void SetSlot(int bbs, int slot, uint8_t choice) { votes.at(bbs - 1).at(slot) = choice; }
  // Bytes of one entry in the file.
  int64_t EntrySize() const;
  void ClearRecord();
  // The fixed part and the unpacked slots of the entry stored at bytes.
  void DecodeEntry(const uint8_t* bytes);
  std::vector<uint8_t> EncodeEntry() const;
  void EncodeEntry(uint8_t* bytes) const;
  // Stores the entry at bytes as a decode and an encode of it would.
  void NormalizeEntry(uint8_t* bytes) const;
  // The slots of BBS index b (from 0) from, and into, the packed words of an entry.
  void DecodeSlots(const uint8_t* entryBytes, int b);
  void EncodeSlots(uint8_t* entryBytes, int b) const;

  // Where each slot of a packed word of one BBS comes from after slot moves.
  struct SlotSource {
    int16_t word = -1;  // the word of the BBS it is in; -1 for none (the slot is cleared)
    uint8_t shift = 0;
  };
  struct WordMove {
    int16_t word;
    std::array<SlotSource, 3> from;
  };
  // The words of BBS index b that change when slot s takes the choice slot from[s] held (none
  // when from[s] < 0), every slot moving down or staying, and where each of their slots comes
  // from. Only words firstWord up to endWord hold slots that move. The same for every entry.
  std::vector<WordMove> SlotMoves(int b, const std::vector<int>& from, int firstWord,
                                  int endWord) const;
  // Makes those moves on the packed words of an entry stored as EncodeEntry writes it; the same
  // as decoding, moving and encoding the slots.
  void MoveSlots(uint8_t* entryBytes, int b, const std::vector<WordMove>& moves) const;

 private:
  int WordsPerBbs() const { return maxBoothsPerBbs / 3 + 1; }
};

// The user file's failures, named as the door's own store names them.
[[noreturn]] void DieUserRead(const std::string& shownPath);
// A user file past its limit cannot be used by any run: an error, as for an unusable one.
[[noreturn]] void DieTooManyUsers(const std::string& shownPath);

// The user file held whole in memory while a routine changes many entries, opened from the unit
// that takes its changes: read once, changed in memory, handed to the unit once. The file ends
// as the same changes made one entry at a time (read, change, write back in place; a deletion
// rewriting the file) would leave it. The object lives for one packet or one routine, inside
// its unit's life; a change that could not be written ends the run with the store's message
// before it is made.
class UserFile final : public HeldFile {
 public:
  // Takes the door lock through the unit, checks the limits, counts the entries (a missing file
  // is created empty; more than 255 entries end the run). The file's content is held in memory,
  // which must outlive the object; the unit must outlive it too.
  UserFile(Unit& unit, std::string_view dataDir, int16_t maxBbs, int16_t maxBoothsPerBbs,
           std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  UserFile(const UserFile&) = delete;
  UserFile& operator=(const UserFile&) = delete;
  ~UserFile();

  // Entries the file held when read (0 for an empty or missing file). Entries keep these numbers
  // while others are deleted.
  int32_t entries() const { return entries_; }
  // The last entry not deleted that holds the name, as a lookup finds it; 0 when none does.
  int32_t FindLast(std::string_view name) const;
  // The fixed part of entry u (from 1).
  UserRecord Fixed(int32_t u) const;
  // Entry u (from 1) decoded into the scratch entry: its fixed part and vote slots.
  const UserEntry& Entry(int32_t u);
  // The vote slots of BBS bbs (from 1) in entry u, decoded alone; a deleted entry still has them
  // until Save.
  const std::vector<uint8_t>& Slots(int32_t u, int16_t bbs);
  // Booth records of BBS bbs were removed, one after the other, each pair giving the record and
  // the database's record count before its removal: every entry's slots of that BBS move down
  // past each removed one and the freed ones at the end become empty; every entry is stamped
  // with now, as shifting the slots entry by entry per removal does. A file without entries stays
  // as it is. The moves of all calls are made together, in one pass over the entries, before an
  // entry or its slots are next read, or the file saved.
  void ShiftSlots(int16_t bbs, const std::vector<std::pair<int32_t, int32_t>>& removals);
  // Removes entry u; in the file the later entries move down by one. Removing the only entry left
  // removes the file.
  void Delete(int32_t u);
  // Hands what changed to the unit: the whole new content, or the file's removal. The unit asks
  // for it at Commit; Save hands it over now, for a routine that orders the unit's steps.
  void HandOver(Unit& unit) override;
  void Save() { HandOver(unit_); }

 private:
  uint8_t* EntryBytes(int32_t u) { return bytes_.data() + static_cast<size_t>(u - 1) * entrySize_; }
  void MakePendingMoves();
  // Reads the file whole and counts its entries.
  void Read();

  Unit& unit_;
  std::string path_;
  std::string shownPath_;
  UserEntry user_;  // the limits, the codec of an entry, and the entry last decoded
  size_t entrySize_ = 0;
  int32_t entries_ = 0;
  int32_t live_ = 0;                 // entries not deleted
  std::vector<bool> deleted_;        // per entry as read
  std::pmr::vector<uint8_t> bytes_;  // the file's content as the changes so far leave it
  bool normalized_ = false;          // every entry as EncodeEntry writes it
  // The slot moves ShiftSlots asked for, made at once for every entry before an entry is read or
  // the file saved: per BBS (from 1), where each of its slots takes its choice from (-1: none).
  std::map<int16_t, std::vector<int>> pendingMoves_;
  std::optional<int32_t> pendingStamp_;  // lastActive of every entry once the moves are made
  bool inPlace_ = false;                 // entries changed in place
  bool rewrite_ = false;                 // the file goes through a replacement
  bool removed_ = false;                 // its only entry is gone: the file goes
};

}  // namespace zep
