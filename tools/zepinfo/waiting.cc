/*
 * Lists the inbound packets that came ahead of others on their link, by comparing the link serial
 * in each packet's head with the one the history expects next from its sender. Files without a
 * readable head are passed over.
 */
#include "zepinfo/waiting.h"

#include "formats/league_files.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/packet_identity.h"

namespace zep::info {

std::vector<WaitingPacket> PacketsWaiting(const Paths& paths, const PacketHistory& history,
                                          int32_t leagueStamp) {
  std::vector<WaitingPacket> waiting;
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::kPacketPattern))) {
    File::Refusal refusal = File::Refusal::kNone;
    std::optional<File> file = File::OpenReceived(paths.InInbound(found.name), refusal);
    if (!file) continue;
    const PacketHead head = ReadPacketHead(*file);
    if (!head.header || !head.identity) continue;
    const PacketIdStruct& id = *head.header;
    const PacketIdentity& identity = *head.identity;
    // A packet counts only when its header and identity name the same sender, whose history is
    // asked below.
    if (id.networkDate != leagueStamp || identity.hopSerial == 0 ||
        identity.fromBbs != id.fromBbs) {
      continue;
    }
    const uint32_t expected = history.Expected(id.fromBbs);
    if (identity.LinkSerial() <= expected) continue;
    // With 5 expected and a link serial of 8, the packet waits for 5 to 7.
    waiting.push_back({found.name, id.fromBbs, identity.hopSerial, identity.Announcement(),
                       expected, identity.LinkSerial() - 1});
  }
  return waiting;
}

}  // namespace zep::info
