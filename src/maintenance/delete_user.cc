#include "maintenance/delete_user.h"

#include <array>
#include <string>

#include "config/ibbsinfo.h"
#include "platform/console.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"

namespace zep {

void DeleteUser(const std::string& name) {
  User user;
  Database database;
  IbbsInfo info;
  info.ReadLeague();

  const int16_t maxBbs = info.network.maxBbs;
  const int16_t maxBooths = info.network.maxBoothsPerBbs;
  user.Open(name, maxBbs, maxBooths);
  // Nobody of that name: nothing to take back, nothing to delete.
  if (user.isNewUser != 0) return;

  for (int16_t b = 1; b <= maxBbs; ++b) {
    if (info.ReadZEPNodesRecord(b) == 0) continue;
    const int16_t k = info.node.bbsId;
    database.Open(DatabaseName(b), maxBbs, maxBooths);
    // A node record naming a BBS outside the league has no slots of its own.
    if (k < 1 || k > maxBbs) continue;
    for (int16_t s = 0; s < database.recordCount; ++s) {
      const int v = user.Slot(k, s);
      if (v < 1) continue;
      database.ReadRecord(static_cast<int16_t>(s + 1));
      int8_t& count = database.record.voteCounts[v - 1];
      count = AdjustedVoteCount(count, -1);

      Update update;
      update.op.opCode = OP_REMOVE_VOTE;
      update.op.bbsNumber = k;
      update.vote.boothName = database.record.boothName;
      update.vote.choiceText = database.record.choices[v - 1];
      update.vote.voteCount = 1;
      update.WriteUpdateRecord();

      database.WriteRecord(0);
    }
  }
  user.DeleteRecord();
}

void PurgeInactiveUsers(int16_t days) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Purged (inactive) Users..\r\n");
  console::SetColor(console::kLightGreen);

  // Every name is taken before the first delete, which renumbers the entries.
  std::array<std::string, User::kMaxUsers> names;
  {
    User user;
    IbbsInfo info;
    info.ReadNetworkRecord();
    user.Open(User::kWalkName, info.network.maxBbs, info.network.maxBoothsPerBbs);
    for (int16_t u = 1; u <= user.userCount && u <= User::kMaxUsers; ++u) {
      user.ReadRecord(u);
      if (user.InactiveDays() >= days) names[u - 1] = user.record.name;
    }
  }
  for (const std::string& name : names) {
    if (!name.empty()) DeleteUser(name);
  }
}

}  // namespace zep
