#include "league/clear_old_files.h"

#include <cctype>
#include <string>
#include <string_view>

#include "formats/league_files.h"
#include "league/inbound.h"
#include "league/sync_network_files.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "unit/transaction.h"

namespace zep {
namespace {

[[noreturn]] void MissingDirectory(const char* name) {
  throw Fatal{10,
              {std::string("\r\n\nERROR: Unable to find directory '") + name + "'\r\n\n"},
              Stream::kOut,
              false,
              false};
}

// Every ordinary file of a directory goes with the unit, but for what the unit writes there
// (its own aside files among them).
void DeleteAllFiles(Unit& unit, const std::string& dir) {
  for (const fs::FoundFile& found : fs::Find(files::Join(dir, "*.*"))) {
    const std::string path = files::Join(dir, found.name);
    if (!IsAsideName(found.name) && !unit.Writes(path)) unit.Delete(path);
  }
}

// A name of the form "zepn?" + tag + ".*". The tag is compared as plain text, so a league
// number holding wildcard characters cannot widen what is deleted.
bool IsLeagueFile(std::string_view name, std::string_view tag) {
  const size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  return base.size() == files::kHubCopyPrefixSize + tag.size() &&
         fs::EqualNoCase(base.substr(0, 4), "zepn") &&
         fs::EqualNoCase(base.substr(files::kHubCopyPrefixSize), tag);
}

// The directories the clearing empties: a missing "outbound" ends the run after the data
// directory was emptied, as a unit of its own.
void CheckDirectories(const Paths& paths) {
  if (!fs::IsDirectory(paths.data)) MissingDirectory("DATA");
  if (!fs::IsDirectory(paths.outbound)) {
    Unit unit(paths.program, Unit::kDoorFiles);
    DeleteAllFiles(unit, paths.data);
    unit.Commit();
    MissingDirectory("OUTBOUND");
  }
}

}  // namespace

std::vector<std::string> PrepareClearing(RunContext& context) {
  // What is waiting for this league is applied before its files go.
  std::vector<std::string> applied;
  if (context.HasNetwork()) {
    InboundOutcome inbound = Inbound(context, OnGlobalReset::kStop);
    applied = std::move(inbound.applied);
    if (inbound.globalReset) ClearForGlobalReset(context);
  }
  CheckDirectories(context.paths());
  return applied;
}

void SayCleared() {
  console::Write("\r\n\nAll old files have been deleted.\r\n\n");
}

void ForgetLeague(RunContext& context, Unit& unit) {
  const Paths& paths = context.paths();
  for (const std::string& path :
       {paths.NetworkControl(), paths.HubMarker(), paths.NodeDirectory()}) {
    if (fs::IsFile(path)) unit.Delete(path);
  }
}

void EmptyLeagueDirectories(RunContext& context, Unit& unit) {
  const Paths& paths = context.paths();
  DeleteAllFiles(unit, paths.data);
  DeleteAllFiles(unit, paths.outbound);
  const std::string tag = context.Tag();
  for (const fs::FoundFile& found : fs::Find(paths.InProgram(files::kHubCopiesPattern))) {
    const std::string path = paths.InProgram(found.name);
    if (IsLeagueFile(found.name, tag) && !unit.Writes(path)) unit.Delete(path);
  }
}

void ClearForGlobalReset(RunContext& context) {
  // What is waiting is applied first; the reset being acted upon is not taken again.
  if (context.HasNetwork()) Inbound(context, OnGlobalReset::kReport);
  CheckDirectories(context.paths());
  Unit unit(context.paths().program, Unit::kDoorFiles);
  EmptyLeagueDirectories(context, unit);
  ForgetLeague(context, unit);
  unit.Commit();
  SayCleared();
  SyncNetworkFiles(context);
}

}  // namespace zep
