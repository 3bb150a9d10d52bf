// The run log: one line per run, appended whole when the run ends, with the run's start time,
// its command, its exit code, its duration and the counts of what its units committed. main
// makes it before the run and writes it once the exit code is known, also after a Fatal.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "config/run_counts.h"

namespace zep {

class RunLog {
 public:
  RunLog();

  // The run's command as the log names it ("INBOUND"); a run without one is not logged
  // (--help, --version).
  void SetCommand(std::string name) { command_ = std::move(name); }
  // The program directory of the settings, where the log is kept unless ZEPMAINT_LOG names
  // another file; until it is known, the directory the run started in.
  void SetProgramDirectory(std::string dosDirectory) { programDir_ = std::move(dosDirectory); }
  RunCounts& counts() { return counts_; }

  // The run's line, ending in "\n".
  std::string Line(int exitCode) const;
  // Appends the line to the log in one write; ZEPMAINT_LOG=- writes it to standard error instead.
  // A log that cannot be written gives a warning and the line on standard error.
  void Write(int exitCode) const;

 private:
  time_t start_;
  int64_t startMs_;
  std::string command_;
  std::string programDir_;
  RunCounts counts_;
};

}  // namespace zep
