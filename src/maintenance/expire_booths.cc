#include "maintenance/expire_booths.h"

#include "platform/console.h"
#include "store/database.h"
#include "store/user.h"

namespace zep {
namespace {

bool Expired(const Database& database) {
  const BoothRecord& booth = database.booth;
  return (booth.boothFlags & BoothRecord::kExpiresFlag) != 0 &&
         database.BoothAgeDays() > booth.expireDays;
}

}  // namespace

void ExpireBooths(RunContext& context) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Expired Booths..");
  console::SetColor(console::kLightGreen);

  const Paths& paths = context.paths();
  User user(paths.data);
  Database database;
  const NetworkStruct network = context.Network();
  context.ThisNodeId();
  const int16_t maxBbs = network.maxBbs;
  const int16_t maxBooths = network.maxBoothsPerBbs;
  user.OpenForWalk(maxBbs, maxBooths);

  for (int16_t b = 1; b <= maxBbs; ++b) {
    const std::optional<ZEPNodeStruct> node = context.Node(b);
    if (!node) continue;
    const int16_t k = node->bbsId;
    database.Open(paths.data, DatabaseName(b), maxBbs, maxBooths);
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
