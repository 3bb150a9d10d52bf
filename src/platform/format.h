// printf-style formatting into a std::string, for the program's fixed message texts.
#pragma once

#include <string>
#include <string_view>

namespace zep {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text from outside as the console shows it: control characters as '?'.
std::string Printable(std::string_view text);

}  // namespace zep
