#include "league/inbound.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/program.h"
#include "config/run_context.h"
#include "formats/codec.h"
#include "formats/league_files.h"
#include "league/packet_name.h"
#include "league/quarantine.h"
#include "platform/bulk_memory.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/database.h"
#include "store/packet_history.h"
#include "store/packet_identity.h"
#include "store/update.h"
#include "store/user.h"
#include "transport/netmail.h"
#include "transport/routes.h"

namespace zep {
namespace {

using console::SetColor;
using console::Write;

template <typename Bytes>
Bytes PayloadBytes(const uint8_t* payload, size_t size) {
  Bytes bytes{};
  std::copy_n(payload, std::min(size, bytes.size()), bytes.begin());
  return bytes;
}

// The files one packet changes, each read once when the packet first needs it and put into the
// packet's unit once when the packet is done (or before a global reset clears them).
class PacketFiles {
 public:
  PacketFiles(const Paths& paths, const NetworkStruct& network, Unit& unit,
              std::pmr::memory_resource& memory)
      : paths_(paths), network_(network), unit_(unit), memory_(memory) {}

  // The booth database of a BBS, opened for an operation as the door opens it.
  BoothFile& Database(int16_t bbs) {
    auto found = databases_.find(bbs);
    if (found == databases_.end()) {
      return databases_
          .try_emplace(bbs, unit_, paths_.data, bbs, network_.maxBbs, network_.maxBoothsPerBbs,
                       &memory_)
          .first->second;
    }
    found->second.Reopen();
    return found->second;
  }
  UserFile& Users() {
    if (!users_) {
      users_.emplace(unit_, paths_.data, network_.maxBbs, network_.maxBoothsPerBbs, &memory_);
    }
    return *users_;
  }
  // Puts every file the packet changed into the unit; the object is empty afterwards.
  void Save() {
    if (users_) users_->Save();
    for (auto& [bbs, database] : databases_) database.Save();
    users_.reset();
    databases_.clear();
  }

