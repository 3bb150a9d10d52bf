// Fuzz target: INBOUND on one packet whose header and operations come from the input, at the
// hub or at a member (the first byte says) of a league of four BBSes; this BBS, 1:1/1, is BBS 1 at
// the hub and BBS 2 at a member, which routes to the hub. However the header names sender and
// receiver, a hub keeps its league files, and a member keeps them unless the packet came from
// sender 0 or the hub. Relay copies go only to routed BBSes other than the sender.
#include "config/run_context.h"
#include "formats/control_records.h"
#include "formats/node_directory.h"
#include "fuzz/support.h"
#include "league/clear_old_files.h"
#include "league/inbound.h"
#include "store/update.h"

namespace zep::fuzz {
namespace {

std::string NodeRecord(int16_t bbs, const char* address) {
  ZEPNodeStruct node;
  node.bbsId = bbs;
  node.description1 = "BBS";
  node.address = address;
  const ZEPNodeStruct::Bytes bytes = node.Encode();
  return std::string(bytes.begin(), bytes.end());
}

void FromInput(Input& input) {
  const bool hub = input.Byte() & 1;
  PacketIdStruct header;
  header.fromBbs = static_cast<int16_t>(input.Word());
  header.toBbs = static_cast<int16_t>(input.Word());
  header.originBbs = static_cast<int16_t>(input.Word());
  header.leagueNumber = 7;
  header.networkDate = 1000;
  header.signature = PacketIdStruct::kSignatureText;
  const PacketIdStruct::Bytes headerBytes = header.Encode();
  const std::string packet = std::string(headerBytes.begin(), headerBytes.end()) + input.Rest();

  NetworkStruct network;
  network.maxBbs = 4;
  network.maxBoothsPerBbs = 4;
  network.creationDate = 1000;
  const NetworkStruct::Bytes control = network.Encode();
  WriteFile("ZEP/network.ctl", std::string(control.begin(), control.end()));
  WriteFile("ZEP/zepnodes.dat", NodeRecord(1, hub ? "1:1/1" : "1:1/9") +
                                    NodeRecord(2, hub ? "1:1/2" : "1:1/1") +
                                    NodeRecord(3, "1:1/3") + NodeRecord(4, "1:1/4"));
  WriteFile("ZEP/route.ctl", hub ? "2\n3\n" : "1\n");
  if (hub) WriteFile("ZEP/HubNode.dat", std::string(4, '\0'));
  WriteFile("IN/zepabcde.001", packet);

  RunContext context(DosName("ZEP/bbs.cfg"));
  // As a command runs it: a global reset it stops at clears the BBS.
  Completes([&] {
    if (Inbound(context, OnGlobalReset::kStop).globalReset) ClearForGlobalReset(context);
  });

  const bool fromHubSide = header.fromBbs == 0 || (!hub && header.fromBbs == 1);
  if (hub || !fromHubSide) {
    Check(ReadFile("ZEP/network.ctl").has_value(), "a packet cleared the BBS from the wrong side");
    Check(ReadFile("ZEP/zepnodes.dat").has_value(), "a packet cleared the node directory");
  }
  if (hub) Check(ReadFile("ZEP/HubNode.dat").has_value(), "a packet took the hub marker");
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
