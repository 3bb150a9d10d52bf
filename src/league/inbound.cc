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
#include "league/clear_old_files.h"
#include "league/packet_name.h"
#include "league/quarantine.h"
#include "league/sync_network_files.h"
#include "platform/bulk_memory.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/league_files.h"
#include "store/rewrite.h"
#include "store/update.h"
#include "store/user.h"
#include "transport/netmail.h"
#include "transport/routes.h"

namespace zep {
namespace {

// Set the first time a global reset is acted upon; a reset met again in the same run (in the
// nested run through ClearOldFiles, or in a later packet) is only reported.
bool globalResetDone = false;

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
  PacketFiles(const Paths& paths, const NetworkStruct& network, store::Unit& unit,
              std::pmr::memory_resource& memory)
      : paths_(paths), network_(network), unit_(unit), memory_(memory) {}

  // The booth database of a BBS, opened for an operation as Database::Open would.
  BoothFile& Database(int16_t bbs) {
    auto found = databases_.find(bbs);
    if (found == databases_.end()) {
      BoothFile& database = databases_
                                .emplace(bbs, BoothFile(paths_.data, bbs, network_.maxBbs,
                                                        network_.maxBoothsPerBbs, &memory_))
                                .first->second;
      database.WriteThrough(unit_);
      return database;
    }
    found->second.Reopen();
    return found->second;
  }
  UserFile& Users() {
    if (!users_) {
      users_.emplace(paths_.data, network_.maxBbs, network_.maxBoothsPerBbs, &memory_);
      users_->WriteThrough(unit_);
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
  store::Unit& unit_;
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
  store::Unit* unit = nullptr;
  const File* packetFile = nullptr;  // the packet in hand, open since it was first looked at
  std::string packetHeader;          // its header as received
  // Where the packet in hand is relayed: each target with its address.
  std::vector<std::pair<int16_t, std::string>> relays;
  // What the packet in hand did, counted when its unit commits.
  RunCounts done;
};

// The routing targets but the sender a packet is relayed to, each named where it cannot be; none
// for a packet from the hub.
void PlanRelay(InboundRun& run) {
  run.relays.clear();
  const PacketIdStruct& received = run.update.packetId;
  if (received.fromBbs == 1) return;
  ForEachRoutedNode(run.context, "no relay copy was sent to it", received.fromBbs,
                    [&](int16_t target, const ZEPNodeStruct& node) {
                      run.relays.emplace_back(target, node.address);
                    });
}

// One relay copy with its netmail for every planned target, each a new file of the packet's
// unit. A relay copy is the packet as received but for sender and receiver in its header.
void Relay(InboundRun& run) {
  if (run.relays.empty()) return;
  const int16_t thisNode = run.context.ThisNodeId();
  const NetmailStruct netmail = NetmailFrom(run.context.Settings());
  std::string header = run.packetHeader;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(header.data());
  for (const auto& [target, address] : run.relays) {
    const std::string relayPath = NewPacketPath(run.paths.outbound, run.startTime, *run.unit);
    codec::PutInt16(bytes + PacketIdStruct::kFromBbs, thisNode);
    codec::PutInt16(bytes + PacketIdStruct::kToBbs, target);
    // The operations are copied from the packet's file, not from what is held of it.
    run.unit->CopyOf(relayPath, *run.packetFile, header);
    // A netmail that could not be written has been named; the unit is then abandoned.
    (void)WriteNetmail(*run.unit, netmail, address, relayPath, "KFS");
  }
}

// Adds votes to the choice a vote payload names, the first slot holding exactly its text; an
// OP_REMOVE_VOTE takes them back. The count is the low byte of the payload's, as a signed byte
// (255 takes one vote back when added), and stays within 0..127. The texts are read in place,
// as VoteStruct::Decode reads them.
void AdjustVote(BoothFile& database, const VoteStruct::Bytes& vote, bool remove) {
  const std::optional<int32_t> r =
      database.Find(codec::TextView(&vote[VoteStruct::kBoothName], VoteStruct::kBoothNameSize));
  if (!r) return;
  const std::optional<size_t> choice = database.FindChoice(
      *r, codec::TextView(&vote[VoteStruct::kChoiceText], VoteStruct::kChoiceTextSize));
  if (!choice) return;
  const int low = codec::GetInt16(&vote[VoteStruct::kVoteCount]) & 0xFF;
  database.AdjustVote(*r, *choice, remove ? -low : static_cast<int8_t>(low));
}

void RemoveBooth(PacketFiles& files, BoothFile& database, int16_t bbs, const VoteStruct& vote) {
  const std::optional<int32_t> r = database.Find(vote.boothName);
  if (!r) return;
  files.Users().ShiftSlots(bbs, {{*r, database.recordCount()}});
  database.Remove(*r);
}

void AddBooth(BoothFile& database, int16_t bbs, const MakeStruct& make) {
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
  const std::optional<size_t> slot = database.FindChoice(*r, "");
  if (!slot) return;
  BoothRecord booth = database.Read(*r);
  booth.choices[*slot] = addChoice.choiceText;
  database.Write(*r, booth);
}

enum class Next { kGoOn, kReturn };

// Clears this BBS (the nested run through ClearOldFiles applies what is waiting first) and
// takes the hub's files again. Once per run. What the packet applied so far commits first as a
// unit of its own, as the nested run reads the files again; the packet stays for that run.
Next GlobalReset(InboundRun& run, PacketFiles& files) {
  if (globalResetDone) return Next::kGoOn;
  globalResetDone = true;
  files.Save();
  Relay(run);
  run.done.packetsRelayed = static_cast<int64_t>(run.relays.size());
  run.context.Commit(*run.unit, run.done);
  ClearOldFiles(run.context);
  SyncNetworkFiles(run.context);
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
// once and put into the unit once. kReturn after a global reset was acted upon. A failure ends
// the run with nothing of the packet applied.
Next ApplyPacket(InboundRun& run, const OperationStream& packet,
                 std::pmr::memory_resource& memory) {
  const NetworkStruct& network = run.context.Network();
  PacketFiles files(run.paths, network, *run.unit, memory);
  Next next = Next::kGoOn;
  packet.ForEach([&](const OpStruct& op, const uint8_t* payload, size_t size) {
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

}  // namespace

std::vector<std::string> Inbound(RunContext& context) {
  SetColor(console::kGreen);
  Write("\r\nProcessing any Inbound Files..");
  SetColor(console::kLightGreen);

  InboundRun run(context, clock::NowSeconds());
  // An inbound directory this user cannot read looks empty, and one it cannot write keeps every
  // packet applied: either ends the run before anything is applied.
  if (const std::optional<std::string> problem = fs::AccessProblem(run.paths.inbound, true)) {
    Die(10, {"\n\nERROR: Unable to read and write the inbound directory '", run.paths.inbound,
             "'.\n", *problem, ": give that user read and write access to it.\n\n"});
  }
  const NetworkStruct& network = context.Network();
  context.ThisNodeId();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
  const int league = context.LeagueNumber();
  // Relay copies whose path no netmail can carry would never leave.
  const std::string sampleRelay = SamplePacketPath(run.paths.outbound);
  const bool relaysFit = FitsNetmailSubject(sampleRelay);
  int waitingForRelay = 0;
  std::vector<std::string> applied;

  const bool isHub = fs::IsPresent(run.paths.HubMarker());

  for (const fs::FoundFile& found : fs::Find(run.paths.InInbound(files::kPacketPattern))) {
    const std::string packetPath = run.paths.InInbound(found.name);
    run.update.packetPath = packetPath;
    run.update.packetShownPath = found.name;
    // Opened once, never through a link nor waiting on a FIFO; read, relayed and deleted as the
    // file opened here.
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
    if (header.fromBbs != 1 && !relaysFit) {
      console::WriteWarning("\r\nThe path of " + fs::HostPath(sampleRelay).value_or(sampleRelay) +
                            " is too long for a netmail subject; " + found.name +
                            " waits to be relayed.\r\n");
      ++waitingForRelay;
      continue;
    }

    // One unit per packet: its changes, its relay copies with their netmails and its deletion
    // land together, so a packet is never applied twice nor relayed without being applied. The
    // door waits from the reading of the databases on.
    store::Unit unit(run.paths.program, store::Unit::kDoorFiles);
    run.unit = &unit;
    run.done = RunCounts{};
    PlanRelay(run);
    if (ApplyPacket(run, packet, memory) == Next::kReturn) return applied;
    Relay(run);
    unit.Delete(packetPath);
    run.done.packetsApplied = 1;
    run.done.packetsRelayed = static_cast<int64_t>(run.relays.size());
    context.Commit(unit, run.done);
    run.unit = nullptr;
    run.packetFile = nullptr;
    applied.push_back(found.name);
  }

  if (waitingForRelay > 0) {
    context.Fail(
        Format("%d packet%s in the inbound directory wait%s to be relayed: relay copies in "
               "outbound would have paths like %s. Choose a shorter program directory.",
               waitingForRelay, waitingForRelay == 1 ? "" : "s", waitingForRelay == 1 ? "s" : "",
               TooLongForSubject(sampleRelay).c_str()));
    return applied;
  }
  Write("\r\nOperation Completed. All changes to database are complete.\n");
  return applied;
}

}  // namespace zep
