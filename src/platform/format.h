// printf-style formatting into a std::string, for the program's fixed message texts.
#pragma once

#include <string>

namespace zep {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zep
