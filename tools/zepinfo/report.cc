/*
 * Turns what zepinfo has found into text that can be printed. League bytes pass through the iconv
 * descriptor of a Charset and come out as UTF-8; a finished document is walked recursively, and
 * its strings go through a test that decides whether YAML needs them quoted. Open must succeed
 * before ToUtf8 is used. The descriptor is set back to its initial state for each text, so one
 * Charset serves many texts in turn, but not two threads at once. Errors and times have small
 * formatters of their own.
 */
#include "zepinfo/report.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <utility>

namespace zep::info {

bool Charset::Open(const std::string& codePage) {
  descriptor_ = iconv_open("UTF-8", codePage.c_str());
  name_ = codePage;
  return descriptor_ != reinterpret_cast<iconv_t>(-1);
}

Charset::~Charset() {
  if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
}

// Converts in rounds of up to 256 output bytes. A full buffer (E2BIG) just starts the next round;
// any other stop leaves from at the offending byte, where replacement goes in as it stands, so it
// must already be in the output encoding. An A, an undefined byte and a B give A, the replacement,
// B.
std::string Convert(iconv_t descriptor, const std::string& text, const std::string& replacement,
                    bool utf8Input) {
  std::string out;
  std::string in = text;
  char* from = in.data();
  size_t left = in.size();
  char buffer[256];
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  while (left > 0) {
    char* to = buffer;
    size_t room = sizeof buffer;
    const size_t result = iconv(descriptor, &from, &left, &to, &room);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      out += replacement;
      // In UTF-8 input the continuation bytes (10xxxxxx) go with their lead byte, so a three-byte
      // character that the target lacks leaves one replacement and not three.
      do {
        ++from;
        --left;
      } while (utf8Input && left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
    }
  }
  return out;
}

std::string Charset::ToUtf8(const std::string& text) const {
  return Convert(descriptor_, text, "\xEF\xBF\xBD", false);  // U+FFFD for a byte not defined
}

namespace {

// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR break lines in YAML; escaped in quotes.
constexpr std::pair<std::string_view, const char*> kLineBreaks[] = {
    {"\xC2\x85", "\\N"}, {"\xE2\x80\xA8", "\\L"}, {"\xE2\x80\xA9", "\\P"}};

// YAML 1.1's time of day on a date: "2001-12-14 21:59:43.10 -5" and its kin.
bool LooksLikeTime(std::string_view t) {
  size_t i = 0;
  // Moves the shared cursor i even when it finds too few digits, which does no harm because the
  // match is then given up.
  const auto digits = [&](size_t least, size_t most) {
    size_t n = 0;
    while (i < t.size() && n < most && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++n;
    return n >= least;
  };
  const auto take = [&](char c) { return i < t.size() && t[i] == c ? (++i, true) : false; };
  const auto blanks = [&] {
    const size_t from = i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    return i > from;
  };
  if (!(digits(4, 4) && take('-') && digits(1, 2) && take('-') && digits(1, 2))) return false;
  if (!take('T') && !take('t') && !blanks()) return false;
  if (!(digits(1, 2) && take(':') && digits(2, 2) && take(':') && digits(2, 2))) return false;
  if (take('.')) digits(0, t.size());
  blanks();
  if (i == t.size() || take('Z')) return i == t.size();
  if (!take('+') && !take('-')) return false;
  if (!digits(1, 2) || (take(':') && !digits(2, 2))) return false;
  return i == t.size();
}

// True when YAML reads the text unquoted as this very text: no blank at either end, no
// indicator first, no ": " or " #", no ':' last, no control character or line break, and
// nothing YAML takes for a null, a boolean, a number or a time.
bool PlainIsExact(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.back() == ':') return false;
  if (std::string_view("-?:,[]{}#&*!|>'\"%@`=<~").find(text.front()) != std::string_view::npos) {
    return false;
  }
  if (text.find(": ") != std::string::npos || text.find(" #") != std::string::npos) return false;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  for (const auto& [lineBreak, escape] : kLineBreaks) {
    if (text.find(lineBreak) != std::string_view::npos) return false;
  }
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null", ".inf",
                           "+.inf", "-.inf", ".nan"}) {
    if (lower == word) return false;
  }
  // Numbers of every base, sexagesimals and dates are made of these alone.
  if (std::string_view("0123456789+-.").find(text.front()) != std::string_view::npos &&
      text.find_first_not_of("0123456789abcdefABCDEFxXoO_.:+-") == std::string::npos) {
    // Catches 1e5, 0x1F, 12:30 and 2001-12-14, while "3 booths" has a blank and goes on to stay
    // plain.
    return false;
  }
  return !LooksLikeTime(text);
}

// A text as a YAML scalar: plain where YAML reads it back exactly, else double-quoted with
// YAML's escapes.
std::string Scalar(const std::string& text) {
  if (PlainIsExact(text)) return text;
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    bool lineBreak = false;
    for (const auto& [sequence, escape] : kLineBreaks) {
      if (std::string_view(text).substr(i).starts_with(sequence)) {
        out += escape;
        // The loop's own ++i steps over the last byte of the sequence, so only those before it are
        // skipped here: 2 of the 3 bytes of U+2028.
        i += sequence.size() - 1;
        lineBreak = true;
      }
    }
    if (lineBreak) continue;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Handles one level and calls itself with two more spaces for a nested one: a list of 1 and 2
// under the key votes gives the line "votes:" and below it the indented lines "- 1" and "- 2". A
// key is quoted by the same test as a value.
void Write(const Json& value, const std::string& indent, std::string& out) {
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string label = indent + (value.is_array() ? "-" : Scalar(it.key()) + ":");
    const Json& item = *it;
    // Strings are tested first because is_primitive is true for them as well, and dump would give
    // them JSON's quoting in place of Scalar's.
    if (item.is_string()) {
      out += label + " " + Scalar(item.get<std::string>()) + "\n";
    } else if (item.is_primitive()) {
      out += label + " " + item.dump() + "\n";
    } else if (item.empty()) {
      out += label + " (none)\n";
    } else {
      out += label + "\n";
      Write(item, indent + "  ", out);
    }
  }
}

}  // namespace

std::string TextForm(const Json& report) {
  std::string out;
  Write(report, "", out);
  return out;
}

// A blank is compared with the end of the line built so far, so a run that crosses two pieces also
// shrinks to one space: "Bad \n" and " file\r\n" give "Bad file".
std::string FatalLine(const Fatal& fatal) {
  std::string line;
  for (const std::string& piece : fatal.pieces) {
    for (char c : piece) {
      const bool blank = c == '\n' || c == '\r' || c == ' ';
      if (!blank) {
        line += c;
      } else if (!line.empty() && line.back() != ' ') {
        line += ' ';
      }
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// gmtime_r keeps the result independent of the host's time zone. A four-digit year makes 23
// characters, well inside the buffer; 0 gives 1970-01-01 00:00:00 UTC.
Json Stamp(int32_t seconds) {
  time_t t = seconds;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return Json{{"seconds", seconds}, {"utc", text}};
}

}  // namespace zep::info
