/*
 * Turns plain plans into the bytes of league files by filling the program's own record structs and
 * calling their encoders, so the layouts are not written down a second time. Most functions take a
 * plan and return a string that the caller places in a file. The user file is the exception: it is
 * encoded entry by entry and written here, because its path has to be resolved through the
 * program's drive mapping. File names likewise come from the program's constants and helpers.
 */
#include "bench/league_records.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"

namespace zepgen {
namespace {

// Copies by iterator range rather than as a C string, so zero bytes inside a record are kept.
template <typename Bytes>
std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold on to the
// reference.
const FileNames& Names() {
  static const FileNames names = [] {
    namespace files = zep::files;
    FileNames n;
    n.settings = files::kSettings;
    n.network = files::kNetworkControl;
    n.routes = files::kRoutes;
    n.nodes = files::kNodeDirectory;
    n.hubMarker = files::kHubMarker;
    n.nodelistKeptCopy = files::kNodelistKeptCopy;
    n.dataDir = files::kDataDir;
    n.outboundDir = files::kOutboundDir;
    n.journal = files::kJournal;
    n.takenJournal = files::kTakenJournal;
    n.users = files::kUserFile;
    return n;
  }();
  return names;
}

// The extension takes the place of the pattern's first '*'. The pattern must hold one: without it
// find gives npos and replace throws std::out_of_range.
std::string NodelistSource(const std::string& extension) {
  std::string name = zep::files::kNodelistSourcePattern;
  return name.replace(name.find('*'), 1, extension);
}

std::string LeagueTag(const std::string& leagueNumber) {
  return zep::files::LeagueTag(leagueNumber);
}

std::string ControlCopy(const std::string& tag) {
  return zep::files::ControlCopy(tag);
}

// The day is padded to three digits, so day 7 becomes "007".
std::string NodelistCopy(const std::string& tag, int dayOfYear) {
  return zep::files::NodelistCopy(tag, zep::Format("%03d", dayOfYear));
}

std::string BoothArchive(const std::string& tag, int number) {
  return zep::files::BoothArchive(tag, number);
}

std::string HubMarkerBytes(int32_t creationDate) {
  zep::HubMarkerStruct marker;
  marker.creationDate = creationDate;
  return Text(marker.Encode());
}

int16_t ExpiresFlag() {
  return zep::BoothRecord::kExpiresFlag;
}

std::string NetworkBytes(const NetworkPlan& plan) {
  zep::NetworkStruct n;
  n.maxBbs = plan.maxBbs;
  n.maxBoothsPerBbs = plan.maxBooths;
  n.allowAnonymous = plan.allow[0];
  n.allowAddChoices = plan.allow[1];
  n.allowExpire = plan.allow[2];
  n.allowMake = plan.allow[3];
  n.allowDelete = plan.allow[4];
  n.creationDate = plan.creationDate;
  return Text(n.Encode());
}

std::string NodeBytes(const NodePlan& plan) {
  zep::ZEPNodeStruct node;
  node.bbsId = plan.bbsId;
  node.description1 = plan.text1;
  node.address = plan.address;
  node.description2 = plan.text2;
  return Text(node.Encode());
}

// Choices past the record's fixed array are dropped, and a choice without a vote count gets 0:
// three choices with votes {5, 2} are stored as 5, 2, 0.
std::string BoothBytes(const BoothPlan& plan) {
  zep::BoothRecord booth;
  booth.boothName = plan.name;
  booth.boothText = plan.text;
  booth.madeTime = plan.madeTime;
  booth.description = plan.description;
  for (size_t i = 0; i < plan.choices.size() && i < booth.choices.size(); ++i) {
    booth.choices[i] = plan.choices[i];
    booth.voteCounts[i] = i < plan.votes.size() ? plan.votes[i] : 0;
  }
  booth.boothFlags = plan.flags;
  booth.expireDays = plan.expireDays;
  return Text(booth.Encode());
}

// An operation is a fixed head, code and BBS number, followed by a payload whose struct depends on
// the code. The code is compared with the program's own OP_ values, so the constants in the header
// must keep the same numbers.
std::string OperationBytes(const OpPlan& plan) {
  zep::OpStruct op;
  op.opCode = plan.code;
  op.bbsNumber = plan.bbs;
  std::string bytes = Text(op.Encode());
  switch (plan.code) {
    case zep::OP_ADD_VOTE:
    case zep::OP_REMOVE_VOTE:
    case zep::OP_REMOVE_BOOTH: {
      zep::VoteStruct vote;
      vote.boothName = plan.booth;
      vote.choiceText = plan.choice;
      vote.voteCount = plan.count;
      bytes += Text(vote.Encode());
      break;
    }
    // The booth's name is taken from plan.booth, not plan.make.name. The choices and votes in
    // plan.make are not encoded; choices need operations of their own.
    case zep::OP_ADD_BOOTH: {
      zep::MakeStruct make;
      make.boothName = plan.booth;
      make.boothText = plan.make.text;
      make.madeTime = plan.make.madeTime;
      make.description = plan.make.description;
      make.boothFlags = plan.make.flags;
      make.expireDays = plan.make.expireDays;
      bytes += Text(make.Encode());
      break;
    }
    case zep::OP_ADD_CHOICE:
    case zep::OP_REMOVE_CHOICE: {
      zep::AddChoiceStruct choice;
      choice.boothName = plan.booth;
      choice.choiceText = plan.choice;
      bytes += Text(choice.Encode());
      break;
    }
    case zep::OP_GLOBAL_RESET: {
      zep::GlobalResetStruct reset;
      reset.resetText = plan.choice;
      bytes += Text(reset.Encode());
      break;
    }
    default:
      break;
  }
  // Guards against this switch and the program's PayloadSize disagreeing, for instance after a new
  // code is added to only one of them. A wrong length would shift every operation that follows in
  // the same file.
  if (bytes.size() != zep::OpStruct::kSize + zep::PayloadSize(plan.code)) {
    throw std::logic_error("operation payload of an unexpected size");
  }
  return bytes;
}

std::string PacketHeaderBytes(const PacketPlan& plan) {
  zep::PacketIdStruct id;
  id.fromBbs = plan.from;
  id.toBbs = plan.to;
  id.originBbs = plan.origin;
  id.leagueNumber = plan.league;
  id.networkDate = plan.networkDate;
  id.signature = plan.signature;
  return Text(id.Encode());
}

std::string DatabaseFileName(int bbs) {
  return zep::files::BoothDatabase(bbs);
}

void WriteUserFile(const std::string& hostRoot, const std::string& programDir,
                   const std::vector<UserPlan>& users, int16_t maxBbs, int16_t maxBooths) {
  // The entries one after the other, each through the program's own entry codec, which packs
  // the vote slots.
  setenv("ZEPMAINT_DRIVE_C", hostRoot.c_str(), 1);
  // Comes after the drive is set and before HostPath is asked, so that the path below resolves in
  // this tree and not in one written by an earlier call.
  zep::fs::ResetForTesting();
  const std::string path =
      zep::files::Join(zep::files::Join(programDir, zep::files::kDataDir), zep::files::kUserFile);
  zep::UserEntry user;
  // The limits fix the size of every entry, so they are set before any slot is filled. With 10
  // BBSes and 20 booths each BBS takes 20 / 3 + 1 = 7 words, and an entry is 35 + 2 * 10 * 7 = 175
  // bytes.
  user.SetLimits(maxBbs, maxBooths, path);
  const std::optional<std::string> host = zep::fs::HostPath(path);
  if (!host) throw std::runtime_error("no host path for the user file");
  std::string bytes;
  for (const UserPlan& plan : users) {
    // One UserEntry serves all users; without clearing it, a vote of the previous user would
    // remain in slots this plan does not set.
    user.ClearRecord();
    for (const UserPlan::Vote& vote : plan.votes) {
      user.SetSlot(vote.bbs, vote.slot, static_cast<uint8_t>(vote.choice));
    }
    user.entry.name = plan.name;
    user.entry.lastActive = plan.lastActive;
    user.entry.doorWord1 = plan.words[0];
    user.entry.doorWord2 = plan.words[1];
    user.entry.doorWord3 = plan.words[2];
    user.entry.doorWord4 = plan.words[3];
    user.entry.doorWord5 = plan.words[4];
    const std::vector<uint8_t> entry = user.EncodeEntry();
    bytes.append(entry.begin(), entry.end());
  }
  // Replaces an existing user file but creates no directories, so the data directory must be there
  // already.
  std::ofstream file(*host, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check after the flush
  // covers them all.
  if (!file.flush()) throw std::runtime_error("cannot write " + *host);
}

}  // namespace zepgen
