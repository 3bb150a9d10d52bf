/*
 * Locates an archiver program in the archive directory and, when that fails, explains the failure.
 * Both public functions take their names from NamesOf and build the same two paths, so the
 * explanation covers exactly what the search tried. WhyArchiverMissing is meant to be called after
 * FindArchiver has found nothing.
 */
#include "config/archivers.h"

#include "platform/file_system.h"
#include "platform/format.h"

namespace zep {
namespace {

struct ArchiverNames {
  const char* program;
  const char* dosName;
  const char* hostName;
};

ArchiverNames NamesOf(Archiver archiver) {
  switch (archiver) {
    case Archiver::kPkzip:
      return {"PKZIP", "PKZIP.exe", "zip"};
    case Archiver::kPkunzip:
      return {"PKUNZIP", "PKUNZIP.exe", "unzip"};
    // Leaves the switch for the return below, which also gives the function a value on every path.
    case Archiver::kArj:
      break;
  }
  return {"ARJ", "ARJ.exe", "arj"};
}

}  // namespace

std::optional<std::string> FindArchiver(const std::string& archiveDir, Archiver archiver) {
  const ArchiverNames names = NamesOf(archiver);
  // The DOS name wins over the host name: for C:\ARC and kArj this tries C:\ARC\ARJ.exe, then
  // C:\ARC\arj.
  for (const char* name : {names.dosName, names.hostName}) {
    std::string path = archiveDir + "\\" + name;
    if (fs::IsExecutableFile(path)) return path;
  }
  return std::nullopt;
}

std::string WhyArchiverMissing(const std::string& archiveDir, Archiver archiver) {
  const ArchiverNames names = NamesOf(archiver);
  const std::string hostDir = fs::HostPath(archiveDir).value_or(archiveDir);
  std::string lines = Format(
      "  %s runs as %s or %s in %s (%s; any case): an executable file or\n"
      "  a link to one.\n",
      names.program, names.dosName, names.hostName, archiveDir.c_str(), hostDir.c_str());
  bool anyThere = false;
  for (const char* name : {names.dosName, names.hostName}) {
    const fs::Entry entry = fs::Examine(archiveDir + "\\" + name);
    switch (entry.kind) {
      case fs::Entry::Kind::kMissing:
      case fs::Entry::Kind::kExecutable:
        // Continues the for loop, not just the switch, so anyThere stays false when a name adds no
        // line of its own.
        continue;
      case fs::Entry::Kind::kDanglingLink:
        lines += Format("  %s is a link to %s, which does not exist.\n", entry.host.c_str(),
                        entry.linkTarget.c_str());
        break;
      case fs::Entry::Kind::kNotAFile:
        lines += Format("  %s is not an ordinary file.\n", entry.host.c_str());
        break;
      case fs::Entry::Kind::kNotExecutable:
        lines += Format("  %s is not executable (mode %04o); chmod +x it.\n", entry.host.c_str(),
                        entry.mode);
        break;
    }
    anyThere = true;
  }
  if (!anyThere) lines += Format("  Neither %s nor %s is there.\n", names.dosName, names.hostName);
  return lines;
}

}  // namespace zep
