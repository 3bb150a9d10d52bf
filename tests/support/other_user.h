// Runs of the programs as a user whom the modes of files bind. The superuser may read and write
// whatever the modes say, so when the tests run as root such a run goes as "nobody": the tree is
// handed to that user, and the program runs from a copy in a directory every user can reach, so
// that a build below a private directory (root's home, mode 0700) works as well as one in /tmp.
// Run as any other user, the runs are that user's own, from the build itself.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {

// True when the runs go as another user than the tests' own (the tests run as root).
bool RunsAsAnotherUser();
// Makes the tree that user's: its root and every entry below owned by it (nothing when the tests
// do not run as root). The modes stay, so a mode the test sets afterwards binds the run.
void HandOver(const BbsTree& tree);
// zepmaint in the tree's program directory, as that user.
RunResult RunAsAnotherUser(const BbsTree& tree, const std::vector<std::string>& arguments,
                           const std::string& input = "",
                           const std::map<std::string, std::string>& extraEnv = {});
// A tool (zepinfo, zepbso, the door) there, as that user.
RunResult RunToolAsAnotherUser(const BbsTree& tree, const std::string& binary,
                               const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& extraEnv = {});
// Any program (argv[0] a full path or found on PATH), in the root directory, as that user.
RunResult RunProgramAsAnotherUser(const std::vector<std::string>& argv);
// The path that user runs a binary from: when runs switch users, a copy made once per test
// process in a directory of mode 0755 below /tmp (removed at exit); otherwise the binary itself.
std::string ReachableCopy(const std::string& binary);

}  // namespace zep::testing
