// zepinfo --check: reads the set-up of one BBS (its "bbs.cfg" and everything it leads to) with
// the program's own readers, changes nothing, and reports in host terms what a run would trip
// over. The faults of the report decide the exit code.
#pragma once

#include <string>

#include "zepinfo/report.h"

namespace zep::info {

struct CheckResult {
  Json report;  // for --json: each fault an object (code, file, hostPath, message, fix)
  Json text;    // for the text form: the same with each fault as its message
  int faults = 0;
};

// directory is the host directory zepmaint would be started in (where "bbs.cfg" is). The drive
// mapping comes from the ZEPMAINT_DRIVE_X variables, as for zepmaint.
CheckResult CheckSetUp(const std::string& directory, const Charset& charset);

}  // namespace zep::info
