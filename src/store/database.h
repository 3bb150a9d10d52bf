// Booth databases: one file "data\bbsNNNNN.dat" per BBS, a plain sequence of 2207-byte booth
// records. BoothFile holds one whole while a routine changes it. Failures end the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "unit/unit.h"

namespace zep {

// One booth: its name (the key operations find it by), texts, up to 31 choices and one vote
// counter per choice. An empty text marks a free choice slot.
struct BoothRecord {
  static constexpr size_t kSize = 2207;
  static constexpr size_t kChoiceCount = 31;
  static constexpr size_t kBoothName = 0;
  static constexpr size_t kBoothNameSize = 34;
  static constexpr size_t kBoothText = 34;
  static constexpr size_t kBoothTextSize = 21;
  static constexpr size_t kMadeTime = 55;
  static constexpr size_t kDescription = 59;
  static constexpr size_t kDescriptionSize = 160;
  static constexpr size_t kChoices = 219;
  static constexpr size_t kChoiceSize = 63;
  static constexpr size_t kVoteCounts = 2172;
  static constexpr size_t kBoothFlags = 2203;
  static constexpr size_t kExpireDays = 2205;
  static constexpr int16_t kExpiresFlag = 4;  // booth is removed once older than expireDays
  using Bytes = std::array<uint8_t, kSize>;
  // Where record r (from 1) starts in its database.
  static constexpr int64_t FileOffset(int32_t r) { return (r - 1) * static_cast<int64_t>(kSize); }

  std::string boothName;
  std::string boothText;
  int32_t madeTime = 0;
  std::string description;
  std::array<std::string, kChoiceCount> choices;
  std::array<int8_t, kChoiceCount> voteCounts{};
  int16_t boothFlags = 0;
  int16_t expireDays = 0;

  // Texts are cut to their fields' widths; every byte after a text's terminator is zero.
  Bytes Encode() const;
  static BoothRecord Decode(const Bytes& bytes);
  // The numbers alone of the record that starts at p (its texts left empty), as Decode reads them.
  static BoothRecord DecodeNumbers(const uint8_t* p);
  // The name alone of the record that starts at p, as Decode reads it.
  static std::string DecodeName(const uint8_t* p);
  // Whether the text field of that width at p reads as text, as Decode would read it.
  static bool TextIs(const uint8_t* p, size_t width, std::string_view text);
  // Stores the record at p as Encode(Decode(record)) would: every byte after a text's end is
  // zero.
  static void Normalize(uint8_t* p);
  // Whether the record at p is as Normalize leaves it.
  static bool IsNormal(const uint8_t* p);
};
static_assert(BoothRecord::kBoothText == BoothRecord::kBoothName + BoothRecord::kBoothNameSize);
static_assert(BoothRecord::kMadeTime == BoothRecord::kBoothText + BoothRecord::kBoothTextSize);
static_assert(BoothRecord::kDescription == BoothRecord::kMadeTime + 4);
static_assert(BoothRecord::kChoices == BoothRecord::kDescription + BoothRecord::kDescriptionSize);
static_assert(BoothRecord::kVoteCounts ==
              BoothRecord::kChoices + BoothRecord::kChoiceCount * BoothRecord::kChoiceSize);
static_assert(BoothRecord::kBoothFlags == BoothRecord::kVoteCounts + BoothRecord::kChoiceCount);
static_assert(BoothRecord::kExpireDays == BoothRecord::kBoothFlags + 2);
static_assert(BoothRecord::kExpireDays + 2 == BoothRecord::kSize);

// A choice's vote count after adding amount votes (negative to take votes back). Every copy of a
// booth must end with the same count, so a result past 127 stays 127 instead of wrapping, and
// votes taken back leave 0 at least; a count below 0 (a peer's removals can leave one) grows
// from there, as every peer counts (-5 + 1 = -4).
int8_t AdjustedVoteCount(int8_t count, int amount);
// The count after an OP_ADD_VOTE of amount (the payload's low byte, signed: 255 takes one vote
// back): the sum peers make in 8 bits, kept within -128..127 instead of wrapping.
int8_t AddedVoteCount(int8_t count, int8_t amount);

// The database name of a BBS number: "bbs" and the number with five digits ("bbs00012").
std::string DatabaseName(int bbsNumber);

// A booth database opened the way every reader of one opens it: the league's limits checked
// (limits no league has end the run), a missing file created empty (no file then), one that is
// there but cannot be read and written ending the run.
struct OpenedDatabase {
  std::string path;       // full path
  std::string shownPath;  // as messages name it
  std::optional<File> file;
};
OpenedDatabase OpenDatabaseFile(std::string_view dataDir, const std::string& fileName,
                                int16_t maxBbs, int16_t maxBoothsPerBbs);
// The records a database of that many bytes holds: whole ones, never more than the league allows.
int32_t WholeRecords(int64_t bytes, int16_t maxBoothsPerBbs);
// A booth database's failures, named as the door's own store names them: one that could not be
// read, or opened for writing.
[[noreturn]] void DieDatabaseRead(const std::string& shownPath);
[[noreturn]] void DieDatabaseWriteOpen();

// A booth database held in memory while a routine changes it, opened from the unit that takes
// its changes: read once, changed record by record, handed to the unit once. The file ends as
// the same changes made by the door one operation at a time would leave it (each rewrite stores
// every kept record as a read and a write of it would). The object lives for one packet or one
// BBS of a routine, inside its unit's life; where a change could not be written, the change that
// fails ends the run with the store's message before it is made.
//
// Read whole, it takes any change; the unit is handed the changed records in place (votes need
// neither a rewrite nor room on the disk), the whole new content, or the file's removal. Sparse,
// for a routine that changes a few records of many databases (USER and PURGE taking votes
// back), it counts the records from the file's size and reads only the records Change asks for,
// each once, with one read; the unit is handed each as a change in place of the bytes that
// differ.
class BoothFile final : public HeldFile {
 public:
  struct Sparse {};
  static constexpr Sparse kSparse{};

