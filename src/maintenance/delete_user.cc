#include "maintenance/delete_user.h"

#include <map>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/fatal.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"

namespace zep {
namespace {

// Takes the votes of the deleted users back from the booth database of every BBS with a node
// record, one database at a time, each read once. With journal set, each vote's OP_REMOVE_VOTE
// is added to the operations of its user; with write set, every changed booth record is written
// once. A database that could not take its changes ends the run before the journal is touched:
// the first pass already asks for its record in place.
void TakeVotesBack(RunContext& context, const std::vector<User>& deleted,
                   std::vector<std::vector<uint8_t>>* journal, bool write) {
  const Paths& paths = context.paths();
  const NetworkStruct& network = context.Network();
  const int16_t maxBbs = network.maxBbs;
  const int16_t maxBooths = network.maxBoothsPerBbs;
  Update update(paths.data);
  for (int32_t b = 1; b <= maxBbs; ++b) {
    const std::optional<ZEPNodeStruct> node = context.Node(static_cast<int16_t>(b));
    if (!node) continue;
    const int16_t k = node->bbsId;
    BoothFile database(paths.data, b, maxBbs, maxBooths);
    // A node record naming a BBS outside the league has no slots of its own.
    if (k < 1 || k > maxBbs) continue;
    std::map<int32_t, BoothRecord> changed;  // each record read once, changed in memory
    for (size_t i = 0; i < deleted.size(); ++i) {
      for (int32_t s = 0; s < database.recordCount(); ++s) {
        const int v = deleted[i].Slot(k, s);
        if (v < 1) continue;
        auto [entry, fresh] = changed.try_emplace(s + 1);
        if (fresh) entry->second = database.Read(s + 1);
        BoothRecord& booth = entry->second;
        int8_t& count = booth.voteCounts[v - 1];
        count = AdjustedVoteCount(count, -1);
        if (journal) {
          update.op.opCode = OP_REMOVE_VOTE;
          update.op.bbsNumber = k;
          update.vote.boothName = booth.boothName;
          update.vote.choiceText = booth.choices[v - 1];
          update.vote.voteCount = 1;
          const std::vector<uint8_t> bytes = update.EncodeOperation();
          (*journal)[i].insert((*journal)[i].end(), bytes.begin(), bytes.end());
        }
      }
    }
    if (changed.empty()) continue;
    if (!write) {
      // Asks for the database in place, so that a database that cannot take the change ends
      // the run now; nothing is written.
      database.Write(changed.begin()->first, database.Read(changed.begin()->first));
      continue;
    }
    for (const auto& [r, booth] : changed) database.Write(r, booth);
    database.Save();
  }
}

}  // namespace

void DeleteUsers(RunContext& context, UserFile& users, const std::vector<std::string>& names) {
  // Each name deletes the entry a lookup would find at that moment: the last one of the name.
  std::vector<User> deleted;
  for (const std::string& name : names) {
    const int32_t u = users.FindLast(name);
    // Nobody of that name: nothing to take back, nothing to delete.
    if (u == 0) continue;
    deleted.push_back(users.Entry(u));
    users.Delete(u);
  }
  if (deleted.empty()) return;
  context.ThisNodeId();

  // The votes go into the journal, in the order of the users and of their BBSes, before any is
  // taken out of a database: a vote taken back here but never sent would stay counted
  // everywhere else.
  std::vector<std::vector<uint8_t>> perUser(deleted.size());
  TakeVotesBack(context, deleted, &perUser, false);
  std::vector<uint8_t> journal;
  for (const std::vector<uint8_t>& operations : perUser) {
    journal.insert(journal.end(), operations.begin(), operations.end());
  }
  perUser.clear();
  Update update(context.paths().data);
  if (!update.AppendUpdateRecords(journal)) {
    Die(10, {"\n\nERROR: File Error in Update::WriteUpdateRecord() from file ",
             update.updateShownPath, ".\n\n"});
  }
  journal.clear();
  TakeVotesBack(context, deleted, nullptr, true);
  users.Save();
}

void DeleteUser(RunContext& context, const std::string& name) {
  const NetworkStruct& network = context.Network();
  UserFile users(context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  DeleteUsers(context, users, {name});
}

void PurgeInactiveUsers(RunContext& context, int16_t days) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Purged (inactive) Users..\r\n");
  console::SetColor(console::kLightGreen);

  // Every name is taken before the first delete, which renumbers the entries.
  const NetworkStruct& network = context.Network();
  UserFile users(context.paths().data, network.maxBbs, network.maxBoothsPerBbs);
  std::vector<std::string> names;
  for (int32_t u = 1; u <= users.entries() && u <= User::kMaxUsers; ++u) {
    const User& user = users.Entry(u);
    if (user.InactiveDays() >= days && !user.entry.name.empty()) names.push_back(user.entry.name);
  }
  DeleteUsers(context, users, names);
}

}  // namespace zep
