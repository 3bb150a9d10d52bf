#include "maintenance/delete_user.h"

#include <array>
#include <string>

#include "platform/console.h"
#include "platform/fatal.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"

namespace zep {

void DeleteUser(RunContext& context, const std::string& name) {
  const Paths& paths = context.paths();
  User user(paths.data);
  Database database;
  const NetworkStruct network = context.Network();
  context.ThisNodeId();

  const int16_t maxBbs = network.maxBbs;
  const int16_t maxBooths = network.maxBoothsPerBbs;
  user.Open(name, maxBbs, maxBooths);
  // Nobody of that name: nothing to take back, nothing to delete.
  if (user.isNewUser) return;
  // Every booth database the walk below opens is opened before the first vote is taken back, so
  // one that cannot be read and written ends the run with the booths, the journal and the user
  // as they were.
  for (int b = 1; b <= maxBbs; ++b) {
    if (context.Node(static_cast<int16_t>(b))) {
      database.Open(paths.data, DatabaseName(b), maxBbs, maxBooths);
    }
  }

  for (int16_t b = 1; b <= maxBbs; ++b) {
    const std::optional<ZEPNodeStruct> node = context.Node(b);
    if (!node) continue;
    const int16_t k = node->bbsId;
    database.Open(paths.data, DatabaseName(b), maxBbs, maxBooths);
    // A node record naming a BBS outside the league has no slots of its own.
    if (k < 1 || k > maxBbs) continue;
    for (int16_t s = 0; s < database.recordCount; ++s) {
      const int v = user.Slot(k, s);
      if (v < 1) continue;
      database.ReadRecord(static_cast<int16_t>(s + 1));
      int8_t& count = database.booth.voteCounts[v - 1];
      count = AdjustedVoteCount(count, -1);

      Update update(paths.data);
      update.op.opCode = OP_REMOVE_VOTE;
      update.op.bbsNumber = k;
      update.vote.boothName = database.booth.boothName;
      update.vote.choiceText = database.booth.choices[v - 1];
      update.vote.voteCount = 1;
      // A vote taken back here but never sent would stay counted everywhere else.
      if (!update.WriteUpdateRecord()) {
        Die(10, {"\n\nERROR: File Error in Update::WriteUpdateRecord() from file ",
                 update.updateShownPath, ".\n\n"});
      }

      database.WriteRecord();
    }
  }
  user.DeleteRecord();
}

void PurgeInactiveUsers(RunContext& context, int16_t days) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Purged (inactive) Users..\r\n");
  console::SetColor(console::kLightGreen);

  // Every name is taken before the first delete, which renumbers the entries.
  std::array<std::string, User::kMaxUsers> names;
  {
    User user(context.paths().data);
    const NetworkStruct& network = context.Network();
    user.OpenForWalk(network.maxBbs, network.maxBoothsPerBbs);
    for (int16_t u = 1; u <= user.userCount && u <= User::kMaxUsers; ++u) {
      user.ReadRecord(u);
      if (user.InactiveDays() >= days) names[u - 1] = user.entry.name;
    }
  }
  for (const std::string& name : names) {
    if (!name.empty()) DeleteUser(context, name);
  }
}

}  // namespace zep
