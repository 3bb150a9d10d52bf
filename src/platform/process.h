// Starting outside programs: a program file and its arguments, each its own argv element, in a
// working directory the caller names. No shell is ever involved.
#pragma once

#include <string>
#include <vector>

namespace zep::process {

// Runs the host program with the given arguments in the DOS directory workingDir and waits for
// it. With discardOutput its
// standard output and error go nowhere; otherwise to the console. Standard input is empty.
// Returns the exit status, or -1 when the program could not be started or its status is lost.
int Run(const std::string& hostProgram, const std::vector<std::string>& arguments,
        const std::string& workingDir, bool discardOutput);

// This process's id, as mailers write it into their busy flags.
int CurrentId();
// True while a process of that id exists (one of another user included).
bool IsRunning(int id);

}  // namespace zep::process
