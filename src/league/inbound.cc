#include "league/inbound.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config/ibbsinfo.h"
#include "config/program.h"
#include "league/clear_old_files.h"
#include "league/packet_name.h"
#include "league/sync_network_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/codec.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"
#include "transport/netmail.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

// Set the first time a global reset is acted upon; a reset met again in the same run (in the
// nested run through ClearOldFiles, or in a later packet) is only reported.
bool globalResetDone = false;

using console::SetColor;
using console::Write;

// Texts from a packet go to the console with control characters shown as '?'.
std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return shown;
}

template <typename Bytes>
Bytes PayloadBytes(const Operation& operation) {
  Bytes bytes{};
  std::copy_n(operation.payload.begin(), std::min(operation.payload.size(), bytes.size()),
              bytes.begin());
  return bytes;
}

// What one call of Inbound works with.
struct InboundRun {
  IbbsInfo info;
  Update update;
  Database database;
  time_t startTime = 0;

  const std::string& programDir() const { return info.bbs.programDir; }
  const std::string& inboundDir() const { return info.bbs.inboundDir; }
};

// Sets sender and receiver in the header of a relay copy; every other byte stays as received.
bool RewriteRelayHeader(const std::string& relayPath, int16_t fromBbs, int16_t toBbs) {
  std::optional<File> file = File::Open(relayPath, File::Mode::kUpdate);
  if (!file) return false;
  PacketIdStruct::Bytes header{};
  file->Read(header.data(), header.size());
  codec::PutInt16(&header[PacketIdStruct::kFromBbs], fromBbs);
  codec::PutInt16(&header[PacketIdStruct::kToBbs], toBbs);
  if (file->Seek(0)) file->Write(header.data(), header.size());
  file->Close();
  return true;
}

// One relay copy with its netmail for every routing target but the sender; none for a packet
// from the hub. The program directory is current before and after.
void Relay(InboundRun& run, const std::string& packetName) {
  IbbsInfo& info = run.info;
  const PacketIdStruct& received = run.update.packetId;
  if (received.fromBbs == 1) return;
  for (int16_t k = 1; info.ReadRoutingRecord(k) == 1; ++k) {
    const int16_t target = info.route.targetBbsId;
    if (target == received.fromBbs) continue;
    // The destination's address comes from its own record only.
    if (!info.ReadZEPNodesRecord(target)) {
      console::WriteWarning(
          Format("\r\nBBS %d has no record in %s; no relay copy was sent to it.\r\n", target,
                 info.nodesFileName.c_str()));
      continue;
    }
    const std::string relayName = NewPacketName(run.programDir(), run.startTime);
    const std::string relayPath = run.programDir() + "\\outbound\\" + relayName;
    MakeCurrent(run.inboundDir());
    CopyCommand(packetName, relayPath);
    MakeCurrent(run.programDir());
    if (!RewriteRelayHeader(relayPath, info.thisNodeId, target)) {
      SetColor(console::kYellow);
      Write("\n\nERROR: File Error in Inbound() attempting \"from/to\" packetId update.\n\n");
      Write(Format("Unable to open the file %s.\n\n", relayPath.c_str()));
      if (console::StdoutIsTerminal()) clock::DelayMs(2000);
      SetColor(console::kLightGreen);
    }
    const NetmailStruct netmail = NetmailFrom(info.bbs);
    WriteNetmail(netmail, info.node.address, relayPath, "KFS");
  }
}

// Reads the booths in order and makes the first of that name the current record. The file is
// read once for the search rather than once per booth; the found booth is then read as usual.
bool FindBooth(Database& database, const std::string& boothName) {
  std::optional<File> file = File::Open(database.userbase, File::Mode::kRead);
  std::string all;
  if (file) {
    all = file->ReadAll();
    file->Close();
  }
  for (int16_t r = 1; r <= database.recordCount; ++r) {
    if (!file) {
      database.ReadRecord(r);  // ends the run as a read of the database does
      continue;
    }
    databaseRecord::Bytes bytes{};
    const size_t at = static_cast<size_t>(r - 1) * databaseRecord::kSize;
    if (at < all.size()) {
      std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(at),
                  std::min(bytes.size(), all.size() - at), bytes.begin());
    }
    if (databaseRecord::Decode(bytes).boothName == boothName) {
      database.ReadRecord(r);
      return true;
    }
  }
  return false;
}

