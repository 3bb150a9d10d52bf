#include "zepinfo/report.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace zep::info {

bool Charset::Open(const std::string& codePage) {
  descriptor_ = iconv_open("UTF-8", codePage.c_str());
  name_ = codePage;
  return descriptor_ != reinterpret_cast<iconv_t>(-1);
}

Charset::~Charset() {
  if (descriptor_ != reinterpret_cast<iconv_t>(-1)) iconv_close(descriptor_);
}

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

// Control characters are shown, not written: ^A for the kludge mark, \xNN for the others.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == 1) {
      out += "^A";
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void Write(const Json& value, const std::string& indent, std::string& out) {
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string label = indent + (value.is_array() ? "-" : it.key() + ":");
    const Json& item = *it;
    if (item.is_string()) {
      out += label + " " + Printable(item.get<std::string>()) + "\n";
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

Json Stamp(int32_t seconds) {
  time_t t = seconds;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return Json{{"seconds", seconds}, {"utc", text}};
}

}  // namespace zep::info
