#include "league/sync_network_files.h"

#include <optional>
#include <vector>

#include "config/records.h"
#include "league/quarantine.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/league_files.h"
#include "store/league_limits.h"
#include "store/unit.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

// The characters after the dot of a name ("047" of zepnl007.047).
std::string Extension(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Takes the control-file copy when this BBS has no control file or the copy is of the same
// league generation. True when it is taken.
bool TakeControlCopy(RunContext& context, store::Unit& unit, bool haveNetwork,
                     const std::string& control) {
  const Paths& paths = context.paths();
  const std::string source = paths.InInbound(control);
  if (!fs::IsFile(source)) return false;
  // A copy whose limits no league has is refused before it replaces anything; it stays where it
  // is.
  const ControlRecordRead copy = ReadControlRecord(source);
  if (copy.state == ControlRecordRead::State::kRead) {
    CheckLeagueLimits(copy.network.maxBbs, copy.network.maxBoothsPerBbs, "in '" + control + "'",
                      "Ask your HUB for a new copy; this one stays in the inbound directory.");
  }
  if (haveNetwork && NetworkFileCreationDate(source, control) != context.Network().creationDate)
    return false;
  unit.Copy(paths.NetworkControl(), source);
  unit.Delete(source);
  return true;
}

// Every nodelist copy becomes the nodelist source "zepnlist." + its extension.
void TakeNodelistCopies(const Paths& paths, store::Unit& unit, const std::string& pattern) {
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(pattern))) {
    const std::string source = paths.InInbound(found.name);
    unit.Copy(paths.InProgram("zepnlist." + Extension(found.name)), source);
    unit.Delete(source);
  }
}

// Picks one booth archive: the first found sets the reference date; a later one dated before it
// is taken instead, one of the same or a later date is deleted unseen.
std::optional<std::string> ChooseArchive(const Paths& paths, store::Unit& unit,
                                         const std::string& pattern) {
  const std::vector<fs::FoundFile> archives = fs::Find(paths.InInbound(pattern));
  if (archives.empty()) return std::nullopt;
  std::string chosen = archives.front().name;
  const uint16_t referenceDate = archives.front().date;
  for (size_t i = 1; i < archives.size(); ++i) {
    if (archives[i].date < referenceDate) {
      chosen = archives[i].name;
    } else {
      unit.Delete(paths.InInbound(archives[i].name));
    }
  }
  return chosen;
}

// Replaces the booth databases with the archive's. The archive is unpacked into a directory of
// the unit's own below "data", and only its booth databases are moved into place, so nothing it
// holds can replace the journal or lead out of "data" (links and names with backslashes are left
// unused); the directory goes with all it holds when the unit ends. The user file goes with the
// old booth databases: its vote slots point at booth records by position and would name the
// wrong booths.
void UnpackBoothArchive(RunContext& context, store::Unit& unit, const std::string& archive) {
  const Paths& paths = context.paths();
  if (!fs::IsDirectory(paths.data)) return;
  const std::string staging = unit.MakeAsideDirectory(paths.data);
  const std::string source = paths.InInbound(archive);
  const std::string unpackedArchive = files::Join(staging, archive);
  // Without a whole copy of the archive nothing is taken; it waits for the next run.
  (void)fs::CopyFile(source, staging);  // judged by what lies there afterwards
  const std::optional<fs::FoundFile> original = fs::Stat(source);
  const std::optional<fs::FoundFile> copy = fs::Stat(unpackedArchive);
  if (!original || !copy || original->size != copy->size) return;
  // A booth database cut short in the unpacking would be taken for a whole one.
  const bool whole = ExtractBoothArchive(context.Settings(), unpackedArchive, staging);
  fs::Delete(unpackedArchive);
  if (!whole) {
    console::WriteWarning("\r\nThe booth archive " + source +
                          " could not be unpacked whole; it stays for the next run and the "
                          "booths are as they were.\r\n");
    return;
  }
  fs::RemoveLinksAndUnreachableNames(staging);
  const std::vector<fs::FoundFile> unpacked =
      fs::Find(files::Join(staging, files::kBoothDatabasePattern));
  unit.Delete(source);
  for (const fs::FoundFile& booth : unpacked) {
    unit.Install(paths.InData(booth.name), files::Join(staging, booth.name));
  }
  for (const fs::FoundFile& booth : fs::Find(paths.InData(files::kBoothDatabasePattern))) {
    const std::string path = paths.InData(booth.name);
    if (!unit.Writes(path)) unit.Delete(path);
  }
  unit.Delete(paths.UserFile());
}

// The hub makes the league's control file, nodelist and booths itself: a copy of one reaching
// it came from another BBS, which must not change them.
void RefuseHubCopies(RunContext& context, const std::string& tag) {
  const Paths& paths = context.paths();
  const std::string control = files::ControlCopy(tag);
  if (fs::IsPresent(paths.InInbound(control))) {
    Quarantine(paths, control, "this BBS is the hub, which makes its own control file");
  }
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::NodelistCopyPattern(tag)))) {
    Quarantine(paths, found.name, "this BBS is the hub, which keeps the league's nodelist");
  }
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(files::BoothArchivePattern(tag)))) {
    Quarantine(paths, found.name, "this BBS is the hub, which sends the league's booths");
  }
}

}  // namespace

void SyncNetworkFiles(RunContext& context) {
  const std::string tag = context.Tag();
  if (fs::IsPresent(context.paths().HubMarker())) {
    RefuseHubCopies(context, tag);
    return;
  }
  const bool haveNetwork = context.HasNetwork();
  if (haveNetwork) context.Network();

  // One unit: the control file, the nodelist sources, the booth databases and the user file
  // change together with the removal of the inbound files they came from.
  store::Unit unit(context.paths().program, store::Unit::kDoorFiles);
  const bool controlTaken = TakeControlCopy(context, unit, haveNetwork, files::ControlCopy(tag));
  TakeNodelistCopies(context.paths(), unit, files::NodelistCopyPattern(tag));
  if (std::optional<std::string> archive =
          ChooseArchive(context.paths(), unit, files::BoothArchivePattern(tag))) {
    UnpackBoothArchive(context, unit, *archive);
  }
  unit.Commit();
  if (controlTaken) context.NetworkChanged();
}

int32_t NetworkFileCreationDate(const std::string& path, const std::string& shownName) {
  const ControlRecordRead read = ReadControlRecord(path);
  if (read.state == ControlRecordRead::State::kMissing ||
      read.state == ControlRecordRead::State::kUnreadable) {
    DieAbnormally({"\n\nERROR: File Error in NetworkFileCreationDate().\n\n",
                   "Unable to open the file ", shownName, ".\n\n"});
  }
  if (read.state == ControlRecordRead::State::kShort) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in NetworkFileCreationDate() from file ", shownName, ".\n"};
    if (read.atEnd) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    Die(10, std::move(pieces));
  }
  return read.network.creationDate;
}

}  // namespace zep
