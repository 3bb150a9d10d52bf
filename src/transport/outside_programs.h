// The program's fixed outside command lines: the archivers that pack and unpack the booth
// databases. Each function takes the pieces of its command line as full DOS paths; the
// archivers are started from the archive directory with every file as an argument of its own
// (no shell), in the working directory the call names. Packing gives the archiver's exit status;
// unpacking tells whether the archiver succeeded. A missing archiver program means nothing runs.
#pragma once

#include <string>

#include "formats/control_records.h"

namespace zep {

// "ARCHIVEDIR\ARJ.exe a -y ARCHIVE PROGRAMDIR\data\bbs*.dat" (or PKZIP's "-a", done by zip),
// run in the data directory: adds every booth database to the archive (a full DOS path), names
// without directories. Its output goes to the console. 'A' in the archiver setting of "bbs.cfg"
// chooses ARJ, anything else PKZIP. Gives the archiver's exit status; kArchiverNotRun when it
// could not be run (missing from the archive directory, no booth database to add, killed).
constexpr int kArchiverNotRun = -1;
int AddBoothsToArchive(const BBSStruct& bbs, const std::string& archivePath);
// The archiver that packs for these settings, as the sysop knows it: "ARJ" or "PKZIP".
const char* PackingArchiverName(const BBSStruct& bbs);
// "ARCHIVEDIR\ARJ.exe e -y ARCHIVE >nul" (or "PKUNZIP.exe -o ARCHIVE >nul", done by unzip), run
// in targetDir: extracts the archive (a full DOS path) into targetDir without directory names,
// replacing existing files. True when the archiver reported success: only then is all it holds
// unpacked whole.
bool ExtractBoothArchive(const BBSStruct& bbs, const std::string& archivePath,
                         const std::string& targetDir);

}  // namespace zep