 private:
  const Paths& paths_;
  const NetworkStruct& network_;
  Unit& unit_;
  std::pmr::memory_resource& memory_;  // holds the files' contents
  std::map<int16_t, BoothFile> databases_;
  std::optional<UserFile> users_;
};

// What one call of Inbound works with. The unit is that of the packet in hand.
struct InboundRun {
  InboundRun(RunContext& runContext, time_t start)
      : context(runContext), paths(runContext.paths()), update(paths.data), startTime(start) {}
  RunContext& context;
  const Paths& paths;
  Update update;
  time_t startTime = 0;
  OnGlobalReset onGlobalReset = OnGlobalReset::kStop;
  Unit* unit = nullptr;
  const File* packetFile = nullptr;  // the packet in hand, open since it was first looked at
  std::string packetHeader;          // its header as received
  // Where the packet in hand is relayed: each target with its address.
  std::vector<std::pair<int16_t, std::string>> relays;
  // What the packet in hand did, counted when its unit commits.
  RunCounts done;
  PacketHistory* history = nullptr;
  // The packet in hand: its identity as received (or as made for it, when it came without one)
  // and whether it carried it.
  PacketIdentity identity;
  bool carriesIdentity = false;
  bool ordered = false;  // its identity numbers it on the link it came by
};

// The routing targets a packet is relayed to, each named where it cannot be: every route but
// the sender and the packet's creator, so packets travel along any tree of routes (the history
// stops one that comes round a cycle).
void PlanRelay(InboundRun& run) {
  run.relays.clear();
  const PacketIdStruct& received = run.update.packetId;
  ForEachRoutedNode(run.context, "no relay copy was sent to it", received.fromBbs,
                    [&](int16_t target, const ZEPNodeStruct& node) {
                      if (target == received.originBbs || target == run.context.ThisNodeId()) {
                        return;
                      }
                      run.relays.emplace_back(target, node.address);
                    });
}

// One relay copy with its netmail for every planned target, each a new file of the packet's
// unit. A relay copy is the packet as received but for sender and receiver in its header and
// in its identity, which takes the serial of its link (a packet that came without one gets one).
void Relay(InboundRun& run) {
  if (run.relays.empty()) return;
  const int16_t thisNode = run.context.ThisNodeId();
  const NetmailStruct netmail = NetmailFrom(run.context.Settings());
  PacketIdentity identity = run.identity;
  identity.fromBbs = thisNode;
  // The header and the identity, which the copy has in place of the packet's header (and its
  // identity, when it came with one).
  std::string head = run.packetHeader + identity.Encode();
  const int64_t replaced =
      static_cast<int64_t>(run.carriesIdentity ? head.size() : PacketIdStruct::kSize);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(head.data());
  for (const auto& [target, address] : run.relays) {
    const std::string relayPath = NewPacketPath(run.paths.outbound, run.startTime, *run.unit);
    PacketIdStruct::Readdress(bytes, thisNode, target);
    identity.toBbs = target;
    identity.hopSerial = run.history->TakeHopSerial(target, static_cast<int32_t>(run.startTime));
    identity.WriteHop(bytes);
    // The operations are copied from the packet's file, not from what is held of it.
    run.unit->CopyOf(relayPath, *run.packetFile, head, replaced);
    // A netmail that could not be written has been named; the unit is then abandoned.
    (void)WriteNetmail(*run.unit, netmail, address, relayPath, "KFS");
  }
}

// Adds votes to the choice a vote payload names, the first slot holding exactly its text; an
// OP_REMOVE_VOTE takes them back (leaving 0 at least). The count is the low byte of the
// payload's, as a signed byte when added (255 takes one vote back), and never wraps. The texts
// are read in place, as VoteStruct::Decode reads them.
void AdjustVote(BoothFile& database, const VoteStruct::Bytes& vote, bool remove) {
  const std::optional<int32_t> r =
      database.Find(codec::TextView(&vote[VoteStruct::kBoothName], VoteStruct::kBoothNameSize));
  if (!r) return;
  const std::optional<size_t> choice = database.FindChoice(
      *r, codec::TextView(&vote[VoteStruct::kChoiceText], VoteStruct::kChoiceTextSize));
  if (!choice) return;
  const int low = codec::GetInt16(&vote[VoteStruct::kVoteCount]) & 0xFF;
  if (remove) {
    database.AdjustVote(*r, *choice, -low);
  } else {
    database.AdjustVote(*r, *choice, static_cast<int8_t>(low), BoothFile::VoteChange::kAdded);
  }
}

void RemoveBooth(PacketFiles& files, BoothFile& database, int16_t bbs, const VoteStruct& vote) {
  const std::optional<int32_t> r = database.Find(vote.boothName);
  if (!r) return;
  files.Users().ShiftSlots(bbs, {{*r, database.recordCount()}});
  database.Remove(*r);
}

void AddBooth(BoothFile& database, int16_t bbs, const MakeStruct& make) {
  // A booth of that name is there already: only a packet delivered twice brings its addition
  // again, and a second record would outlive the booth's removal.
  if (database.Find(make.boothName)) {
    Write(Format("\r\nBooth \"%s\" of BBS %d is there already; nothing added.",
                 Printable(make.boothName).c_str(), bbs));
    return;
  }
  // A full database has no room: the booth is passed over so the packet is still consumed.
  if (database.recordCount() >= database.maxBoothsPerBbs()) {
    console::WriteWarning(
        Format("\r\nBBS %d already holds %d booths; booth \"%s\" was not added.\r\n", bbs,
               database.maxBoothsPerBbs(), Printable(make.boothName).c_str()));
    return;
  }
  database.Append(BoothOf(make));
}

void AddChoice(BoothFile& database, const AddChoiceStruct& addChoice) {
  const std::optional<int32_t> r = database.Find(addChoice.boothName);
  if (!r) return;
  // A choice of that text is there already (the addition delivered twice): nothing changes.
  if (!addChoice.choiceText.empty() && database.FindChoice(*r, addChoice.choiceText)) return;
  const std::optional<size_t> slot = database.FindChoice(*r, "");
  if (!slot) return;
  BoothRecord booth = database.Read(*r);
  booth.choices[*slot] = addChoice.choiceText;
  database.Write(*r, booth);
}

enum class Next { kGoOn, kReturn };

// The packet in hand is applied: so the history says in the packet's unit, and the link of an
// ordered packet expects the serial after it. A first serial on a link that expected a later one
// comes from a BBS that was RESET and joined again: both links with it start afresh.
void MarkApplied(InboundRun& run, bool fresh = true) {
  PacketHistory& history = *run.history;
  const int32_t now = clock::NowSeconds();
  history.MarkApplied(run.identity.key, now);
  const uint32_t serial = run.identity.hopSerial;
  const int16_t sender = run.update.packetId.fromBbs;
  if (run.ordered && serial == 1 && fresh && history.Expected(sender) > 1) {
    Write(Format("\r\nBBS %d numbers its packets afresh: both links with it start again.", sender));
    history.ForgetLink(sender);
  }
  if (run.ordered && serial != 0 && serial >= history.Expected(sender)) {
    history.SetExpected(sender, serial + 1);
  }
  history.SaveTo(*run.unit, now);
}

// The packet in hand is done: marked applied, deleted, its unit committed with what it did.
void Finish(InboundRun& run, const std::string& packetPath, const RunCounts& done,
            bool fresh = true) {
  MarkApplied(run, fresh);
  run.unit->Delete(packetPath);
  run.context.Commit(*run.unit, done);
  run.unit = nullptr;
  run.packetFile = nullptr;
}

// A global reset to act upon stops the run: what the packet applied so far commits as a unit of
// its own, as the clearing that follows reads the files again; the packet stays for the clearing's
// own run, which only reports a reset.
Next GlobalReset(InboundRun& run, PacketFiles& files) {
  if (run.onGlobalReset == OnGlobalReset::kReport) return Next::kGoOn;
  files.Save();
  Relay(run);
  run.done.packetsRelayed = static_cast<int64_t>(run.relays.size());
  MarkApplied(run);
  run.context.Commit(*run.unit, run.done);
  return Next::kReturn;
}

Next Apply(InboundRun& run, PacketFiles& files, const NetworkStruct& network, const OpStruct& op,
           const uint8_t* payload, size_t size) {
  const int16_t bbs = op.bbsNumber;
  const uint8_t code = op.opCode;
  // Booth databases exist for the league's BBS numbers and for every BBS the node directory
  // lists (COMPILE keeps one above the league's count; it has no user slots). A global reset
  // names no BBS; it is acted upon whatever its number.
  BoothFile* database = nullptr;
  if ((bbs >= 1 && bbs <= network.maxBbs) ||
      (bbs > network.maxBbs && run.context.ListedNode(bbs))) {
    database = &files.Database(bbs);
  } else if (code != OP_GLOBAL_RESET) {
    console::WriteWarning(
        Format("\r\nAn operation for BBS %d was passed over: the league numbers its BBSes "
               "from 1 to %d and the node directory does not list BBS %d.\r\n",
               bbs, network.maxBbs, bbs));
    return Next::kGoOn;
  }
  const auto count = [&](RunCounts::Operation kind) { ++run.done.operations[kind]; };
  switch (code) {
    case OP_ADD_VOTE:
      count(RunCounts::kVoteAdded);
      Write("\r\nVote Added.");
      AdjustVote(*database, PayloadBytes<VoteStruct::Bytes>(payload, size), false);
      break;
    case OP_REMOVE_VOTE:
      count(RunCounts::kVoteRemoved);
      Write("\r\nVote Removed.");
      AdjustVote(*database, PayloadBytes<VoteStruct::Bytes>(payload, size), true);
      break;
    case OP_REMOVE_BOOTH:
      count(RunCounts::kBoothRemoved);
      Write("\r\nBooth Removed.");
      RemoveBooth(files, *database, bbs,
                  VoteStruct::Decode(PayloadBytes<VoteStruct::Bytes>(payload, size)));
      break;
    case OP_ADD_BOOTH:
      count(RunCounts::kBoothAdded);
      Write("\r\nBooth Added.");
      AddBooth(*database, bbs, MakeStruct::Decode(PayloadBytes<MakeStruct::Bytes>(payload, size)));
      break;
    case OP_ADD_CHOICE:
      count(RunCounts::kChoiceAdded);
      Write("\r\nChoice Added.");
      AddChoice(*database,
                AddChoiceStruct::Decode(PayloadBytes<AddChoiceStruct::Bytes>(payload, size)));
      break;
    case OP_REMOVE_CHOICE:
      count(RunCounts::kChoiceRemoved);
      Write("\r\nChoice Removed. OH NO!!!!");
      break;
    case OP_GLOBAL_RESET:
      count(RunCounts::kGlobalReset);
      Write("Global RESET.\r\n\n");
      return GlobalReset(run, files);
    default:
      Write("\r\n\nERROR: Illegal OpCode was encountered. Ignoring.\r\n\n");
      break;
  }
  return Next::kGoOn;
}

// Applies every operation of the packet in order, each booth database and the user file read
// once and put into the unit once. kReturn at a global reset to act upon. A failure ends
// the run with nothing of the packet applied.
Next ApplyPacket(InboundRun& run, const OperationStream& packet,
                 std::pmr::memory_resource& memory) {
  const NetworkStruct& network = run.context.Network();
  PacketFiles files(run.paths, network, *run.unit, memory);
  Next next = Next::kGoOn;
  bool first = true;
  packet.ForEach([&](const OpStruct& op, const uint8_t* payload, size_t size) {
    // The identity only says which packet this is.
    if (first && run.carriesIdentity) {
      first = false;
      return true;
    }
    first = false;
    next = Apply(run, files, network, op, payload, size);
    return next == Next::kGoOn;
  });
  if (next == Next::kGoOn) files.Save();
  return next;
}

// A global reset clears the BBS. A hub takes none: no BBS of its league may clear it. A member
// takes one only as its hub's side sends it: the hub's own reset (sender 0) or a copy relayed by
// a BBS of its route.ctl. The reason a packet is refused, or nothing.
std::optional<std::string> GlobalResetRefusal(InboundRun& run, const OperationStream& packet,
                                              bool isHub) {
  bool holdsReset = false;
  packet.ForEach([&](const OpStruct& op, const uint8_t*, size_t) {
    holdsReset = op.opCode == OP_GLOBAL_RESET;
    return !holdsReset;
  });
  if (!holdsReset) return std::nullopt;
  if (isHub)
    return std::string("it holds a global reset, and this BBS is the hub, which takes none");
  const int16_t from = run.update.packetId.fromBbs;
  if (from == 0) return std::nullopt;
  const std::vector<int16_t>& routes = run.context.Routes();
  if (std::find(routes.begin(), routes.end(), from) != routes.end()) return std::nullopt;
  return Format(
      "it holds a global reset from BBS %d, which is not in %s; a global reset is taken only "
      "from the hub or a BBS this one routes to",
      from, files::kRoutes);
}

// A packet of the inbound directory as the first look at it finds it: its header and identity.
struct Waiting {
  fs::FoundFile found;
  int16_t sender = 0;
  uint32_t Stamp() const { return PackedStamp(found.date, found.time); }
  std::optional<PacketIdentity> identity;
  bool done = false;
  // Applied in the order of its link's serials: it has one, is not a global reset, and was
  // numbered on the link it came by.
  bool ordered = false;
  uint32_t Serial() const { return identity->LinkSerial(); }
};

// Whether an identity numbers a packet on the link from sender to this BBS. One relayed by a
// program that writes no identity keeps the numbers of an earlier link.
bool OnLink(const PacketIdentity& identity, int16_t sender, int16_t thisNode) {
  return identity.hopSerial != 0 && identity.fromBbs == sender && identity.toBbs == thisNode;
}

// The packets of this league in the inbound directory, in the order they arrived, each with the
// identity its first operation carries. Only the header and that operation are read here.
std::vector<Waiting> LookAtPackets(const Paths& paths, int league, int32_t stamp,
                                   int16_t thisNode) {
  std::vector<Waiting> packets;
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::kPacketPattern))) {
    File::Refusal refusal = File::Refusal::kNone;
    std::optional<File> file = OpenReceivedFile(paths, found.name, refusal);
    if (!file) continue;  // the full reading names it
    PacketHead head = ReadPacketHead(*file);
    Waiting packet{found, head.header ? head.header->fromBbs : int16_t{0}, std::nullopt};
    // Not a packet of this league: the full reading passes it over as before.
    if (head.header && head.header->leagueNumber == league && head.header->networkDate == stamp) {
      packet.identity = head.identity;
      packet.ordered = head.identity && OnLink(*head.identity, packet.sender, thisNode);
    }
    packets.push_back(std::move(packet));
  }
  return packets;
}

