// The league generator's one door into the program's record code: plain descriptions of league
// records in, file bytes out, each encoded by the program's own layouts. Nothing here keeps state
// between calls except that WriteUserFile points the process's drive C at the tree it writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zepgen {

struct NetworkPlan {
  int16_t maxBbs = 0;
  int16_t maxBooths = 0;
  int16_t allow[5] = {1, 1, 1, 1, 1};  // anonymous, add choices, expire, make, delete
  int32_t creationDate = 0;
};

struct NodePlan {
  int16_t bbsId = 0;
  std::string text1, address, text2;
};

struct BoothPlan {
  std::string name, text, description;
  int32_t madeTime = 0;
  std::vector<std::string> choices;  // at most 31; an empty text is a free slot
  std::vector<int8_t> votes;         // one per choice
  int16_t flags = 0;
  int16_t expireDays = 0;
};

// The expire flag of a booth.
int16_t ExpiresFlag();

// An operation of the journal or a packet. Which text fields count depends on the code: add and
// remove vote and remove booth use booth, choice and count; add booth uses booth and the make
// fields; add and remove choice use booth and choice; a global reset uses choice as its text.
// Unknown codes have no payload.
struct OpPlan {
  uint8_t code = 0;
  int16_t bbs = 0;
  std::string booth, choice;
  int16_t count = 1;
  BoothPlan make;
};

enum : uint8_t {
  kAddVote = 0,
  kRemoveVote = 1,
  kRemoveBooth = 2,
  kAddBooth = 3,
  kAddChoice = 4,
  kRemoveChoice = 5,
  kGlobalReset = 255
};

struct PacketPlan {
  int16_t from = 0, to = 0, origin = 0, league = 0;
  int32_t networkDate = 0;
  std::string signature = "WELKOR";
};

struct UserPlan {
  std::string name;
  int32_t lastActive = 0;
  int16_t words[5] = {};
  // (bbs from 1, slot from 0, choice 0..31)
  struct Vote {
    int bbs, slot, choice;
  };
  std::vector<Vote> votes;
};

// The names of the league's files as the program spells them.
struct FileNames {
  std::string settings, network, routes, nodes, hubMarker, nodelistKeptCopy;  // program directory
  std::string dataDir, outboundDir;
  std::string journal, takenJournal, users;  // data directory
};
const FileNames& Names();
// "zepnlist." and the extension.
std::string NodelistSource(const std::string& extension);
// The league number padded to three digits ("007"), and the hub's copies named by it.
std::string LeagueTag(const std::string& leagueNumber);
std::string ControlCopy(const std::string& tag);
std::string NodelistCopy(const std::string& tag, int dayOfYear);
std::string BoothArchive(const std::string& tag, int number);

std::string NetworkBytes(const NetworkPlan& network);
std::string HubMarkerBytes(int32_t creationDate);
std::string NodeBytes(const NodePlan& node);
std::string BoothBytes(const BoothPlan& booth);
std::string OperationBytes(const OpPlan& op);
std::string PacketHeaderBytes(const PacketPlan& packet);
// "bbs" and the number with five digits.
std::string DatabaseFileName(int bbs);

// Writes the user file of the tree at hostRoot (drive C) to programDir's data\user.dat, one entry
// per user in order, with the league limits given. At most 255 users.
void WriteUserFile(const std::string& hostRoot, const std::string& programDir,
                   const std::vector<UserPlan>& users, int16_t maxBbs, int16_t maxBooths);

}  // namespace zepgen
