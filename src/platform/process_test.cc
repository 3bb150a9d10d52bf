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

TEST_F(ProcessTest, ArgumentsGoAsTheyAreIntoTheCurrentDirectory) {
  const std::string touch = FindOnPath("touch");
  ASSERT_FALSE(touch.empty());
  ASSERT_TRUE(fs::ChangeDirectory("C:\\ZEP\\data"));
  EXPECT_EQ(process::Run(touch, {"a b; rm -rf x", "$(c)"}, true), 0);
  EXPECT_TRUE(tree.Exists("ZEP/data/a b; rm -rf x"));
  EXPECT_TRUE(tree.Exists("ZEP/data/$(c)"));
  EXPECT_EQ(process::Run("/nonexistent/program", {}, true), -1);
}

TEST_F(ProcessTest, WaitsForTheProgramWhenChildrenAreReapedBySystem) {
  const std::string sleeper = FindOnPath("sleep");
  const std::string touch = FindOnPath("touch");
  ASSERT_FALSE(sleeper.empty());
  ASSERT_FALSE(touch.empty());
  signal(SIGCHLD, SIG_IGN);
  alarm(20);  // a run that never returns ends the test program instead of hanging it
  process::Run(sleeper, {"0.2"}, true);
  process::Run(touch, {"done"}, true);
  alarm(0);
  EXPECT_TRUE(tree.Exists("ZEP/done"));
}

}  // namespace
}  // namespace zep::testing
