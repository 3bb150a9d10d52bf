#include "maintenance/expire_booths.h"

#include "config/ibbsinfo.h"
#include "platform/console.h"
#include "store/database.h"
#include "store/user.h"

namespace zep {
namespace {

bool Expired(const Database& database) {
  const databaseRecord& booth = database.record;
  return (booth.boothFlags & databaseRecord::kExpiresFlag) != 0 &&
         database.BoothAgeDays() > booth.expireDays;
}

}  // namespace

void ExpireBooths() {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Expired Booths..");
  console::SetColor(console::kLightGreen);

  User user;
  Database database;
  IbbsInfo info;
  info.ReadLeague();
  const int16_t maxBbs = info.network.maxBbs;
  const int16_t maxBooths = info.network.maxBoothsPerBbs;
  user.Open(User::kWalkName, maxBbs, maxBooths);

  for (int16_t b = 1; b <= maxBbs; ++b) {
    if (info.ReadZEPNodesRecord(b) == 0) continue;
    const int16_t k = info.node.bbsId;
    database.Open(DatabaseName(b), maxBbs, maxBooths);
    int16_t j = 1;
    while (j <= database.recordCount) {
      database.ReadRecord(j);
      if (!Expired(database)) {
        ++j;
        continue;
      }
      console::Write("\n\rMaking updates to user database..");
      user.ShiftSlotsForRemovedBooth(k, j, database.recordCount);
      console::Write("\n\rMaking updates to main database..");
      database.DeleteRecord();
      // The record that moved into position j is looked at next.
    }
  }
  console::Write("\r\nAll changes complete. Needed booths (if any) have been removed.\r\n");
}

}  // namespace zep
