/*
 * Translates DOS paths to host paths and carries out file operations on them. Resolve is the
 * heart: it picks a drive from a table read once from the environment, starts at that drive's root
 * or current directory, and matches components against the host's names without regard to case.
 * The matches come from directory listings kept in memory, so code here that creates, renames or
 * removes a name calls NoteCreated or NoteRemoved after the system call succeeded. The drive table
 * and the listings are process-wide and unlocked, so calls must come from one thread at a time.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <utility>

#include "platform/clock.h"
#include "platform/descriptor_copy.h"
#include "platform/format.h"
#include "platform/power_log.h"

namespace zep::fs {
namespace {

// Each drive keeps its own current directory, as under DOS; an empty cwd is the root. The root
// carries no trailing slash unless it is "/" itself.
struct Drive {
  bool present = false;
  bool mapped = false;           // by its variable, not the default of drive C
  std::string root;              // host directory of the drive's root
  std::vector<std::string> cwd;  // host names of the current directory's components
};

struct DriveTable {
  std::array<Drive, 26> drives;
  // Index from 0 for A; -1 until SelectDrive succeeds, and Resolve treats names without a letter
  // differently until then.
  int current = -1;
  std::string startDir;
};

// Empty until Table first fills it, so the environment is read at the first path and not at
// program start.
std::optional<DriveTable>& TableSlot() {
  static std::optional<DriveTable> table;
  return table;
}

// The slash is added only where it is missing: "/" and "a" give "/a", "/srv" and "a" give
// "/srv/a", and an empty base leaves the name alone.
std::string Join(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

// Built at the first call and kept: variables or a working directory changed later have no effect
// until ResetForTesting empties the slot.
DriveTable& Table() {
  std::optional<DriveTable>& table = TableSlot();
  if (!table) {
    DriveTable& storage = table.emplace();
    char buffer[4096];
    storage.startDir = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
    for (int i = 0; i < 26; ++i) {
      std::string var = "ZEPMAINT_DRIVE_";
      var += static_cast<char>('A' + i);
      const char* value = std::getenv(var.c_str());
      Drive& drive = storage.drives[i];
      // An empty variable counts as unset, so an empty one for C still gives the default root
      // below.
      if (value != nullptr && *value != '\0') {
        drive.present = true;
        drive.mapped = true;
        // A relative mapping names a directory below the start directory; host paths handed to
        // outside programs (which run elsewhere) and netmail subjects must be absolute.
        drive.root = value[0] == '/' ? std::string(value) : Join(storage.startDir, value);
      } else if (i == 'C' - 'A') {
        // C exists without a variable and stands for the host's whole tree; mapped stays false to
        // tell this default from a setting.
        drive.present = true;
        // Moved in: assigning "/" in place draws a false -Wrestrict from g++ 12 at -O2.
        drive.root = std::string("/");
      }
      while (drive.root.size() > 1 && drive.root.back() == '/') drive.root.pop_back();
    }
  }
  return *table;
}

bool Exists(const std::string& host) {
  struct stat st;
  // lstat looks at the name itself, so a link whose target is gone still counts as taken.
  return lstat(host.c_str(), &st) == 0;
}

// A directory that cannot be opened gives an empty list, the same as an empty one. The sorting is
// part of the contract: MatchComponent searches by halves and takes the first match in byte order.
std::vector<std::string> ListNames(const std::string& hostDir) {
  std::vector<std::string> names;
  DIR* dir = opendir(hostDir.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the directories that names were matched in, each listed once and kept up to date
// over the program's own creations, renames and deletions. The directory's modification time
// tells when another program changed it since, and it is listed again. A run of an outside
// program forgets them all.
struct Listing {
  std::vector<std::string> names;  // byte order
  // The directory's modification time as of the listing; all zero when it could not be looked at.
  struct timespec modified = {};
};

// Keyed by the host path as it is spelled, so one directory reached through two spellings has two
// listings.
std::map<std::string, Listing>& Listings() {
  static std::map<std::string, Listing> listings;
  return listings;
}

struct timespec DirectoryModified(const std::string& hostDir) {
  struct stat st;
  if (stat(hostDir.c_str(), &st) != 0) return {};
  return st.st_mtim;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The listing of a directory; with current set, read again when another program changed the
// directory since.
Listing& ListingOf(const std::string& hostDir, bool current) {
  std::map<std::string, Listing>& listings = Listings();
  auto found = listings.find(hostDir);
  // Without current an old listing is returned as it is, which saves the stat. A reference handed
  // out earlier for this directory dies when the listing is erased here.
  if (found != listings.end() && current &&
      !SameTime(found->second.modified, DirectoryModified(hostDir))) {
    listings.erase(found);
    found = listings.end();
  }
  if (found == listings.end()) {
    Listing listing;
    // The time is taken before the names. A change that falls between the two then shows as a
    // newer time at the next check; taken afterwards, it would hide that change.
    listing.modified = DirectoryModified(hostDir);
    listing.names = ListNames(hostDir);
    found = listings.emplace(hostDir, std::move(listing)).first;
  }
  return found->second;
}

void SplitHost(const std::string& host, std::string& dir, std::string& name) {
  const size_t slash = host.rfind('/');
  // "/srv/a" splits into "/srv" and "a", "/a" into "/" and "a", and a bare "a" into "." and "a".
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
  name = slash == std::string::npos ? host : host.substr(slash + 1);
}

// The spelling of a component in a host directory: the exact one when it exists, otherwise the
// first entry in byte order that matches without case, otherwise the name as given.
std::string MatchComponent(const std::string& hostDir, const std::string& name) {
  {
    // An exact hit gives the name back unchanged, so the age of the listing is not checked. The
    // block ends the reference's life before the call below, which may erase the listing it points
    // into.
    const std::vector<std::string>& names = ListingOf(hostDir, false).names;
    if (std::binary_search(names.begin(), names.end(), name)) return name;
  }
  // Catches an exact name that another program made since the listing, so that it goes before an
  // entry differing in case.
  if (Exists(Join(hostDir, name))) return name;
  // For "readme.txt" with "README.TXT" and "Readme.txt" present, "README.TXT" wins, as capitals
  // come first in byte order.
  for (const std::string& entry : ListingOf(hostDir, true).names) {
    if (EqualNoCase(entry, name)) return entry;
  }
  return name;
}

// The root is held apart from the components, so ".." can remove components but cannot climb out
// of base. The components carry host spelling, and drive stays -1 for a name below the start
// directory.
struct Resolved {
  std::string base;  // host directory the components hang below
  std::vector<std::string> components;
  int drive = -1;
  std::string Host() const {
    std::string host = base;
    for (const std::string& c : components) host = Join(host, c);
    return host;
  }
};

std::vector<std::string> SplitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    // Both slashes separate, and empty parts vanish: "\\A\\\\B/" gives A and B.
    if (c == '\\' || c == '/') {
      if (!current.empty()) parts.push_back(std::move(current));
      // The moved-from string has no promised content, so it is cleared before it collects the
      // next part.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Fails only for a drive that is not present. The path itself need not exist, so names about to be
// created resolve as well.
std::optional<Resolved> Resolve(std::string_view dosPath) {
  DriveTable& table = Table();
  Resolved resolved;
  std::string_view rest = dosPath;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    // The letter becomes an index: 'c' and 'C' both give 2.
    resolved.drive = std::toupper(static_cast<unsigned char>(rest[0])) - 'A';
    rest.remove_prefix(2);
  } else {
    resolved.drive = table.current;
  }
  const bool absolute = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (resolved.drive < 0) {
    // Before a drive is selected: relative names live in the start directory, rooted ones on C.
    if (absolute) {
      resolved.drive = 'C' - 'A';
    } else {
      resolved.base = table.startDir;
    }
  }
  if (resolved.drive >= 0) {
    const Drive& drive = table.drives[resolved.drive];
    if (!drive.present) return std::nullopt;
    resolved.base = drive.root;
    // With A and B as the current directory of C, "C:X" becomes A, B, X below C's root, while
    // "C:\\X" starts from the root.
    if (!absolute) resolved.components = drive.cwd;
  }
  for (const std::string& part : SplitComponents(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and stays there.
      if (!resolved.components.empty()) resolved.components.pop_back();
      continue;
    }
    // Matched one at a time, because the directory to search is the host path built from the
    // components already matched. A part that matches nothing keeps its given spelling.
    resolved.components.push_back(MatchComponent(resolved.Host(), part));
  }
  return resolved;
}

bool StatFollow(std::string_view dosPath, struct stat& st) {
  std::optional<Resolved> resolved = Resolve(dosPath);
  if (!resolved) return false;
  // stat follows links, so callers judge what a link points to; a dangling link fails here.
  return stat(resolved->Host().c_str(), &st) == 0;
}

FoundFile Describe(const std::string& name, const struct stat& st) {
  FoundFile found;
  found.name = name;
  found.size = st.st_size;
  clock::LocalTime local = clock::ToLocalTime(st.st_mtime);
  // The DOS date word: year 2024, month 3, day 15 gives 44 * 512 + 3 * 32 + 15 = 22639.
  found.date = static_cast<uint16_t>(((local.year - 1980) << 9) | (local.month << 5) | local.day);
  // The DOS time word counts seconds in twos: 13:45:30 gives 13 * 2048 + 45 * 32 + 15 = 28079, and
  // 13:45:31 gives the same.
  found.time = static_cast<uint16_t>((local.hour << 11) | (local.minute << 5) | (local.second / 2));
  return found;
}

bool MatchPart(std::string_view pattern, std::string_view text) {
  // Classic backtracking glob over one part: '*' any run, '?' one character.
  size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // The star first stands for nothing; its place is noted so that it can grow later. A later
      // star replaces the noted one, as the earlier part of the match need not be tried again.
      starP = p++;
      starT = t;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                         std::tolower(static_cast<unsigned char>(text[t])))) {
      ++p;
      ++t;
    } else if (starP != std::string_view::npos) {
      // The last star takes one more character and the rest is tried anew. For "a*b" on "axbb" it
      // takes "x", matches the first "b", finds text left over, grows to "xb", and then matches
      // the last "b".
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left over match nothing; another character left in the pattern means the text was too
  // short.
  return p == pattern.size();
}

void SplitAtLastDot(std::string_view s, std::string_view& name, std::string_view& ext) {
  // "a.tar.gz" gives "a.tar" and "gz". "a" and "a." both give an empty ext, so WildcardMatch looks
  // for the dot itself where the difference counts.
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    name = s;
    ext = {};
  } else {
    name = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

}  // namespace

void NoteCreated(const std::string& hostPath) {
  std::string dir, name;
  SplitHost(hostPath, dir, name);
  auto found = Listings().find(dir);
  // A directory not listed yet needs no upkeep: its first listing will read the new name from
  // disk.
  if (found == Listings().end()) return;
  std::vector<std::string>& listing = found->second.names;
  auto at = std::lower_bound(listing.begin(), listing.end(), name);
  // Inserted at its sorted place, which the binary search relies on, and not twice when the file
  // was there before.
  if (at == listing.end() || *at != name) listing.insert(at, name);
  // The creation changed the directory's time; taking the new one keeps the program's own change
  // from looking like another program's and forcing a new listing.
  found->second.modified = DirectoryModified(dir);
}

void NoteRemoved(const std::string& hostPath) {
  std::string dir, name;
  SplitHost(hostPath, dir, name);
  // A directory that is gone takes the listings below it along.
  std::map<std::string, Listing>& listings = Listings();
  for (auto it = listings.lower_bound(hostPath); it != listings.end();) {
    if (it->first != hostPath && it->first.compare(0, hostPath.size() + 1, hostPath + "/") != 0) {
      break;
    }
    it = listings.erase(it);
  }
  auto found = listings.find(dir);
  if (found == listings.end()) return;
  std::vector<std::string>& listing = found->second.names;
  auto at = std::lower_bound(listing.begin(), listing.end(), name);
  if (at != listing.end() && *at == name) listing.erase(at);
  // Taken after the removal, as the calls here come after the system call; an earlier time would
  // cause a needless new listing.
  found->second.modified = DirectoryModified(dir);
}

// References from ListingOf die here; the next lookup in a directory reads it again.
void ForgetListings() {
  Listings().clear();
}

bool FlushHost(const std::string& hostPath, Flush what) {
  // For a directory or file system, O_DIRECTORY makes the open fail when the path names something
  // else.
  const int flags = what == Flush::kFile ? O_RDONLY : O_RDONLY | O_DIRECTORY;
  const int fd = open(hostPath.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  // syncfs writes out the whole file system that holds the path, fsync just the one file or
  // directory. Flushing a directory is what makes new or renamed entries in it last.
  const bool flushed = (what == Flush::kFileSystem ? syncfs(fd) : fsync(fd)) == 0;
  if (flushed && what == Flush::kFileSystem) power_log::FlushedFileSystem();
  if (flushed && what != Flush::kFileSystem) power_log::Flushed(fd);
  // errno of a failed flush is carried over the close, which may set its own.
  const int failed = errno;
  close(fd);
  errno = failed;
  return flushed;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Compared byte by byte; the cast is needed because tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool SelectDrive(int drive) {
  DriveTable& table = Table();
  // The range is tested before the index is used. On failure the drive selected before stays
  // current.
  if (drive < 0 || drive >= 26 || !table.drives[drive].present) return false;
  table.current = drive;
  return true;
}

bool ChangeDirectory(std::string_view dosPath) {
  std::optional<Resolved> resolved = Resolve(dosPath);
  if (!resolved || resolved->drive < 0) return false;
  struct stat st;
  if (stat(resolved->Host().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Stored for the drive the path names, without selecting it: "D:\\X" changes D's directory while
  // C stays current. A relative path before a drive is selected has no drive to store it for and
  // was refused above.
  Table().drives[resolved->drive].cwd = resolved->components;
  return true;
}

std::string CurrentDirectory() {
  DriveTable& table = Table();
  if (table.current < 0) return {};
  std::string dos;
  dos += static_cast<char>('A' + table.current);
  dos += ":\\";
  const std::vector<std::string>& cwd = table.drives[table.current].cwd;
  // Parts are joined without a closing backslash: "C:\\" at the root, "C:\\A\\B" below it. The
  // parts show the host's spelling.
  for (size_t i = 0; i < cwd.size(); ++i) {
    if (i > 0) dos += '\\';
    dos += cwd[i];
  }
  return dos;
}

std::optional<std::string> HostPath(std::string_view dosPath) {
  std::optional<Resolved> resolved = Resolve(dosPath);
  if (!resolved) return std::nullopt;
  return resolved->Host();
}

std::optional<DriveMapping> MappingOf(std::string_view dosPath) {
  if (dosPath.size() < 2 || dosPath[1] != ':' ||
      !std::isalpha(static_cast<unsigned char>(dosPath[0])))
    return std::nullopt;
  DriveMapping mapping;
  mapping.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(dosPath[0])));
  // Filled in even for a letter with no drive, so a caller can name the variable that would map
  // it; the fields below then keep their defaults.
  mapping.variable = std::string("ZEPMAINT_DRIVE_") + mapping.letter;
  const Drive& drive = Table().drives[mapping.letter - 'A'];
  if (drive.present) {
    mapping.root = drive.root;
    mapping.fromVariable = drive.mapped;
    struct stat st;
    mapping.rootIsDirectory = stat(drive.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return mapping;
}

std::optional<std::string> DosPathOfHostDirectory(const std::string& hostPath) {
  char resolved[PATH_MAX];
  struct stat st;
  // Both this path and the roots below go through realpath, so links on the way cannot hide that
  // one lies inside the other.
  if (realpath(hostPath.c_str(), resolved) == nullptr || stat(resolved, &st) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const std::string host = resolved;
  DriveTable& table = Table();
  int best = -1;
  size_t bestLength = 0;
  std::string bestRest;
  for (int i = 0; i < 26; ++i) {
    const Drive& drive = table.drives[i];
    char root[PATH_MAX];
    if (!drive.present || realpath(drive.root.c_str(), root) == nullptr) continue;
    std::string prefix = root;
    // The closing slash keeps whole names apart: root "/data" must not claim "/database". The root
    // "/" already ends in one.
    if (prefix != "/") prefix += '/';
    if (host != root && host.compare(0, prefix.size(), prefix) != 0) continue;
    // The deepest root wins, and the earlier letter at equal depth. With C at "/" and D at
    // "/srv/bbs", "/srv/bbs/in" becomes "D:\\in" and not a long path on C.
    if (best >= 0 && std::string_view(root).size() <= bestLength) continue;
    best = i;
    bestLength = std::string_view(root).size();
    bestRest = host == root ? "" : host.substr(prefix.size());
  }
  if (best < 0) {
    // A spare letter, from Z down, for the parent of the directory.
    for (int i = 25; i >= 0 && best < 0; --i) {
      // The root directory has no parent to map, so it gets no spare letter.
      if (table.drives[i].present || host == "/") continue;
      Drive& drive = table.drives[i];
      const size_t slash = host.rfind('/');
      // The new drive stays in the table, so the path returned resolves in later calls, and a
      // sibling directory finds this letter in the loop above. "/srv/in/box" maps Z to "/srv/in"
      // and returns "Z:\\box".
      drive.present = true;
      drive.mapped = true;
      drive.root = slash == 0 ? "/" : host.substr(0, slash);
      best = i;
      bestRest = host.substr(slash + 1);
    }
    if (best < 0) return std::nullopt;
  }
  std::replace(bestRest.begin(), bestRest.end(), '/', '\\');
  return std::string(1, static_cast<char>('A' + best)) + ":\\" + bestRest;
}

namespace {

std::string UserName(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  // An id without an entry in the user database is shown as its number.
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

}  // namespace

std::string RunningUser() {
  return UserName(geteuid());
}

std::optional<std::string> AccessProblem(std::string_view dosPath, bool write) {
  std::optional<std::string> host = HostPath(dosPath);
  struct stat st;
  // Nothing is reported for a missing file or one that cannot be looked at; an empty result is no
  // proof that the file is there.
  if (!host || stat(host->c_str(), &st) != 0) return std::nullopt;
  // A directory needs the execute bit as well, without which names in it cannot be reached.
  int wanted = R_OK | (write ? W_OK : 0) | (S_ISDIR(st.st_mode) ? X_OK : 0);
  if (access(host->c_str(), wanted) == 0) return std::nullopt;
  // The read test is repeated alone to choose the words: with write set, "read or written" when
  // reading fails too, and "written" when that is the one thing refused.
  return Format("%s (owner %s, group %s, mode %04o) cannot be %s by user %s", host->c_str(),
                UserName(st.st_uid).c_str(), GroupName(st.st_gid).c_str(),
                static_cast<unsigned>(st.st_mode & 07777),
                access(host->c_str(), R_OK | (S_ISDIR(st.st_mode) ? X_OK : 0)) != 0
                    ? (write ? "read or written" : "read")
                    : "written",
                RunningUser().c_str());
}

Entry Examine(std::string_view dosPath) {
  Entry entry;
  std::optional<std::string> host = HostPath(dosPath);
  if (!host) return entry;
  entry.host = *host;
  struct stat st;
  // An unmapped drive leaves entry wholly at its defaults; a missing name has just host filled in.
  if (lstat(host->c_str(), &st) != 0) return entry;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    // readlink adds no closing zero, so the text is taken by its length.
    const ssize_t length = readlink(host->c_str(), target, sizeof target - 1);
    if (length > 0) entry.linkTarget.assign(target, static_cast<size_t>(length));
    // Overwrites st with the target's data, so mode and kind below describe what the link leads
    // to, while linkTarget keeps the link's own text.
    if (stat(host->c_str(), &st) != 0) {
      entry.kind = Entry::Kind::kDanglingLink;
      return entry;
    }
  }
  entry.mode = st.st_mode & 07777;
  if (!S_ISREG(st.st_mode)) {
    entry.kind = Entry::Kind::kNotAFile;
  } else {
    entry.kind =
        access(host->c_str(), X_OK) == 0 ? Entry::Kind::kExecutable : Entry::Kind::kNotExecutable;
  }
  return entry;
}

bool IsDirectory(std::string_view dosPath) {
  struct stat st;
  return StatFollow(dosPath, st) && S_ISDIR(st.st_mode);
}

bool IsPresent(std::string_view dosPath) {
  std::optional<std::string> host = HostPath(dosPath);
  if (!host) return false;
  // A name that cannot even be looked at (a directory on the way that cannot be searched) is
  // there as far as anyone can tell.
  struct stat st;
  return lstat(host->c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool IsFile(std::string_view dosPath) {
  struct stat st;
  return StatFollow(dosPath, st) && S_ISREG(st.st_mode);
}

bool IsHostFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsHostPresent(const std::string& hostPath) {
  return Exists(hostPath);
}

bool IsPlainHostFile(const std::string& hostPath) {
  struct stat st;
  // lstat makes the difference from IsHostFile: a link to a regular file does not pass here.
  return lstat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutableFile(std::string_view dosPath) {
  std::optional<std::string> host = HostPath(dosPath);
  struct stat st;
  // The kind is tested as well, because a directory that can be searched passes the X_OK test too.
  return host && stat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(host->c_str(), X_OK) == 0;
}

bool Delete(std::string_view dosPath) {
  std::optional<std::string> host = HostPath(dosPath);
  struct stat st;
  // lstat lets a link be deleted itself, whatever it points to, and a directory is refused.
  if (!host || lstat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (unlink(host->c_str()) != 0) return false;
  NoteRemoved(*host);
  power_log::Unlinked(*host);
  return true;
}

bool MakeDirectory(std::string_view dosPath) {
  std::optional<std::string> host = HostPath(dosPath);
  // An existing name is a failure, even when it is a directory already, and the parent must exist.
  if (!host || mkdir(host->c_str(), 0755) != 0) return false;
  NoteCreated(*host);
  power_log::MadeDirectory(*host);
  return true;
}

bool RemoveDirectory(std::string_view dosPath) {
  std::optional<std::string> host = HostPath(dosPath);
  // rmdir refuses a directory that still holds names, so nothing in it can be lost here.
  if (!host || rmdir(host->c_str()) != 0) return false;
  NoteRemoved(*host);
  power_log::RemovedTree(*host);
  return true;
}

bool Rename(std::string_view from, std::string_view to) {
  std::optional<std::string> source = HostPath(from);
  std::optional<std::string> target = HostPath(to);
  if (!source || !target || !Exists(*source)) return false;
  // An existing target file is replaced in one step. A target on another file system fails;
  // MoveInto has a way for that.
  if (rename(source->c_str(), target->c_str()) != 0) return false;
  power_log::Renamed(*source, *target);
  // Removed before created: if both names are the same, the listing still ends up holding it.
  NoteRemoved(*source);
  NoteCreated(*target);
  return true;
}

std::string UniqueTempName(std::string_view dosDirectory) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (;;) {
    std::string name(dosDirectory);
    // After "C:" no backslash is added, since that would turn the drive's current directory into
    // its root.
    if (!name.empty() && name.back() != '\\' && name.back() != ':') name += '\\';
    name += "ZT";
    unsigned value = static_cast<unsigned>(clock::RandomNumber()) << 15 |
                     static_cast<unsigned>(clock::RandomNumber());
    // Digits come lowest first: a value ending in hex 123ABC gives "ZTCBA321.$$$". With the two
    // letters that makes eight characters, as DOS names allow.
    for (int i = 0; i < 6; ++i) name += kDigits[(value >> (4 * i)) & 15];
    name += ".$$$";
    std::optional<std::string> host = HostPath(name);
    // The name is free at this moment but not reserved; nothing is created here.
    if (host && !Exists(*host)) return name;
  }
}

bool CopyFile(std::string_view source, std::string_view target) {
  std::optional<Resolved> from = Resolve(source);
  std::optional<Resolved> to = Resolve(target);
  // A path that ends at a root has no last component to name the copy after.
  if (!from || !to || from->components.empty()) return false;
  const std::string sourceHost = from->Host();
  struct stat st;
  if (stat(sourceHost.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::string targetHost = to->Host();
  struct stat targetStat;
  if (stat(targetHost.c_str(), &targetStat) == 0 && S_ISDIR(targetStat.st_mode)) {
    // Copied into a directory, the file takes the source's name, or the spelling of an entry there
    // that differs only in case. Such an entry then makes the exclusive create below fail.
    targetHost = Join(targetHost, MatchComponent(targetHost, from->components.back()));
  }
  int in = open(sourceHost.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(targetHost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  power_log::Created(targetHost, out);
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t wrote = write(out, buffer + done, static_cast<size_t>(got - done));
      if (wrote <= 0) {
        ok = false;
        break;
      }
      power_log::WroteHere(out, buffer + done, static_cast<size_t>(wrote));
      done += wrote;
    }
    if (!ok) break;
  }
  // Set after the last write, which would otherwise put the current time back.
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (ok) ok = futimens(out, times) == 0;
  if (ok) power_log::TimesSet(out, st.st_mtim);
  close(in);
  if (close(out) != 0) ok = false;
  // The exclusive create made this file, so removing it after a failure cannot hit one that was
  // there before.
  if (!ok && unlink(targetHost.c_str()) == 0) power_log::Unlinked(targetHost);
  if (ok) NoteCreated(targetHost);
  return ok;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::string_view patternName, patternExt, fileName, fileExt;
  SplitAtLastDot(pattern, patternName, patternExt);
  SplitAtLastDot(name, fileName, fileExt);
  // A pattern without a dot matches names without one: "*" takes "README" but not "A.TXT". "*.*"
  // takes both, since a missing extension is matched as an empty one.
  if (pattern.find('.') == std::string_view::npos) {
    return name.find('.') == std::string_view::npos && MatchPart(patternName, fileName);
  }
  return MatchPart(patternName, fileName) && MatchPart(patternExt, fileExt);
}

std::vector<FoundFile> Find(std::string_view dosPattern) {
  std::vector<FoundFile> found;
  size_t split = dosPattern.find_last_of("\\/");
  std::string_view dirPart, namePattern;
  if (split != std::string_view::npos) {
    // The separator stays with the directory part, so "\\*.*" searches the root and not the
    // current directory.
    dirPart = dosPattern.substr(0, split + 1);
    namePattern = dosPattern.substr(split + 1);
  } else if (dosPattern.size() >= 2 && dosPattern[1] == ':') {
    // "C:*.TXT" leaves "C:" here, which Resolve reads as C's current directory.
    dirPart = dosPattern.substr(0, 2);
    namePattern = dosPattern.substr(2);
  } else {
    namePattern = dosPattern;
  }
  std::optional<Resolved> dir = Resolve(dirPart.empty() ? std::string_view(".") : dirPart);
  if (!dir) return found;
  const std::string hostDir = dir->Host();
  std::vector<std::pair<struct timespec, FoundFile>> stamped;
  // Read from disk at each call and not from the kept listings, so files that other programs just
  // delivered are found.
  for (const std::string& name : ListNames(hostDir)) {
    // A host name holding a backslash has no DOS name: as one it would lead elsewhere.
    if (name.empty() || name[0] == '.' || name.find('\\') != std::string::npos ||
        !WildcardMatch(namePattern, name)) {
      continue;
    }
    struct stat st;
    // Links are followed: one to a regular file is found and shows its target's size and time.
    if (stat(Join(hostDir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The full time goes along for sorting, as the packed DOS time in FoundFile cannot tell apart
    // files two seconds close.
    stamped.emplace_back(st.st_mtim, Describe(name, st));
  }
  // The order files arrived in: oldest modification first; names come in byte order, and the
  // stable sort keeps that order where two times are equal.
  std::stable_sort(stamped.begin(), stamped.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.first.tv_sec, a.first.tv_nsec) <
           std::make_pair(b.first.tv_sec, b.first.tv_nsec);
  });
  for (auto& entry : stamped) found.push_back(std::move(entry.second));
  return found;
}

std::optional<FoundFile> Stat(std::string_view dosPath) {
  std::optional<Resolved> resolved = Resolve(dosPath);
  // A drive's root has no name to report. For other paths the name returned is the host's
  // spelling.
  if (!resolved || resolved->components.empty()) return std::nullopt;
  return StatHostFile(resolved->Host(), resolved->components.back());
}

std::optional<FoundFile> StatHostFile(const std::string& hostPath, const std::string& name) {
  struct stat st;
  if (stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Describe(name, st);
}

std::optional<int64_t> ModifiedSeconds(std::string_view dosPath) {
  struct stat st;
  if (!StatFollow(dosPath, st)) return std::nullopt;
  return static_cast<int64_t>(st.st_mtime);
}

namespace {

// Puts the file at source as the new name target on another file system: a regular file's
// bytes or a link's text; the source then goes. False when target is taken or it failed.
bool MoveAcross(const std::string& source, const std::string& target) {
  struct stat st;
  if (lstat(source.c_str(), &st) != 0) return false;
  bool made = false;
  if (S_ISLNK(st.st_mode)) {
    // One byte more than the link's text, because readlink cuts silently: a text of 5 gets a
    // buffer of 6, and a result of 6 shows that it grew since lstat.
    std::string text(static_cast<size_t>(std::max<off_t>(st.st_size, 0)) + 1, '\0');
    const ssize_t length = readlink(source.c_str(), text.data(), text.size());
    if (length < 0 || static_cast<size_t>(length) >= text.size()) return false;
    text.resize(static_cast<size_t>(length));
    made = symlink(text.c_str(), target.c_str()) == 0;
  } else if (S_ISREG(st.st_mode)) {
    // The name may have changed since lstat; these flags refuse a link and do not wait on a FIFO.
    const int in = open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    // Flushed to disk before the source goes, so the bytes exist somewhere at each moment. The
    // copy gets mode 0600 and a new modification time.
    made = CopyToNewFile(in, target, 0600, nullptr, true);
    close(in);
  }
  // Directories, FIFOs and devices leave made false and so are not moved across.
  if (!made || unlink(source.c_str()) != 0) return false;
  power_log::Unlinked(source);
  return true;
}

}  // namespace

std::optional<std::string> MoveInto(std::string_view dosPath, std::string_view dosDirectory) {
  std::optional<Resolved> from = Resolve(dosPath);
  if (!from || from->components.empty()) return std::nullopt;
  const std::string source = from->Host();
  if (!Exists(source)) return std::nullopt;
  std::optional<std::string> hostDir = HostPath(dosDirectory);
  if (!hostDir) return std::nullopt;
  struct stat st;
  // lstat means that a link to a directory is not accepted as the directory.
  if (lstat(hostDir->c_str(), &st) != 0) {
    if (mkdir(hostDir->c_str(), 0700) != 0) return std::nullopt;
    NoteCreated(*hostDir);
    power_log::MadeDirectory(*hostDir);
  } else if (!S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  const std::string name = source.substr(source.rfind('/') + 1);
  for (int n = 0; n < 10000; ++n) {
    // Taken names get a number: "a.pkt", then "a.pkt.1", up to "a.pkt.9999" before it gives up.
    const std::string given = n == 0 ? name : name + "." + std::to_string(n);
    const std::string target = Join(*hostDir, given);
    bool moved =
        renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
    if (moved) power_log::Renamed(source, target);
    if (!moved && errno == EEXIST) continue;
    if (!moved && errno == EXDEV) {
      // EXDEV tells nothing about target, so a taken name has to be looked for before the copy.
      if (Exists(target)) continue;
      moved = MoveAcross(source, target);
    }
    if (!moved) return std::nullopt;
    NoteRemoved(source);
    NoteCreated(target);
    // Both directories changed, so both are flushed. A failed flush is not reported, as the file
    // has moved by then.
    FlushHost(*hostDir, Flush::kDirectory);
    // The minimum of 1 keeps the slash for a file directly below the root: "/a" gives "/" and not
    // an empty path.
    FlushHost(source.substr(0, std::max<size_t>(source.rfind('/'), 1)), Flush::kDirectory);
    std::string dos(dosDirectory);
    if (!dos.empty() && dos.back() != '\\' && dos.back() != ':') dos += '\\';
    return dos + given;
  }
  return std::nullopt;
}

bool SetPermissions(std::string_view dosPath, unsigned mode) {
  std::optional<std::string> host = HostPath(dosPath);
  // chmod would follow a link, so a link is refused by the lstat test and its target's mode stays
  // as it is.
  struct stat st;
  // By name: a file of mode 0000 cannot be opened, yet its owner may change its mode.
  return host && lstat(host->c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         chmod(host->c_str(), mode) == 0;
}

std::vector<std::string> RemoveLinksAndUnreachableNames(std::string_view dosDirectory) {
  std::vector<std::string> removed;
  std::optional<Resolved> dir = Resolve(dosDirectory);
  if (!dir) return removed;
  const std::string hostDir = dir->Host();
  for (const std::string& name : ListNames(hostDir)) {
    const std::string host = Join(hostDir, name);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) continue;
    // A backslash would split the name into two components in Resolve, so no DOS path reaches it.
    // Directories with such names stay.
    const bool unreachable = name.find('\\') != std::string::npos && !S_ISDIR(st.st_mode);
    if ((S_ISLNK(st.st_mode) || unreachable) && unlink(host.c_str()) == 0) {
      NoteRemoved(host);
      power_log::Unlinked(host);
      // Just the names really removed are returned; one that could not be unlinked is left out.
      removed.push_back(name);
    }
  }
  return removed;
}

void ResetForTesting() {
  // Spare letters given out, the selected drive and current directories go as well; the next path
  // reads the environment again.
  TableSlot().reset();
  ForgetListings();
}

}  // namespace zep::fs
