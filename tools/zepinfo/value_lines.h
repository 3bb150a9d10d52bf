// The league's text files (the nodelist source, "route.ctl") read value line by value line with
// the program's own reader, each value with the number of the line it stands on, and what in
// them a run would trip over. Nothing here writes a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace zep::info {

struct ValueLine {
  int line = 0;  // from 1
  std::string text;
};

// One open text file and the count of lines read so far; lives while its file is read.
class ValueLineReader {
 public:
  // Nothing when the file cannot be opened.
  static std::optional<ValueLineReader> Open(const std::string& dosPath);
  // The next value (cut to maxLength - 1 characters like the program does); nothing at the end.
  std::optional<ValueLine> Next(int16_t maxLength);

 private:
  ValueLineReader(File file, std::string bytes)
      : file_(std::move(file)), bytes_(std::move(bytes)) {}
  File file_;
  std::string bytes_;  // the whole file, for counting lines
};

struct NodelistEntry {
  int line = 0;  // of the number
  std::string number;
  int bbsId = 0;
  std::string text1, address, text2;
  bool complete = true;  // all four values were there
};

// Every entry of a nodelist source, four value lines each, as COMPILE reads them.
std::vector<NodelistEntry> ReadNodelist(const std::string& dosPath);

// One fault of a nodelist source: a stable code for its kind, the text (beginning with the line
// number) and what the sysop does about it.
struct NodelistFault {
  const char* code;
  std::string text;
  std::string fix;
};

// What COMPILE and the runs after it would make of the entries: numbers that are no numbers,
// out of the range 1..maxBbs (32000 when the league is not known), out of order or listed
// twice, addresses that do not parse or are listed twice, entries cut short.
std::vector<NodelistFault> NodelistFaults(const std::vector<NodelistEntry>& entries, int maxBbs);

// True when the text holds a decimal number (blanks, an optional sign, a digit).
bool IsNumber(const std::string& text);

// True when the text is a FidoNet address zone:net/node or zone:net/node.point.
bool AddressParses(const std::string& address);

}  // namespace zep::info
