// The packets waiting in a BBS's inbound directory for packets before them on their link, found
// as INBOUND orders them: a packet of this league whose link serial is past the one the history
// expects next from its sender. Read from each packet's head; nothing is changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "store/packet_history.h"

namespace zep::info {

struct WaitingPacket {
  std::string name;  // in the inbound directory
  int16_t sender = 0;
  uint32_t hopSerial = 0;
  bool announcement = false;  // it only announces the link's last serial
  uint32_t firstMissing = 0;  // the hop serials it waits for
  uint32_t lastMissing = 0;
};

// In the order the directory lists them.
std::vector<WaitingPacket> PacketsWaiting(const Paths& paths, const PacketHistory& history,
                                          int32_t leagueStamp);

}  // namespace zep::info
