#include "platform/console.h"

#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zep::console {
namespace {

std::string& OutBuffer() {
  static std::string buffer;
  return buffer;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t wrote = write(fd, text.data(), text.size());
    if (wrote <= 0) return;
    text.remove_prefix(static_cast<size_t>(wrote));
  }
}

bool ColorsOn() {
  static const bool on = StdoutIsTerminal() && std::getenv("NO_COLOR") == nullptr;
  return on;
}

// Standard input, read through one buffer so keys and lines come in order.
struct Input {
  std::string buffer;
  size_t pos = 0;
  bool ended = false;
};

Input& In() {
  static Input input;
  return input;
}

int NextByte(bool peek) {
  Input& in = In();
  if (in.pos >= in.buffer.size()) {
    if (in.ended) return -1;
    char chunk[512];
    ssize_t got = read(0, chunk, sizeof chunk);
    if (got <= 0) {
      in.ended = true;
      return -1;
    }
    in.buffer.assign(chunk, static_cast<size_t>(got));
    in.pos = 0;
  }
  unsigned char c = static_cast<unsigned char>(in.buffer[in.pos]);
  if (!peek) ++in.pos;
  return c;
}

}  // namespace

void Write(std::string_view text) {
  std::string& buffer = OutBuffer();
  buffer.append(text);
  // A person at a terminal sees progress as it happens; elsewhere output goes in larger pieces.
  static const bool terminal = StdoutIsTerminal();
  if (buffer.size() > 8192 || terminal) Flush();
}

void WriteError(std::string_view text) {
  Flush();
  WriteAll(2, text);
}

void Flush() {
  std::string& buffer = OutBuffer();
  WriteAll(1, buffer);
  buffer.clear();
}

void SetColor(int color) {
  if (!ColorsOn()) return;
  static const int kCodes[8] = {30, 34, 32, 36, 31, 35, 33, 37};
  int base = color & 15;
  int code = kCodes[base & 7] + (base >= 8 ? 60 : 0);
  std::string sequence = "\x1B[0;";
  if (color & kBlink) sequence += "5;";
  sequence += std::to_string(code) + "m";
  Write(sequence);
}

void WriteWarning(std::string_view text) {
  SetColor(kYellow);
  Write(text);
  SetColor(kLightGreen);
}

void ClearScreen() {
  WriteControl("\x1B[2J\x1B[H");
}

void WriteControl(std::string_view sequence) {
  if (ColorsOn()) Write(sequence);
}

int ReadKey() {
  Flush();
  if (isatty(0)) {
    struct termios saved;
    if (tcgetattr(0, &saved) == 0) {
      struct termios raw = saved;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(0, TCSANOW, &raw);
      unsigned char key = 0;
      ssize_t got = read(0, &key, 1);
      tcsetattr(0, TCSANOW, &saved);
      return got == 1 ? key : '\r';
    }
  }
  int c = NextByte(false);
  return c < 0 ? '\r' : c;
}

std::string ReadLine(size_t maxChars) {
  Flush();
  std::string line;
  while (line.size() < maxChars) {
    int c = NextByte(false);
    if (c < 0 || c == '\n') return line;
    line += static_cast<char>(c);
  }
  if (NextByte(true) == '\n') NextByte(false);
  return line;
}

bool StdoutIsTerminal() {
  return isatty(1) != 0;
}
bool StderrIsTerminal() {
  return isatty(2) != 0;
}

}  // namespace zep::console
