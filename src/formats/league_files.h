// The names of the league's files, each spelled here once: the settings and control files of
// the program directory, the files of its "data" and "outbound" directories, and the names and
// patterns of the copies, archives, packets and messages that travel between BBSes. Callers
// join a name to the directory it belongs in with Join.
#pragma once

#include <string>
#include <string_view>

namespace zep::files {

// The program directory.
inline constexpr const char* kSettings = "bbs.cfg";  // read from the start directory
inline constexpr const char* kNetworkControl = "network.ctl";
inline constexpr const char* kRoutes = "route.ctl";
inline constexpr const char* kNodeDirectory = "zepnodes.dat";
inline constexpr const char* kHubMarker = "HubNode.dat";
inline constexpr const char* kNodelistSourcePattern = "zepnlist.*";
inline constexpr const char* kNodelistKeptCopy = "zepnlist.old";
inline constexpr const char* kFirstNodelistSource = "zepnlist.001";  // what a set-up writes
inline constexpr const char* kNodelistBackup = "zepnlist.bak";
inline constexpr const char* kDataDir = "data";
// Received files that were refused, moved out of the inbound directory for the sysop to look at.
inline constexpr const char* kQuarantineDir = "quarantine";
inline constexpr const char* kOutboundDir = "outbound";
// Held by every run from start to end, so that two runs never overlap.
inline constexpr const char* kRunLock = "zepmaint.lck";
// The run log: one line per run appended (ZEPMAINT_LOG names another file).
inline constexpr const char* kRunLog = "zepmaint.log";
// Held by the door around each change of the booth databases or the user file, and by a unit of
// this program from reading them until it has committed.
inline constexpr const char* kDoorLock = "zepdoor.lck";
// The intent record of the unit being committed; one a killed run left is finished first thing.
inline constexpr const char* kUnitIntent = "zepmaint.unt";

// The data directory: the journal the door appends to, the copy OUTBOUND takes of it, the user
// file and the booth databases "bbs00012.dat".
inline constexpr const char* kJournal = "update.dat";
inline constexpr const char* kTakenJournal = "update.out";
inline constexpr const char* kUserFile = "user.dat";
inline constexpr const char* kBoothDatabasePattern = "bbs*.dat";
// The serials of the packets sent and the identities of those applied (store/packet_history.h).
inline constexpr const char* kPacketHistory = "zephist.dat";

// The directory, one backslash unless it already ends with one (or with a drive's colon), and
// the name.
inline std::string Join(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != ':') joined += '\\';
  joined += name;
  return joined;
}

// The name a file of the data directory is shown by in messages: "data\user.dat".
inline std::string InData(std::string_view name) {
  return Join(kDataDir, name);
}

// The base name of a BBS's booth database: "bbs" and the number with five digits ("bbs00012").
std::string BoothDatabaseBase(int bbsNumber);
// Its file name, "bbs00012.dat".
std::string BoothDatabase(int bbsNumber);

// The league number padded on the left with '0' to three characters ("7" gives "007").
std::string LeagueTag(std::string_view leagueNumber);
// The hub's copy of network.ctl for the members: "zepnt007.ctl".
std::string ControlCopy(std::string_view tag);
// The hub's copy of the nodelist, named by the day of the year: "zepnl007.047".
std::string NodelistCopy(std::string_view tag, std::string_view dayOfYear);
std::string NodelistCopyPattern(std::string_view tag);
// The booth archive for a new member: "zepna007.123".
std::string BoothArchive(std::string_view tag, int number);
std::string BoothArchivePattern(std::string_view tag);
// Every league file of the program directory sent by the hub: "zepn" and one letter.
inline constexpr const char* kHubCopiesPattern = "zepn*.*";
inline constexpr size_t kHubCopyPrefixSize = 5;  // "zepn" and the letter

// Packets: "zep", five letters, the day of the year.
inline constexpr const char* kPacketPattern = "zep*.*";
inline constexpr const char* kPacketPrefix = "zep";
// A name every packet name has the length of.
inline constexpr const char* kSamplePacket = "zepaaaaa.001";

// Netmail messages: "N.msg".
inline constexpr const char* kMessagePattern = "*.msg";
std::string MessageName(unsigned long number);

}  // namespace zep::files
