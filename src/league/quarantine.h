// Received files that must never be taken (from where they cannot legitimately come, or not what
// they claim to be) leave the inbound directory for the quarantine directory of the program
// directory, so no later run takes them or tries them again; the sysop looks at them there.
#pragma once

#include <optional>
#include <string>

#include "config/run_context.h"
#include "platform/file.h"

namespace zep {

// Moves the file of the inbound directory (name as found there) into the quarantine with one
// yellow line naming it and the reason. A file that cannot be moved stays, refused, and the line
// says so.
void Quarantine(const Paths& paths, const std::string& name, const std::string& reason);

// Opens a file of the inbound directory as a received file (File::OpenReceived); a link or other
// non-file goes to the quarantine. refusal says why nothing opened.
std::optional<File> OpenReceivedFile(const Paths& paths, const std::string& name,
                                     File::Refusal& refusal);

}  // namespace zep
