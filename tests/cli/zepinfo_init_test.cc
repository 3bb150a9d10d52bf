// zepinfo --init through the real binaries: the BBS it lays out passes zepinfo --check as it
// is, a hub founds its league with RESET at once, and a directory already set up or options no
// bbs.cfg takes are refused with nothing changed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

class ZepinfoInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zepinit.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base = pattern;
  }
  void TearDown() override { stdfs::remove_all(base); }

  RunResult Init(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {ZepinfoBinary(), "--init"};
    argv.insert(argv.end(), options.begin(), options.end());
    return RunProgram(argv, base, {}, "");
  }
  // A run in the program directory of the BBS whose drive root is root.
  RunResult InBbs(const std::string& root, char drive, const std::vector<std::string>& argv,
                  const std::string& input = "") {
    return RunProgram(argv, root + "/ZEP",
                      {{std::string("ZEPMAINT_DRIVE_") + drive, root}, {"TZ", "UTC"}}, input);
  }

  std::string base;
};

TEST_F(ZepinfoInitTest, WhatItLaysOutPassesTheCheck) {
  struct Case {
    const char* what;
    std::vector<std::string> options;
    char drive;
    bool hub;
  };
  const Case cases[] = {
      {"a hub with ARJ", {"hub", "--hub", "--address", "1:100/1", "--league", "7"}, 'C', true},
      {"a member with ZIP on drive D",
       {"member", "--address", "1:100/2", "--league", "7", "--archiver", "zip", "--drive", "d"},
       'D',
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult init = Init(c.options);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string root = base + "/" + c.options[0];
    EXPECT_NE(init.out.find(std::string("export ZEPMAINT_DRIVE_") + c.drive + "=" + root),
              std::string::npos)
        << init.out;
    EXPECT_EQ(Slurp(root + "/ZEP/route.ctl").rfind(c.hub ? ";" : "1 ", 0), 0u);
    EXPECT_EQ(stdfs::exists(root + "/ZEP/zepnlist.001"), c.hub);
    const RunResult check = InBbs(root, c.drive, {ZepinfoBinary(), "--check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("faults: (none)"), std::string::npos) << check.out;
    // The next step it names works as it stands.
    const RunResult reset =
        InBbs(root, c.drive, {ZepmaintBinary(), "RESET"}, c.hub ? "yy10\n20\nyyyyy" : "yn");
    EXPECT_EQ(reset.exitCode, 0) << reset.out << reset.err;
    EXPECT_EQ(stdfs::exists(root + "/ZEP/network.ctl"), c.hub) << reset.out;
    const RunResult after = InBbs(root, c.drive, {ZepinfoBinary(), "--check"});
    EXPECT_EQ(after.exitCode, 0) << after.out;
  }
}

TEST_F(ZepinfoInitTest, RefusesWithNothingChanged) {
  ASSERT_EQ(Init({"bbs", "--address", "1:100/2", "--league", "7"}).exitCode, 0);
  const std::string cfg = Slurp(base + "/bbs/ZEP/bbs.cfg");
  const std::vector<std::vector<std::string>> refused = {
      {"bbs", "--hub", "--address", "1:100/1", "--league", "8"},  // set up already
      {"new", "--league", "7"},                                   // no address
      {"new", "--address", "1:100/3", "--league", "0"},
      {"new", "--address", "1:100/3", "--league", "7", "--archiver", "RAR"},
      {"new", "--address", "1:100/3", "--league", "7", "--name", "A; B"},
  };
  for (const std::vector<std::string>& options : refused) {
    SCOPED_TRACE(options[1] + " " + options[2]);
    const RunResult run = Init(options);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("zepinfo: --init: "), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Slurp(base + "/bbs/ZEP/bbs.cfg"), cfg);
  EXPECT_FALSE(stdfs::exists(base + "/new"));
}

}  // namespace
}  // namespace zep::testing
