#include "maintenance/delete_user.h"

#include <string>
#include <vector>

#include "config/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/format.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"
#include "unit/unit.h"

namespace zep {
namespace {

// The user name buffer holds 41 characters; a longer joined name is cut to them. Stored names
// hold at most 20, so such a name is never found and the not-found texts apply.
constexpr size_t kNameChars = 41;

// Takes the votes of the deleted users back in the booth database of a BBS (its node record
// naming BBS k): each record where one of them voted read once and changed in memory, in the
// order of the users and of the slots. Each vote's OP_REMOVE_VOTE is added to the operations of
// its user.
void TakeBack(BoothFile& database, int16_t k, UserFile& users, const std::vector<int32_t>& deleted,
              std::vector<std::vector<uint8_t>>& journal) {
  Update update;
  for (size_t i = 0; i < deleted.size(); ++i) {
    const std::vector<uint8_t>& slots = users.Slots(deleted[i], k);
    for (int32_t s = 0; s < database.recordCount(); ++s) {
      const int v = slots[static_cast<size_t>(s)];
      if (v < 1) continue;
      BoothRecord& booth = database.Change(s + 1);
      int8_t& count = booth.voteCounts[v - 1];
      count = AdjustedVoteCount(count, -1);
      update.op.opCode = OP_REMOVE_VOTE;
      update.op.bbsNumber = k;
      update.vote.boothName = booth.boothName;
      update.vote.choiceText = booth.choices[v - 1];
      update.vote.voteCount = 1;
      const std::vector<uint8_t> bytes = update.EncodeOperation();
      journal[i].insert(journal[i].end(), bytes.begin(), bytes.end());
    }
  }
}

}  // namespace

size_t DeleteUsers(RunContext& context, Unit& unit, UserFile& users,
                   const std::vector<std::string>& names) {
  // Each name deletes the entry a lookup would find at that moment: the last one of the name.
  std::vector<int32_t> deleted;  // their entries stay readable until the user file is saved
  for (const std::string& name : names) {
    const int32_t u = users.FindLast(name);
    // Nobody of that name: nothing to take back, nothing to delete.
    if (u == 0) continue;
    deleted.push_back(u);
    users.Delete(u);
  }
  if (deleted.empty()) return 0;

  // The votes taken back, the journal's OP_REMOVE_VOTE for each (in the order of the users and
  // of their BBSes) and the user file land together in the unit: a vote taken back but never
  // sent would stay counted everywhere else. Every database with a node record is opened (and
  // created when missing).
  const Paths& paths = context.paths();
  const NetworkStruct& network = context.Network();
  const int16_t maxBbs = network.maxBbs;
  const int16_t maxBooths = network.maxBoothsPerBbs;
  std::vector<std::vector<uint8_t>> perUser(deleted.size());
  // A node directory shorter than the league has empty slots past its end.
  for (int32_t b = 1; b <= maxBbs; ++b) {
    const std::optional<ZEPNodeStruct> node = context.ListedNode(static_cast<int16_t>(b));
    if (!node) continue;
    const int16_t k = node->bbsId;
    BoothFile database(unit, paths.data, b, maxBbs, maxBooths, BoothFile::kSparse);
    // A node record naming a BBS outside the league has no slots of its own.
    if (k < 1 || k > maxBbs) continue;
    TakeBack(database, k, users, deleted, perUser);
    database.Save();
  }
  std::string journal;
  for (std::vector<uint8_t>& operations : perUser) {
    journal.append(operations.begin(), operations.end());
    std::vector<uint8_t>().swap(operations);
  }
  if (!journal.empty()) unit.Append(paths.Journal(), journal);
  users.Save();
  return deleted.size();
}

void DeleteUser(RunContext& context, const std::string& name) {
  const NetworkStruct& network = context.Network();
  Unit unit(context.paths().program, Unit::kNoDoorFiles);
  UserFile users(unit, context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  RunCounts done;
  done.usersDeleted = static_cast<int64_t>(DeleteUsers(context, unit, users, {name}));
  context.Commit(unit, done);
}

void UserCommand(RunContext& context, const std::vector<std::string>& nameWords) {
  using console::SetColor;
  using console::Write;

  if (nameWords.empty()) {
    Write("\r\nERROR: You must have a users name (as in the drop file) on the command line.\r\n");
    Exit(0);
  }
  SetColor(console::kGreen);
  Write("\r\nProcessing User Delete..");

  std::string name = nameWords[0];
  for (size_t i = 1; i < nameWords.size(); ++i) name += " " + nameWords[i];
  if (name.size() > kNameChars) name.resize(kNameChars);

  const NetworkStruct& network = context.Network();
  // The user file takes the door lock before it is read; the unit lets it go once the change
  // landed.
  Unit unit(context.paths().program, Unit::kNoDoorFiles);
  UserFile users(unit, context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  if (users.FindLast(name) == 0) {
    SetColor(console::kYellow);
    Write(Format("\r\n%s is not the name of any user in USER.dat\r\n\n", name.c_str()));
    Write("NOTE1: You must enter the user name as passed from the BBS.\r\n\n");
    Write("NOTE2: Capitalization of the user name is important.\r\n");
    Write(Format("ie: User 'Nora Quint' is not the same user as 'NORA QUINT' to the %s.\r\n",
                 programName));
    Exit(0);
  }
  SetColor(console::kLightGreen);
  Write(Format("\r\nUser %s has been found. Processing delete. ", name.c_str()));
  SetColor(console::kBlink + console::kLightRed);
  Write("DO NOT INTERRUPT!");
  SetColor(console::kLightGreen);
  RunCounts done;
  done.usersDeleted = static_cast<int64_t>(DeleteUsers(context, unit, users, {name}));
  context.Commit(unit, done);
  Write(Format("\r\n%s has been removed from USER.dat\r\n", name.c_str()));
}

void PurgeInactiveUsers(RunContext& context, int16_t days) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Purged (inactive) Users..\r\n");
  console::SetColor(console::kLightGreen);

  // Every name is taken before the first delete, which renumbers the entries.
  const NetworkStruct& network = context.Network();
  Unit unit(context.paths().program, Unit::kNoDoorFiles);
  UserFile users(unit, context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  std::vector<std::string> names;
  for (int32_t u = 1; u <= users.entries() && u <= UserEntry::kMaxUsers; ++u) {
    const UserRecord entry = users.Fixed(u);
    if (clock::WholeDaysSince(entry.lastActive) >= days && !entry.name.empty()) {
      names.push_back(entry.name);
    }
  }
  RunCounts done;
  done.usersDeleted = static_cast<int64_t>(DeleteUsers(context, unit, users, names));
  context.Commit(unit, done);
}

}  // namespace zep
