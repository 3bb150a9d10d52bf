#include "transport/distribute.h"

#include <optional>
#include <string>

#include "formats/league_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "transport/netmail.h"
#include "transport/routes.h"

namespace zep {

void DistributeNetworkFiles(RunContext& context, Unit& unit) {
  const BBSStruct& bbs = context.Settings();
  const Paths& paths = context.paths();
  const time_t startTime = clock::NowSeconds();

  const std::string tag = context.Tag();
  const std::string nodelistCopy =
      paths.InProgram(files::NodelistCopy(tag, clock::DayOfYear(startTime)));
  const std::string controlCopy = paths.InProgram(files::ControlCopy(tag));

  // A file that is not there is not copied; its netmails still name the copy. Both are taken
  // as the unit leaves them (RESET writes them in the same unit).
  if (unit.Stat(paths.NetworkControl())) unit.Copy(controlCopy, paths.NetworkControl());
  const std::string keptNodelist = paths.InProgram(files::kNodelistKeptCopy);
  if (unit.Stat(keptNodelist)) unit.Copy(nodelistCopy, keptNodelist);

  const NetmailStruct netmail = NetmailFrom(bbs);
  std::optional<std::string> unsent;  // a copy some netmail could not carry
  ForEachRoutedNode(context, "no nodelist or network.ctl was sent to it", std::nullopt,
                    [&](int16_t, const ZEPNodeStruct& node) {
                      // No flags: the mailer keeps the copies, which serve every route.
                      // A netmail that could not be written has been named.
                      for (const std::string* copy : {&nodelistCopy, &controlCopy}) {
                        if (!WriteNetmail(unit, netmail, node.address, *copy, "") && !unsent) {
                          unsent = *copy;
                        }
                      }
                    });
  if (!unsent) return;
  context.Fail(FitsNetmailSubject(*unsent)
                   ? "The nodelist and network.ctl did not go to every BBS of " +
                         std::string(files::kRoutes) + "; the netmails not written are named above."
                   : "The nodelist and network.ctl did not go to every BBS of " +
                         std::string(files::kRoutes) + ": copies in the program directory have " +
                         "paths like " + TooLongForSubject(*unsent) +
                         ". Choose a shorter program directory.");
}

}  // namespace zep
