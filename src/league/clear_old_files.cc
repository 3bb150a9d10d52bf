#include "league/clear_old_files.h"

#include <cctype>
#include <string>
#include <string_view>

#include "config/ibbsinfo.h"
#include "league/inbound.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace zep {
namespace {

[[noreturn]] void MissingDirectory(const char* name) {
  throw Fatal{10,
              {std::string("\r\n\nERROR: Unable to find directory '") + name + "'\r\n\n"},
              Stream::kOut,
              false,
              false};
}

// Deletes every ordinary file of the current directory; a file that cannot go stays.
void DeleteAllFiles() {
  for (const fs::FoundFile& found : fs::Find("*.*")) fs::Delete(found.name);
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A name of the form "zepn?" + tag + ".*". The tag is compared as plain text, so a league
// number holding wildcard characters cannot widen what is deleted.
bool IsLeagueFile(std::string_view name, std::string_view tag) {
  const size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  return base.size() == 5 + tag.size() && SameLetters(base.substr(0, 4), "zepn") &&
         SameLetters(base.substr(5), tag);
}

}  // namespace

void ClearOldFiles() {
  IbbsInfo info;
  info.ReadBBSRecord();

  // What is waiting for this league is applied before its files go.
  if (File::Open("network.ctl", File::Mode::kRead)) Inbound();

  MakeCurrent(info.bbs.programDir);
  if (!fs::ChangeDirectory("data")) MissingDirectory("DATA");
  DeleteAllFiles();
  if (!fs::ChangeDirectory("..\\outbound")) MissingDirectory("OUTBOUND");
  DeleteAllFiles();

  MakeCurrent(info.bbs.programDir);
  const std::string tag = LeagueTag(info.bbs);
  for (const fs::FoundFile& found : fs::Find("zepn*.*")) {
    if (IsLeagueFile(found.name, tag)) fs::Delete(found.name);
  }
  for (const char* name : {"Network.ctl", "HubNode.dat", "ZEPNodes.dat"}) {
    if (fs::IsFile(name)) fs::Delete(name);
  }

  console::Write("\r\n\nAll old files have been deleted.\r\n\n");
}

}  // namespace zep
