#include "league/sync_network_files.h"

namespace zep {

void SyncNetworkFiles() {}

int32_t NetworkFileCreationDate(const std::string&) { return 0; }

}  // namespace zep
