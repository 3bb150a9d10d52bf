// The README's guide, run as written: its command blocks, marked "<!-- guide: NAME -->", are
// taken from README.md and run with bash in the order a hub and a new member go through them
// (/srv moved to a temporary folder, the mailer's deliveries between them). The league they
// found must work both ways, with one copy of every booth.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "league/mailer.h"
#include "support/bbs_tree.h"
#include "support/league_files.h"

namespace zep::testing {
namespace {

namespace stdfs = std::filesystem;

std::string SourceDir() {
  return ZEP_SOURCE_DIR;
}

// The guide's blocks by name: the shell block that follows each marker line.
std::map<std::string, std::string> GuideBlocks() {
  std::ifstream readme(SourceDir() + "/README.md");
  std::map<std::string, std::string> blocks;
  std::string line, name;
  bool inBlock = false;
  while (std::getline(readme, line)) {
    if (inBlock) {
      if (line == "```") {
        inBlock = false;
        name.clear();
      } else {
        blocks[name] += line + "\n";
      }
    } else if (line.rfind("<!-- guide: ", 0) == 0) {
      name = line.substr(12, line.find(" -->") - 12);
    } else if (!name.empty() && line == "```sh") {
      inBlock = true;
    }
  }
  return blocks;
}

class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zepguide.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    blocks = GuideBlocks();
  }
  void TearDown() override { stdfs::remove_all(root); }

  // Runs one block of the guide with zepmaint and zepinfo on the PATH.
  void Step(const std::string& name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(blocks.count(name), 1u) << "README.md has no guide block " << name;
    std::string script = blocks[name];
    for (size_t at = 0; (at = script.find("/srv/", at)) != std::string::npos;) {
      script.replace(at, 5, root + "/");
      at += root.size() + 1;
    }
    const std::string bin = stdfs::path(ZepmaintBinary()).parent_path().string();
    const std::string info = stdfs::path(ZepinfoBinary()).parent_path().string();
    const RunResult run = RunProgram({"/bin/bash", "-euo", "pipefail", "-c", script}, root,
                                     {{"PATH", bin + ":" + info + ":" + std::getenv("PATH")}}, "");
    ASSERT_EQ(run.exitCode, 0) << script << "\n" << run.out << run.err;
  }

  void Mail() { league_tools::DeliverAll({{root + "/hub", "ZEP"}, {root + "/member", "ZEP"}}); }

  RunResult On(const std::string& bbs, const std::vector<std::string>& argv) {
    return RunProgram(argv, root + "/" + bbs + "/ZEP",
                      {{"ZEPMAINT_DRIVE_C", root + "/" + bbs}, {"TZ", "UTC"}}, "");
  }
  void Zep(const std::string& bbs, const std::string& command) {
    const RunResult run = On(bbs, {ZepmaintBinary(), command});
    EXPECT_EQ(run.exitCode, 0) << bbs << " " << command << "\n" << run.out << run.err;
  }
  void Door(const std::string& bbs, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZepdoorBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult run = On(bbs, argv);
    EXPECT_EQ(run.exitCode, 0) << bbs << " door\n" << run.err;
  }
  std::string Booths(const std::string& bbs) { return On(bbs, {ZepdoorBinary(), "list"}).out; }
  std::string Read(const std::string& relative) {
    std::ifstream in(root + "/" + relative, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  std::string root;
  std::map<std::string, std::string> blocks;
};

TEST_F(GuideTest, AHubAndAMemberFoundAWorkingLeagueFromTheReadme) {
  Step("hub-lay-out");
  Step("member-lay-out");
  Step("hub-found");
  // A new league: nobody has made a booth yet when the first member joins.
  Step("member-join");
  Step("hub-add");
  Mail();
  Step("member-sync");
  EXPECT_EQ(Booths("member"), Booths("hub"));

  // Changes go both ways.
  Door("hub", {"make", "Breakfast", "Eggs", "Toast"});
  Door("member", {"make", "Lunch", "Pizza", "Soup"});
  for (const char* bbs : {"hub", "member"}) Zep(bbs, "FULL");
  Mail();
  Door("hub", {"vote", "Ann", "1", "Breakfast", "Toast"});
  for (const char* bbs : {"hub", "member"}) Zep(bbs, "FULL");
  Mail();
  for (const char* bbs : {"hub", "member"}) Zep(bbs, "FULL");
  Mail();
  const std::string booths = Booths("hub");
  EXPECT_NE(booths.find("Lunch"), std::string::npos) << booths;
  EXPECT_NE(booths.find("Toast\t1"), std::string::npos) << booths;
  EXPECT_EQ(Booths("member"), booths);
  for (const char* name : {"bbs00001.dat", "bbs00002.dat"}) {
    EXPECT_EQ(Read(std::string("member/ZEP/data/") + name),
              Read(std::string("hub/ZEP/data/") + name))
        << name;
  }
  for (const char* bbs : {"hub", "member"}) {
    const RunResult check = On(bbs, {ZepinfoBinary(), "--check"});
    EXPECT_EQ(check.exitCode, 0) << bbs << "\n" << check.out << check.err;
  }

  // Each BBS's run log: a line per run, in order, with what each run did.
  const auto runs = [&](const std::string& bbs) {
    std::vector<std::map<std::string, std::string>> lines;
    for (const std::string& line : TextLines(Read(bbs + "/ZEP/zepmaint.log"))) {
      lines.push_back(RunLogFields(line));
    }
    return lines;
  };
  const auto commands = [](const std::vector<std::map<std::string, std::string>>& lines) {
    std::string names;
    for (const auto& fields : lines) names += fields.at("command") + "/" + fields.at("exit") + " ";
    return names;
  };
  const auto total = [](const std::vector<std::map<std::string, std::string>>& lines,
                        const std::string& name) {
    int sum = 0;
    for (const auto& fields : lines) sum += std::stoi(fields.at(name));
    return sum;
  };
  const auto hub = runs("hub");
  const auto member = runs("member");
  EXPECT_EQ(commands(hub), "RESET/0 FULL/0 ADD/0 FULL/0 FULL/0 FULL/0 ");
  EXPECT_EQ(commands(member), "RESET/0 SYNC/0 FULL/0 FULL/0 FULL/0 ");
  ASSERT_EQ(member.size(), 5u);
  EXPECT_EQ(member[1].at("files_taken"), "2");  // network.ctl and the nodelist; no booths yet
  // Breakfast and the vote went from the hub, Lunch from the member; each applied once there.
  EXPECT_EQ(total(hub, "packets_sent"), 2);
  EXPECT_EQ(total(member, "packets_applied"), 2);
  EXPECT_EQ(total(member, "booths_added"), 1);
  EXPECT_EQ(total(member, "votes_added"), 1);
  EXPECT_EQ(total(member, "packets_sent"), 1);
  EXPECT_EQ(total(hub, "packets_applied"), 1);
  EXPECT_EQ(total(hub, "booths_added"), 1);
}

}  // namespace
}  // namespace zep::testing
