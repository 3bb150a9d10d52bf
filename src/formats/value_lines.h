// The value lines of the league's text files ("bbs.cfg", "route.ctl", the nodelist sources): one
// value a line, comments after ';', blank lines skipped, read the DOS way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace zep {

// The value of a decimal text the way atoi reads it: leading blanks skipped, an optional sign,
// digits up to the first other character; 0 without digits.
int IntegerValue(std::string_view text);

// Reads the next value line of a text file into destination: at most maxLength - 1 characters,
// cut at ';', trailing blanks and line feeds removed, blank lines skipped. Empty at the end of
// the file.
void ReadValueLine(std::string& destination, int16_t maxLength, TextReader& stream);
// The same on a file without a reader of its own: the file stands just past the value's line.
void ReadValueLine(std::string& destination, int16_t maxLength, File& stream);

}  // namespace zep
