// The user file "data\user.dat": one entry per user of the door, with the time of the last
// activity and, for every BBS of the league and every booth of it, the choice voted for. A
// User object gives access to one entry at a time; it lives inside one routine, is opened once
// and owns the unpacked vote slots. Failures end the run.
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
#include "store/rewrite.h"

namespace zep {
class Unit;
}

namespace zep {

class UserFile;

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

class User {
 public:
  static constexpr int16_t kMaxUsers = 255;

  UserRecord entry;        // the entry in hand, fixed part
  bool isNewUser = false;  // Open found no entry of the name
  int16_t userCount = 0;   // entries in the file, at least 1 after Open
  int16_t userNumber = 0;  // entry in hand, from 1; for a new name the number it would get
  // votes[b - 1][s]: choice number (0 = no vote, 1..31) of BBS b's booth record s + 1. Each
  // array holds maxBoothsPerBbs + 3 slots; the last three are never used.
  std::vector<std::vector<uint8_t>> votes;
  int16_t maxBbs = 0;
  int16_t maxBoothsPerBbs = 0;
  int16_t voteWords = 0;  // 16-bit words of packed slots per entry
  std::string path;       // the file every operation opens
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
  void ClearRecord();

  // Slot s (from 0) of BBS b (from 1).
  uint8_t Slot(int bbs, int slot) const { return votes.at(bbs - 1).at(slot); }
  void SetSlot(int bbs, int slot, uint8_t choice) { votes.at(bbs - 1).at(slot) = choice; }
  // Bytes of one entry in the file.
  int64_t EntrySize() const;
  // True when the user file holds no entry at all (missing, or shorter than one entry's fixed
  // part): Open then still gives userCount 1, but entry 1 is only the empty one read past the
  // end, and writing it back would add an entry with an empty name.
  bool HoldsNoEntries() const;
  // Booth record `removed` of BBS bbs is about to go from a database of recordCount records:
  // every entry's slots of that BBS from there on move down by one and the last becomes empty,
  // so they keep pointing at the same booths. Each entry is written back in place (which
  // stamps lastActive). A file without entries is left as it is. Needs OpenForWalk.
  void ShiftSlotsForRemovedBooth(int16_t bbs, int16_t removed, int16_t recordCount);

 private:
  friend class UserFile;
  // Sets the league limits and makes the vote slots; a league too large for memory ends the run.
  void SetLimits(int16_t maxBbs, int16_t maxBoothsPerBbs);
  // The fixed part and the unpacked slots of one entry as stored.
  void DecodeEntry(const std::vector<uint8_t>& bytes);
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
  int WordsPerBbs() const { return maxBoothsPerBbs / 3 + 1; }
};

// The user file held whole in memory while a routine changes many entries: read once, changed
// in memory, written once by Save. The file ends as the same changes made through User one
// entry at a time would leave it. The object lives for one packet or one routine; a change that
// could not be written ends the run with User's message before it is made.
class UserFile {
 public:
  // As User::OpenForWalk: the limits, the entries counted (a missing file is created empty;
  // more than 255 entries end the run). The file's content is held in memory, which must outlive
  // the object.
  UserFile(std::string_view dataDir, int16_t maxBbs, int16_t maxBoothsPerBbs,
           std::pmr::memory_resource* memory = std::pmr::get_default_resource());

  // Entries the file held when read (0 for an empty or missing file). Entries keep these numbers
  // while others are deleted.
  int32_t entries() const { return entries_; }
  // The last entry not deleted that holds the name, as User::Open finds it; 0 when none does.
  int32_t FindLast(std::string_view name) const;
  // The fixed part of entry u (from 1).
  UserRecord Fixed(int32_t u) const;
  // Entry u (from 1) decoded into the scratch User: its fixed part and vote slots.
  const User& Entry(int32_t u);
  // The vote slots of BBS bbs (from 1) in entry u, decoded alone; a deleted entry still has them
  // until Save.
  const std::vector<uint8_t>& Slots(int32_t u, int16_t bbs);
  // Opens the file for the changes in place Save writes; ends the run with User::WriteRecord's
  // error when it cannot. Nothing for a file without entries.
  void OpenForUpdate();
  // Booth records of BBS bbs were removed, one after the other, each pair giving the record and
  // the database's record count before its removal: every entry's slots of that BBS move down
  // past each removed one and the freed ones at the end become empty; every entry is stamped
  // with now, as User::ShiftSlotsForRemovedBooth does per removal. A file without entries stays
  // as it is. The moves of all calls are made together, in one pass over the entries, before an
  // entry or its slots are next read, or the file saved.
  void ShiftSlots(int16_t bbs, const std::vector<std::pair<int32_t, int32_t>>& removals);
  // Removes entry u; in the file the later entries move down by one. Removing the only entry left
  // removes the file.
  void Delete(int32_t u);
  // Puts what changed on disk: in place, through one replacement, or the file's removal.
  void Save();
  // Hands what changed to the unit instead (the whole new content, or the file's removal), to
  // land with the unit's other changes; nothing is written beside the file before. Call it
  // before the first change.
  void WriteThrough(Unit& unit) { unit_ = &unit; }

 private:
  uint8_t* EntryBytes(int32_t u) { return bytes_.data() + static_cast<size_t>(u - 1) * entrySize_; }
  void MakePendingMoves();

  User user_;  // the limits, the codec of an entry, and the entry last decoded
  size_t entrySize_ = 0;
  int32_t entries_ = 0;
  int32_t live_ = 0;                 // entries not deleted
  std::vector<bool> deleted_;        // per entry as read
  std::pmr::vector<uint8_t> bytes_;  // the file's content as the changes so far leave it
  bool normalized_ = false;          // every entry as EncodeEntry writes it
  // The slot moves ShiftSlots asked for, made at once for every entry before an entry is read or
  // the file saved: per BBS (from 1), where each of its slots takes its choice from (-1: none).
  std::map<int16_t, std::vector<int>> pendingMoves_;
  std::optional<int32_t> pendingStamp_;         // lastActive of every entry once the moves are made
  bool inPlace_ = false;                        // entries changed in place
  bool rewrite_ = false;                        // the file goes through a replacement
  bool removed_ = false;                        // its only entry is gone: the file goes
  std::optional<File> update_;                  // opened at the first change in place
  std::optional<FileReplacement> replacement_;  // begun at the first deletion
  Unit* unit_ = nullptr;                        // not owned; Save hands the changes to it
};

}  // namespace zep
