// The one way a run ends early: a Fatal value thrown up to main, which writes its message
// pieces, pauses when a person can read them, and exits with its code. Destructors on the way
// up close every open file.
#pragma once

#include <string>
#include <vector>

namespace zep {

enum class Stream { kOut, kErr };

struct Fatal {
  int exitCode = 0;
  std::vector<std::string> pieces;
  Stream stream = Stream::kErr;
  bool pause = true;      // 2000 ms before the exit (only on a terminal)
  bool abnormal = false;  // "Abnormal program termination", exit code 3
};

// Ends the run: the pieces go to standard error, then a pause and the given exit code.
[[noreturn]] void Die(int exitCode, std::vector<std::string> pieces);
// Ends the run abnormally: pieces on standard error, pause, the abnormal notice, exit code 3.
[[noreturn]] void DieAbnormally(std::vector<std::string> pieces, bool pause = true);
// Ends the run quietly with an exit code (a declined RESET, for one).
[[noreturn]] void Exit(int exitCode);

// Writes a Fatal the way the program ends with it and returns the process exit code.
int ReportFatal(const Fatal& fatal);

}  // namespace zep
