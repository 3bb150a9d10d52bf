#include "league/reset_league.h"

#include <cctype>
#include <optional>
#include <string>

#include "config/ibbsinfo.h"
#include "config/program.h"
#include "league/clear_old_files.h"
#include "league/compile_nodelist.h"
#include "league/packet_name.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/codec.h"
#include "store/update.h"
#include "transport/distribute.h"
#include "transport/netmail.h"

namespace zep {
namespace {

using console::Write;

constexpr int kMaxLeagueSize = 32000;
constexpr const char* kResetText = "KJ DTX TKMKKTZKGBM RPD!";

bool CanOpen(const std::string& name) {
  return File::Open(name, File::Mode::kRead).has_value();
}

// True when text is a leading part of full, letters compared without case.
bool IsLeadingPart(const std::string& text, const std::string& full) {
  if (text.size() > full.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != full[i]) return false;
  }
  return true;
}

// A nodelist source: "zepnlist.*" other than the kept copy, the backup, or a leading part of
// either ("zepnlist" itself included).
bool NodelistSourceExists() {
  for (const fs::FoundFile& found : fs::Find("zepnlist.*")) {
    if (!IsLeadingPart(found.name, "zepnlist.old") && !IsLeadingPart(found.name, "zepnlist.bak")) {
      return true;
    }
  }
  return false;
}

int ReadKeyLower() {
  return std::tolower(console::ReadKey());
}

// A number answer: at most 5 characters of a line; the rest of a longer line is the next answer.
int ReadNumber() {
  return IntegerValue(console::ReadLine(5));
}

int16_t AskPermission(const char* question) {
  Write(question);
  return ReadKeyLower() == 'n' ? 0 : 1;
}

// The hub marker: the league's creationDate, 4 bytes. Written beside it and renamed into place,
// so that it is never left half written. A failure goes unreported.
void WriteHubMarker(int32_t creationDate) {
  constexpr size_t kCreationDate = 0;
  constexpr size_t kHubMarkerSize = 4;
  static_assert(kCreationDate + 4 == kHubMarkerSize);
  uint8_t bytes[kHubMarkerSize];
  codec::PutInt32(bytes + kCreationDate, creationDate);
  const std::string tempName = fs::UniqueTempName();
  std::optional<File> file = File::Open(tempName, File::Mode::kCreateExclusive);
  if (!file) return;
  const bool written = file->Write(bytes, sizeof bytes) == sizeof bytes;
  file->Close();
  if (!written || !fs::Rename(tempName, "HubNode.dat")) fs::Delete(tempName);
}

void AskSettings(NetworkStruct& network) {
  Write("\n\rThe next few question are important to the future of your Inter-BBS League.");
  Write("\n\rOnce you answer these questions, only a RESET can change them.");
  Write("\n\rMake sure you leave room to expand. Here is the general rule.\n\n\r");
  Write("(Number of BBS's) * (Number of Booths per BBS) <= 32000");
  Write("\n\rMax number of BBS's in your league [1 - 32000] : ");
  int maxBbs = ReadNumber();
  if (maxBbs > kMaxLeagueSize || maxBbs < 1) maxBbs = 1000;
  const int limit = kMaxLeagueSize / maxBbs;
  Write(Format("\n\rMax number of Booth's per BBS [1 - %d] : ", limit));
  int maxBooths = ReadNumber();
  if (maxBooths > limit || maxBooths < 1) maxBooths = limit;
  network.maxBbs = static_cast<int16_t>(maxBbs);
  network.maxBoothsPerBbs = static_cast<int16_t>(maxBooths);

  network.allowAnonymous =
      AskPermission("\n\rAllow users in league to create ANONYMOUS booths? [Y/n] ");
  network.allowAddChoices =
      AskPermission("\n\rAllow users in league to ADD CHOICES to booths? [Y/n] ");
  network.allowExpire = AskPermission("\n\rAllow users in league to create EXPIRE booths? [Y/n] ");
  network.allowMake = AskPermission("\n\rAllow users in league to MAKE booths? [Y/n] ");
  network.allowDelete = AskPermission("\n\rAllow users in league to DELETE booths? [Y/n] ");
}

// Tells every route of the former league to clear itself: one packet holding the global reset,
// stamped with the former league's creationDate, and its netmail.
void SendGlobalResets(IbbsInfo& info, int32_t formerCreationDate, time_t startTime) {
  Update update;
  for (int16_t n = 1; info.ReadRoutingRecord(n); ++n) {
    const int16_t target = info.route.targetBbsId;
    // The destination's address comes from its own record only.
    if (!info.ReadZEPNodesRecord(target)) {
      console::WriteWarning(Format("\r\nBBS %d has no record in %s; no packet was sent to it.\r\n",
                                   target, info.nodesFileName.c_str()));
      continue;
    }
    update.packetPath =
        info.bbs.programDir + "\\outbound\\" + NewPacketName(info.bbs.programDir, startTime);
    update.packetId.fromBbs = 0;
    update.packetId.toBbs = target;
    update.packetId.originBbs = info.thisNodeId;
    update.packetId.leagueNumber = static_cast<int16_t>(IntegerValue(info.bbs.leagueNumber));
    update.packetId.networkDate = formerCreationDate;
    update.op.opCode = OP_GLOBAL_RESET;
    update.op.bbsNumber = info.thisNodeId;
    update.globalReset.resetText = kResetText;
    update.WritePacketRecord();

    const NetmailStruct netmail = NetmailFrom(info.bbs);
    WriteNetmail(netmail, info.node.address, update.packetPath, "KFS");
  }
}

}  // namespace

