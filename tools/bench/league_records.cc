#include "bench/league_records.h"

#include <cstdlib>
#include <fstream>
#include <optional>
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
  // The entries are written one after the other through the program's own user code, which
  // packs the vote slots; as it stamps the time of the last activity, the fixed part of each
  // entry is then written again as given.
  setenv("ZEPMAINT_DRIVE_C", hostRoot.c_str(), 1);
  zep::fs::ResetForTesting();
  zep::User user;
  user.userbase = programDir + "\\data\\user.dat";
  user.Open(zep::User::kWalkName, maxBbs, maxBooths);  // creates the file empty
  const std::optional<std::string> host = zep::fs::HostPath(user.userbase);
  if (!host) throw std::runtime_error("no host path for the user file");
  int16_t number = 0;
  for (const UserSpec& spec : users) {
    user.ClearRecord();
    for (const UserSpec::Vote& vote : spec.votes) {
      user.SetSlot(vote.bbs, vote.slot, static_cast<uint8_t>(vote.choice));
    }
    user.userNumber = ++number;
    user.WriteRecord(0);
    zep::record fixed;
    fixed.name = spec.name;
    fixed.lastActive = spec.lastActive;
    fixed.userWord1 = spec.words[0];
    fixed.userWord2 = spec.words[1];
    fixed.userWord3 = spec.words[2];
    fixed.userWord4 = spec.words[3];
    fixed.userWord5 = spec.words[4];
    const zep::record::Bytes bytes = fixed.Encode();
    std::fstream file(*host, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((number - 1) * user.EntrySize());
    file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!file.flush()) throw std::runtime_error("cannot write " + *host);
  }
}

}  // namespace zepgen
