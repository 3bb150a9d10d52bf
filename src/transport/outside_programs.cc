#include "transport/outside_programs.h"

#include <optional>
#include <vector>

#include "config/archivers.h"
#include "formats/league_files.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace zep {
namespace {

// Host path of the archiver program, or nothing when it is not in the archive directory.
std::optional<std::string> ArchiverProgram(const std::string& archiveDir, Archiver archiver) {
  std::optional<std::string> dosPath = FindArchiver(archiveDir, archiver);
  if (!dosPath) return std::nullopt;
  return fs::HostPath(*dosPath);
}

// The booth databases PROGRAMDIR\data\bbs*.dat as absolute host paths, one per file. Absolute
// paths begin with '/', so no name can be read as an option.
std::vector<std::string> BoothFiles(const std::string& dataDir) {
  std::vector<std::string> booths;
  for (const fs::FoundFile& found : fs::Find(files::Join(dataDir, files::kBoothDatabasePattern))) {
    std::optional<std::string> host = fs::HostPath(files::Join(dataDir, found.name));
    if (host) booths.push_back(*host);
  }
  return booths;
}

// arj and unzip read wildcards in an archive name and may then take other files for it.
bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?[") != std::string::npos;
}

// A name in the directory of dosPath that no file has yet.
std::string TempNameBeside(const std::string& dosPath) {
  const size_t split = dosPath.find_last_of("\\/:");
  return fs::UniqueTempName(split == std::string::npos ? "" : dosPath.substr(0, split + 1));
}

// Adds the booth databases to the archive at archivePath with the given program and options,
// run in the data directory. optionsAfterArchive go between the archive and the files. Gives the
// archiver's exit status, kArchiverNotRun when it was not started.
int AddBooths(Archiver archiver, const std::vector<std::string>& options,
              const std::vector<std::string>& optionsAfterArchive, const std::string& archiveDir,
              const std::string& programDir, const std::string& archive) {
  std::optional<std::string> program = ArchiverProgram(archiveDir, archiver);
  if (!program) return kArchiverNotRun;
  const std::string dataDir = files::Join(programDir, files::kDataDir);
  const std::vector<std::string> booths = BoothFiles(dataDir);
  // Without a file to add the archivers would take the whole working directory.
  if (booths.empty()) return kArchiverNotRun;
  // A name with wildcards is built under a plain name and moved into place afterwards.
  const size_t split = archive.find_last_of("\\/:");
  const bool plain = !HasWildcard(split == std::string::npos ? archive : archive.substr(split + 1));
  const std::string workName = plain ? archive : TempNameBeside(archive);
  if (!plain && fs::IsFile(archive)) fs::CopyFile(archive, workName);
  std::optional<std::string> workHost = fs::HostPath(workName);
  if (!workHost) return kArchiverNotRun;
  std::vector<std::string> arguments = options;
  arguments.push_back(*workHost);
  arguments.insert(arguments.end(), optionsAfterArchive.begin(), optionsAfterArchive.end());
  arguments.insert(arguments.end(), booths.begin(), booths.end());
  const int status = process::Run(*program, arguments, dataDir, false);
  if (!plain && fs::IsFile(workName)) fs::Rename(workName, archive);
  return status;
}

// Extracts the archive into targetDir. True when the archiver reported success.
bool Extract(Archiver archiver, const std::vector<std::string>& options,
             const std::string& archiveDir, const std::string& archiveName,
             const std::string& targetDir) {
  std::optional<std::string> program = ArchiverProgram(archiveDir, archiver);
  if (!program) return false;
  // A received name with wildcards is unpacked from a plain-named copy, so that it can only
  // mean this one file.
  const size_t split = archiveName.find_last_of("\\/:");
  const bool plain =
      !HasWildcard(split == std::string::npos ? archiveName : archiveName.substr(split + 1));
  const std::string workName = plain ? archiveName : TempNameBeside(archiveName);
  if (!plain && !fs::CopyFile(archiveName, workName)) return false;
  std::optional<std::string> workHost = fs::HostPath(workName);
  bool extracted = false;
  if (workHost) {
    std::vector<std::string> arguments = options;
    arguments.push_back(*workHost);
    extracted = process::Run(*program, arguments, targetDir, true) == 0;
  }
  if (!plain) fs::Delete(workName);
  return extracted;
}

}  // namespace

int AddBoothsToArchive(const BBSStruct& bbs, const std::string& archivePath) {
  if (bbs.UsesArj()) {
    // a: add, -e: store names without directories, -y: yes to every question.
    return AddBooths(Archiver::kArj, {"a", "-e", "-y"}, {}, bbs.archiveDir, bbs.programDir,
                     archivePath);
  }
  // -j: no directory names; -nw and "--": the file names are taken literally, never as
  // wildcards or options.
  return AddBooths(Archiver::kPkzip, {"-j", "-nw"}, {"--"}, bbs.archiveDir, bbs.programDir,
                   archivePath);
}

const char* PackingArchiverName(const BBSStruct& bbs) {
  return bbs.UsesArj() ? "ARJ" : "PKZIP";
}

bool ExtractBoothArchive(const BBSStruct& bbs, const std::string& archivePath,
                         const std::string& targetDir) {
  if (bbs.UsesArj()) {
    // e: extract without directory names, -y: yes to every question (existing files replaced).
    return Extract(Archiver::kArj, {"e", "-y"}, bbs.archiveDir, archivePath, targetDir);
  } else {
    // -o: overwrite without asking, -j: no directories restored.
    return Extract(Archiver::kPkunzip, {"-o", "-j"}, bbs.archiveDir, archivePath, targetDir);
  }
}

}  // namespace zep
