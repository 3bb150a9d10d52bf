#include "league/outbound.h"

#include <optional>
#include <string>
#include <vector>

#include "config/program.h"
#include "formats/codec.h"
#include "formats/league_files.h"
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
#include "transport/netmail.h"
#include "transport/routes.h"
#include "unit/unit.h"

namespace zep {
namespace {

bool CanOpen(const std::string& path) {
  return File::Open(path, File::Mode::kRead).has_value();
}

// Sends every operation of the taken journal to every routed BBS, one packet and one netmail
// each, and removes the journal but for what reached it after it was read: one unit, so that a
// killed run neither sends the journal twice nor leaves a packet without its netmail. When a
// packet or a netmail cannot be written, the unit is dropped, the failure is named, and the
// journal stays for the next run, which sends it once. False then. The door appends to the
// journal it writes meanwhile, never to the taken one, so no door lock is held.
bool SendTakenJournal(RunContext& context, int16_t thisNode, time_t startTime) {
  const Paths& paths = context.paths();
  Update taken(paths.data);
  taken.updatePath = paths.TakenJournal();
  taken.updateShownPath = files::InData(files::kTakenJournal);
  // Encoded once; every packet is this stream behind its own header, written in one piece.
  OperationStream read = taken.ReadUpdateStream();

  // Nothing to carry: no packet and no netmail.
  Unit unit(paths.program, Unit::kNoDoorFiles);
  // The journal was taken by a rename: were it lost in a power cut, the operations sent would
  // go out again from the door's journal.
  unit.DependsOn(taken.updatePath);
  PacketHistory history(paths.data);
  std::optional<std::string> failure;
  RunCounts done;
  if (!read.empty()) {
    const NetmailStruct netmail = NetmailFrom(context.Settings());
    Update update(paths.data);
    update.packetId.fromBbs = thisNode;
    update.packetId.originBbs = thisNode;
    update.packetId.leagueNumber = context.LeagueNumber();
    update.packetId.networkDate = context.Network().creationDate;
    // One identity for every copy, each with the serial of its link.
    PacketIdentity identity;
    identity.key.origin = thisNode;
    identity.key.stamp = static_cast<uint32_t>(update.packetId.networkDate);
    identity.key.serial = history.TakeOriginSerial(static_cast<int32_t>(startTime));
    identity.fromBbs = thisNode;
    ForEachRoutedNode(
        context, "no packet was sent to it", std::nullopt,
        [&](int16_t target, const ZEPNodeStruct& node) {
          if (failure) return;
          update.packetPath = NewPacketPath(paths.outbound, startTime, unit);
          update.packetId.toBbs = target;
          identity.toBbs = target;
          identity.hopSerial = history.TakeHopSerial(target, static_cast<int32_t>(startTime));
          if (!unit.TryCreate(update.packetPath,
                              WithIdentity(update.PacketStreamBytes(read), identity))) {
            failure = "the packet " + update.packetPath + " could not be written";
            return;
          }
          if (!TryWriteNetmail(unit, netmail, node.address, update.packetPath, "KFS")) {
            failure = "the netmail for " + update.packetPath + " could not be written";
            return;
          }
          ++done.packetsSent;
        });
  }
  if (failure) {
    console::WriteWarning("\r\nOUTBOUND stopped: " + *failure + ". The operations of " +
                          files::InData(files::kTakenJournal) +
                          " are kept and go out with the next run.\r\n");
    context.Fail();
    return false;
  }
  // The journal loses exactly what was sent, together with the sending.
  taken.RemoveSentOperations(read, unit);
  if (!read.empty()) history.SaveTo(unit, static_cast<int32_t>(startTime));
  context.Commit(unit, done);
  return true;
}

// Announces the last serial of every link that has been quiet long enough (PacketHistory's
// schedule): one packet holding only the announcement, and its netmail, per link, all in one unit
// with the history. So a receiver learns of a lost packet that no later one followed; a link that
// stays quiet gets a few, none once the schedule is through or after a new packet.
void AnnounceQuietLinks(RunContext& context, time_t startTime) {
  const Paths& paths = context.paths();
  if (!context.HasNetwork()) return;
  PacketHistory history(paths.data);
  const int32_t now = static_cast<int32_t>(startTime);
  const std::vector<std::pair<int16_t, uint32_t>> due = history.QuietLinks(now);
  if (due.empty()) return;
  const int16_t thisNode = context.ThisNodeId();
  PacketIdStruct header;
  header.signature = PacketIdStruct::kSignatureText;
  header.fromBbs = thisNode;
  header.originBbs = thisNode;
  header.leagueNumber = static_cast<int16_t>(context.LeagueNumber());
  header.networkDate = context.Network().creationDate;
  const NetmailStruct netmail = NetmailFrom(context.Settings());
  Unit unit(paths.program, Unit::kNoDoorFiles);
  RunCounts done;
  for (const auto& [receiver, serial] : due) {
    history.Announced(receiver, now);
    const std::optional<ZEPNodeStruct> node = context.ListedNode(receiver);
    if (!node) continue;  // no address: the link ended with the BBS's entry
    header.toBbs = receiver;
    PacketIdentity identity;
    identity.key = PacketKey{'L', thisNode, static_cast<uint32_t>(header.networkDate), serial};
    identity.fromBbs = thisNode;
    identity.toBbs = receiver;
    identity.hopSerial = serial;
    const std::string path = NewPacketPath(paths.outbound, startTime, unit);
    if (!unit.TryCreate(path, WithIdentity(std::string(codec::Chars(header.Encode())), identity)) ||
        !TryWriteNetmail(unit, netmail, node->address, path, "KFS")) {
      console::WriteWarning("\r\nOUTBOUND could not write the announcement " + path +
                            " of the last packet sent to BBS " + std::to_string(receiver) +
                            "; the next run sends it.\r\n");
      context.Fail();
      return;
    }
    ++done.packetsSent;
  }
  history.SaveTo(unit, now);
  context.Commit(unit, done);
}

}  // namespace

void Outbound(RunContext& context) {
  console::SetColor(console::kGreen);
  console::Write("\r\nProcessing any Outbound Files..");
  console::SetColor(console::kLightGreen);
  const time_t startTime = clock::NowSeconds();

  const Paths& paths = context.paths();
  const std::string journal = paths.Journal();
  const std::string takenJournal = paths.TakenJournal();
  const bool leftover = CanOpen(takenJournal);
  if (!leftover && !CanOpen(journal)) {
    console::Write("\r\nNo update file. Operation unneeded.\n");
    AnnounceQuietLinks(context, startTime);
    return;
  }

  context.Network();
  // A BBS the node directory does not list sends nothing: the run ends before the journal is
  // taken.
  const int16_t thisNode = context.ThisNodeId();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));

  // A packet whose path no netmail can carry would never leave: keep the journal instead.
  const std::string samplePacket = SamplePacketPath(paths.outbound);
  if (!FitsNetmailSubject(samplePacket)) {
    context.Fail("Packets in outbound would have paths like " + TooLongForSubject(samplePacket) +
                 "; " + files::InData(leftover ? files::kTakenJournal : files::kJournal) +
                 " is kept. Choose a shorter program directory.");
    return;
  }

  // What an interrupted run left goes first, the journal the door wrote since then after it.
  bool sent = true;
  if (leftover) sent = SendTakenJournal(context, thisNode, startTime);
  if (sent && !CanOpen(takenJournal) && CanOpen(journal)) {
    if (!fs::Rename(journal, takenJournal)) {
      DieAbnormally({"\n\nERROR: Unable to rename ", files::InData(files::kJournal), " to ",
                     files::InData(files::kTakenJournal), ".\n\n"});
    }
    sent = SendTakenJournal(context, thisNode, startTime);
  }

  if (!sent) return;
  console::Write("\r\nNew packets and NetMail created.\n");
  AnnounceQuietLinks(context, startTime);
}

}  // namespace zep
