#include "unit/transaction.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/descriptor_copy.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/power_log.h"

namespace zep {
namespace {

using Step = intent::Step;
using intent::StepKind;

std::function<void()>& StepHook() {
  static std::function<void()> hook;
  return hook;
}

void Instant() {
  if (StepHook()) StepHook()();
}

std::string Reason() {
  return std::strerror(errno);
}

std::string ParentOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool Exists(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0;
}

// Whether both names are one file.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 &&
         first.st_ino == second.st_ino && first.st_dev == second.st_dev;
}

// A directory where a file is to be put in place would stop the change after its commit point.
bool IsDirectoryAt(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes a file; true when it was there and is gone.
bool Unlink(const std::string& host) {
  if (unlink(host.c_str()) != 0) return false;
  power_log::Unlinked(host);
  return true;
}

// A new file at host, written only by the caller; one an interrupted run left there goes first.
// -1 when it cannot be made (errno says why).
int CreateFresh(const std::string& host) {
  int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && Unlink(host)) {
    fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd >= 0) power_log::Created(host, fd);
  return fd;
}

// Files and directories put on the disk before a step that relies on them. A few are flushed one
// by one; more than that take one flush of each file system they are on, so a unit of many files
// costs a bounded number of flushes. The path that could not be flushed is put in failed.
// A file gone meanwhile counts as flushed when goneIsFlushed.
bool FlushAll(const std::set<std::string>& files, const std::set<std::string>& dirs,
              std::string& failed, bool goneIsFlushed = false) {
  constexpr size_t kOneByOne = 8;
  if (files.size() + dirs.size() <= kOneByOne) {
    for (const std::string& file : files) {
      if (!fs::FlushHost(file, fs::Flush::kFile) && !(goneIsFlushed && errno == ENOENT)) {
        return failed = file, false;
      }
    }
    for (const std::string& dir : dirs) {
      if (!fs::FlushHost(dir, fs::Flush::kDirectory)) return failed = dir, false;
    }
    return true;
  }
  // A file is on its directory's file system.
  std::set<std::string> places = dirs;
  for (const std::string& file : files) places.insert(ParentOf(file));
  std::map<dev_t, std::string> fileSystems;  // one directory on each
  for (const std::string& dir : places) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return failed = dir, false;
    fileSystems.emplace(st.st_dev, dir);
  }
  for (const auto& [device, dir] : fileSystems) {
    if (!fs::FlushHost(dir, fs::Flush::kFileSystem)) return failed = dir, false;
  }
  return true;
}

std::string Identity(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
         std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + ":" +
         std::to_string(st.st_mtim.tv_nsec);
}

// Where the first byte at or after from differs between a and b (of one size), or their size.
size_t FirstDifference(std::string_view a, std::string_view b, size_t from) {
  while (from + 8 <= a.size() && std::memcmp(a.data() + from, b.data() + from, 8) == 0) from += 8;
  while (from < a.size() && a[from] == b[from]) ++from;
  return from;
}

