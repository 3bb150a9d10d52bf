#include "config/archivers.h"

#include "platform/file_system.h"

namespace zep {

std::optional<std::string> FindArchiver(const std::string& archiveDir, Archiver archiver) {
  const char* dosName = "ARJ.exe";
  const char* hostName = "arj";
  if (archiver == Archiver::kPkzip) {
    dosName = "PKZIP.exe";
    hostName = "zip";
  } else if (archiver == Archiver::kPkunzip) {
    dosName = "PKUNZIP.exe";
    hostName = "unzip";
  }
  for (const char* name : {dosName, hostName}) {
    std::string path = archiveDir + "\\" + name;
    if (fs::IsExecutableFile(path)) return path;
  }
  return std::nullopt;
}

}  // namespace zep
