#include "league/reset_league.h"

#include <cctype>
#include <optional>
#include <string>

#include "config/program.h"
#include "formats/codec.h"
#include "formats/league_files.h"
#include "formats/league_limits.h"
#include "formats/value_lines.h"
#include "league/clear_old_files.h"
#include "league/compile_nodelist.h"
#include "league/packet_name.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/packet_history.h"
#include "store/packet_identity.h"
#include "store/update.h"
#include "transport/distribute.h"
#include "transport/netmail.h"
#include "transport/routes.h"
#include "unit/unit.h"

namespace zep {
namespace {

using console::Write;

constexpr const char* kResetText = "KJ DTX TKMKKTZKGBM RPD!";

bool CanOpen(const std::string& name) {
  return File::Open(name, File::Mode::kRead).has_value();
}

// True when text is a leading part of full, letters compared without case.
bool IsLeadingPart(const std::string& text, std::string_view full) {
  return text.size() <= full.size() && fs::EqualNoCase(text, full.substr(0, text.size()));
}

// A nodelist source: "zepnlist.*" other than the kept copy, the backup, or a leading part of
// either ("zepnlist" itself included).
bool NodelistSourceExists(const Paths& paths) {
  for (const fs::FoundFile& found : fs::Find(paths.InProgram(files::kNodelistSourcePattern))) {
    if (!IsLeadingPart(found.name, files::kNodelistKeptCopy) &&
        !IsLeadingPart(found.name, files::kNodelistBackup)) {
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

// The new control record, in the unit: the rest of the run reads it from there.
void WriteNetworkRecord(Unit& unit, const Paths& paths, const NetworkStruct& network) {
  const NetworkStruct::Bytes bytes = network.Encode();
  if (!unit.TryReplace(paths.NetworkControl(), codec::Chars(bytes))) {
    Die(10, {"\n\nERROR: File Error in IbbsInfo::WriteNetworkRecord() from file ",
             std::string(files::kNetworkControl), ".\n\n"});
  }
}

// The hub marker holds the league's creationDate; it replaces any older one whole, with the
// control record in the same unit, so that no hub is left without its marker.
void WriteHubMarker(Unit& unit, const Paths& paths, int32_t creationDate) {
  HubMarkerStruct marker;
  marker.creationDate = creationDate;
  const HubMarkerStruct::Bytes bytes = marker.Encode();
  unit.Replace(paths.HubMarker(), codec::Chars(bytes));
}

// The clearing alone, as one unit: RESET ending before it founds a league.
void CommitClearing(RunContext& context) {
  Unit unit(context.paths().program, Unit::kDoorFiles);
  EmptyLeagueDirectories(context, unit);
  ForgetLeague(context, unit);
  unit.Commit();
  SayCleared();
}

// "the packet A" or "the packets A, B": what the clearing's INBOUND applied.
std::string PacketsNamed(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "the packet " : "the packets ";
  for (size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + names[i];
  return text;
}

void AskSettings(NetworkStruct& network) {
  Write("\n\rThe next few question are important to the future of your Inter-BBS League.");
  Write("\n\rOnce you answer these questions, only a RESET can change them.");
  Write("\n\rMake sure you leave room to expand. Here is the general rule.\n\n\r");
  Write("(Number of BBS's) * (Number of Booths per BBS) <= 32000");
  Write("\n\rMax number of BBS's in your league [1 - 32000] : ");
  int maxBbs = ReadNumber();
  if (maxBbs > kMaxLeagueBooths || maxBbs < 1) maxBbs = 1000;
  const int limit = kMaxLeagueBooths / maxBbs;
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
void SendGlobalResets(RunContext& context, Unit& unit, int16_t thisNode, int32_t formerCreationDate,
                      time_t startTime) {
  const Paths& paths = context.paths();
  const NetmailStruct netmail = NetmailFrom(context.Settings());
  Update update(paths.data);
  // The former league's history gives the serial; a reset is applied whenever it comes (hop
  // serial 0). The history goes with the clearing.
  PacketHistory history(paths.data);
  PacketIdentity identity;
  identity.key.origin = thisNode;
  identity.key.stamp = static_cast<uint32_t>(formerCreationDate);
  identity.key.serial = history.TakeOriginSerial(static_cast<int32_t>(startTime));
  identity.fromBbs = 0;
  ForEachRoutedNode(context, "no packet was sent to it", std::nullopt,
                    [&](int16_t target, const ZEPNodeStruct& node) {
                      update.packetPath = NewPacketPath(paths.outbound, startTime, unit);
                      update.packetId.fromBbs = 0;
                      update.packetId.toBbs = target;
                      update.packetId.originBbs = thisNode;
                      update.packetId.leagueNumber = context.LeagueNumber();
                      update.packetId.networkDate = formerCreationDate;
                      update.op.opCode = OP_GLOBAL_RESET;
                      update.op.bbsNumber = thisNode;
                      update.globalReset.resetText = kResetText;
                      // The packet goes only with its netmail; one that could not be written has
                      // been named.
                      identity.toBbs = target;
                      unit.Create(update.packetPath, WithIdentity(update.PacketBytes(), identity));
                      if (!WriteNetmail(unit, netmail, node.address, update.packetPath, "KFS")) {
                        unit.Delete(update.packetPath);
                      }
                    });
}

}  // namespace

void ResetLeague(RunContext& context, bool askHub) {
  const time_t startTime = clock::NowSeconds();
  clock::SeedRandom(static_cast<unsigned>(startTime));
  const Paths& paths = context.paths();
  const bool haveSource = NodelistSourceExists(paths);

  bool formerHub = false;
  bool formerLeagueKnown = false;
  int32_t formerCreationDate = 0;
  if (context.HasNetwork()) {
    formerLeagueKnown = true;
    formerCreationDate = context.Network().creationDate;
  }

  if (CanOpen(paths.HubMarker())) {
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

  // Nothing is deleted before the answers are in: the clearing's deletions go with the unit
  // that founds the new league, so a run stopped before it commits leaves the former league
  // whole (the next RESET still knows it was the hub and the former stamp).
  const std::vector<std::string> applied = PrepareClearing(context);

  console::ClearScreen();
  console::SetColor(console::kLightRed);
  bool hub = true;
  if (askHub) {
    Write("\r\n\nAre you the MAIN HUB (BBS #1) for your league? [y/N] ");
    hub = ReadKeyLower() == 'y';
  }
  console::SetColor(console::kWhite);

  if (!hub) {
    CommitClearing(context);
    Write("\r\n\nSince you are not the hub of your league, you will need to find a HUB that\r\n");
    Write("will supply you with a nodelist and the network.ctl file.\r\n\n");
    Write("When your HUB adds you to the network, his system will send your system a\r\n");
    Write("nodelist and network.ctl file.\r\n\n");
    Write("Once you have those files in your inbound directory, you will need to run\r\n");
    Write("ZEPMaint.exe SYNC. That will prepare you for the network.\r\n\n");
    Exit(0);
  }
  if (!haveSource) {
    CommitClearing(context);
    Write("\r\n\nFor you to be the HUB of your league, you must create a ZEPNLIST.xxx file in");
    Write("\r\nthe program directory for the RESET function to be able complete properly.\r\n");
    Exit(1);
  }
  // The distribution at the end needs the routing list: a hub without a readable one stops
  // here, cleared, before any league file is written, rather than half founded.
  try {
    context.Routes();
  } catch (const Fatal&) {
    CommitClearing(context);
    throw;
  }

  NetworkStruct network;
  AskSettings(network);
  network.creationDate = clock::NowSeconds();

  // From here on every change is part of one unit, holding the door lock (the clearing deletes
  // the booth databases and the user file) only now that nothing waits for the sysop. A run that
  // ends on the way (an address or route the node directory lacks, no directory compiled)
  // commits what it did up to there, as it always has; the global resets and the distribution
  // land only with the rest.
  Unit unit(paths.program, Unit::kDoorFiles);
  std::optional<size_t> sending;
  try {
    ForgetLeague(context, unit);
    WriteNetworkRecord(unit, paths, network);
    WriteHubMarker(unit, paths, network.creationDate);

    Write("\r\nCompiling Nodelist..");
    CompileNodelist(context, unit);
    if (!unit.Stat(paths.NodeDirectory())) {
      Write("\r\nThere must be a ZEPNLIST.xxx in the program directory for RESET to complete.\r\n");
      Write("\nPlease fix this error and try again..\r\n");
      unit.Delete(paths.NetworkControl());
      unit.Delete(paths.HubMarker());
      Exit(1);
    }
    Write("\r\n\nCompile Finished.\r\n");

    context.Network();
    // The new directory must list this BBS, with or without routes to send to.
    const int16_t thisNode = context.ThisNodeId();

    sending = unit.Mark();
    if (formerHub) {
      if (formerLeagueKnown) {
        SendGlobalResets(context, unit, thisNode, formerCreationDate, startTime);
      } else {
        // Without the former league's stamp no member would accept a global reset.
        console::WriteWarning(
            "\r\nThe former network.ctl was missing; no global-reset packets were sent.\r\n");
      }
    }
    DistributeNetworkFiles(context, unit);
  } catch (Fatal& fatal) {
    // A change that could not be written drops the unit: every file stays as it was, but for
    // what the clearing's INBOUND applied before the questions. A run ended by what the league's
    // files hold keeps what it did up to there.
    if (unit.CanCommit()) {
      if (sending) unit.DropSince(*sending);
      EmptyLeagueDirectories(context, unit);
      unit.Commit();
      SayCleared();
    } else if (!applied.empty()) {
      fatal.pieces.push_back("Before the questions, INBOUND applied and removed " +
                             PacketsNamed(applied) + "; that stays.\n\n");
    }
    throw;
  }
  EmptyLeagueDirectories(context, unit);
  unit.Commit();
  SayCleared();
  Write("\r\nReset is complete.\r\n");
}

}  // namespace zep
