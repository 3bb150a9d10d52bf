// The program's entry: builds the run's context (reading and checking "bbs.cfg" first), shows
// the title, recognises the command and runs its routines in their fixed order, each with the
// one context.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"
#include "frontend/run_log.h"

namespace zep {

// Runs one command; arguments without the program name. Returns the exit code, or ends the run
// by throwing Fatal. The log gets the run's command, program directory and counts; writing it is
// the caller's.
int RunCommand(const std::vector<std::string>& arguments, RunLog& log);
// The same with a log that is not written.
int RunCommand(const std::vector<std::string>& arguments);

}  // namespace zep
