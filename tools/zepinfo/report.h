// What zepinfo shows: a report is an ordered JSON document (nlohmann-json keeps the order the
// values were added in), written as JSON or as indented "name: value" text. League texts were
// written by DOS doors in a code page; Charset turns them into UTF-8 for both forms. A Charset
// owns its iconv descriptor and lives for the whole run.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/fatal.h"

namespace zep::info {

using Json = nlohmann::ordered_json;

// A file that is damaged or of another kind: the reason goes to standard error, exit code 2.
struct Damaged {
  std::string why;
};

// Text run through an iconv descriptor. What it cannot convert becomes replacement: one byte of
// it, or one whole UTF-8 character when the input is UTF-8.
std::string Convert(iconv_t descriptor, const std::string& text, const std::string& replacement,
                    bool utf8Input);

class Charset {
 public:
  // False from Open when iconv does not know the code page.
  bool Open(const std::string& codePage);
  ~Charset();
  // The text in UTF-8; a byte the code page does not define becomes U+FFFD.
  std::string ToUtf8(const std::string& text) const;
  const std::string& name() const { return name_; }

 private:
  iconv_t descriptor_ = reinterpret_cast<iconv_t>(-1);
  std::string name_;
};

// The indented text form: "name: value" lines, list items as "-", which a YAML reader reads as
// the same values: a text that YAML would read otherwise is double-quoted.
std::string TextForm(const Json& report);

// The message of a fatal error of the program's readers as one line.
std::string FatalLine(const Fatal& fatal);

// Seconds since 1970 with the UTC time they stand for.
Json Stamp(int32_t seconds);

}  // namespace zep::info
