// The program's name, version and date, as the title and every netmail carry them.
#pragma once

#ifndef ZEP_VERSION
#error "ZEP_VERSION comes from CMake's project version"
#endif

namespace zep {

inline constexpr const char* programName = "ZEPMaint";
// The build's version (CMake's project version), for the title and every tool's --version.
inline constexpr const char* buildVersion = ZEP_VERSION;
inline constexpr const char* programVersion = "v" ZEP_VERSION;
inline constexpr const char* programDate = "(05-30-96)";

}  // namespace zep