  // Takes the door lock through the unit, checks the limits, counts the records (at most
  // maxBoothsPerBbs); a missing file is created empty. The file's content is held in memory,
  // which must outlive the object; the unit must outlive it too.
  BoothFile(Unit& unit, std::string_view dataDir, int bbsNumber, int16_t maxBbs,
            int16_t maxBoothsPerBbs,
            std::pmr::memory_resource* memory = std::pmr::get_default_resource());
  // The same, sparse: the file kept open, nothing read yet.
  BoothFile(Unit& unit, std::string_view dataDir, int bbsNumber, int16_t maxBbs,
            int16_t maxBoothsPerBbs, Sparse);
  BoothFile(const BoothFile&) = delete;
  BoothFile& operator=(const BoothFile&) = delete;
  ~BoothFile();

  int32_t recordCount() const { return recordCount_; }
  int16_t maxBoothsPerBbs() const { return maxBooths_; }
  // The file is opened again by a later operation: once its last booth was removed it exists
  // again, empty, as an opening creates it.
  void Reopen();
  // Record r (from 1); past the end an all-zero record.
  BoothRecord Read(int32_t r) const;
  // Record r with its numbers only, its texts empty: what a look at its age and flags needs.
  BoothRecord ReadNumbers(int32_t r) const;
  // The first record holding a booth of that name.
  std::optional<int32_t> Find(std::string_view boothName);
  // The first choice slot of record r (1 to recordCount) holding exactly that text, as
  // Read(r).choices reads it; an empty text finds the first free slot.
  std::optional<size_t> FindChoice(int32_t r, std::string_view choiceText) const;
  // Adds amount votes to choice slot `choice` of record r (1 to recordCount), as AdjustedVoteCount
  // counts (AddedVoteCount for an OP_ADD_VOTE's amount); the record ends as Write(r, the changed
  // Read(r)) would store it.
  enum class VoteChange { kAdjusted, kAdded };
  void AdjustVote(int32_t r, size_t choice, int amount, VoteChange change = VoteChange::kAdjusted);
  // Changes record r (1 to maxBoothsPerBbs) in place.
  void Write(int32_t r, const BoothRecord& booth);
  // Adds the booth after the last record.
  void Append(const BoothRecord& booth);
  // Removes record r; later records move down by one. The last record's removal removes the file.
  void Remove(int32_t r);
  // Sparse: record r (1 to recordCount) to be changed in memory, read from the file at its
  // first call; later calls give the same record as changed so far.
  BoothRecord& Change(int32_t r);
  // Hands what changed to the unit now, for a routine that lets the file go before the unit
  // commits; the unit asks for the rest at Commit.
  void Save() { HandOver(unit_); }
  void HandOver(Unit& unit) override;