// The first choice slot holding exactly that text (an empty text finds the first free slot).
std::optional<size_t> FindChoice(const databaseRecord& booth, const std::string& choiceText) {
  for (size_t i = 0; i < databaseRecord::kChoiceCount; ++i) {
    if (booth.choices[i] == choiceText) return i;
  }
  return std::nullopt;
}

void AddVote(Database& database, const VoteStruct& vote) {
  if (!FindBooth(database, vote.boothName)) return;
  const std::optional<size_t> choice = FindChoice(database.record, vote.choiceText);
  if (!choice) return;
  // The low byte of the count, as a signed byte: 255 takes one vote back.
  int8_t& count = database.record.voteCounts[*choice];
  count = AdjustedVoteCount(count, static_cast<int8_t>(vote.voteCount & 0xFF));
  database.WriteRecord(0);
}

void RemoveVote(Database& database, const VoteStruct& vote) {
  if (!FindBooth(database, vote.boothName)) return;
  const std::optional<size_t> choice = FindChoice(database.record, vote.choiceText);
  if (!choice) return;
  int8_t& count = database.record.voteCounts[*choice];
  count = AdjustedVoteCount(count, -static_cast<int>(vote.voteCount & 0xFF));
  database.WriteRecord(0);
}

void RemoveBooth(const InboundRun& run, Database& database, int16_t bbs, const VoteStruct& vote) {
  if (!FindBooth(database, vote.boothName)) return;
  User users;
  users.Open(User::kWalkName, run.info.network.maxBbs, run.info.network.maxBoothsPerBbs);
  users.ShiftSlotsForRemovedBooth(bbs, database.currentRecord, database.recordCount);
  database.DeleteRecord();
}

void AddBooth(Database& database, int16_t bbs, const MakeStruct& make) {
  // A full database has no room: the booth is passed over so the packet is still consumed.
  if (database.recordCount >= database.maxBoothsPerBbs) {
    console::WriteWarning(
        Format("\r\nBBS %d already holds %d booths; booth \"%s\" was not added.\r\n", bbs,
               database.maxBoothsPerBbs, Printable(make.boothName).c_str()));
    return;
  }
  databaseRecord booth;
  booth.boothName = make.boothName;
  booth.boothText = make.boothText;
  booth.madeTime = make.madeTime;
  booth.description = make.description;
  booth.boothFlags = make.boothFlags;
  booth.expireDays = make.expireDays;
  database.AppendRecord(booth);
}

void AddChoice(Database& database, const AddChoiceStruct& addChoice) {
  if (!FindBooth(database, addChoice.boothName)) return;
  const std::optional<size_t> slot = FindChoice(database.record, "");
  if (!slot) return;
  database.record.choices[*slot] = addChoice.choiceText;
  database.WriteRecord(0);
}

enum class Next { kGoOn, kReturn };

// Clears this BBS (the nested run through ClearOldFiles applies what is waiting first) and
// takes the hub's files again. Once per run.
Next GlobalReset(const InboundRun& run) {
  if (globalResetDone) return Next::kGoOn;
  globalResetDone = true;
  ClearOldFiles();
  MakeCurrent(run.programDir());
  SyncNetworkFiles();
  return Next::kReturn;
}

