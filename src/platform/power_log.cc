/*
 * Appends a record of each reported file change to a log when both the build and the environment
 * ask for it. The public functions check Recording, build the fields and hand them to Put, which
 * adds the process id and writes to the descriptor that LogFd opened once. Writes are tied to an
 * inode number and renames to paths, so a reader can follow a file's contents through a change of
 * name. Errors while logging are dropped and do not reach the caller.
 */
#include "platform/power_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zep::power_log {
namespace {

#ifdef ZEP_POWER_LOG
// The log, opened at the first record; -1 when this process does not record.
int LogFd() {
  // The static runs the lambda once per process, so later changes of the variable have no effect
  // and a failed open turns recording off for good.
  static const int fd = [] {
    const char* path = std::getenv("ZEP_POWER_LOG");
    if (path == nullptr || *path == '\0') return -1;
    const int opened = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (opened < 0) return -1;
    // The program's name tells the test whose changes these are.
    std::string name;
    std::ifstream("/proc/self/comm") >> name;
    const std::string line = std::to_string(getpid()) + " N " + name + "\n";
    if (write(opened, line.data(), line.size()) < 0) return -1;
    return opened;
  }();
  return fd;
}
#else
int LogFd() {
  return -1;
}
#endif

// One record in one write, so that records of processes logging at once never interleave.
void Put(const std::string& line, const void* bytes = nullptr, size_t size = 0) {
  const int fd = LogFd();
  if (fd < 0) return;
  std::string record = std::to_string(getpid()) + " " + line + "\n";
  if (bytes != nullptr) {
    record.append(static_cast<const char*>(bytes), size);
    record += '\n';
  }
  // write may take just part of the record, so the loop goes on from done; an error drops the
  // rest.
  size_t done = 0;
  while (done < record.size()) {
    const ssize_t wrote = write(fd, record.data() + done, record.size() - done);
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::string Inode(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? std::to_string(st.st_ino) : "0";
}

std::string InodeAt(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) == 0 ? std::to_string(st.st_ino) : "0";
}

// The whole file open as fd, or at host.
bool ReadWhole(int fd, std::string& bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  while (used < bytes.size()) {
    const ssize_t got = pread(fd, bytes.data() + used, bytes.size() - used, used);
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  bytes.resize(used);
  return true;
}

}  // namespace

bool Recording() {
  return LogFd() >= 0;
}

void Created(const std::string& host, int fd) {
  if (Recording()) Put("C " + Inode(fd) + " " + host);
}

void Wrote(int fd, off_t offset, const void* bytes, size_t size) {
  if (!Recording() || size == 0) return;
  // Three bytes abc at offset 5 give the line "PID W INODE 5 3", then abc and a line end. The size
  // tells a reader where the bytes stop, whatever they contain.
  Put("W " + Inode(fd) + " " + std::to_string(offset) + " " + std::to_string(size), bytes, size);
}

void WroteHere(int fd, const void* bytes, size_t size) {
  if (!Recording() || size == 0) return;
  // With the position at 120 after 20 bytes, the write began at 100. A descriptor that cannot seek
  // gives -1 and so a negative start, which is not recorded.
  const off_t at = lseek(fd, 0, SEEK_CUR) - static_cast<off_t>(size);
  if (at >= 0) Wrote(fd, at, bytes, size);
}

void WroteWhole(int fd) {
  if (!Recording()) return;
  // The file may be open for writing only: read through a descriptor of its own.
  const int reader = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  if (reader < 0) return;
  std::string bytes;
  if (ReadWhole(reader, bytes)) {
    // The cut to 0 comes first so that a replay keeps no tail of longer old contents behind the
    // new bytes.
    Resized(fd, 0);
    Wrote(fd, 0, bytes.data(), bytes.size());
  }
  close(reader);
}

void Resized(int fd, off_t size) {
  if (Recording()) Put("T " + Inode(fd) + " " + std::to_string(size));
}

void TimesSet(int fd, const struct timespec& modified) {
  if (Recording()) {
    Put("Z " + Inode(fd) + " " + std::to_string(modified.tv_sec) + " " +
        std::to_string(modified.tv_nsec));
  }
}

void Flushed(int fd) {
  if (Recording()) Put("F " + Inode(fd));
}

void FlushedFileSystem() {
  if (Recording()) Put("S");
}

void Renamed(const std::string& from, const std::string& to) {
  // A tab parts the two paths, so a blank inside one does not end it.
  if (Recording()) Put("R " + from + "\t" + to);
}

void Linked(const std::string& from, const std::string& to) {
  if (Recording()) Put("L " + from + "\t" + to);
}

void Unlinked(const std::string& host) {
  if (Recording()) Put("U " + host);
}

void MadeDirectory(const std::string& host) {
  if (Recording()) Put("M " + InodeAt(host) + " " + host);
}

void RemovedTree(const std::string& host) {
  if (Recording()) Put("X " + host);
}

void Adopted(const std::string& host) {
  if (!Recording()) return;
  const int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  std::string bytes;
  if (ReadWhole(fd, bytes)) {
    Put("K " + Inode(fd) + " " + std::to_string(bytes.size()) + " " + host, bytes.data(),
        bytes.size());
  }
  close(fd);
}

}  // namespace zep::power_log
