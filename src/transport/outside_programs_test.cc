// The copy and the archivers against real files and the real arj, zip and unzip: a booth
// archive unpacks to the same files, hostile names are plain data, missing programs and
// sources leave things as they were.
#include "transport/outside_programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/file_system.h"
#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

// Bytes that a text-mode or line-ending conversion would change.
std::string BinaryBytes(int seed) {
  std::string bytes = "\r\n\n\x1A";
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 131 + seed * 17) & 0xFF);
  bytes += std::string(100, '\0');
  return bytes;
}

BBSStruct Settings(const BbsTree& tree, const std::string& archiver) {
  BBSStruct bbs;
  bbs.programDir = tree.settings().programDir;
  bbs.archiveDir = tree.settings().archiveDir;
  bbs.archiver = archiver;
  return bbs;
}

class OutsideProgramsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    for (const char* tool : {"arj", "zip", "unzip"}) {
      if (FindOnPath(tool).empty()) GTEST_SKIP() << tool << " is not installed";
    }
    EnterTree(tree);
  }
  BbsTree tree;
};

INSTANTIATE_TEST_SUITE_P(Archivers, OutsideProgramsTest, ::testing::Values("ARJ", "ZIP"));

TEST_P(OutsideProgramsTest, BoothArchiveUnpacksToTheSameFiles) {
  const std::vector<std::string> booths = {"BBS00001.DAT", "bbs00002.dat", "Bbs00012.Dat"};
  for (size_t i = 0; i < booths.size(); ++i) {
    tree.WriteText("ZEP/data/" + booths[i], BinaryBytes(static_cast<int>(i)));
  }
  tree.WriteText("ZEP/data/user.dat", "not a booth");
  tree.WriteText("ZEP/data/update.dat", "not a booth either");
  const BBSStruct bbs = Settings(tree, GetParam());

  ASSERT_TRUE(MakeCurrent("C:\\ZEP\\data"));
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\zepna007.123");
  ASSERT_TRUE(tree.Exists("ZEP/outbound/zepna007.123"));
  // No directory names go into the archive.
  EXPECT_EQ(tree.Read("ZEP/outbound/zepna007.123").find("ZEP/data"), std::string::npos);

  // Unpacking replaces an older file of the same name.
  tree.MakeDir("OTHER");
  tree.WriteText("OTHER/bbs00002.dat", "older booths");
  (void)fs::CopyFile("C:\\ZEP\\outbound\\zepna007.123", "C:\\OTHER");
  ASSERT_TRUE(MakeCurrent("C:\\OTHER"));
  ExtractBoothArchive(bbs, "C:\\OTHER\\zepna007.123", "C:\\OTHER");

  std::vector<std::string> expected = booths;
  expected.push_back("zepna007.123");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tree.List("OTHER"), expected);
  for (size_t i = 0; i < booths.size(); ++i) {
    EXPECT_EQ(tree.Read("OTHER/" + booths[i]), BinaryBytes(static_cast<int>(i))) << booths[i];
  }
}