// Everything from offset to the end of the open file, read into bytes sized once; st is the
// file's status. False on a failed read (errno says why).
bool ReadRest(int fd, off_t offset, std::string& bytes, struct stat& st) {
  if (fstat(fd, &st) != 0) return false;
  bytes.resize(st.st_size > offset ? static_cast<size_t>(st.st_size - offset) : 0);
  size_t used = 0;
  for (;;) {
    // Grown when full, so that a file grown meanwhile is read to its end too.
    if (used == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t got =
        pread(fd, bytes.data() + used, bytes.size() - used, offset + static_cast<off_t>(used));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return true;
}

// Writes an append's bytes at the offset the record gives (the file's end when the unit was
// made): writing them again gives the same bytes, however much of them reached the disk before.
// The file is created when missing; the caller flushes it.
bool AppendAt(const std::string& host, const intent::Runs& runs, std::string& error) {
  const auto& [offset, bytes] = runs.front();
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = host + ": " + Reason();
    return false;
  }
  power_log::Created(host, fd);
  const bool ok = WriteWhole(fd, bytes, offset);
  if (!ok) error = host + ": " + Reason();
  close(fd);
  return ok;
}

// Writes the runs of bytes into the file in place. Writing them again gives the same bytes, so a
// record can be finished any number of times; a file gone meanwhile is passed over.
bool PatchInPlace(const std::string& host, const intent::Runs& writes, std::string& error) {
  const int fd = open(host.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = host + ": " + Reason();
    return false;
  }
  bool ok = true;
  for (const auto& [offset, bytes] : writes) {
    ok = WriteWhole(fd, bytes, offset);
    if (!ok) break;
  }
  if (!ok) error = host + ": " + Reason();
  close(fd);
  return ok;
}

// Carries out one step; a step already carried out is passed over, so a record can be finished
// any number of times.
bool CarryOut(const intent::Step& step, std::string& error, std::vector<std::string>& warnings) {
  switch (step.kind) {
    case StepKind::kPatch:
      return PatchInPlace(step.to, step.runs, error);
    case StepKind::kRename:
      // A step whose aside file is gone was carried out before.
      if (rename(step.from.c_str(), step.to.c_str()) == 0) {
        power_log::Renamed(step.from, step.to);
        return true;
      }
      if (const int failed = errno; failed != ENOENT || Exists(step.from)) {
        errno = failed;
        error = step.to + ": " + Reason();
        return false;
      }
      return true;
    case StepKind::kLink:
      // The temporary name goes only once the new name is on the disk (CarryOutAll), so a
      // temporary name gone means the link was made.
      if (!Exists(step.from)) return true;
      if (link(step.from.c_str(), step.to.c_str()) == 0) {
        power_log::Linked(step.from, step.to);
      } else if (errno != EEXIST) {
        error = step.to + ": " + Reason();
        return false;
      } else if (!SameFile(step.from, step.to)) {
        warnings.push_back(step.to + " appeared meanwhile; the new content is in " + step.from);
      }
      return true;
    case StepKind::kAppend:
      return AppendAt(step.to, step.runs, error);
    case StepKind::kDelete: {
      struct stat st;
      if (lstat(step.to.c_str(), &st) != 0 || Identity(st) != step.identity) return true;
      if (Unlink(step.to)) return true;
      error = step.to + ": " + Reason();
      return false;
    }
    case StepKind::kTree:
      return true;  // after the flush (CarryOutAll)
  }
  error = "the intent record is damaged";
  return false;
}

// Carries out the steps and flushes every directory they touched and every file they wrote in
// place; only then do the temporary names of links and the aside directories go, so that a
// power cut never leaves a temporary name gone before what it stood for is on the disk. The
// record can go after that.
bool CarryOutAll(std::span<const intent::Step> steps, std::string& error,
                 std::vector<std::string>& warnings) {
  std::set<std::string> dirs;
  std::set<std::string> written;
  for (const intent::Step& step : steps) {
    if (!CarryOut(step, error, warnings)) return false;
    Instant();
    if (step.kind == StepKind::kPatch || step.kind == StepKind::kAppend) written.insert(step.to);
    if (step.kind != StepKind::kPatch && step.kind != StepKind::kTree) {
      dirs.insert(ParentOf(step.to));
    }
  }
  std::string failed;
  if (!FlushAll(written, dirs, failed, true)) {
    error = failed + ": " + Reason();
    return false;
  }
  for (const intent::Step& step : steps) {
    if (step.kind == StepKind::kLink && SameFile(step.from, step.to)) {
      Unlink(step.from);
      Instant();
    } else if (step.kind == StepKind::kTree) {
      std::error_code removeFailed;
      std::filesystem::remove_all(step.to, removeFailed);
      power_log::RemovedTree(step.to);
      if (removeFailed) {
        warnings.push_back(step.to + " could not be removed: " + removeFailed.message());
      }
      Instant();
    }
  }
  return true;
}

}  // namespace

FileTransaction::FileTransaction(std::string intentDosPath)
    : intentDos_(std::move(intentDosPath)) {}

FileTransaction::~FileTransaction() {
  if (done_) return;
  for (const std::optional<Step>& step : steps_) {
    if (step) Discard(*step);
  }
  for (const std::string& dir : asideDirs_) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    power_log::RemovedTree(dir);
  }
}

bool FileTransaction::Fail(const std::string& dosPath, const std::string& reason) {
  if (!failed_) error_ = dosPath + ": " + reason;
  failed_ = true;
  return false;
}

