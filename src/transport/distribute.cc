#include "transport/distribute.h"

namespace zep {

void DistributeNetworkFiles() {}

}  // namespace zep
