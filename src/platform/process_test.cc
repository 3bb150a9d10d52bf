// Outside programs: each argument reaches the program as it is, in the current DOS directory, and
// the run waits for the program also when the system reaps children itself.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterTree(tree); }
  void TearDown() override {
    signal(SIGCHLD, SIG_DFL);
    fs::ResetForTesting();
  }
  BbsTree tree;
};

TEST_F(ProcessTest, ArgumentsGoAsTheyAreIntoTheWorkingDirectory) {
  const std::string touch = FindOnPath("touch");
  ASSERT_FALSE(touch.empty());
  EXPECT_EQ(process::Run(touch, {"a b; rm -rf x", "$(c)"}, "C:\\ZEP\\data", true), 0);
  EXPECT_TRUE(tree.Exists("ZEP/data/a b; rm -rf x"));
  EXPECT_TRUE(tree.Exists("ZEP/data/$(c)"));
  EXPECT_EQ(process::Run("/nonexistent/program", {}, "C:\\ZEP", true), -1);
}

TEST_F(ProcessTest, WaitsForTheProgramWhenChildrenAreReapedBySystem) {
  const std::string sleeper = FindOnPath("sleep");
  const std::string touch = FindOnPath("touch");
  ASSERT_FALSE(sleeper.empty());
  ASSERT_FALSE(touch.empty());
  signal(SIGCHLD, SIG_IGN);
  alarm(20);  // a run that never returns ends the test program instead of hanging it
  process::Run(sleeper, {"0.2"}, "C:\\ZEP", true);
  process::Run(touch, {"done"}, "C:\\ZEP", true);
  alarm(0);
  EXPECT_TRUE(tree.Exists("ZEP/done"));
}

}  // namespace
}  // namespace zep::testing
