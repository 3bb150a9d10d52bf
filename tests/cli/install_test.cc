// Installing: cmake --install into a temporary prefix puts in place exactly what the README's
// "Installing" section names, the installed programs run, and man renders every page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

// The installed paths the README's "Installing" section names: `bin/...`, `lib/...` and
// `share/...`.
std::set<std::string> ReadmeInstalls() {
  // If the README cannot be opened, the first getline fails and the set comes back empty, which
  // the comparison with the written-out list in the test then reports.
  std::ifstream readme(std::string(ZEP_SOURCE_DIR) + "/README.md");
  std::string line, section;
  std::set<std::string> paths;
  while (std::getline(readme, line)) {
    // A "### " heading does not match, as its third character is not a space, so subsections still
    // belong to the "## " section above them.
    if (line.rfind("## ", 0) == 0) section = line;
    if (section != "## Installing") continue;
    // Walks the line's backtick pairs. Moving past the closing backtick each time keeps the text
    // between two quoted spans from being taken for a span itself.
    for (size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open)) {
      const size_t close = line.find('`', open + 1);
      // A span has to close on the line it opens on; an unpaired backtick ends the scan of that
      // line.
      if (close == std::string::npos) break;
      const std::string quoted = line.substr(open + 1, close - open - 1);
      if (quoted.rfind("bin/", 0) == 0 || quoted.rfind("share/", 0) == 0 ||
          quoted.rfind("lib/", 0) == 0) {
        paths.insert(quoted);
      }
      open = close + 1;
    }
  }
  return paths;
}

class InstallTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and not
  // a pointer to a literal.
  void SetUp() override {
    char pattern[] = "/tmp/zepinstall.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix = pattern;
  }
  void TearDown() override { stdfs::remove_all(prefix); }
  std::string prefix;
};

TEST_F(InstallTest, InstallsWhatTheReadmeSaysAndTheManPagesRender) {
  const RunResult install =
      RunProgram({"cmake", "--install", ZEP_BINARY_DIR, "--prefix", prefix}, "/", {}, "");
  ASSERT_EQ(install.exitCode, 0) << install.out << install.err;

  const std::set<std::string> named = ReadmeInstalls();
  // Spelling the list out here means that a path dropped from both the README and the install
  // rules still fails the test.
  ASSERT_EQ(
      named,
      (std::set<std::string>{
          "bin/zepmaint", "bin/zepinfo", "bin/zepbso", "share/man/man1/zepmaint.1.gz",
          "share/man/man1/zepinfo.1.gz", "share/man/man1/zepbso.1.gz",
          "share/doc/zepmaint/README.md", "share/doc/zepmaint/copyright",
          "share/doc/zepmaint/changelog.gz", "share/doc/zepmaint/examples/bbs.cfg",
          "share/doc/zepmaint/examples/zepnlist.001", "share/doc/zepmaint/examples/route.ctl",
          "share/doc/zepmaint/examples/binkd.cfg", "share/doc/zepmaint/examples/zepmaint.conf",
          "lib/systemd/system/zepmaint-full@.service", "lib/systemd/system/zepmaint-full@.timer",
          "lib/systemd/system/zepmaint-maint@.service",
          "lib/systemd/system/zepmaint-maint@.timer"}));
  std::set<std::string> installed;
  // Directories are skipped, and paths are made relative to the prefix so that they have the
  // README's form.
  for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(prefix)) {
    if (entry.is_regular_file()) installed.insert(stdfs::relative(entry.path(), prefix).string());
  }
  // Set equality works both ways: an installed file that the README leaves out fails just like a
  // named one that is missing.
  EXPECT_EQ(installed, named);

  for (const char* program : {"zepmaint", "zepinfo", "zepbso"}) {
    const RunResult version = RunProgram({prefix + "/bin/" + program, "--version"}, "/", {}, "");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    // rfind with position 0 tests for a prefix, so the output may go on after the version.
    EXPECT_EQ(version.out.rfind(std::string(program) + " " + ZEP_VERSION, 0), 0u) << version.out;
  }

  for (const char* page : {"zepmaint", "zepinfo", "zepbso"}) {
    SCOPED_TRACE(page);
    // The fixed width and cat as pager keep the result independent of the caller's terminal and
    // settings. With --warnings, formatting complaints go to stderr, which is why stderr has to be
    // empty below.
    const RunResult man =
        RunProgram({"man", "--warnings", "-l", prefix + "/share/man/man1/" + page + ".1.gz"}, "/",
                   {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}, "");
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "");
    EXPECT_NE(man.out.find("NAME"), std::string::npos) << man.out;
    EXPECT_NE(man.out.find("EXIT STATUS"), std::string::npos) << man.out;
  }
}

}  // namespace
}  // namespace zep::testing
