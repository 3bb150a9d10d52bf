// The program's name, version and date, as the title and every netmail carry them.
#pragma once

namespace zep {

inline constexpr const char* programName = "ZEPMaint";
inline constexpr const char* programVersion = "v1.0.0";
inline constexpr const char* programDate = "(05-30-96)";

}  // namespace zep