 private:
  // Takes the door lock in the unit's order and opens the database, naming it in path_ and
  // shownPath_; no file when it was missing.
  std::optional<File> Open(std::string_view dataDir, int bbsNumber, int16_t maxBbs);
  // Where record r is held. After a removal the records stay where they were until they are
  // saved through a replacement or changed in place, and order_ says where each of 1 to
  // recordCount_ is.
  size_t RecordOffset(int32_t r) const {
    const size_t slot = order_.empty() ? static_cast<size_t>(r - 1) : order_[r - 1];
    return slot * BoothRecord::kSize;
  }
  // Moves the held records into their order, order_ then empty.
  void Compact();
  // The records in their order, as pieces of the held bytes.
  std::vector<std::string_view> RecordPieces() const;
  // The bytes of record r: in place when the held bytes have it whole, else copied into scratch
  // (zeros past the end).
  const uint8_t* RecordBytes(int32_t r, BoothRecord::Bytes& scratch) const;
  void SetStored(int32_t r);
  void Put(int32_t r, const BoothRecord& booth);
  // What a change in place may touch of a record: its counts alone, or any of its bytes.
  enum class ChangeScope { kCounts, kWhole };
  // Before a change in place of record r: the file checked writable, the bytes in scope as read
  // kept, the record marked changed.
  void MarkChanged(int32_t r, ChangeScope scope);
  // Whether record r is stored as Encode writes it.
  bool Stored(int32_t r) const {
    return normalized_ || (r >= 1 && static_cast<size_t>(r) <= stored_.size() && stored_[r - 1]);
  }
  void BuildIndex();
  // A file created empty at open must take the changes in place the unit writes.
  void CheckWritable();
  void HandOverSparse(Unit& unit);

  Unit& unit_;
  bool pending_ = false;  // changes not yet handed to the unit

  std::string path_;
  std::string shownPath_;
  int16_t maxBooths_ = 0;
  std::pmr::vector<uint8_t> bytes_;  // the file's content as the changes so far leave it
  std::vector<size_t> order_;        // after a removal: per record, its slot in bytes_
  int32_t recordCount_ = 0;
  bool present_ = true;       // false once the last record was removed
  bool writable_ = false;     // opened for update when read, or checked so since
  bool rewrite_ = false;      // the whole file goes through a replacement
  bool normalized_ = false;   // bytes_ holds exactly the records, each as Encode writes it
  std::vector<bool> stored_;  // per record: changed, so stored as Encode writes it
  size_t dirtyBegin_ = 0;     // the bytes changed in place
  size_t dirtyEnd_ = 0;
  size_t readSize_ = 0;  // the file's size as read (or last handed over)
  // A record changed in place: bytes from..from + size of it, as read, are at in asRead_.
  struct Snapshot {
    int32_t record;
    size_t from;
    size_t size;
    size_t at;
  };
  std::vector<uint8_t> asRead_;      // the snapshots' bytes
  std::vector<Snapshot> snapshots_;  // one per record changed in place since read
  std::vector<int32_t> snapshotOf_;  // per record: its snapshot, or -1
  // Sparse: the file open since it was counted, and every record Change took, as read and as
  // changed.
  bool sparse_ = false;
  std::optional<File> sparseFile_;
  struct Taken {
    BoothRecord::Bytes before;
    BoothRecord record;
  };
  std::map<int32_t, Taken> taken_;
  // Looked up by a view of a name as well.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  // name -> first record of that name
  std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> index_;
  bool indexValid_ = false;
};

}  // namespace zep
