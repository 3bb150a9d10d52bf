// What the running user may do, through the real binaries as a user whom file modes bind: an
// inbound directory that user cannot read (binkd's, owned by its own user) or cannot write ends
// INBOUND and FULL with exit code 10 naming the host path and the user, before anything is
// applied; zepinfo --check names it, and a booth database the user may not write, as faults.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/other_user.h"

namespace zep::testing {
namespace {

// The name the runs go as.
std::string RunsAs() {
  if (RunsAsAnotherUser()) return "nobody";
  const passwd* entry = getpwuid(geteuid());
  return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteNetwork(Network(10, 5));
    tree.WriteNodes({{1, "1:234/1"}, {2, tree.settings().address}}, 10);
    tree.WriteRoutes({1});
    tree.WriteText("IN/zepabcde.001", "a packet binkd received");
    HandOver(tree);
  }
  // Takes the name away from the running user: as root it goes back to root with mode 0700 (as
  // binkd's user keeps its inbound), otherwise it keeps its owner and gets the mode given.
  void TakeAway(const std::string& relative, mode_t ownMode) {
    if (RunsAsAnotherUser()) {
      ASSERT_EQ(lchown(tree.Host(relative).c_str(), 0, 0), 0);
      chmod(tree.Host(relative).c_str(), 0700);
    } else {
      chmod(tree.Host(relative).c_str(), ownMode);
    }
  }
  void TearDown() override {
    for (const char* relative : {"IN", "ZEP/data/bbs00001.dat"})
      chmod(tree.Host(relative).c_str(), 0755);
  }

  BbsTree tree;
};

TEST_F(PermissionsTest, AnInboundTheUserCannotUseEndsTheRunAndTheCheckNamesIt) {
  struct Case {
    const char* what;
    bool unreadable;
    std::string cannot;
  };
  for (const Case& c : {Case{"unreadable (binkd's own)", true, "read or written"},
                        Case{"unwritable", false, "written"}}) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.unreadable) {
      TakeAway("IN", 0);
    } else {
      chmod(tree.Host("IN").c_str(), 0555);
    }
    const std::string named = tree.Host("IN") + " (owner ";
    const std::string byUser = "cannot be " + c.cannot + " by user " + RunsAs();
    for (const char* command : {"INBOUND", "FULL"}) {
      const RunResult run = RunAsAnotherUser(tree, {command});
      EXPECT_EQ(run.exitCode, 10) << command << "\n" << run.out << run.err;
      EXPECT_NE(
          run.err.find("ERROR: Unable to read and write the inbound directory 'C:\\IN'.\n" + named),
          std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(byUser), std::string::npos) << run.err;
      EXPECT_EQ(run.out.find("Operation Completed"), std::string::npos) << run.out;
    }
    const RunResult check = RunToolAsAnotherUser(tree, ZepinfoBinary(), {"--check"});
    EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
    EXPECT_NE(check.out.find("the inbound directory C:\\\\IN: " + named), std::string::npos)
        << check.out;
    EXPECT_NE(check.out.find(byUser), std::string::npos) << check.out;
    chmod(tree.Host("IN").c_str(), 0755);
  }
}

TEST_F(PermissionsTest, ABoothDatabaseTheUserCannotWriteIsAFaultOfTheCheck) {
  tree.Remove("IN/zepabcde.001");
  const RunResult before = RunToolAsAnotherUser(tree, ZepinfoBinary(), {"--check"});
  EXPECT_EQ(before.exitCode, 0) << before.out;
  tree.WriteText("ZEP/data/bbs00001.dat", "");
  HandOver(tree);
  TakeAway("ZEP/data/bbs00001.dat", 0444);
  const RunResult check = RunToolAsAnotherUser(tree, ZepinfoBinary(), {"--check"});
  EXPECT_EQ(check.exitCode, 1) << check.out;
  EXPECT_NE(check.out.find("C:\\\\ZEP\\\\data\\\\bbs00001.dat: " +
                           tree.Host("ZEP/data/bbs00001.dat") + " (owner "),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("by user " + RunsAs() + "; a run must read and write it"),
            std::string::npos)
      << check.out;
}

}  // namespace
}  // namespace zep::testing
