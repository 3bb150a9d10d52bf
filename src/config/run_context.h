// RunContext: what one run of the program knows about this BBS and its league, built once in
// main and handed to every command routine. It holds this BBS's settings ("bbs.cfg", parsed and
// checked), the full paths of every directory and league file built from them, the league's
// control record ("network.ctl"), the routing list ("route.ctl") and the node directory
// ("zepnodes.dat"). Each file is read on first use and kept for the rest of the run. The control
// record and the node directory are read as the units under way leave them (Unit::Changing): a
// unit that replaces or deletes one is seen at once, and once it committed or was dropped the
// next use reads the file again (Unit::Version), so no routine needs to tell the context. A
// failure ends the run at the point of first use, with the message and exit code of the file
// concerned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_counts.h"
#include "formats/control_records.h"
#include "formats/league_files.h"
#include "formats/node_directory.h"
#include "platform/file.h"
#include "unit/unit.h"

namespace zep {

// The full DOS paths of this BBS's directories and league files, built from its settings.
struct Paths {
  std::string program;   // "C:\ZEP"
  std::string data;      // "C:\ZEP\data"
  std::string outbound;  // "C:\ZEP\outbound"
  std::string inbound;
  std::string netmail;
  std::string archive;

  std::string InProgram(std::string_view name) const;
  std::string InData(std::string_view name) const;
  std::string InOutbound(std::string_view name) const;
  std::string InInbound(std::string_view name) const;
  std::string NetworkControl() const;
  std::string Routes() const;
  std::string NodeDirectory() const;
  std::string HubMarker() const;
  std::string Quarantine() const;
  std::string Journal() const;
  std::string TakenJournal() const;
  std::string UserFile() const;
};

class RunContext {
 public:
  // settingsPath names "bbs.cfg"; by default the one in the directory the program started in.
  explicit RunContext(std::string settingsPath = files::kSettings);
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // This BBS's settings; parsed and checked (directories exist, archivers are there) on first
  // use.
  const BBSStruct& Settings();
  const Paths& paths();
  // The league tag of the settings ("007").
  std::string Tag();
  int16_t LeagueNumber();

  // True when "network.ctl" can be opened; one that is there but cannot be opened ends the run.
  bool HasNetwork();
  // The control record. One whose limits no league has ends the run (exit code 1) before any
  // routine uses them.
  const NetworkStruct& Network();

  // The BBS numbers of "route.ctl", in order.
  const std::vector<int16_t>& Routes();

  // The number of the first node record with the address, ending the run when none has it.
  int16_t FindNodeByAddress(const std::string& address);
  // This BBS's node number: the record of the address in the settings.
  int16_t ThisNodeId();
  // The node record of a BBS number, or nothing for an empty slot. A number outside the
  // directory ends the run. This BBS's record is looked for first (ThisNodeId).
  std::optional<ZEPNodeStruct> Node(int16_t bbsId);
  // The same, but a number outside the directory (below 1, past its last record) is nothing too.
  std::optional<ZEPNodeStruct> ListedNode(int16_t bbsId);

  // A failure that lets the run go on with what it can still do: the message goes to standard
  // error now as "\n\nERROR: message\n\n", and the run ends with exit code 10 after its last
  // routine.
  void Fail(const std::string& message);
  // The same for a failure the routine has named on the screen itself.
  void Fail() { failed_ = true; }
  bool Failed() const { return failed_; }

  // Commits the unit and adds what it did to the run's counts once it passed its commit point
  // (also when finishing it failed after that point: the next run completes it).
  void Commit(Unit& unit, const RunCounts& done);
  // The counts go to a record the caller owns and that outlives the context, so that they are
  // there also when a Fatal ends the run; by default the context keeps them itself.
  void CountInto(RunCounts& counts) { counts_ = &counts; }
  const RunCounts& counts() const { return *counts_; }

 private:
  void LoadNetwork();
  void LoadNodeDirectory(bool forLookup);
  // Forgets the directory read (and this BBS's number) when a unit changed the file since.
  void ForgetChangedNodeDirectory();

  std::string settingsPath_;
  std::optional<BBSStruct> settings_;
  Paths paths_;
  std::optional<ControlRecordRead> network_;
  uint64_t networkVersion_ = 0;  // Unit::Version of the file when network_ was read
  std::optional<std::vector<int16_t>> routes_;
  std::optional<std::string> nodeDirectory_;  // the whole file, as read
  bool nodeDirectoryMissing_ = false;         // a unit under way deletes it
  uint64_t nodeDirectoryVersion_ = 0;
  int16_t thisNodeId_ = 0;
  bool failed_ = false;
  RunCounts ownCounts_;
  RunCounts* counts_ = &ownCounts_;
};

}  // namespace zep
