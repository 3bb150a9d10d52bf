// Fuzz target: a booth database "data\bbs00001.dat" with any contents, opened through Database
// with league limits taken from the first bytes. Reads every record, changes a vote count in
// place, appends a booth and deletes one, checking after each step what the file holds.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "league/door_store.h"
#include "store/database.h"

namespace zep::fuzz {
namespace {

const char kName[] = "bbs00001";
const char kFile[] = "ZEP/data/bbs00001.dat";

// Every record the database counts, as it reads them.
std::vector<BoothRecord::Bytes> Records(const Limits& limits) {
  Database database;
  database.Open(kDataDir, kName, limits.maxBbs, limits.maxBoothsPerBbs);
  std::vector<BoothRecord::Bytes> records;
  for (int16_t n = 1; n <= database.recordCount; ++n) {
    database.ReadRecord(n);
    records.push_back(database.booth.Encode());
  }
  return records;
}

void Run(Input& input) {
  const Limits limits = ReadLimits(input);
  const int pickChange = input.Word();
  const int choice = input.Pick(static_cast<int>(BoothRecord::kChoiceCount));
  const int amount = static_cast<int8_t>(input.Byte());
  const int pickDelete = input.Word();
  const std::string bytes = input.Rest();
  WriteFile(kFile, bytes);

  std::vector<BoothRecord::Bytes> records = Records(limits);
  const size_t whole = bytes.size() / BoothRecord::kSize;
  Check(records.size() == std::min<size_t>(whole, static_cast<size_t>(limits.maxBoothsPerBbs)),
        "the database counts another number of records than the file holds");
  if (records.empty()) return;

  // A vote count changed in place reads back; votes taken back leave 0 at least, and no sum
  // wraps.
  const int16_t changed = static_cast<int16_t>(1 + pickChange % records.size());
  {
    Database database;
    database.Open(kDataDir, kName, limits.maxBbs, limits.maxBoothsPerBbs);
    database.ReadRecord(changed);
    int8_t& count = database.booth.voteCounts[choice];
    const int8_t before = count;
    count = AdjustedVoteCount(count, amount);
    Check(amount >= 0 || count >= 0, "votes taken back left a count below zero");
    Check(amount < 0 || count >= before, "votes added made a count smaller");
    records[changed - 1] = database.booth.Encode();
    database.WriteRecord();
  }
  Check(Records(limits) == records, "a record written in place does not read back");

  // A booth appended takes the next number.
  if (records.size() < static_cast<size_t>(limits.maxBoothsPerBbs)) {
    Database database;
    database.Open(kDataDir, kName, limits.maxBbs, limits.maxBoothsPerBbs);
    database.ReadRecord(changed);
    database.AppendRecord(database.booth);
    records.push_back(database.booth.Encode());
    Check(Records(limits) == records, "an appended booth does not read back after the others");
  }

  // A deleted booth goes; the later ones move down by one, unchanged.
  const size_t deleted = pickDelete % records.size();
  {
    Database database;
    database.Open(kDataDir, kName, limits.maxBbs, limits.maxBoothsPerBbs);
    database.ReadRecord(static_cast<int16_t>(deleted + 1));
    database.DeleteRecord();
  }
  records.erase(records.begin() + static_cast<long>(deleted));
  Check(Records(limits) == records, "deleting a booth changed the others");
  const std::optional<std::string> left = ReadFile(kFile);
  Check(left.value_or("").size() == records.size() * BoothRecord::kSize,
        "after a delete the file holds more than its records");
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::Run)
