// Starting a program for the benchmark's tools: in a directory, standard input empty, standard
// output and error into one file, the environment inherited.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace zepbench {

// Full path of a program on PATH; empty when there is none.
std::string FindOnPath(const std::string& name);

// Runs argv (argv[0] a path, or a name looked up on PATH) in dir with its output in outFile and
// waits for it. Gives its exit code (128 + signal when killed; -1 when it could not start) and,
// when usage is given, its resource usage.
int Spawn(const std::vector<std::string>& argv, const std::string& dir, const std::string& outFile,
          struct rusage* usage = nullptr);

}  // namespace zepbench
