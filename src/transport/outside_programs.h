// The program's fixed outside command lines: the file copy and the archivers that pack and
// unpack the booth databases. Each function takes the pieces of its command line as DOS names;
// the copy is done in the process, the archivers are started from the archive directory with
// every file as an argument of its own (no shell). Nothing here reports success: callers look
// only at what exists afterwards. A missing archiver program means nothing runs.
#pragma once

#include <string>

#include "config/records.h"

namespace zep {

// "copy /Y SOURCE TARGET >nul": a TARGET that is a directory receives the file under its own
// name, an existing target is replaced, the modification time is kept. A missing or unreadable
// source copies nothing.
void CopyCommand(const std::string& source, const std::string& target);

// "ARCHIVEDIR\ARJ.exe a -y PROGRAMDIR\outbound\NAME PROGRAMDIR\data\bbs*.dat": adds every
// booth database to the archive, names without directories. Its output goes to the console.
void ArjAdd(const std::string& archiveDir, const std::string& programDir,
            const std::string& archiveName);
// "ARCHIVEDIR\PKZIP.exe -a PROGRAMDIR\outbound\NAME PROGRAMDIR\data\bbs*.dat", done by zip.
void PkzipAdd(const std::string& archiveDir, const std::string& programDir,
              const std::string& archiveName);

// "ARCHIVEDIR\ARJ.exe e -y NAME >nul": extracts the archive (a name relative to the current
// directory) into the current directory without directory names, replacing existing files.
void ArjExtract(const std::string& archiveDir, const std::string& archiveName);
// "ARCHIVEDIR\PKUNZIP.exe -o NAME >nul", done by unzip.
void PkunzipExtract(const std::string& archiveDir, const std::string& archiveName);

// The pair chosen by the archiver setting of "bbs.cfg": 'A' for ARJ, anything else PKZIP.
void AddBoothsToArchive(const BBSStruct& bbs, const std::string& archiveName);
void ExtractBoothArchive(const BBSStruct& bbs, const std::string& archiveName);

}  // namespace zep
