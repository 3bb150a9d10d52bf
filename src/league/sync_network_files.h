// SYNC: installs the control file, nodelist copies and booth archive that the hub has sent.
#pragma once

#include <cstdint>
#include <string>

#include "config/run_context.h"

namespace zep {

void SyncNetworkFiles(RunContext& context);
// The league stamp (creationDate) stored in the control file at path; messages name it
// shownName.
int32_t NetworkFileCreationDate(const std::string& path, const std::string& shownName);

}  // namespace zep
