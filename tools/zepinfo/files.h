// One league file shown as a report: booth databases, the user file, the update journal,
// packets, netmail messages, the node directory, control files, the hub marker, nodelist
// sources, booth archives and the packet history. Every file is read through the program's own
// record layouts and store classes; a damaged file or one of another kind throws Damaged.
#pragma once

#include <string>
#include <vector>

#include "zepinfo/report.h"

namespace zep::info {

// The kinds, in the order --help lists them.
const std::vector<std::string>& Kinds();

// The kind a file name stands for; empty when the name does not tell.
std::string KindFromName(const std::string& hostPath);

// The report of one file of the given kind. networkFile may be empty (the user file then looks
// for "network.ctl" beside it or one directory up, names compared without case).
Json ShowFile(const std::string& hostPath, const std::string& kind, const std::string& networkFile,
              const Charset& charset);

}  // namespace zep::info
