/*
 * Opens a store file for update and sorts out a failed open by whether the path is present: if so
 * the run ends, if not an empty file is made.
 */
#include "store/store_file.h"

#include <string>

#include "platform/fatal.h"
#include "platform/file_system.h"

namespace zep::store {

std::optional<File> OpenStoreFile(std::string_view path, std::string_view operation,
                                  std::string_view shownPath) {
  if (std::optional<File> file = File::Open(path, File::Mode::kUpdate)) return file;
  if (fs::IsPresent(path)) {
    Die(10, {"\n\nERROR: File Error in " + std::string(operation) + "().\n\n",
             "Unable to open the file ", std::string(shownPath), " for reading and writing.\n\n",
             "Make sure it is a file that the program may read and write.\n\n"});
  }
  // Exclusive creation does not truncate a file that another program made since the check.
  File::Open(path, File::Mode::kCreateExclusive);
  return std::nullopt;
}

}  // namespace zep::store
