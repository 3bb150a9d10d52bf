// Runs as another user, as the tests of unreadable and unwritable files make them, wherever the
// build lies: the programs run from a build below a private directory (mode 0700, as root's home
// is) as well as from one in /tmp, for zepmaint and for a tool alike.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/bbs_tree.h"
#include "support/other_user.h"

namespace zep::testing {
namespace {

// Copies of zepmaint and zepinfo in "build" below a directory only its owner may enter, named by
// the environment as the build's binaries for as long as the object lives.
class PrivateBuild {
 public:
  PrivateBuild() {
    char pattern[] = "/tmp/zepprivate.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    parent_ = pattern;
    std::filesystem::permissions(parent_, std::filesystem::perms::owner_all);
    std::filesystem::create_directory(parent_ / "build");
    // zepinfo may be found beside zepmaint: both are named before either is moved.
    zepmaint_ = ZepmaintBinary();
    zepinfo_ = ZepinfoBinary();
    Place("ZEPMAINT_BINARY", zepmaint_);
    Place("ZEPINFO_BINARY", zepinfo_);
  }
  ~PrivateBuild() {
    setenv("ZEPMAINT_BINARY", zepmaint_.c_str(), 1);
    setenv("ZEPINFO_BINARY", zepinfo_.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(parent_, ignored);
  }
  PrivateBuild(const PrivateBuild&) = delete;
  PrivateBuild& operator=(const PrivateBuild&) = delete;

 private:
  // Copies the binary into the private build and names the copy in the variable.
  void Place(const char* variable, const std::string& binary) {
    const std::filesystem::path copy = parent_ / "build" / std::filesystem::path(binary).filename();
    std::filesystem::copy_file(binary, copy);
    setenv(variable, copy.c_str(), 1);
  }

  std::filesystem::path parent_;
  std::string zepmaint_;
  std::string zepinfo_;
};

TEST(AsAnotherUserTest, ABuildBelowAPrivateDirectoryServesRunsAsAnotherUser) {
  BbsTree tree;
  const std::string lock = tree.Host("ZEP/zepmaint.lck");
  RunResult run, check;
  {
    PrivateBuild build;
    // What that user runs is there for it to read and run (some kernels start a program below a
    // directory the user may not enter, most do not).
    for (const std::string& binary : {ZepmaintBinary(), ZepinfoBinary()}) {
      const std::string used = ReachableCopy(binary);
      const RunResult reach = RunProgramAsAnotherUser({"test", "-r", used, "-a", "-x", used});
      EXPECT_EQ(reach.exitCode, 0) << used << " is out of that user's reach";
    }
    HandOver(tree);
    run = RunAsAnotherUser(tree, {"INBOUND"});
    check = RunToolAsAnotherUser(tree, ZepinfoBinary(), {"--check"});
  }
  // The same runs as the tests' own user give the same output: without network.ctl INBOUND
  // says so and goes on to SYNC and COMPILE, and --check finds no fault.
  const RunResult own = tree.Run({"INBOUND"});
  const RunResult ownCheck = RunTool(tree, ZepinfoBinary(), {"--check"});
  EXPECT_EQ(own.exitCode, 0) << own.out << own.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, own.out);
  EXPECT_EQ(check.exitCode, ownCheck.exitCode) << check.out << check.err;
  // The same report but for the user it names.
  auto WithoutUser = [](std::string out) {
    const size_t at = out.find("\nuser: ");
    if (at != std::string::npos) out.erase(at, out.find('\n', at + 1) - at);
    return out;
  };
  EXPECT_NE(check.out.find(RunsAsAnotherUser() ? "\nuser: nobody\n" : "\nuser: "),
            std::string::npos);
  EXPECT_EQ(WithoutUser(check.out), WithoutUser(ownCheck.out));
  // The run lock was made by the run, as that user.
  struct stat st {};
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, RunsAsAnotherUser() ? 65534u : geteuid());
}

}  // namespace
}  // namespace zep::testing
