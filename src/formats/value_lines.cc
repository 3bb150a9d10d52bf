#include "formats/value_lines.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace zep {

int IntegerValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    if (value < INT_MAX) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(negative ? -value : value);
}

void ReadValueLine(std::string& destination, int16_t maxLength, File& stream) {
  TextReader reader(stream, 256);
  ReadValueLine(destination, maxLength, reader);
}

void ReadValueLine(std::string& destination, int16_t maxLength, TextReader& stream) {
  // Kept from call to call: a nodelist is read line by line, and its lines need no new memory.
  thread_local std::string line;
  for (;;) {
    if (!stream.ReadLine(line, 131)) {
      destination.clear();
      return;
    }
    // The value is a NUL-terminated text: whatever follows a NUL byte on the line is not part
    // of it.
    line.resize(std::min(line.size(), line.find('\0')));
    if (maxLength < 1) maxLength = 1;
    if (line.size() > static_cast<size_t>(maxLength - 1)) line.resize(maxLength - 1);
    size_t comment = line.find(';');
    if (comment != std::string::npos) line.resize(comment);
    // A TAB before a comment or at the end is a blank like a space.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n')) {
      line.pop_back();
    }
    if (!line.empty()) {
      destination = line;
      return;
    }
  }
}

}  // namespace zep
