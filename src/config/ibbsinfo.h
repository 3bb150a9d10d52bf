// IbbsInfo: the configuration object of every command routine. It reads this BBS's settings
// ("bbs.cfg"), the league's control record ("network.ctl"), the routing list ("route.ctl") and
// the node directory ("zepnodes.dat"). A routine creates one, fills it with the Read operations
// it needs and drops it before it returns; nothing is cached between objects. Every failure
// ends the run with its message and exit code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/records.h"
#include "platform/file.h"

namespace zep {

// The value of a decimal text the way atoi reads it: leading blanks skipped, an optional sign,
// digits up to the first other character; 0 without digits.
int IntegerValue(std::string_view text);

// The league number text padded on the left with '0' to three characters ("7" gives "007").
std::string LeagueTag(const BBSStruct& bbs);

// The drive number (0 = A) of a DOS path that begins with a drive letter.
int DriveOf(std::string_view dosPath);

// Makes a directory current the DOS way: its drive selected, then the directory changed to.
bool MakeCurrent(std::string_view dosDirectory);

class IbbsInfo {
 public:
  ZEPNodeStruct node;
  BBSStruct bbs;
  NetworkStruct network;
  RoutingStruct route;
  int16_t thisNodeId = 0;
  std::string networkFileName = "network.ctl";
  std::string bbsFileName = "bbs.cfg";
  std::string nodesFileName = "zepnodes.dat";
  std::string routeFileName = "route.ctl";

  // Reads the next value line of a text file into destination: at most maxLength - 1
  // characters, cut at ';', trailing blanks and line feeds removed, blank lines skipped.
  // Empty at the end of the file.
  static void ReadValueLine(std::string& destination, int16_t maxLength, File& stream);

  void ReadBBSRecord();
  // What a routine that works with other nodes reads first: the control record, "bbs.cfg",
  // and this BBS's own node record (which sets thisNodeId).
  void ReadLeague();
  void ReadNetworkRecord();
  void WriteNetworkRecord();
  int16_t ReadRoutingRecord(const int16_t& n);
  void FindNodeByAddress(const std::string& address, int16_t& nodeId);
  int16_t ReadZEPNodesRecord(const int16_t& bbsId);
};

}  // namespace zep
