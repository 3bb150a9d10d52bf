// SYNC: installs the control file, nodelist copies and booth archive that the hub has sent.
#pragma once

#include <cstdint>
#include <string>

namespace zep {

void SyncNetworkFiles();
// The league stamp (creationDate) stored in a control file.
int32_t NetworkFileCreationDate(const std::string& fileName);

}  // namespace zep
