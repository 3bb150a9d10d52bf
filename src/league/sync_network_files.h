// SYNC: installs the control file, nodelist copies and booth archive that the hub has sent, each
// checked before anything changes; on the hub, or failing a check, they go to the quarantine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/run_context.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "transport/archive_listing.h"

namespace zep {

void SyncNetworkFiles(RunContext& context);
// The league stamp (creationDate) stored in the control file at path; messages name it
// shownName.
int32_t NetworkFileCreationDate(const std::string& path, const std::string& shownName);

// The checks SYNC makes of what it receives, each giving the reason a file is refused or nothing.

// The control record at the start of a copy's bytes; a copy shorter than one ends the run as
// NetworkFileCreationDate does.
NetworkStruct ControlRecordOf(const std::string& bytes, const std::string& shownName);

// The largest booth archive taken: the booths of the largest league and their headers, and more.
inline constexpr int64_t kMaxBoothArchiveBytes = int64_t{256} << 20;
// The largest nodelist copy taken: a nodelist of every BBS number, and more.
inline constexpr int64_t kMaxNodelistBytes = int64_t{16} << 20;
// The most members a booth archive may list: one per BBS number.
inline constexpr size_t kMaxBoothArchiveMembers = 32767;

struct BoothArchiveLimits {
  int16_t maxBbs = 0;
  int16_t maxBoothsPerBbs = 0;
};
BoothArchiveLimits BoothArchiveLimitsOf(const NetworkStruct& network);
// Every member must be a file named bbsNNNNN.dat (any case) of a BBS from 1 to maxBbs, or one
// listed answers true for, holding a whole number of booth records, at most maxBoothsPerBbs.
std::optional<std::string> BoothArchiveRefusal(const std::vector<ArchiveMember>& members,
                                               const BoothArchiveLimits& limits,
                                               const std::function<bool(int bbs)>& listed);
// A nodelist copy must have a day of the year for its extension, read as a nodelist of a league
// of maxBbs BBSes and list address. The file is read from its start.
std::optional<std::string> NodelistCopyRefusal(const std::string& name, File& file, int16_t maxBbs,
                                               const std::string& address);
// The booth archives found, in the order SYNC tries them: the earliest dated first.
std::vector<fs::FoundFile> ArchiveOrder(std::vector<fs::FoundFile> found);

}  // namespace zep