// Whether a packet is next on its link: one whose predecessors have not all come waits. An older
// one is late or a duplicate: the history decides.
bool IsNext(const Waiting& packet, const PacketHistory& history) {
  return !packet.ordered || packet.Serial() <= history.Expected(packet.sender);
}

// A local time as a file time packed the DOS way.
uint32_t PackedLocalTime(const clock::LocalTime& t) {
  const int year = std::clamp(t.year - 1980, 0, 127);
  return PackedStamp(static_cast<uint16_t>(year << 9 | t.month << 5 | t.day),
                     static_cast<uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2));
}

// For every sender whose packets wait for missing predecessors: once the oldest of them is
// kGapWaitSeconds old (by its modification time, which mailers carry from the sender), reports
// the gap and lets them go on. True when a wait ended.
bool EndWaits(std::vector<Waiting>& packets, PacketHistory& history) {
  struct Wait {
    uint32_t first = 0;   // the lowest hop serial waiting
    uint32_t oldest = 0;  // the time of the oldest packet waiting
  };
  std::map<int16_t, Wait> waits;
  for (const Waiting& packet : packets) {
    if (packet.done || !packet.ordered) continue;
    auto [at, added] = waits.emplace(packet.sender, Wait{packet.Serial(), packet.Stamp()});
    at->second.first = std::min(at->second.first, packet.Serial());
    at->second.oldest = std::min(at->second.oldest, packet.Stamp());
  }
  const int32_t now = clock::NowSeconds();
  const clock::LocalTime limit = clock::ToLocalTime(now - PacketHistory::kGapWaitSeconds);
  const uint32_t given = PackedLocalTime(limit);
  bool ended = false;
  for (const auto& [sender, wait] : waits) {
    const uint32_t expected = history.Expected(sender);
    const std::string since = ShownStamp(wait.oldest);
    if (wait.oldest > given) {
      console::Write(Format("\r\nPacket %u from BBS %d waits for hop serials %u-%u (since %s).",
                            wait.first, sender, expected, wait.first - 1, since.c_str()));
      continue;
    }
    console::WriteWarning(
        Format("\r\nHop serials %u-%u never arrived from BBS %d (waited since %s); the packets "
               "after them are applied. A fresh ADD of this BBS on the hub brings back what "
               "they held.\r\n",
               expected, wait.first - 1, sender, since.c_str()));
    history.AddGap(PacketGap{sender, expected, wait.first - 1, wait.oldest, now});
    history.SetExpected(sender, wait.first);
    ended = true;
  }
  return ended;
}

