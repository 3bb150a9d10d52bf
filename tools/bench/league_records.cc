#include "bench/league_records.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "config/records.h"
#include "platform/file_system.h"
#include "store/database.h"
#include "store/update.h"
#include "store/user.h"

namespace zepgen {
namespace {

template <typename Bytes>
std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int16_t ExpiresFlag() {
  return zep::databaseRecord::kExpiresFlag;
}

std::string NetworkBytes(const NetworkSpec& spec) {
  zep::NetworkStruct n;
  n.maxBbs = spec.maxBbs;
  n.maxBoothsPerBbs = spec.maxBooths;
  n.allowAnonymous = spec.allow[0];
  n.allowAddChoices = spec.allow[1];
  n.allowExpire = spec.allow[2];
  n.allowMake = spec.allow[3];
  n.allowDelete = spec.allow[4];
  n.creationDate = spec.creationDate;
  return Text(n.Encode());
}

std::string NodeBytes(const NodeSpec& spec) {
  zep::ZEPNodeStruct node;
  node.bbsId = spec.bbsId;
  node.nodeText1 = spec.text1;
  node.address = spec.address;
  node.nodeText2 = spec.text2;
  return Text(node.Encode());
}

std::string BoothBytes(const BoothSpec& spec) {
  zep::databaseRecord booth;
  booth.boothName = spec.name;
  booth.boothText = spec.text;
  booth.madeTime = spec.madeTime;
  booth.description = spec.description;
  for (size_t i = 0; i < spec.choices.size() && i < booth.choices.size(); ++i) {
    booth.choices[i] = spec.choices[i];
    booth.voteCounts[i] = i < spec.votes.size() ? spec.votes[i] : 0;
  }
  booth.boothFlags = spec.flags;
  booth.expireDays = spec.expireDays;
  return Text(booth.Encode());
}

std::string OperationBytes(const OpSpec& spec) {
  zep::OpStruct op;
  op.opCode = spec.code;
  op.bbsNumber = spec.bbs;
  std::string bytes = Text(op.Encode());
  switch (spec.code) {
    case zep::OP_ADD_VOTE:
    case zep::OP_REMOVE_VOTE:
    case zep::OP_REMOVE_BOOTH: {
      zep::VoteStruct vote;
      vote.boothName = spec.booth;
      vote.choiceText = spec.choice;
      vote.voteCount = spec.count;
      bytes += Text(vote.Encode());
      break;
    }
    case zep::OP_ADD_BOOTH: {
      zep::MakeStruct make;
      make.boothName = spec.booth;
      make.boothText = spec.make.text;
      make.madeTime = spec.make.madeTime;
      make.description = spec.make.description;
      make.boothFlags = spec.make.flags;
      make.expireDays = spec.make.expireDays;
      bytes += Text(make.Encode());
      break;
    }
    case zep::OP_ADD_CHOICE:
    case zep::OP_REMOVE_CHOICE: {
      zep::AddChoiceStruct choice;
      choice.boothName = spec.booth;
      choice.choiceText = spec.choice;
      bytes += Text(choice.Encode());
      break;
    }
    case zep::OP_GLOBAL_RESET: {
      zep::GlobalResetStruct reset;
      reset.resetText = spec.choice;
      bytes += Text(reset.Encode());
      break;
    }
    default:
      break;
  }
  if (bytes.size() != zep::OpStruct::kSize + zep::PayloadSize(spec.code)) {
    throw std::logic_error("operation payload of an unexpected size");
  }
  return bytes;
}

std::string PacketHeaderBytes(const PacketSpec& spec) {
  zep::PacketIdStruct id;
  id.fromBbs = spec.from;
  id.toBbs = spec.to;
  id.originBbs = spec.origin;
  id.leagueNumber = spec.league;
  id.networkDate = spec.networkDate;
  id.signature = spec.signature;
  return Text(id.Encode());
}

std::string DatabaseFileName(int bbs) {
  return zep::DatabaseName(bbs) + ".dat";
}

void WriteUserFile(const std::string& hostRoot, const std::string& programDir,
                   const std::vector<UserSpec>& users, int16_t maxBbs, int16_t maxBooths) {
  // The entries are appended through the program's own user code, on a name of their own that
  // is put in place when all are written.
  setenv("ZEPMAINT_DRIVE_C", hostRoot.c_str(), 1);
  zep::fs::ResetForTesting();
  const std::string building = programDir + "\\data\\user.gen";
  zep::User user;
  user.userbase = building;
  user.tmpPath = building;
  user.Open(zep::User::kWalkName, maxBbs, maxBooths);
  int16_t number = 0;
  for (const UserSpec& spec : users) {
    user.ClearRecord();
    user.record.name = spec.name;
    user.record.lastActive = spec.lastActive;
    user.record.userWord1 = spec.words[0];
    user.record.userWord2 = spec.words[1];
    user.record.userWord3 = spec.words[2];
    user.record.userWord4 = spec.words[3];
    user.record.userWord5 = spec.words[4];
    for (const UserSpec::Vote& vote : spec.votes) {
      user.SetSlot(vote.bbs, vote.slot, static_cast<uint8_t>(vote.choice));
    }
    user.WriteRecord(++number);
  }
  const std::optional<std::string> from = zep::fs::HostPath(building);
  const std::optional<std::string> to = zep::fs::HostPath(programDir + "\\data\\user.dat");
  if (!from || !to) throw std::runtime_error("no host path for the user file");
  std::filesystem::rename(*from, *to);
}

}  // namespace zepgen