std::optional<std::string> FileTransaction::HostOf(std::string_view dosPath) {
  const size_t split = dosPath.find_last_of("\\/");
  const std::string dosDir(split == std::string_view::npos ? "" : dosPath.substr(0, split + 1));
  const std::string name(split == std::string_view::npos ? dosPath : dosPath.substr(split + 1));
  if (name.empty() || name.find_first_of("\t\n") != std::string::npos) return std::nullopt;
  auto found = directories_.find(dosDir);
  if (found == directories_.end()) {
    const std::optional<std::string> host = fs::HostPath(dosDir.empty() ? "." : dosDir);
    if (!host || !fs::IsDirectory(dosDir.empty() ? "." : dosDir)) return std::nullopt;
    if (host->find_first_of("\t\n") != std::string::npos) return std::nullopt;
    Directory directory;
    directory.host = *host;
    // One listing per directory, so that naming n files costs time linear in n.
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(*host, failed)) {
      directory.names.insert(entry.path().filename().string());
    }
    for (const std::string& entry : directory.names) {
      std::string lower = entry;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      directory.folded.emplace(lower, entry);  // the first in byte order stays
    }
    found = directories_.emplace(dosDir, std::move(directory)).first;
  }
  Directory& directory = found->second;
  std::string spelled = name;
  if (directory.names.count(name) == 0) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto match = directory.folded.find(lower);
    if (match != directory.folded.end()) {
      spelled = match->second;
    } else {
      directory.names.insert(name);
      directory.folded.emplace(lower, name);
    }
  }
  const std::string& base = directory.host;
  return base.empty() || base.back() == '/' ? base + spelled : base + "/" + spelled;
}

void FileTransaction::Discard(const Step& step) {
  syncFiles_.erase(step.from);
  // A file written aside by the transaction itself goes (an installed file does not).
  if (IsAsideName(step.from)) Unlink(step.from);
}

void FileTransaction::Drop(const std::string& hostTarget) {
  auto found = byTarget_.find(hostTarget);
  if (found == byTarget_.end()) return;
  std::optional<Step>& step = steps_[found->second];
  if (step) Discard(*step);
  step.reset();
  byTarget_.erase(found);
}

void FileTransaction::Add(const std::string& hostTarget, Step step) {
  Drop(hostTarget);
  byTarget_[hostTarget] = steps_.size();
  steps_.push_back(std::move(step));
}

bool FileTransaction::WriteAside(std::string_view dosTarget, StepKind kind,
                                 std::span<const std::string_view> pieces,
                                 std::optional<int64_t> modified,
                                 std::optional<int64_t> modifiedNanos, int sourceFd,
                                 int64_t sourceOffset) {
  if (failed_) return false;
  const std::string dos(dosTarget);
  const std::optional<std::string> target = HostOf(dosTarget);
  if (!target) return Fail(dos, "no such directory");
  if (kind == StepKind::kRename && IsDirectoryAt(*target)) return Fail(dos, "is a directory");
  const std::string aside = *target + kAsideSuffix;
  Drop(*target);
  const int fd = CreateFresh(aside);
  if (fd < 0) return Fail(dos, Reason());
  bool ok = WritePieces(fd, pieces) && (sourceFd < 0 || CopyDescriptor(sourceFd, sourceOffset, fd));
  if (ok && sourceFd >= 0) power_log::WroteWhole(fd);
  if (ok && modified) {
    const struct timespec times[2] = {{*modified, *modifiedNanos}, {*modified, *modifiedNanos}};
    if (futimens(fd, times) == 0) power_log::TimesSet(fd, times[1]);
  }
  const std::string reason = ok ? "" : Reason();
  if (close(fd) != 0 && ok) return Unlink(aside), Fail(dos, Reason());
  if (!ok) {
    Unlink(aside);
    return Fail(dos, reason);
  }
  // Flushed with the others before the commit point.
  syncFiles_.insert(aside);
  syncDirs_.insert(ParentOf(aside));
  Add(*target, Step{kind, aside, *target, {}, {}});
  Instant();
  return true;
}

bool FileTransaction::Replace(std::string_view dosTarget, std::string_view bytes) {
  return WriteAside(dosTarget, StepKind::kRename, {&bytes, 1}, std::nullopt, std::nullopt);
}

bool FileTransaction::Replace(std::string_view dosTarget,
                              std::span<const std::string_view> pieces) {
  return WriteAside(dosTarget, StepKind::kRename, pieces, std::nullopt, std::nullopt);
}

bool FileTransaction::Create(std::string_view dosTarget, std::string_view bytes) {
  return WriteAside(dosTarget, StepKind::kLink, {&bytes, 1}, std::nullopt, std::nullopt);
}

