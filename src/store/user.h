// The user file "data\user.dat": one entry per user of the door, with the time of the last
// activity and, for every BBS of the league and every booth of it, the choice voted for. A
// User object gives access to one entry at a time; it lives inside one routine, is opened once
// and owns the unpacked vote slots. Failures end the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/league_files.h"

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
  // Sets the league limits and makes the vote slots; a league too large for memory ends the run.
  void SetLimits(int16_t maxBbs, int16_t maxBoothsPerBbs);
  // The fixed part and the unpacked slots of one entry as stored.
  void DecodeEntry(const std::vector<uint8_t>& bytes);
  std::vector<uint8_t> EncodeEntry() const;
  int WordsPerBbs() const { return maxBoothsPerBbs / 3 + 1; }
};

}  // namespace zep
