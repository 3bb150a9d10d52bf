// The DOS file system on a POSIX host: drive letters mapped by ZEPMAINT_DRIVE_X, names matched
// without regard to case, DOS wildcard search with packed
// dates and times. Every name taken here is a DOS name; host paths leave this room only for
// the netmail subject and for outside programs. The drive table is process-wide state that
// lives for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zep::fs {

// A name without a drive resolves in the directory the program was started in, a rooted name
// without a drive on drive C. The program itself names every file by its full path; a current
// drive and directory exist for the tests, which set them once to work with short names.
// Drive numbers count from 0 (A). False for a drive that is not there.
bool SelectDrive(int drive);
// Sets the current directory of the drive the path names. False when it is not a directory.
bool ChangeDirectory(std::string_view dosPath);
// The current drive's current directory as a DOS path, "C:\ZEP"; empty before a drive is
// selected.
std::string CurrentDirectory();

// Absolute host path of a DOS name; every existing component matched without case. Nothing
// when the name lies on a drive that is not there.
std::optional<std::string> HostPath(std::string_view dosPath);

// How the drive of a DOS path lies on the host, for messages in host terms. Nothing for a path
// without a drive letter.
struct DriveMapping {
  char letter = 'C';
  std::string variable;       // "ZEPMAINT_DRIVE_C"
  std::string root;           // the host directory of the drive's root; empty when not mapped
  bool fromVariable = false;  // false for drive C's default, the host root
  bool rootIsDirectory = false;
};
std::optional<DriveMapping> MappingOf(std::string_view dosPath);

// A DOS path for an existing host directory, for a tool given a host path: on the drive whose
// root holds it (the deepest such root), else on a drive letter no variable maps, mapped from
// now on to the directory's parent. Nothing when the directory does not exist or no letter is
// free.
std::optional<std::string> DosPathOfHostDirectory(const std::string& hostPath);

// What a name is, for messages that say why a program cannot be run: missing, a link that leads
// nowhere, not an ordinary file, or a file the running user may not execute.
struct Entry {
  enum class Kind { kMissing, kDanglingLink, kNotAFile, kNotExecutable, kExecutable };
  Kind kind = Kind::kMissing;
  std::string host;        // its host path ("" when on no drive)
  std::string linkTarget;  // what a link names
  unsigned mode = 0;       // permission bits of what it leads to
};
Entry Examine(std::string_view dosPath);

// What keeps the running user from using a file or directory: reading it (a directory: listing
// and entering it) and, with write, changing it (a directory: making and deleting names in it).
// In host terms: "/srv/bbs/IN (owner ftn, group ftn, mode 0750) cannot be read by user bbs".
// Nothing when the user may; a missing name is no concern of this.
std::optional<std::string> AccessProblem(std::string_view dosPath, bool write);
// The name of the user the program runs as (its number when it has none).
std::string RunningUser();

bool IsDirectory(std::string_view dosPath);
// Something has the name: a file, a directory or a link, whether or not it can be opened. Tells
// a file that is missing from one that is there but cannot be read.
bool IsPresent(std::string_view dosPath);
// An ordinary file (links followed; no directory, device or dangling link).
bool IsFile(std::string_view dosPath);
bool IsExecutableFile(std::string_view dosPath);
// An ordinary file at a host path, as a netmail subject names it.
bool IsHostFile(const std::string& hostPath);
// Something (a link too) has the host path.
bool IsHostPresent(const std::string& hostPath);
// A regular file of its own at a host path: not a link.
bool IsPlainHostFile(const std::string& hostPath);
bool Delete(std::string_view dosPath);
bool MakeDirectory(std::string_view dosPath);
// Removes an empty directory.
bool RemoveDirectory(std::string_view dosPath);
// Renames a file; an existing target is replaced in the same step.
bool Rename(std::string_view from, std::string_view to);
// A path in dosDirectory ("C:\ZEP\data\ZT0A1B2C.$$$") that no file has yet.
std::string UniqueTempName(std::string_view dosDirectory);
// Copies a file to a new file: into a directory under the source's own name, keeping the
// modification time. An existing target is left alone (false); a copy that fails on the way is
// removed again. A file is replaced only through a unit (unit/unit.h).
bool CopyFile(std::string_view source, std::string_view target);

struct FoundFile {
  std::string name;   // as spelled in the directory
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day, local time
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  int64_t size = 0;
};
// Ordinary files matching a DOS pattern ("data\bbs*.dat", "zep*.*") in the order they arrived:
// oldest modification time first, byte order of names where two times are equal. Names holding
// a backslash are left out: no DOS name reaches them.
std::vector<FoundFile> Find(std::string_view dosPattern);
// The stamp of one file as Find reports it.
std::optional<FoundFile> Stat(std::string_view dosPath);
// The same for a host file, reported under the name given.
std::optional<FoundFile> StatHostFile(const std::string& hostPath, const std::string& name);
// True when two names are the same without regard to case, as DOS compares them.
bool EqualNoCase(std::string_view a, std::string_view b);
// Seconds since 1970 of a file's last modification; nothing when it is not there.
std::optional<int64_t> ModifiedSeconds(std::string_view dosPath);
// DOS wildcard match of one name, without regard to case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Moves whatever has the name (a file, a link, a FIFO: never followed or opened) into
// dosDirectory, made when missing, under its own name or, when that is taken there, with ".1",
// ".2" ... added. The new DOS path, or nothing when it could not be moved.
std::optional<std::string> MoveInto(std::string_view dosPath, std::string_view dosDirectory);
// Gives a regular file (never a link) the permission bits mode. False when it could not.
bool SetPermissions(std::string_view dosPath, unsigned mode);

// Removes from a directory every symbolic link and every other non-directory whose name holds a
// backslash (no DOS name can reach it), as an archive from outside may leave them. Gives back the
// names removed.
std::vector<std::string> RemoveLinksAndUnreachableNames(std::string_view dosDirectory);

// What a host path holds reaches the disk: a file's bytes, a directory's names, or everything on
// the file system the path lies on. False when the system could not (errno says why).
enum class Flush { kFile, kDirectory, kFileSystem };
bool FlushHost(const std::string& hostPath, Flush what);

// The platform's own record of what it changed on disk, which keeps the listings it matches
// names in current (host paths); an outside program's run forgets them all.
void NoteCreated(const std::string& hostPath);
void NoteRemoved(const std::string& hostPath);
void ForgetListings();

// Forgets the drive table and current directories (tests that run several starts in one
// process).
void ResetForTesting();

}  // namespace zep::fs