bool FileTransaction::Copy(std::string_view dosTarget, std::string_view dosSource) {
  if (failed_) return false;
  // A source this transaction writes is copied as it will be.
  std::optional<std::string> source = PendingContent(dosSource);
  if (!source) source = fs::HostPath(dosSource);
  const int fd = source ? open(source->c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return Fail(std::string(dosSource), source ? Reason() : "no such drive");
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const std::string reason = Reason();
    close(fd);
    return Fail(std::string(dosSource), reason);
  }
  const bool copied =
      WriteAside(dosTarget, StepKind::kRename, {}, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, fd);
  close(fd);
  return copied;
}

bool FileTransaction::CopyOf(std::string_view dosTarget, const File& source, std::string_view head,
                             int64_t replaced) {
  if (failed_) return false;
  struct stat st;
  if (fstat(source.fd_, &st) != 0) return Fail(std::string(dosTarget), Reason());
  return WriteAside(dosTarget, StepKind::kRename, {&head, 1}, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                    source.fd_, replaced >= 0 ? replaced : static_cast<int64_t>(head.size()));
}

bool FileTransaction::Install(std::string_view dosTarget, std::string_view dosSource) {
  if (failed_) return false;
  const std::string dos(dosTarget);
  const std::optional<std::string> target = HostOf(dosTarget);
  const std::optional<std::string> source = fs::HostPath(dosSource);
  if (!target) return Fail(dos, "no such directory");
  if (!source || source->find_first_of("\t\n") != std::string::npos) {
    return Fail(std::string(dosSource), "no such file");
  }
  if (IsDirectoryAt(*target)) return Fail(dos, "is a directory");
  power_log::Adopted(*source);
  syncFiles_.insert(*source);
  syncDirs_.insert(ParentOf(*source));
  Add(*target, Step{StepKind::kRename, *source, *target, {}, {}});
  return true;
}

bool FileTransaction::Append(std::string_view dosTarget, std::string_view bytes) {
  if (failed_) return false;
  const std::optional<std::string> target = HostOf(dosTarget);
  const std::string dos(dosTarget);
  if (!target) return Fail(dos, "no such directory");
  // Found out now, while nothing has changed: an append that could not be made after the commit
  // point would hold up every later run.
  struct stat st;
  int64_t end = 0;
  if (stat(target->c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Fail(dos, "not a file");
    if (access(target->c_str(), W_OK) != 0) return Fail(dos, Reason());
    end = st.st_size;
  } else if (errno != ENOENT || access(ParentOf(*target).c_str(), W_OK | X_OK) != 0) {
    return Fail(dos, Reason());
  }
  // Each append goes where the one before it ends, the first at the file's end now.
  std::vector<size_t>& appends = appends_[*target];
  if (!appends.empty()) {
    const auto& [offset, written] = steps_[appends.back()]->runs.front();
    end = offset + static_cast<int64_t>(written.size());
  }
  appends.push_back(steps_.size());
  steps_.push_back(Step{StepKind::kAppend, "", *target, {{end, std::string(bytes)}}, {}});
  return true;
}

bool FileTransaction::PatchChanged(std::string_view dosTarget, int64_t offset,
                                   std::string_view before, std::string_view after) {
  if (failed_) return false;
  const std::string dos(dosTarget);
  if (before.size() != after.size() || offset < 0) return Fail(dos, "a change of unequal length");
  if (before == after) return true;
  // Writing past the process's file-size limit fails even inside the file: found out now.
  if (!fileSizeLimit_) {
    struct rlimit limit;
    fileSizeLimit_ = getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<uint64_t>(limit.rlim_cur)
                         : UINT64_MAX;
  }
  if (static_cast<uint64_t>(offset) + after.size() > *fileSizeLimit_) {
    return Fail(dos, std::strerror(EFBIG));
  }
  const std::optional<std::string> target = HostOf(dosTarget);
  if (!target) return Fail(dos, "no such directory");
  auto found = byTarget_.find(*target);
  std::optional<Step>* step = found == byTarget_.end() ? nullptr : &steps_[found->second];
  if (step && *step && (*step)->kind != StepKind::kPatch)
    return Fail(dos, "changed in place after a rewrite");
  if (!step || !*step) {
    // Found out now, while nothing has changed: a file that could not be written later would
    // leave the change half made.
    struct stat st;
    if (lstat(target->c_str(), &st) != 0) return Fail(dos, Reason());
    if (!S_ISREG(st.st_mode)) return Fail(dos, "not a file");
    if (access(target->c_str(), W_OK) != 0) return Fail(dos, Reason());
    Add(*target, Step{StepKind::kPatch, "", *target, {}, {}});
    step = &steps_.back();
  }
  intent::Runs& writes = (*step)->runs;
  for (size_t i = FirstDifference(before, after, 0); i < after.size();
       i = FirstDifference(before, after, i)) {
    // A run goes on over a few equal bytes up to the next difference: one write, not several.
    constexpr size_t kJoinedGap = 64;
    size_t end = i + 1;
    for (;;) {
      while (end < after.size() && before[end] != after[end]) ++end;
      const size_t next = FirstDifference(before, after, end);
      if (next >= after.size() || next - end > kJoinedGap) break;
      end = next;
    }
    writes.emplace_back(offset + static_cast<int64_t>(i), after.substr(i, end - i));
    i = end;
  }
  return true;
}

bool FileTransaction::Delete(std::string_view dosPath) {
  if (failed_) return false;
  const std::string dos(dosPath);
  const std::optional<std::string> target = HostOf(dosPath);
  if (!target) return Fail(dos, "no such directory");
  Drop(*target);
  struct stat st;
  if (lstat(target->c_str(), &st) != 0) return true;
  if (S_ISDIR(st.st_mode)) return Fail(dos, "is a directory");
  // Found out now, while nothing has changed: a file that could not be deleted later would
  // leave the change half made.
  if (access(ParentOf(*target).c_str(), W_OK | X_OK) != 0) {
    return Fail(dos, std::string("cannot be deleted: ") + Reason());
  }
  Add(*target, Step{StepKind::kDelete, "", *target, {}, Identity(st)});
  return true;
}

bool FileTransaction::DependsOn(std::string_view dosPath) {
  if (failed_) return false;
  const std::optional<std::string> target = HostOf(dosPath);
  if (!target) return Fail(std::string(dosPath), "no such directory");
  syncDirs_.insert(ParentOf(*target));
  return true;
}

std::optional<std::string> FileTransaction::MakeAsideDirectory(std::string_view dosParent) {
  if (failed_) return std::nullopt;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fs::UniqueTempName(dosParent);
    name = name.substr(0, name.rfind('.')) + kAsideSuffix;
    const std::optional<std::string> host = fs::HostPath(name);
    if (!host || host->find_first_of("\t\n") != std::string::npos) break;
    if (mkdir(host->c_str(), 0755) == 0) {
      power_log::MadeDirectory(*host);
      asideDirs_.push_back(*host);
      // Its name reaches the disk before the commit point, or a cut could lose what it holds
      // while the record takes it as put in place.
      syncDirs_.insert(ParentOf(*host));
      Instant();
      return name;
    }
    if (errno != EEXIST) {
      Fail(name, Reason());
      return std::nullopt;
    }
  }
  Fail(std::string(dosParent), "no directory could be made there");
  return std::nullopt;
}

