// The power-loss seam of test builds. With ZEP_POWER_LOG naming a file, every change this process
// makes to files (writes with their bytes, truncations, times, flushes, creations, renames, links,
// deletions, directories made and removed) is appended to that file as it happens, so that a test
// can rebuild the disks a power cut could leave at any point of the run. Each call here is made
// right after the system call it describes succeeded; in other builds, or without the variable,
// they do nothing. Records are lines "PID OP FIELDS", a write's bytes following its line.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace zep::power_log {

// Whether this process records (the variable is read once).
bool Recording();

void Created(const std::string& host, int fd);  // opened with O_CREAT
void Wrote(int fd, off_t offset, const void* bytes, size_t size);
// A write at the file position that just wrote these bytes (the position is after them).
void WroteHere(int fd, const void* bytes, size_t size);
// The whole file open as fd as it stands (after a copy the kernel made).
void WroteWhole(int fd);
void Resized(int fd, off_t size);
void TimesSet(int fd, const struct timespec& modified);
void Flushed(int fd);      // fsync of a file or directory
void FlushedFileSystem();  // syncfs
void Renamed(const std::string& from, const std::string& to);
void Linked(const std::string& from, const std::string& to);
void Unlinked(const std::string& host);
void MadeDirectory(const std::string& host);
void RemovedTree(const std::string& host);  // a directory with everything below it
// A file an outside program made, as it stands now, about to be taken into a change.
void Adopted(const std::string& host);

}  // namespace zep::power_log
