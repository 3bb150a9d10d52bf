/*
 * Builds a file error from the operation's name and the path shown to the user and ends the run
 * with exit code 10.
 */
#include "store/unusable.h"

#include <string>

#include "platform/fatal.h"

namespace zep::store {

void DieUnusable(std::string_view operation, std::string_view shownPath) {
  Die(10, {"\n\nERROR: File Error in " + std::string(operation) + "().\n\n",
           "Unable to open the file ", std::string(shownPath), " for reading and writing.\n\n",
           "Make sure it is a file that the program may read and write.\n\n"});
}

}  // namespace zep::store