bool FileTransaction::Writes(std::string_view dosPath) {
  const std::optional<std::string> target = HostOf(dosPath);
  if (!target) return false;
  auto found = byTarget_.find(*target);
  return found != byTarget_.end() && steps_[found->second] &&
         steps_[found->second]->kind != StepKind::kDelete;
}

std::optional<std::string> FileTransaction::PendingContent(std::string_view dosPath) {
  const std::optional<std::string> target = HostOf(dosPath);
  if (!target) return std::nullopt;
  auto found = byTarget_.find(*target);
  if (found == byTarget_.end() || !steps_[found->second]) return std::nullopt;
  const Step& step = *steps_[found->second];
  if (step.kind == StepKind::kRename || step.kind == StepKind::kLink) return step.from;
  if (step.kind == StepKind::kDelete) return std::string();
  return std::nullopt;
}

std::optional<fs::FoundFile> FileTransaction::Stat(std::string_view dosPath) {
  const std::optional<std::string> pending = PendingContent(dosPath);
  if (!pending) return fs::Stat(dosPath);
  if (pending->empty()) return std::nullopt;
  const size_t split = dosPath.find_last_of("\\/");
  return fs::StatHostFile(
      *pending, std::string(split == std::string_view::npos ? dosPath : dosPath.substr(split + 1)));
}

void FileTransaction::DropSince(size_t mark) {
  while (steps_.size() > mark) {
    if (steps_.back()) {
      auto found = byTarget_.find(steps_.back()->to);
      if (found != byTarget_.end() && found->second == steps_.size() - 1) byTarget_.erase(found);
      if (steps_.back()->kind == StepKind::kAppend) {
        auto appends = appends_.find(steps_.back()->to);
        appends->second.pop_back();
        if (appends->second.empty()) appends_.erase(appends);
      }
      Discard(*steps_.back());
    }
    steps_.pop_back();
  }
}

