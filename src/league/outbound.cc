#include "league/outbound.h"

#include <optional>
#include <string>

#include "config/ibbsinfo.h"
#include "config/program.h"
#include "league/packet_name.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/update.h"
#include "transport/netmail.h"

namespace zep {
namespace {

// The journal taken out of the door's way while its packets are made. The door's next append
// starts a new "data\update.dat"; one left behind by an interrupted run is sent by the next.
constexpr const char* kTakenJournal = "data\\update.out";

bool CanOpen(const std::string& path) {
  return File::Open(path, File::Mode::kRead).has_value();
}

// Sends every operation of the taken journal to every routed BBS, one packet and one netmail
// each, then removes the journal but for what reached it after it was read.
void SendTakenJournal(IbbsInfo& info, Update& update, time_t startTime) {
  Update taken;
  taken.updatePath = kTakenJournal;
  const OperationList read = taken.ReadAllUpdateRecords();

  // Nothing to carry: no packet and no netmail.
  if (!read.operations.empty()) {
    for (int16_t n = 1; info.ReadRoutingRecord(n); ++n) {
      const int16_t target = info.route.targetBbsId;
      // The destination's address comes from its own record only.
      if (!info.ReadZEPNodesRecord(target)) {
        console::WriteWarning(
            Format("\r\nBBS %d has no record in %s; no packet was sent to it.\r\n", target,
                   info.nodesFileName.c_str()));
        continue;
      }
      const std::string name = NewPacketName(info.bbs.programDir, startTime);
      update.packetPath = info.bbs.programDir + "\\outbound\\" + name;
      update.packetId.fromBbs = info.thisNodeId;
      update.packetId.toBbs = target;
      update.packetId.originBbs = info.thisNodeId;
      update.packetId.leagueNumber = static_cast<int16_t>(IntegerValue(info.bbs.leagueNumber));
      update.packetId.networkDate = info.network.creationDate;
      update.WritePacketRecords(read.operations);

      const NetmailStruct netmail = NetmailFrom(info.bbs);
      WriteNetmail(netmail, info.node.address, update.packetPath, "KFS");
    }
  }
  taken.RemoveSentOperations(read);
}

}  // namespace

void Outbound() {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Outbound Files..");
  console::SetColor(console::kLightGreen);
  const time_t startTime = clock::NowSeconds();

  Update update;
  const bool leftover = CanOpen(kTakenJournal);
  if (!leftover && !CanOpen(update.updatePath)) {
    console::Write("\r\nNo update file. Operation unneeded.\n");
    return;
  }

  IbbsInfo info;
  info.ReadLeague();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));

  // A packet whose path no netmail can carry would never leave: keep the journal instead.
  const std::string samplePacket = SamplePacketPath(info.bbs.programDir);
  if (!FitsNetmailSubject(samplePacket)) {
    console::WriteWarning("\r\nThe path of " + fs::HostPath(samplePacket).value_or(samplePacket) +
                          " is too long for a netmail subject; the update file is kept.\r\n");
    return;
  }

  // What an interrupted run left goes first, the journal the door wrote since then after it.
  if (leftover) SendTakenJournal(info, update, startTime);
  if (!CanOpen(kTakenJournal) && CanOpen(update.updatePath)) {
    if (!fs::Rename(update.updatePath, kTakenJournal)) {
      DieAbnormally(
          {"\n\nERROR: Unable to rename ", update.updatePath, " to ", kTakenJournal, ".\n\n"});
    }
    SendTakenJournal(info, update, startTime);
  }

  console::Write("\r\nNew packets and NetMail created.\n");
}

}  // namespace zep
