// benchrun: the benchmark's stopwatch.
//
//   benchrun run DIR OUTFILE PROGRAM ARGS...
//       runs PROGRAM in DIR (standard input empty, output to OUTFILE) and prints the wall time in
//       seconds, the peak resident memory in KB and the exit code.
//   benchrun copy ROOT SCRATCH FLOORFILE [durable]
//       does what a command must at least do with its bytes, as listed by zepgen: "read PATH"
//       reads a file of the tree, "copy PATH" reads it and writes it into SCRATCH, "record PATH
//       OFFSET SIZE" reads SIZE bytes at OFFSET of the file and writes them at OFFSET of its copy
//       in SCRATCH (the records of one file follow each other, each file opened once), "write
//       BYTES" writes that many bytes into SCRATCH. With "durable" it then does the least a change
//       that lands whole adds: one flush of everything written, and a commit point (a small
//       record written, flushed and renamed, its directory flushed, then removed and its
//       directory flushed again). Prints the wall time in
//       seconds.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/spawn.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

int Run(const std::string& dir, const std::string& out, const std::vector<std::string>& args) {
  struct rusage usage {};
  const auto start = std::chrono::steady_clock::now();
  const int code = zepbench::Spawn(args, dir, out, &usage);
  const double elapsed = Seconds(start);
  if (code < 0) {
    std::fprintf(stderr, "benchrun: cannot start %s\n", args[0].c_str());
    return 1;
  }
  std::printf("%.6f %ld %d\n", elapsed, usage.ru_maxrss, code);
  return 0;
}

bool ReadFile(const std::string& path, std::string& bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[1 << 16];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  close(fd);
  return true;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && ok;
}

// One flush of the scratch directory's file system, then a small record put in place durably
// and removed durably, as a unit's intent record is.
bool Commit(const std::string& scratch) {
  const int dir = open(scratch.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0) return false;
  bool ok = syncfs(dir) == 0;
  const std::string record = scratch + "/record";
  const int fd = open((record + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ok = ok && fd >= 0 && write(fd, "commit\n", 7) == 7 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  ok = ok && rename((record + ".new").c_str(), record.c_str()) == 0 && fsync(dir) == 0;
  ok = ok && unlink(record.c_str()) == 0 && fsync(dir) == 0;
  close(dir);
  return ok;
}

int Copy(const std::string& root, const std::string& scratch, const std::string& floorFile,
         bool durable) {
  struct Step {
    std::string kind, what;
    off_t offset = 0;
    size_t size = 0;
  };
  std::vector<Step> steps;
  std::ifstream in(floorFile);
  for (Step step; in >> step.kind >> step.what;) {
    if (step.kind == "record") in >> step.offset >> step.size;
    steps.push_back(step);
  }
  const auto start = std::chrono::steady_clock::now();
  std::string bytes;
  int n = 0;
  // The file whose records are being copied, and its copy.
  std::string recordsOf;
  int from = -1, to = -1;
  const auto closeRecords = [&] {
    const bool fromClosed = from < 0 || close(from) == 0;
    const bool toClosed = to < 0 || close(to) == 0;
    const bool ok = fromClosed && toClosed;
    from = to = -1;
    recordsOf.clear();
    return ok;
  };
  for (const Step& step : steps) {
    const std::string target = scratch + "/" + std::to_string(++n);
    bool ok = true;
    if (step.kind != "record" || step.what != recordsOf) ok = closeRecords();
    if (step.kind == "read") {
      ok = ok && ReadFile(root + "/" + step.what, bytes);
    } else if (step.kind == "copy") {
      ok = ok && ReadFile(root + "/" + step.what, bytes) && WriteFile(target, bytes);
    } else if (step.kind == "write") {
      ok = ok && WriteFile(target, std::string(std::stoull(step.what), 'z'));
    } else if (step.kind == "record") {
      if (from < 0) {
        recordsOf = step.what;
        from = open((root + "/" + step.what).c_str(), O_RDONLY);
        to = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      }
      bytes.resize(step.size);
      ok = ok && from >= 0 && to >= 0 &&
           pread(from, bytes.data(), step.size, step.offset) == static_cast<ssize_t>(step.size) &&
           pwrite(to, bytes.data(), step.size, step.offset) == static_cast<ssize_t>(step.size);
    }
    if (!ok) {
      std::fprintf(stderr, "benchrun: %s %s failed\n", step.kind.c_str(), step.what.c_str());
      return 1;
    }
  }
  if (!closeRecords()) {
    std::fprintf(stderr, "benchrun: a copy of records could not be closed\n");
    return 1;
  }
  if (durable && !Commit(scratch)) {
    std::fprintf(stderr, "benchrun: the flush of %s failed\n", scratch.c_str());
    return 1;
  }
  std::printf("%.6f\n", Seconds(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "run") {
    return Run(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if ((args.size() == 4 || (args.size() == 5 && args[4] == "durable")) && args[0] == "copy") {
    return Copy(args[1], args[2], args[3], args.size() == 5);
  }
  std::fprintf(stderr,
               "usage: benchrun run DIR OUTFILE PROGRAM ARGS... | benchrun copy ROOT SCRATCH FLOOR "
               "[durable]\n");
  return 2;
}