// An announcement of a link's last serial is taken once every serial up to it came (or its wait
// ended with the gap reported): it only said what should have come, and goes with one line.
void TakeAnnouncement(InboundRun& run, const PacketIdentity& identity,
                      const std::string& packetPath, const std::string& shownName) {
  Unit unit(run.paths.program, Unit::kNoDoorFiles);
  if (run.ordered) {
    Write(Format("\r\n%s: BBS %d sent up to hop serial %u; all of them came.", shownName.c_str(),
                 identity.fromBbs, identity.hopSerial));
  } else {
    Write("\r\n" + shownName + " announces serials of another link; deleted.");
  }
  unit.Delete(packetPath);
  run.context.Commit(unit, RunCounts{});
}

}  // namespace

InboundOutcome Inbound(RunContext& context, OnGlobalReset onGlobalReset) {
  SetColor(console::kGreen);
  Write("\r\nProcessing any Inbound Files..");
  SetColor(console::kLightGreen);

  InboundRun run(context, clock::NowSeconds());
  run.onGlobalReset = onGlobalReset;
  // An inbound directory this user cannot read looks empty, and one it cannot write keeps every
  // packet applied: either ends the run before anything is applied.
  if (const std::optional<std::string> problem = fs::AccessProblem(run.paths.inbound, true)) {
    Die(10, {"\n\nERROR: Unable to read and write the inbound directory '", run.paths.inbound,
             "'.\n", *problem, ": give that user read and write access to it.\n\n"});
  }
  const NetworkStruct& network = context.Network();
  // A BBS the node directory does not list takes no packet: the run ends here, before any.
  context.ThisNodeId();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
  const int league = context.LeagueNumber();
  // Relay copies whose path no netmail can carry would never leave.
  const std::string sampleRelay = SamplePacketPath(run.paths.outbound);
  const bool relaysFit = FitsNetmailSubject(sampleRelay);
  int waitingForRelay = 0;
  InboundOutcome outcome;
  std::vector<std::string>& applied = outcome.applied;

  const bool isHub = fs::IsPresent(run.paths.HubMarker());
  PacketHistory history(run.paths.data);
  run.history = &history;
  bool historyChanged = false;  // by a gap recorded, not yet in a packet's unit

  // Packets are taken in the order they arrived, those of one link in the order of its serials.
  std::vector<Waiting> packets =
      LookAtPackets(run.paths, league, network.creationDate, context.ThisNodeId());
  for (;;) {
    bool progress = false;
    for (Waiting& waiting : packets) {
      if (waiting.done || !IsNext(waiting, history)) continue;
      waiting.done = true;
      progress = true;
      const fs::FoundFile& found = waiting.found;
      const std::string packetPath = run.paths.InInbound(found.name);
      run.update.packetPath = packetPath;
      run.update.packetShownPath = found.name;
      // Opened once, never through a link nor waiting on a FIFO; read, relayed and deleted as
      // the file opened here.
      File::Refusal refusal = File::Refusal::kNone;
      std::optional<File> file = OpenReceivedFile(run.paths, found.name, refusal);
      if (!file) {
        if (refusal == File::Refusal::kUnreadable) run.update.PacketUnreadable();
        continue;  // gone since the listing, or refused
      }
      const PacketIdStruct& header = run.update.packetId;
      if (!run.update.ReadPacketHeader(*file) || header.leagueNumber != league ||
          header.networkDate != network.creationDate) {
        continue;  // not a packet of this league: it stays
      }
      if (file->Size() > kMaxPacketBytes) {
        Quarantine(
            run.paths, found.name,
            Format("it holds %lld bytes, more than the %lld (64 MB) a packet may hold",
                   static_cast<long long>(file->Size()), static_cast<long long>(kMaxPacketBytes)));
        continue;
      }
      // The packet and every file it changes are held together while the packet is in hand.
      BulkMemory memory;
      OperationStream packet(&memory);
      const bool isPacket = run.update.ReadPacketStream(*file, packet);
      if (!isPacket || packet.empty()) continue;  // no operation: it stays
      if (const std::optional<std::string> reason = GlobalResetRefusal(run, packet, isHub)) {
        Quarantine(run.paths, found.name, *reason);
        continue;
      }
      run.packetFile = &*file;
      run.packetHeader.assign(reinterpret_cast<const char*>(packet.bytes.data()),
                              PacketIdStruct::kSize);
      const std::optional<PacketIdentity> identity = IdentityOf(packet);
      run.carriesIdentity = identity.has_value();
      run.ordered = identity && OnLink(*identity, header.fromBbs, context.ThisNodeId());
      if (identity && identity->Announcement()) {
        TakeAnnouncement(run, *identity, packetPath, found.name);
        continue;
      }
      if (identity) {
        run.identity = *identity;
      } else {
        // A packet from a program that writes no identity is applied as it always was: its
        // bytes and two-second time cannot tell a second delivery from a second packet of the
        // same content. Its relay copies get an identity numbered here.
        run.identity = PacketIdentity{};
        run.identity.key.kind = 'H';
        run.identity.key.origin = context.ThisNodeId();
        run.identity.key.stamp = static_cast<uint32_t>(network.creationDate);
        run.identity.key.serial = history.TakeOriginSerial(static_cast<int32_t>(run.startTime));
      }

      // A packet applied before (delivered again, or come round a cycle of routes) goes.
      if (run.carriesIdentity && history.Applied(run.identity.key)) {
        Unit unit(run.paths.program, Unit::kNoDoorFiles);
        run.unit = &unit;
        Write("\r\n" + found.name + " was applied before; deleted.");
        Finish(run, packetPath, RunCounts{}, false);
        historyChanged = false;
        continue;
      }
      PlanRelay(run);
      if (!run.relays.empty() && !relaysFit) {
        console::WriteWarning("\r\nThe path of " + fs::HostPath(sampleRelay).value_or(sampleRelay) +
                              " is too long for a netmail subject; " + found.name +
                              " waits to be relayed.\r\n");
        ++waitingForRelay;
        continue;
      }

      // One unit per packet: its changes, its relay copies with their netmails, its place in
      // the history and its deletion land together, so a packet is never applied twice nor
      // relayed without being applied. The door waits from the reading of the databases on
      // (the first one opened from the unit takes its lock).
      Unit unit(run.paths.program, Unit::kNoDoorFiles);
      run.unit = &unit;
      run.done = RunCounts{};
      if (ApplyPacket(run, packet, memory) == Next::kReturn) {
        outcome.globalReset = true;
        return outcome;
      }
      Relay(run);
      run.done.packetsApplied = 1;
      run.done.packetsRelayed = static_cast<int64_t>(run.relays.size());
      Finish(run, packetPath, run.done);
      historyChanged = false;
      applied.push_back(found.name);
    }
    if (!progress) {
      if (!EndWaits(packets, history)) break;
      historyChanged = true;  // a wait that ended wrote its gap into the history
    }
  }
  if (historyChanged) {
    Unit unit(run.paths.program, Unit::kNoDoorFiles);
    history.SaveTo(unit, clock::NowSeconds());
    context.Commit(unit, RunCounts{});
  }

  if (waitingForRelay > 0) {
    context.Fail(
        Format("%d packet%s in the inbound directory wait%s to be relayed: relay copies in "
               "outbound would have paths like %s. Choose a shorter program directory.",
               waitingForRelay, waitingForRelay == 1 ? "" : "s", waitingForRelay == 1 ? "s" : "",
               TooLongForSubject(sampleRelay).c_str()));
    return outcome;
  }
  Write("\r\nOperation Completed. All changes to database are complete.\n");
  return outcome;
}

}  // namespace zep