// Applies one operation with the program directory current.
Next Apply(InboundRun& run, const Operation& operation) {
  const IbbsInfo& info = run.info;
  const int16_t bbs = operation.op.bbsNumber;
  const uint8_t code = operation.op.opCode;
  Database& database = run.database;
  // Booth databases exist for the league's BBS numbers only. A global reset names no BBS; it
  // is acted upon whatever its number.
  if (bbs >= 1 && bbs <= info.network.maxBbs) {
    database.Open(DatabaseName(bbs), info.network.maxBbs, info.network.maxBoothsPerBbs);
  } else if (code != OP_GLOBAL_RESET) {
    console::WriteWarning(
        Format("\r\nAn operation for BBS %d was passed over: the league numbers its BBSes "
               "from 1 to %d.\r\n",
               bbs, info.network.maxBbs));
    return Next::kGoOn;
  }
  switch (code) {
    case OP_ADD_VOTE:
      Write("\r\nVote Added.");
      AddVote(database, VoteStruct::Decode(PayloadBytes<VoteStruct::Bytes>(operation)));
      break;
    case OP_REMOVE_VOTE:
      Write("\r\nVote Removed.");
      RemoveVote(database, VoteStruct::Decode(PayloadBytes<VoteStruct::Bytes>(operation)));
      break;
    case OP_REMOVE_BOOTH:
      Write("\r\nBooth Removed.");
      RemoveBooth(run, database, bbs,
                  VoteStruct::Decode(PayloadBytes<VoteStruct::Bytes>(operation)));
      break;
    case OP_ADD_BOOTH:
      Write("\r\nBooth Added.");
      AddBooth(database, bbs, MakeStruct::Decode(PayloadBytes<MakeStruct::Bytes>(operation)));
      break;
    case OP_ADD_CHOICE:
      Write("\r\nChoice Added.");
      AddChoice(database, AddChoiceStruct::Decode(PayloadBytes<AddChoiceStruct::Bytes>(operation)));
      break;
    case OP_REMOVE_CHOICE:
      Write("\r\nChoice Removed. OH NO!!!!");
      break;
    case OP_GLOBAL_RESET:
      Write("Global RESET.\r\n\n");
      return GlobalReset(run);
    default:
      Write("\r\n\nERROR: Illegal OpCode was encountered. Ignoring.\r\n\n");
      break;
  }
  return Next::kGoOn;
}

}  // namespace

void Inbound() {
  SetColor(console::kGreen);
  Write("\r\nProcessing any Inbound Files..");
  SetColor(console::kLightGreen);

  InboundRun run;
  run.startTime = clock::NowSeconds();
  IbbsInfo& info = run.info;
  info.ReadLeague();
  clock::SeedRandom(static_cast<unsigned>(clock::NowSeconds()));
  const int league = IntegerValue(info.bbs.leagueNumber);
  // Relay copies whose path no netmail can carry would never leave.
  const std::string sampleRelay = SamplePacketPath(run.programDir());
  const bool relaysFit = FitsNetmailSubject(sampleRelay);

  MakeCurrent(run.inboundDir());
  for (const fs::FoundFile& found : fs::Find("zep*.*")) {
    run.update.packetPath = found.name;
    OperationList packet;
    const bool isPacket = run.update.ReadAllPacketRecords(packet);
    const PacketIdStruct& header = run.update.packetId;
    if (!isPacket || packet.operations.empty() || header.leagueNumber != league ||
        header.networkDate != info.network.creationDate) {
      continue;  // not a packet of this league: it stays
    }
    if (header.fromBbs != 1 && !relaysFit) {
      console::WriteWarning("\r\nThe path of " + fs::HostPath(sampleRelay).value_or(sampleRelay) +
                            " is too long for a netmail subject; " + found.name +
                            " waits to be relayed.\r\n");
      continue;
    }

    MakeCurrent(run.programDir());
    Relay(run, found.name);
    for (const Operation& operation : packet.operations) {
      MakeCurrent(run.programDir());
      if (Apply(run, operation) == Next::kReturn) return;
    }
    MakeCurrent(run.inboundDir());
    fs::Delete(found.name);
  }

  MakeCurrent(run.programDir());
  Write("\r\nOperation Completed. All changes to database are complete.\n");
}

}  // namespace zep
