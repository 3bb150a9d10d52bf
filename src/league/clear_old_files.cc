#include "league/clear_old_files.h"

#include <cctype>
#include <string>
#include <string_view>

#include "league/inbound.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/league_files.h"

namespace zep {
namespace {

[[noreturn]] void MissingDirectory(const char* name) {
  throw Fatal{10,
              {std::string("\r\n\nERROR: Unable to find directory '") + name + "'\r\n\n"},
              Stream::kOut,
              false,
              false};
}

// Deletes every ordinary file of a directory; a file that cannot go stays.
void DeleteAllFiles(const std::string& dir) {
  for (const fs::FoundFile& found : fs::Find(files::Join(dir, "*.*"))) {
    fs::Delete(files::Join(dir, found.name));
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

}  // namespace

void ClearOldFiles(RunContext& context) {
  const Paths& paths = context.paths();

  // What is waiting for this league is applied before its files go.
  if (context.HasNetwork()) Inbound(context);

  if (!fs::IsDirectory(paths.data)) MissingDirectory("DATA");
  DeleteAllFiles(paths.data);
  if (!fs::IsDirectory(paths.outbound)) MissingDirectory("OUTBOUND");
  DeleteAllFiles(paths.outbound);

  const std::string tag = context.Tag();
  for (const fs::FoundFile& found : fs::Find(paths.InProgram(files::kHubCopiesPattern))) {
    if (IsLeagueFile(found.name, tag)) fs::Delete(paths.InProgram(found.name));
  }
  for (const std::string& path :
       {paths.NetworkControl(), paths.HubMarker(), paths.NodeDirectory()}) {
    if (fs::IsFile(path)) fs::Delete(path);
  }
  context.NetworkChanged();
  context.NodeDirectoryChanged();

  console::Write("\r\n\nAll old files have been deleted.\r\n\n");
}

}  // namespace zep
