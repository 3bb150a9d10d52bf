/*
 * Builds the Fatal values that are thrown and later plays one back: pieces to the chosen stream,
 * then flush, pause and abnormal notice.
 */
#include "platform/fatal.h"

#include "platform/clock.h"
#include "platform/console.h"

namespace zep {

void Die(int exitCode, std::vector<std::string> pieces) {
  throw Fatal{exitCode, std::move(pieces), Stream::kErr, true, false};
}

void DieAbnormally(std::vector<std::string> pieces, bool pause) {
  throw Fatal{3, std::move(pieces), Stream::kErr, pause, true};
}

void Exit(int exitCode) {
  throw Fatal{exitCode, {}, Stream::kOut, false, false};
}

int ReportFatal(const Fatal& fatal) {
  for (const std::string& piece : fatal.pieces) {
    if (fatal.stream == Stream::kErr) {
      console::WriteError(piece);
    } else {
      console::Write(piece);
    }
  }
  // Flushed first, so the message is visible while the pause runs.
  console::Flush();
  if (fatal.pause && console::StderrIsTerminal()) clock::DelayMs(2000);
  // The notice follows the pause, and 3 wins over exitCode.
  if (fatal.abnormal) {
    console::WriteError("Abnormal program termination\r\n");
    return 3;
  }
  return fatal.exitCode;
}

}  // namespace zep
