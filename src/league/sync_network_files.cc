#include "league/sync_network_files.h"

#include <optional>
#include <vector>

#include "config/ibbsinfo.h"
#include "config/records.h"
#include "platform/fatal.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "transport/outside_programs.h"

namespace zep {
namespace {

// Copies a file of the current directory into targetDir. True when a copy of the same size now
// lies there: only then may the original go.
bool CopyInto(const std::string& name, const std::string& targetDir) {
  CopyCommand(name, targetDir);
  const std::optional<fs::FoundFile> source = fs::Stat(name);
  const std::optional<fs::FoundFile> copy = fs::Stat(targetDir + "\\" + name);
  return source && copy && source->size == copy->size;
}

// The characters after the dot of a name ("047" of zepnl007.047).
std::string Extension(const std::string& name) {
  const size_t dot = name.find('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Takes the control-file copy when this BBS has no control file or the copy is of the same
// league generation. It replaces "network.ctl" in one rename.
void TakeControlCopy(const IbbsInfo& info, bool haveNetwork, const std::string& control) {
  if (!fs::IsFile(control)) return;
  if (haveNetwork && NetworkFileCreationDate(control) != info.network.creationDate) return;
  const std::string& programDir = info.bbs.programDir;
  if (!CopyInto(control, programDir)) return;  // it waits for the next run
  fs::Delete(control);
  MakeCurrent(programDir);
  fs::Rename(control, "network.ctl");
  MakeCurrent(info.bbs.inboundDir);
}

// Every nodelist copy becomes the nodelist source "zepnlist." + its extension.
void TakeNodelistCopies(const IbbsInfo& info, const std::string& pattern) {
  const std::string& programDir = info.bbs.programDir;
  for (const fs::FoundFile& found : fs::Find(pattern)) {
    if (!CopyInto(found.name, programDir)) continue;
    fs::Delete(found.name);
    MakeCurrent(programDir);
    fs::Rename(found.name, "zepnlist." + Extension(found.name));
    MakeCurrent(info.bbs.inboundDir);
  }
}

// Picks one booth archive: the first found sets the reference date; a later one dated before it
// is taken instead, one of the same or a later date is deleted unseen.
std::optional<std::string> ChooseArchive(const std::string& pattern) {
  const std::vector<fs::FoundFile> archives = fs::Find(pattern);
  if (archives.empty()) return std::nullopt;
  std::string chosen = archives.front().name;
  const uint16_t referenceDate = archives.front().date;
  for (size_t i = 1; i < archives.size(); ++i) {
    if (archives[i].date < referenceDate) {
      chosen = archives[i].name;
    } else {
      fs::Delete(archives[i].name);
    }
  }
  return chosen;
}

// Replaces the booth databases with the archive's. The archive is unpacked into a directory of
// its own below "data", and only its booth databases are moved into place, so nothing it holds
// can replace the journal or lead out of "data" (links and names with backslashes are removed
// unused). The user file goes with the old booth databases: its vote slots point at booth
// records by position and would name the wrong booths.
void UnpackBoothArchive(const IbbsInfo& info, const std::string& archive) {
  const std::string dataDir = info.bbs.programDir + "\\data";
  if (!MakeCurrent(dataDir)) return;
  const std::string staging = dataDir + "\\" + fs::UniqueTempName();
  // Without a copy of the archive nothing is deleted; it waits for the next run.
  if (!fs::MakeDirectory(staging)) return;
  MakeCurrent(info.bbs.inboundDir);
  if (!CopyInto(archive, staging)) {
    fs::RemoveDirectory(staging);
    return;
  }
  fs::Delete(archive);

  MakeCurrent(staging);
  ExtractBoothArchive(info.bbs, archive);
  fs::Delete(archive);
  fs::RemoveLinksAndUnreachableNames(".");
  const std::vector<fs::FoundFile> unpacked = fs::Find("bbs*.dat");

  MakeCurrent(dataDir);
  for (const fs::FoundFile& booth : fs::Find("bbs*.dat")) fs::Delete(booth.name);
  fs::Delete("user.dat");
  for (const fs::FoundFile& booth : unpacked) {
    fs::Rename(staging + "\\" + booth.name, booth.name);
  }
  for (const fs::FoundFile& left : fs::Find(staging + "\\*.*")) {
    fs::Delete(staging + "\\" + left.name);
  }
  fs::RemoveDirectory(staging);
}

}  // namespace

void SyncNetworkFiles() {
  IbbsInfo info;
  info.ReadBBSRecord();
  const std::string tag = LeagueTag(info.bbs);
  const std::string control = "zepnt" + tag + ".ctl";
  const std::string nodelistPattern = "zepnl" + tag + ".*";
  const std::string archivePattern = "zepna" + tag + ".*";

  bool haveNetwork = false;
  if (File::Open(info.networkFileName, File::Mode::kRead)) {
    info.ReadNetworkRecord();
    haveNetwork = true;
  }

  MakeCurrent(info.bbs.inboundDir);
  TakeControlCopy(info, haveNetwork, control);
  TakeNodelistCopies(info, nodelistPattern);
  if (std::optional<std::string> archive = ChooseArchive(archivePattern)) {
    UnpackBoothArchive(info, *archive);
  }
  MakeCurrent(info.bbs.programDir);
}

int32_t NetworkFileCreationDate(const std::string& fileName) {
  std::optional<File> file = File::Open(fileName, File::Mode::kRead);
  if (!file) {
    DieAbnormally({"\n\nERROR: File Error in NetworkFileCreationDate().\n\n",
                   "Unable to open the file ", fileName, ".\n\n"});
  }
  NetworkStruct::Bytes bytes{};
  if (file->Read(bytes.data(), bytes.size()) != bytes.size()) {
    std::vector<std::string> pieces = {
        "\nERROR: File Error in NetworkFileCreationDate() from file ", fileName, ".\n"};
    if (file->AtEnd()) pieces.push_back("\n(Program attempted to read past the End Of File)\n");
    file->Close();
    Die(10, std::move(pieces));
  }
  file->Close();
  return NetworkStruct::Decode(bytes).creationDate;
}

}  // namespace zep
