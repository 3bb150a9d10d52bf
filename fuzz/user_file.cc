// Fuzz target: the user file "data\user.dat" with any contents, opened through User with league
// limits taken from the first bytes. Walks every entry, looks one up by name, stores a vote and
// reads it back, shifts the slots for a removed booth and deletes an entry, checking after each
// step what the file holds.
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "league/door_store.h"
#include "store/user.h"

namespace zep::fuzz {
namespace {

const char kUserFile[] = "ZEP/data/user.dat";

struct Entry {
  std::string name;
  std::vector<std::vector<uint8_t>> votes;
};

// Every entry of the file as User reads it.
std::vector<Entry> Entries(const Limits& limits) {
  User user(kDataDir);
  user.OpenForWalk(limits.maxBbs, limits.maxBoothsPerBbs);
  std::vector<Entry> entries;
  if (user.HoldsNoEntries()) return entries;
  for (int16_t u = 1; u <= user.userCount; ++u) {
    user.ReadRecord(u);
    for (const std::vector<uint8_t>& slots : user.votes) {
      for (uint8_t choice : slots) Check(choice <= 31, "a vote slot holds more than 5 bits");
    }
    entries.push_back(Entry{user.entry.name, user.votes});
  }
  return entries;
}

void Run(Input& input) {
  const Limits limits = ReadLimits(input);
  const int pickEntry = input.Word();
  const int bbs = 1 + input.Pick(limits.maxBbs);
  const int slot = input.Pick(limits.maxBoothsPerBbs);
  const uint8_t choice = static_cast<uint8_t>(1 + input.Byte() % 31);
  const int recordCount = 1 + input.Pick(limits.maxBoothsPerBbs);
  const int removed = 1 + input.Pick(recordCount);
  WriteFile(kUserFile, input.Rest());

  std::vector<Entry> entries = Entries(limits);
  if (entries.empty()) return;
  const size_t chosen = static_cast<size_t>(pickEntry) % entries.size();

  // The last entry of a name is the one found.
  size_t found = chosen;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == entries[chosen].name) found = i;
  }
  {
    User user(kDataDir);
    user.Open(entries[chosen].name, limits.maxBbs, limits.maxBoothsPerBbs);
    Check(!user.isNewUser && user.userNumber == static_cast<int16_t>(found + 1),
          "looking up an entry's name finds another entry");
    user.SetSlot(bbs, slot, choice);
    user.WriteRecord();
    entries[found].votes[bbs - 1][slot] = choice;
  }
  std::vector<Entry> after = Entries(limits);
  Check(after.size() == entries.size(), "storing a vote changed the number of entries");
  Check(after[found].votes == entries[found].votes, "a stored vote does not read back");

  // Booth `removed` of BBS bbs goes: the slots after it move down by one.
  {
    User walker(kDataDir);
    walker.OpenForWalk(limits.maxBbs, limits.maxBoothsPerBbs);
    walker.ShiftSlotsForRemovedBooth(static_cast<int16_t>(bbs), static_cast<int16_t>(removed),
                                     static_cast<int16_t>(recordCount));
  }
  for (Entry& entry : after) {
    std::vector<uint8_t>& slots = entry.votes[bbs - 1];
    for (int s = removed; s < recordCount; ++s) slots[s - 1] = slots[s];
    slots[recordCount - 1] = 0;
  }
  const std::vector<Entry> shifted = Entries(limits);
  Check(shifted.size() == after.size(), "shifting slots changed the number of entries");
  for (size_t i = 0; i < after.size(); ++i) {
    Check(shifted[i].name == after[i].name, "shifting slots changed a name");
    Check(shifted[i].votes == after[i].votes, "the slots did not shift as the booths did");
  }

  {
    User user(kDataDir);
    user.Open(entries[chosen].name, limits.maxBbs, limits.maxBoothsPerBbs);
    user.DeleteRecord();
  }
  after.erase(after.begin() + static_cast<long>(found));
  const std::vector<Entry> left = Entries(limits);
  Check(left.size() == after.size(), "deleting an entry did not remove exactly one");
  for (size_t i = 0; i < after.size(); ++i) {
    Check(left[i].name == after[i].name && left[i].votes == after[i].votes,
          "deleting an entry changed another one");
  }
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::Run)