TEST_P(OutsideProgramsTest, NamesAreDataNotCommands) {
  // Booth files and an archive whose names a shell or an option parser would act on.
  const std::vector<std::string> booths = {"bbs$(touch pwned).dat", "bbs;touch pwned;.dat",
                                           "bbs`touch pwned` &x.dat", "bbs 'q\" -y.dat"};
  for (const std::string& name : booths) tree.WriteText("ZEP/data/" + name, name);
  const BBSStruct bbs = Settings(tree, GetParam());
  ASSERT_TRUE(MakeCurrent("C:\\ZEP\\data"));
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\-zepna007.$(touch pwned)");
  ASSERT_TRUE(tree.Exists("ZEP/outbound/-zepna007.$(touch pwned)"));

  tree.MakeDir("OTHER");
  (void)fs::CopyFile("C:\\ZEP\\outbound\\-zepna007.$(touch pwned)", "C:\\OTHER");
  ASSERT_TRUE(MakeCurrent("C:\\OTHER"));
  ExtractBoothArchive(bbs, "C:\\OTHER\\-zepna007.$(touch pwned)", "C:\\OTHER");
  for (const std::string& name : booths) EXPECT_EQ(tree.Read("OTHER/" + name), name);

  for (const char* dir : {"", "ZEP", "ZEP/data", "ZEP/outbound", "OTHER", "ARC"}) {
    EXPECT_FALSE(tree.Exists(std::string(dir) + "/pwned")) << dir;
  }
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_P(OutsideProgramsTest, ArchiveNameWithWildcardsMeansOnlyThatFile) {
  const BBSStruct bbs = Settings(tree, GetParam());
  ASSERT_TRUE(MakeCurrent("C:\\ZEP\\data"));
  tree.WriteText("ZEP/data/bbs00001.dat", "first");
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\zepna007.1");
  tree.Remove("ZEP/data/bbs00001.dat");
  tree.WriteText("ZEP/data/bbs00002.dat", "second");
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\zepna007.[1]");
  // Adding again to the archive of that name updates it in place.
  tree.WriteText("ZEP/data/bbs00002.dat", "second, updated");
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\zepna007.[1]");
  EXPECT_EQ(tree.List("ZEP/outbound"), (std::vector<std::string>{"zepna007.1", "zepna007.[1]"}));

  tree.MakeDir("OTHER");
  (void)fs::CopyFile("C:\\ZEP\\outbound\\zepna007.1", "C:\\OTHER");
  (void)fs::CopyFile("C:\\ZEP\\outbound\\zepna007.[1]", "C:\\OTHER");
  ASSERT_TRUE(MakeCurrent("C:\\OTHER"));
  ExtractBoothArchive(bbs, "C:\\OTHER\\zepna007.[1]", "C:\\OTHER");
  EXPECT_EQ(tree.List("OTHER"),
            (std::vector<std::string>{"bbs00002.dat", "zepna007.1", "zepna007.[1]"}));
  EXPECT_EQ(tree.Read("OTHER/bbs00002.dat"), "second, updated");
}

TEST_P(OutsideProgramsTest, MissingProgramRunsNothing) {
  for (const std::string& tool : tree.List("ARC")) tree.Remove("ARC/" + tool);
  tree.WriteText("ZEP/data/bbs00001.dat", "booths");
  tree.WriteText("ZEP/data/zepna007.001", "an archive");
  const BBSStruct bbs = Settings(tree, GetParam());
  ASSERT_TRUE(MakeCurrent("C:\\ZEP\\data"));
  AddBoothsToArchive(bbs, "C:\\ZEP\\outbound\\zepna007.123");
  ExtractBoothArchive(bbs, "C:\\ZEP\\data\\zepna007.001", "C:\\ZEP\\data");
  EXPECT_TRUE(tree.List("ZEP/outbound").empty());
  EXPECT_EQ(tree.List("ZEP/data"), (std::vector<std::string>{"bbs00001.dat", "zepna007.001"}));
}

TEST_P(OutsideProgramsTest, NoBoothsMakesNoArchive) {
  tree.WriteText("ZEP/data/user.dat", "users");
  ASSERT_TRUE(MakeCurrent("C:\\ZEP\\data"));
  AddBoothsToArchive(Settings(tree, GetParam()), "C:\\ZEP\\outbound\\zepna007.123");
  EXPECT_TRUE(tree.List("ZEP/outbound").empty());
}

TEST(CopyFile, CopiesInboundNamesLikeAnyOther) {
  BbsTree tree;
  EnterTree(tree);
  const std::vector<std::string> names = {"zep$(touch pwned).x", "a b;touch pwned&.x", "-rf",
                                          "it's \"quoted\".x", "`touch pwned`"};
  for (const std::string& name : names) tree.WriteText("IN/" + name, "packet " + name);
  tree.SetModified("IN/-rf", 1000000000);
  ASSERT_TRUE(MakeCurrent("C:\\IN"));
  for (const std::string& name : names) (void)fs::CopyFile(name, "C:\\ZEP\\outbound");
  for (const std::string& name : names) {
    EXPECT_EQ(tree.Read("ZEP/outbound/" + name), "packet " + name);
  }
  struct stat st;
  ASSERT_EQ(stat(tree.Host("ZEP/outbound/-rf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);  // the copy keeps the source's time
  EXPECT_FALSE(tree.Exists("IN/pwned"));
  EXPECT_FALSE(tree.Exists("ZEP/outbound/pwned"));
}

TEST(CopyFile, NeverReplacesATargetAndIgnoresBadSources) {
  BbsTree tree;
  EnterTree(tree);
  tree.WriteText("ZEP/zepnlist.001", "new list");
  tree.WriteText("ZEP/ZEPNLIST.OLD", "old list");
  EXPECT_FALSE(fs::CopyFile("zepnlist.001", "zepnlist.old"));
  EXPECT_EQ(tree.Read("ZEP/ZEPNLIST.OLD"), "old list");

  // A missing source and a directory as source copy nothing and end nothing.
  tree.MakeDir("ZEP/adir");
  (void)fs::CopyFile("missing.x", "copy.x");
  (void)fs::CopyFile("adir", "copy.x");
  (void)fs::CopyFile("missing.x", "C:\\NOWHERE\\copy.x");
  EXPECT_FALSE(tree.Exists("ZEP/copy.x"));

  if (geteuid() != 0) {  // root reads any file whatever its mode
    tree.WriteText("ZEP/locked.x", "secret");
    chmod(tree.Host("ZEP/locked.x").c_str(), 0);
    (void)fs::CopyFile("locked.x", "copy.x");
    EXPECT_FALSE(tree.Exists("ZEP/copy.x"));
  }
}

}  // namespace
}  // namespace zep::testing
