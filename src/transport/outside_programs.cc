#include "transport/outside_programs.h"

#include <optional>
#include <vector>

#include "config/archivers.h"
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
std::vector<std::string> BoothFiles(const std::string& programDir) {
  const std::string dataDir = programDir + "\\data";
  std::vector<std::string> files;
  for (const fs::FoundFile& found : fs::Find(dataDir + "\\bbs*.dat")) {
    std::optional<std::string> host = fs::HostPath(dataDir + "\\" + found.name);
    if (host) files.push_back(*host);
  }
  return files;
}

// arj and unzip read wildcards in an archive name and may then take other files for it.
bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?[") != std::string::npos;
}

// A name in the directory of dosPath ("" for the current one) that no file has yet.
std::string TempNameBeside(const std::string& dosPath) {
  const size_t split = dosPath.find_last_of("\\/:");
  const std::string dir = split == std::string::npos ? "" : dosPath.substr(0, split + 1);
  for (;;) {
    std::string candidate = dir + fs::UniqueTempName();
    if (!fs::IsFile(candidate) && !fs::IsDirectory(candidate)) return candidate;
  }
}

// Adds the booth databases to PROGRAMDIR\outbound\NAME with the given program and options.
// optionsAfterArchive go between the archive and the files.
void AddBooths(Archiver archiver, const std::vector<std::string>& options,
               const std::vector<std::string>& optionsAfterArchive, const std::string& archiveDir,
               const std::string& programDir, const std::string& archiveName) {
  std::optional<std::string> program = ArchiverProgram(archiveDir, archiver);
  if (!program) return;
  const std::vector<std::string> files = BoothFiles(programDir);
  // Without a file to add the archivers would take the whole current directory.
  if (files.empty()) return;
  const std::string archive = programDir + "\\outbound\\" + archiveName;
  // A name with wildcards is built under a plain name and moved into place afterwards.
  const bool plain = !HasWildcard(archiveName);
  const std::string workName = plain ? archive : TempNameBeside(archive);
  if (!plain && fs::IsFile(archive)) fs::CopyFile(archive, workName);
  std::optional<std::string> workHost = fs::HostPath(workName);
  if (!workHost) return;
  std::vector<std::string> arguments = options;
  arguments.push_back(*workHost);
  arguments.insert(arguments.end(), optionsAfterArchive.begin(), optionsAfterArchive.end());
  arguments.insert(arguments.end(), files.begin(), files.end());
  process::Run(*program, arguments, false);
  if (!plain && fs::IsFile(workName)) fs::Rename(workName, archive);
}

// Extracts the archive NAME (relative to the current directory) into the current directory.
void Extract(Archiver archiver, const std::vector<std::string>& options,
             const std::string& archiveDir, const std::string& archiveName) {
  std::optional<std::string> program = ArchiverProgram(archiveDir, archiver);
  if (!program) return;
  // A received name with wildcards is unpacked from a plain-named copy, so that it can only
  // mean this one file.
  const bool plain = !HasWildcard(archiveName);
  const std::string workName = plain ? archiveName : TempNameBeside(archiveName);
  if (!plain && !fs::CopyFile(archiveName, workName)) return;
  std::optional<std::string> workHost = fs::HostPath(workName);
  if (workHost) {
    std::vector<std::string> arguments = options;
    arguments.push_back(*workHost);
    process::Run(*program, arguments, true);
  }
  if (!plain) fs::Delete(workName);
}

}  // namespace

void CopyCommand(const std::string& source, const std::string& target) {
  fs::CopyFile(source, target);
}

void ArjAdd(const std::string& archiveDir, const std::string& programDir,
            const std::string& archiveName) {
  // a: add, -e: store names without directories, -y: yes to every question.
  AddBooths(Archiver::kArj, {"a", "-e", "-y"}, {}, archiveDir, programDir, archiveName);
}

void PkzipAdd(const std::string& archiveDir, const std::string& programDir,
              const std::string& archiveName) {
  // -j: no directory names; -nw and "--": the file names are taken literally, never as
  // wildcards or options.
  AddBooths(Archiver::kPkzip, {"-j", "-nw"}, {"--"}, archiveDir, programDir, archiveName);
}

void ArjExtract(const std::string& archiveDir, const std::string& archiveName) {
  // e: extract without directory names, -y: yes to every question (existing files replaced).
  Extract(Archiver::kArj, {"e", "-y"}, archiveDir, archiveName);
}

void PkunzipExtract(const std::string& archiveDir, const std::string& archiveName) {
  // -o: overwrite without asking, -j: no directories restored.
  Extract(Archiver::kPkunzip, {"-o", "-j"}, archiveDir, archiveName);
}

void AddBoothsToArchive(const BBSStruct& bbs, const std::string& archiveName) {
  if (bbs.UsesArj()) {
    ArjAdd(bbs.archiveDir, bbs.programDir, archiveName);
  } else {
    PkzipAdd(bbs.archiveDir, bbs.programDir, archiveName);
  }
}

void ExtractBoothArchive(const BBSStruct& bbs, const std::string& archiveName) {
  if (bbs.UsesArj()) {
    ArjExtract(bbs.archiveDir, archiveName);
  } else {
    PkunzipExtract(bbs.archiveDir, archiveName);
  }
}

}  // namespace zep
