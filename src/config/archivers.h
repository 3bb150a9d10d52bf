// Where the archiver programs are: a file of the DOS name (ARJ.exe, PKZIP.exe, PKUNZIP.exe) or of
// the host name (arj, zip, unzip) in the archive directory, matched without case, executable.
#pragma once

#include <optional>
#include <string>

namespace zep {

enum class Archiver { kArj, kPkzip, kPkunzip };

// The DOS path of the program in the archive directory, or nothing when it is not there.
std::optional<std::string> FindArchiver(const std::string& archiveDir, Archiver archiver);

// Why FindArchiver found nothing, in host terms, as lines of a message: the host path of the
// archive directory, the names accepted, and what each name that is there is instead (a link
// that leads nowhere, not an ordinary file, not executable).
std::string WhyArchiverMissing(const std::string& archiveDir, Archiver archiver);

}  // namespace zep
