// zepinfo --bulletin FILE: the league's standings as a BBS bulletin, a screen the BBS shows from
// its menu: in the league's code page, at most 79 columns, CR LF line ends; with ANSI colours and
// bars of block characters when asked. League texts have their control characters shown in
// caret form (ESC as ^[), so no text of a league file reaches the caller's terminal as a command.
#pragma once

#include <string>

#include "zepinfo/report.h"
#include "zepinfo/standings.h"

namespace zep::info {

inline constexpr size_t kBulletinColumns = 79;

// Reads the league of the program directory here and writes the bulletin to file (a host path)
// whole. Gives the process exit code: 0 written, 2 with the reason on standard error.
int WriteBulletin(const std::string& file, const Charset& charset, bool ansi);

}  // namespace zep::info
