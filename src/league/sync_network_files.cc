#include "league/sync_network_files.h"

#include <optional>
#include <vector>

#include "config/records.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "store/league_files.h"
#include "store/league_limits.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

// Copies a file of the inbound directory into targetDir. True when a copy of the same size now
// lies there: only then may the original go.
bool CopyInto(const std::string& source, const std::string& name, const std::string& targetDir) {
  (void)fs::CopyFile(source, targetDir);  // judged by what lies there afterwards
  const std::optional<fs::FoundFile> original = fs::Stat(source);
  const std::optional<fs::FoundFile> copy = fs::Stat(files::Join(targetDir, name));
  return original && copy && original->size == copy->size;
}

// The characters after the dot of a name ("047" of zepnl007.047).
std::string Extension(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Takes the control-file copy when this BBS has no control file or the copy is of the same
// league generation. It replaces "network.ctl" in one rename.
void TakeControlCopy(RunContext& context, bool haveNetwork, const std::string& control) {
  const Paths& paths = context.paths();
  const std::string source = paths.InInbound(control);
  if (!fs::IsFile(source)) return;
  // A copy whose limits no league has is refused before it replaces anything; it stays where it
  // is.
  const ControlRecordRead copy = ReadControlRecord(source);
  if (copy.state == ControlRecordRead::State::kRead) {
    CheckLeagueLimits(copy.network.maxBbs, copy.network.maxBoothsPerBbs, "in '" + control + "'",
                      "Ask your HUB for a new copy; this one stays in the inbound directory.");
  }
  if (haveNetwork && NetworkFileCreationDate(source, control) != context.Network().creationDate)
    return;
  if (!CopyInto(source, control, paths.program)) return;  // it waits for the next run
  fs::Delete(source);
  fs::Rename(paths.InProgram(control), paths.NetworkControl());
  context.NetworkChanged();
}

// Every nodelist copy becomes the nodelist source "zepnlist." + its extension.
void TakeNodelistCopies(const Paths& paths, const std::string& pattern) {
  for (const fs::FoundFile& found : fs::Find(paths.InInbound(pattern))) {
    const std::string source = paths.InInbound(found.name);
    if (!CopyInto(source, found.name, paths.program)) continue;
    fs::Delete(source);
    fs::Rename(paths.InProgram(found.name), paths.InProgram("zepnlist." + Extension(found.name)));
  }
}

// Picks one booth archive: the first found sets the reference date; a later one dated before it
// is taken instead, one of the same or a later date is deleted unseen.
std::optional<std::string> ChooseArchive(const Paths& paths, const std::string& pattern) {
  const std::vector<fs::FoundFile> archives = fs::Find(paths.InInbound(pattern));
  if (archives.empty()) return std::nullopt;
  std::string chosen = archives.front().name;
  const uint16_t referenceDate = archives.front().date;
  for (size_t i = 1; i < archives.size(); ++i) {
    if (archives[i].date < referenceDate) {
      chosen = archives[i].name;
    } else {
      fs::Delete(paths.InInbound(archives[i].name));
    }
  }
  return chosen;
}

// Replaces the booth databases with the archive's. The archive is unpacked into a directory of
// its own below "data", and only its booth databases are moved into place, so nothing it holds
// can replace the journal or lead out of "data" (links and names with backslashes are removed
// unused). The user file goes with the old booth databases: its vote slots point at booth
// records by position and would name the wrong booths.
void UnpackBoothArchive(RunContext& context, const std::string& archive) {
  const Paths& paths = context.paths();
  if (!fs::IsDirectory(paths.data)) return;
  const std::string staging = fs::UniqueTempName(paths.data);
  // Without a copy of the archive nothing is deleted; it waits for the next run.
  if (!fs::MakeDirectory(staging)) return;
  const std::string source = paths.InInbound(archive);
  if (!CopyInto(source, archive, staging)) {
    fs::RemoveDirectory(staging);
    return;
  }
  fs::Delete(source);

  const std::string unpackedArchive = files::Join(staging, archive);
  ExtractBoothArchive(context.Settings(), unpackedArchive, staging);
  fs::Delete(unpackedArchive);
  fs::RemoveLinksAndUnreachableNames(staging);
  const std::vector<fs::FoundFile> unpacked =
      fs::Find(files::Join(staging, files::kBoothDatabasePattern));

  for (const fs::FoundFile& booth : fs::Find(paths.InData(files::kBoothDatabasePattern))) {
    fs::Delete(paths.InData(booth.name));
  }
  fs::Delete(paths.UserFile());
  for (const fs::FoundFile& booth : unpacked) {
    fs::Rename(files::Join(staging, booth.name), paths.InData(booth.name));
  }
  for (const fs::FoundFile& left : fs::Find(files::Join(staging, "*.*"))) {
    fs::Delete(files::Join(staging, left.name));
  }
  fs::RemoveDirectory(staging);
}

}  // namespace

void SyncNetworkFiles(RunContext& context) {
  const std::string tag = context.Tag();
  const bool haveNetwork = context.HasNetwork();
  if (haveNetwork) context.Network();

  TakeControlCopy(context, haveNetwork, files::ControlCopy(tag));
  TakeNodelistCopies(context.paths(), files::NodelistCopyPattern(tag));
  if (std::optional<std::string> archive =
          ChooseArchive(context.paths(), files::BoothArchivePattern(tag))) {
    UnpackBoothArchive(context, *archive);
  }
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
