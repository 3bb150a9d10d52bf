// The text console: output to standard output and standard error, colours and clear-screen
// only on a terminal without NO_COLOR and not TERM=dumb, one key without echo, one line of input.
// The terminal gets its own colours and line mode back when the run ends, by End() or by a
// signal.
#pragma once

#include <string>
#include <string_view>

namespace zep::console {

enum Color {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kBrown = 6,
  kLightGrey = 7,
  kDarkGrey = 8,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
  kBlink = 128,
};

void Write(std::string_view text);
void WriteError(std::string_view text);
void Flush();
// The last output of a run: the terminal's own colours again when a colour was set, then
// everything written.
void End();
void SetColor(int color);
// A problem that lets processing go on: the text in yellow, then light green again, the colour of
// progress.
void WriteWarning(std::string_view text);
void ClearScreen();
// A control sequence of the program's own texts, written only where colours are.
void WriteControl(std::string_view sequence);
// One key without echo; the end of input reads as Enter ('\r').
int ReadKey();
// One line of at most maxChars characters from standard input. A line that fits is consumed
// with its end of line; of a longer line the rest stays for the next read. The end of input
// gives an empty line.
std::string ReadLine(size_t maxChars);
bool StdoutIsTerminal();
bool StderrIsTerminal();

}  // namespace zep::console
