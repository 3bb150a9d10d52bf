/*
 * Refuses inbound files with a warning whether or not the move succeeds, so the caller can go on;
 * opening a received file ends in the same refusal for a link or non-regular file.
 */
#include "league/quarantine.h"

#include <optional>

#include "platform/console.h"
#include "platform/file_system.h"

namespace zep {

void Quarantine(const Paths& paths, const std::string& name, const std::string& reason) {
  const std::optional<std::string> moved = fs::MoveInto(paths.InInbound(name), paths.Quarantine());
  if (moved) {
    console::WriteWarning("\r\n" + name + " was refused and moved to " + paths.Quarantine() + ": " +
                          reason + ".\r\n");
  } else {
    console::WriteWarning("\r\n" + name + " was refused (it could not be moved to " +
                          paths.Quarantine() + "): " + reason + ".\r\n");
  }
}

std::optional<File> OpenReceivedFile(const Paths& paths, const std::string& name,
                                     File::Refusal& refusal) {
  std::optional<File> file = File::OpenReceived(paths.InInbound(name), refusal);
  // This tests refusal without looking at file, so callers start it at kNone. An unreadable file
  // matches neither case and is left to the caller.
  if (refusal == File::Refusal::kLink) {
    Quarantine(paths, name, "it is a symbolic link, and only a file of its own is taken");
  } else if (refusal == File::Refusal::kNotRegular) {
    Quarantine(paths, name, "it is not a regular file");
  }
  return file;
}

}  // namespace zep
