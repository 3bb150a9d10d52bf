#include "maintenance/expire_booths.h"

#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "store/database.h"
#include "store/user.h"
#include "unit/unit.h"

namespace zep {
namespace {

bool Expired(const BoothRecord& booth) {
  return (booth.boothFlags & BoothRecord::kExpiresFlag) != 0 &&
         clock::WholeDaysSince(booth.madeTime) > booth.expireDays;
}

}  // namespace

void ExpireBooths(RunContext& context) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Expired Booths..");
  console::SetColor(console::kLightGreen);

  const Paths& paths = context.paths();
  const NetworkStruct network = context.Network();
  const int16_t maxBbs = network.maxBbs;
  const int16_t maxBooths = network.maxBoothsPerBbs;
  // One unit: every rewritten database and the user file with its slots shifted land together,
  // so a kill never shifts slots twice. The user file takes the door lock before it is read.
  Unit unit(paths.program, Unit::kNoDoorFiles);
  UserFile users(unit, paths.data, maxBbs, maxBooths);
  RunCounts done;

  // A node directory shorter than the league has empty slots past its end.
  for (int32_t b = 1; b <= maxBbs; ++b) {
    const std::optional<ZEPNodeStruct> node = context.ListedNode(static_cast<int16_t>(b));
    if (!node) continue;
    const int16_t k = node->bbsId;
    BoothFile database(unit, paths.data, b, maxBbs, maxBooths);
    // Each removal: the record and the count before it. The users' slots of the BBS move past
    // all of them in one pass.
    std::vector<std::pair<int32_t, int32_t>> removals;
    int32_t j = 1;
    while (j <= database.recordCount()) {
      if (!Expired(database.ReadNumbers(j))) {
        ++j;
        continue;
      }
      console::Write("\n\rMaking updates to user database..");
      removals.emplace_back(j, database.recordCount());
      console::Write("\n\rMaking updates to main database..");
      database.Remove(j);
      // The record that moved into position j is looked at next.
    }
    if (removals.empty()) continue;
    done.boothsExpired += static_cast<int64_t>(removals.size());
    users.ShiftSlots(k, removals);
    database.Save();
  }
  context.Commit(unit, done);
  console::Write("\r\nAll changes complete. Needed booths (if any) have been removed.\r\n");
}

}  // namespace zep