void ResetLeague(int16_t hubFlag) {
  const time_t startTime = clock::NowSeconds();
  clock::SeedRandom(static_cast<unsigned>(startTime));
  const bool haveSource = NodelistSourceExists();

  bool formerHub = false;
  bool formerLeagueKnown = false;
  int32_t formerCreationDate = 0;
  {
    IbbsInfo info;
    IbbsInfo previous;
    info.ReadBBSRecord();
    previous.ReadBBSRecord();
    if (CanOpen("Network.ctl")) {
      previous.ReadNetworkRecord();
      formerLeagueKnown = true;
      formerCreationDate = previous.network.creationDate;
    }

    if (CanOpen("HubNode.dat")) {
      if (!haveSource) {
        Write("\r\n\nTo be able to reset your ENTIRE league, you must create");
        Write("\r\na ZEPNLIST.xxx file in the program directory for the RESET");
        Write("\r\nfunction to be able complete properly.\r\n");
        Exit(1);
      }
      Write("\r\n\nAre you sure you wish to reset your ENTIRE league?? [y/N] ");
      if (ReadKeyLower() != 'y') Exit(0);
      formerHub = true;
    }

    ClearOldFiles();
    MakeCurrent(info.bbs.programDir);

    console::ClearScreen();
    console::SetColor(console::kLightRed);
    bool hub = true;
    if (hubFlag == 0) {
      Write("\r\n\nAre you the MAIN HUB (BBS #1) for your league? [y/N] ");
      hub = ReadKeyLower() == 'y';
    }
    console::SetColor(console::kWhite);

    if (!hub) {
      Write("\r\n\nSince you are not the hub of your league, you will need to find a HUB that\r\n");
      Write("will supply you with a nodelist and the network.ctl file.\r\n\n");
      Write("When your HUB adds you to the network, his system will send your system a\r\n");
      Write("nodelist and network.ctl file.\r\n\n");
      Write("Once you have those files in your inbound directory, you will need to run\r\n");
      Write("ZEPMaint.exe SYNC. That will prepare you for the network.\r\n\n");
      Exit(0);
    }
    if (!haveSource) {
      Write("\r\n\nFor you to be the HUB of your league, you must create a ZEPNLIST.xxx file in");
      Write("\r\nthe program directory for the RESET function to be able complete properly.\r\n");
      Exit(1);
    }
    // The distribution at the end needs the routing list: a hub without a readable one stops
    // here, before any league file is written, rather than half founded.
    info.ReadRoutingRecord(1);

    AskSettings(info.network);
    info.network.creationDate = clock::NowSeconds();
    info.WriteNetworkRecord();
    WriteHubMarker(info.network.creationDate);

    Write("\r\nCompiling Nodelist..");
    CompileNodelist();
    if (!CanOpen("zepnodes.dat")) {
      Write("\r\nThere must be a ZEPNLIST.xxx in the program directory for RESET to complete.\r\n");
      Write("\nPlease fix this error and try again..\r\n");
      fs::Delete("network.ctl");
      fs::Delete("hubnode.dat");
      Exit(1);
    }
    Write("\r\n\nCompile Finished.\r\n");

    MakeCurrent(info.bbs.programDir);
    info.ReadLeague();

    if (formerHub) {
      if (formerLeagueKnown) {
        SendGlobalResets(info, formerCreationDate, startTime);
      } else {
        // Without the former league's stamp no member would accept a global reset.
        console::WriteWarning(
            "\r\nThe former network.ctl was missing; no global-reset packets were sent.\r\n");
      }
    }
    MakeCurrent(info.bbs.programDir);
  }

  DistributeNetworkFiles();
  Write("\r\nReset is complete.\r\n");
}

}  // namespace zep
