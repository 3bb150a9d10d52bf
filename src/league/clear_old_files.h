// Takes this BBS out of its league: pending packets first, then the data, the outbound
// directory and the league files.
#pragma once

namespace zep {

void ClearOldFiles();

}  // namespace zep
