// The program's entry: builds the run's context (reading and checking "bbs.cfg" first), shows
// the title, recognises the command and runs its routines in their fixed order, each with the
// one context.
#pragma once

#include <string>
#include <vector>

#include "config/run_context.h"

namespace zep {

// Runs one command; arguments without the program name. Returns the exit code, or ends the run
// by throwing Fatal.
int RunCommand(const std::vector<std::string>& arguments);

// The USER command: the joined name, its lookup and the delete. Arguments from the user name's
// first word on; ends the run with its own exit code when it does not finish normally.
void UserCommand(RunContext& context, const std::vector<std::string>& nameWords);

}  // namespace zep
