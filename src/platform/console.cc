#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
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
  // A dumb terminal shows control sequences as text.
  static const bool on = [] {
    const char* term = std::getenv("TERM");
    return StdoutIsTerminal() && std::getenv("NO_COLOR") == nullptr &&
           !(term != nullptr && std::strcmp(term, "dumb") == 0);
  }();
  return on;
}

constexpr char kDefaultColors[] = "\x1B[0m";

// What the terminal must get back when the run ends, also by a signal: its own colours once one
// was set, and its line mode while a key is read. Read by the signal handler, so plain flags.
volatile sig_atomic_t colorsSet = 0;
volatile sig_atomic_t keyModeSet = 0;
struct termios lineMode;

// Async-signal-safe: only write and tcsetattr.
void RestoreTerminal() {
  if (keyModeSet != 0) tcsetattr(0, TCSANOW, &lineMode);
  if (colorsSet != 0) {
    [[maybe_unused]] const ssize_t ignored = write(1, kDefaultColors, sizeof kDefaultColors - 1);
  }
}

extern "C" void EndOnSignal(int signal) {
  RestoreTerminal();
  // The handler is reset on entry; raised again, the signal ends the run as it would have.
  raise(signal);
}

// Ctrl-C, a closed terminal or a kill ends the run with the terminal put back. A signal the run
// was started ignoring (nohup) stays ignored.
void CatchEndingSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  struct sigaction action {};
  action.sa_handler = EndOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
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
  CatchEndingSignals();
  colorsSet = 1;
  Write(sequence);
}

void End() {
  if (colorsSet != 0) Write(kDefaultColors);
  Flush();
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
    if (tcgetattr(0, &lineMode) == 0) {
      struct termios raw = lineMode;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      CatchEndingSignals();
      keyModeSet = 1;
      tcsetattr(0, TCSANOW, &raw);
      unsigned char key = 0;
      ssize_t got = read(0, &key, 1);
      tcsetattr(0, TCSANOW, &lineMode);
      keyModeSet = 0;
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
