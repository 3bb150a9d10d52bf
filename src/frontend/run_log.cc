/*
 * Turns what a run gathered into one line of text and puts it in a file or on standard error.
 * Timing starts with the constructor, and the command, directory and counts arrive while the run
 * works. Write has Line build the text once, which also fixes the duration, then picks the target
 * and keeps the same text for the fallback.
 */
#include "frontend/run_log.h"

#include <optional>

#include "formats/league_files.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/format.h"

namespace zep {

// The seconds are printed as the line's time stamp; the milliseconds serve only to measure the
// duration.
RunLog::RunLog() : start_(clock::NowSeconds()), startMs_(clock::SteadyMilliseconds()) {}

std::string RunLog::Line(int exitCode) const {
  // 12045 ms is printed as seconds=12.045, and 2007 ms as 2.007, the remainder padded to three
  // digits.
  const int64_t ms = clock::SteadyMilliseconds() - startMs_;
  const RunCounts& c = counts_;
  const auto& ops = c.operations;
  // The casts match each 64-bit count to %lld, as int64_t need not be long long on every platform.
  return clock::Iso8601(start_) +
         Format(" command=%s exit=%d seconds=%lld.%03lld", command_.c_str(), exitCode,
                static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000)) +
         Format(" packets_applied=%lld packets_relayed=%lld packets_sent=%lld",
                static_cast<long long>(c.packetsApplied), static_cast<long long>(c.packetsRelayed),
                static_cast<long long>(c.packetsSent)) +
         Format(" votes_added=%lld votes_removed=%lld booths_added=%lld booths_removed=%lld",
                static_cast<long long>(ops[RunCounts::kVoteAdded]),
                static_cast<long long>(ops[RunCounts::kVoteRemoved]),
                static_cast<long long>(ops[RunCounts::kBoothAdded]),
                static_cast<long long>(ops[RunCounts::kBoothRemoved])) +
         Format(" choices_added=%lld choices_removed=%lld global_resets=%lld",
                static_cast<long long>(ops[RunCounts::kChoiceAdded]),
                static_cast<long long>(ops[RunCounts::kChoiceRemoved]),
                static_cast<long long>(ops[RunCounts::kGlobalReset])) +
         Format(" users_deleted=%lld booths_expired=%lld files_taken=%lld\n",
                static_cast<long long>(c.usersDeleted), static_cast<long long>(c.boothsExpired),
                static_cast<long long>(c.filesTaken));
}

void RunLog::Write(int exitCode) const {
  if (command_.empty()) return;
  const std::string line = Line(exitCode);
  const std::optional<std::string> named = env::Value("ZEPMAINT_LOG");
  if (named && *named == "-") {
    console::WriteError(line);
    return;
  }
  // ZEPMAINT_LOG is a host path; the default is a file of the program directory.
  std::optional<std::string> host;
  std::string shown;
  // An empty ZEPMAINT_LOG counts as unset and leads to the default file.
  if (named && !named->empty()) {
    host = *named;
    shown = *named;
  } else {
    const std::string dos = programDir_.empty() ? std::string(files::kRunLog)
                                                : files::Join(programDir_, files::kRunLog);
    host = fs::HostPath(dos);
    // Without a host path the DOS path is kept, so the warning can still name the log.
    shown = host.value_or(dos);
  }
  std::optional<std::string> failure =
      host ? AppendRecord(*host, line) : std::optional<std::string>("its drive is not mapped");
  if (!failure) return;
  // A failed write leaves the exit code alone, since nothing is returned to the caller.
  console::WriteError("\nWARNING: The run log " + shown + " could not be written (" + *failure +
                      "). ZEPMAINT_LOG names another file, or - for standard error. This run:\n" +
                      line);
}

}  // namespace zep
