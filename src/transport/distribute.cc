#include "transport/distribute.h"

#include <string>

#include "config/ibbsinfo.h"
#include "config/program.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/format.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"

namespace zep {

void DistributeNetworkFiles() {
  IbbsInfo info;
  info.ReadBBSRecord();
  info.FindNodeByAddress(info.bbs.address, info.thisNodeId);
  const time_t startTime = clock::NowSeconds();

  const std::string tag = LeagueTag(info.bbs);
  const std::string nodelistCopy = "zepnl" + tag + "." + clock::DayOfYear(startTime);
  const std::string controlCopy = "zepnt" + tag + ".ctl";

  MakeCurrent(info.bbs.programDir);
  CopyCommand("network.ctl", controlCopy);
  CopyCommand("zepnlist.old", nodelistCopy);

  const NetmailStruct netmail = NetmailFrom(info.bbs);
  for (int16_t n = 1; info.ReadRoutingRecord(n); ++n) {
    const int16_t target = info.route.targetBbsId;
    // The destination's address comes from its own record only.
    if (!info.ReadZEPNodesRecord(target)) {
      console::WriteWarning(
          Format("\r\nBBS %d has no record in %s; no nodelist or network.ctl was sent to it.\r\n",
                 target, info.nodesFileName.c_str()));
      continue;
    }
    // No flags: the mailer keeps the copies, which serve every route.
    WriteNetmail(netmail, info.node.address, info.bbs.programDir + "\\" + nodelistCopy, "");
    WriteNetmail(netmail, info.node.address, info.bbs.programDir + "\\" + controlCopy, "");
  }

  MakeCurrent(info.bbs.programDir);
}

}  // namespace zep