bool FileTransaction::Empty() const {
  for (const std::optional<Step>& step : steps_) {
    if (step) return false;
  }
  return true;
}

bool FileTransaction::Commit() {
  if (done_ || failed_) return false;
  std::vector<Step> steps;
  for (const std::optional<Step>& step : steps_) {
    if (step) steps.push_back(*step);
  }
  for (const std::string& dir : asideDirs_) steps.push_back(Step{StepKind::kTree, "", dir, {}, {}});
  if (steps.empty()) {
    done_ = true;
    return true;
  }
  const std::optional<std::string> intent = fs::HostPath(intentDos_);
  if (!intent) return Fail(intentDos_, "no such drive");
  const std::string intentAside = *intent + kAsideSuffix;
  const int fd = CreateFresh(intentAside);
  if (fd < 0) return Fail(intentDos_, Reason());
  bool ok = WriteWhole(fd, intent::Encode(steps));
  std::string reason = ok ? "" : Reason();
  if (close(fd) != 0 && ok) {
    ok = false;
    reason = Reason();
  }
  // The record and every aside file reach the disk together, before the record is put in place.
  // The record's own name needs no flush here: the flush after its rename makes it last.
  std::set<std::string> files = syncFiles_;
  files.insert(intentAside);
  std::string unflushed;
  if (ok && !FlushAll(files, syncDirs_, unflushed)) {
    Unlink(intentAside);
    return Fail(unflushed, Reason());
  }
  Instant();
  if (ok && rename(intentAside.c_str(), intent->c_str()) != 0) {
    ok = false;
    reason = Reason();
  }
  if (ok) power_log::Renamed(intentAside, *intent);
  if (!ok) {
    Unlink(intentAside);
    return Fail(intentDos_, reason);
  }
  fs::FlushHost(ParentOf(*intent), fs::Flush::kDirectory);
  Instant();
  // The commit point is behind: from here on the change is finished, by this run or the next.
  committed_ = true;
  done_ = true;
  std::string stepError;
  if (!CarryOutAll(steps, stepError, warnings_)) {
    error_ = stepError;
    failed_ = true;
    return false;
  }
  // The record's removal is flushed before anything else changes the files (the door once its
  // lock is let go, the next unit's aside files): a record that came back after a power cut
  // would carry out its changes again over theirs.
  Unlink(*intent);
  Instant();
  if (!fs::FlushHost(ParentOf(*intent), fs::Flush::kDirectory)) {
    // The change is made; only a power cut before the directory reaches the disk could bring the
    // record back.
    warnings_.push_back(intentDos_ +
                        " was removed, but its directory could not be flushed: " + Reason());
  }
  return true;
}

void SetTransactionStepHookForTesting(std::function<void()> hook) {
  StepHook() = std::move(hook);
}

FileTransaction::Recovery FileTransaction::Recover(std::string_view intentDosPath,
                                                   const std::vector<std::string>& dosDirs) {
  Recovery recovery;
  const std::optional<std::string> intent = fs::HostPath(intentDosPath);
  if (intent && Exists(*intent)) {
    std::string record;
    const int fd = open(intent->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    const bool whole = fd >= 0 && ReadRest(fd, 0, record, st);
    const std::string reason = whole ? "" : Reason();
    if (fd >= 0) close(fd);
    const std::optional<std::vector<Step>> steps = whole ? intent::Decode(record) : std::nullopt;
    if (!steps) {
      recovery.ok = false;
      recovery.error = *intent + ": " + (whole ? "the intent record is damaged" : reason);
      return recovery;
    }
    if (!CarryOutAll(*steps, recovery.error, recovery.warnings)) {
      recovery.ok = false;
      return recovery;
    }
    Unlink(*intent);
    fs::FlushHost(ParentOf(*intent), fs::Flush::kDirectory);
    recovery.finished = true;
  }
  for (const std::string& dosDir : dosDirs) {
    const std::optional<std::string> host = fs::HostPath(dosDir);
    if (!host) continue;
    std::error_code failed;
    std::vector<std::string> asides;
    for (const auto& entry : std::filesystem::directory_iterator(*host, failed)) {
      if (IsAsideName(entry.path().filename().string())) asides.push_back(entry.path().string());
    }
    for (const std::string& aside : asides) {
      std::error_code ignored;
      std::filesystem::remove_all(aside, ignored);
      power_log::RemovedTree(aside);
      recovery.removed.push_back(aside);
      Instant();
    }
  }
  return recovery;
}

}  // namespace zep
