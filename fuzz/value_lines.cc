// Fuzz target: the value-line reader on any text file (bbs.cfg, route.ctl and nodelist sources
// are read through it). Every value fits the width asked for, holds no comment, NUL or line end,
// and has no trailing blank; the file is read to its end in a bounded number of values.
#include "formats/value_lines.h"

#include <optional>

#include "config/run_context.h"
#include "fuzz/support.h"
#include "platform/file.h"

namespace zep::fuzz {
namespace {

const char kText[] = "ZEP/values.txt";

void Run(int16_t maxLength, const std::string& text) {
  WriteFile(kText, text);
  std::optional<File> file = File::Open(DosName(kText), File::Mode::kRead);
  Check(file.has_value(), "the text file cannot be opened");
  const size_t width = maxLength < 1 ? 1 : static_cast<size_t>(maxLength);
  // Each value takes at least one byte of the file.
  for (size_t values = 0;; ++values) {
    Check(values <= text.size(), "more values than bytes in the file");
    std::string value;
    ReadValueLine(value, maxLength, *file);
    if (value.empty()) break;
    Check(value.size() < width, "a value is wider than asked for");
    Check(value.find_first_of(std::string(";\n\0", 3)) == std::string::npos,
          "a value holds a comment, a line end or a NUL");
    Check(value.back() != ' ', "a value ends in a blank");
  }
}

void FromInput(Input& input) {
  const int16_t maxLength = static_cast<int16_t>(input.Word());
  Run(maxLength, input.Rest());
}

}  // namespace
}  // namespace zep::fuzz

ZEP_FUZZ_ON_FILES(zep::fuzz::FromInput)
