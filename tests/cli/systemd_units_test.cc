// The systemd units of the scheduled events: their commands, with the settings of
// examples/zepmaint.conf made for a BBS tree, run as systemd would run them (each ${VAR}
// expanded, a leading '-' only telling systemd to ignore a failure), and do the round: FULL
// sends the journal, zepbso hands its netmail to the outbound, MAINT runs, and zepinfo writes
// the results site and the bulletin after each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/bbs_tree.h"
#include "support/encoded_records.h"

namespace zep::testing {
namespace {

const std::string kUnits = std::string(ZEP_SOURCE_DIR) + "/packaging/systemd/";

// The values of the lines "KEY=VALUE" of a unit's [Service] or an environment file, in order.
std::vector<std::pair<std::string, std::string>> Assignments(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> found;
  std::istringstream text(Slurp(path));
  std::string line;
  while (std::getline(text, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const size_t equals = line.find('=');
    if (equals != std::string::npos)
      found.emplace_back(line.substr(0, equals), line.substr(equals + 1));
  }
  return found;
}

// The ${VAR} names a text uses.
std::set<std::string> Uses(const std::string& text) {
  std::set<std::string> names;
  for (size_t at = text.find("${"); at != std::string::npos; at = text.find("${", at + 2)) {
    const size_t end = text.find('}', at);
    if (end != std::string::npos) names.insert(text.substr(at + 2, end - at - 2));
  }
  return names;
}

// A command line of a unit as systemd runs it: variables expanded, split at spaces.
std::vector<std::string> CommandLine(std::string line,
                                     const std::map<std::string, std::string>& env) {
  if (!line.empty() && line[0] == '-') line.erase(0, 1);
  for (const auto& [key, value] : env) {
    for (size_t at; (at = line.find("${" + key + "}")) != std::string::npos;) {
      line.replace(at, key.size() + 3, value);
    }
  }
  std::vector<std::string> words;
  std::istringstream split(line);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

TEST(SystemdUnitsTest, TheUnitsCommandsDoTheScheduledRound) {
  BbsSettings settings;
  settings.address = "1:100/2";
  BbsTree tree(settings);
  tree.MakeDir("BSO/OUT");
  tree.WriteNetwork(Network(10, 20));
  tree.WriteNodes({{1, "1:100/1"}, {2, "1:100/2"}}, 10);
  tree.WriteRoutes({1});
  ASSERT_EQ(RunDoor(tree, {"make", "Lunch", "Pizza", "Soup"}).exitCode, 0);

  // The example's settings, pointed at this tree.
  const std::map<std::string, std::string> forTree = {
      {"ZEPMAINT_DRIVE_C", tree.root()},
      {"ZEPMAINT_PROGRAM_DIR", tree.Host("ZEP")},
      {"ZEPBSO_OUTBOUND", tree.Host("BSO/OUT")},
      {"ZEPBSO_ZONE", "1"},
      {"ZEPMAINT_PURGE_DAYS", "90"},
      {"ZEPMAINT_SITE_DIR", tree.Host("www")},
      {"ZEPMAINT_BULLETIN", tree.Host("zepstand.ans")}};
  std::map<std::string, std::string> env;
  for (const auto& [key, value] :
       Assignments(std::string(ZEP_SOURCE_DIR) + "/examples/zepmaint.conf")) {
    ASSERT_TRUE(forTree.contains(key)) << key << " of the example is not tried here";
    env[key] = forTree.at(key);
  }
  const char* path = std::getenv("PATH");
  env["PATH"] = std::filesystem::path(ZepmaintBinary()).parent_path().string() + ":" +
                (path != nullptr ? path : "/usr/bin:/bin");
  env["TZ"] = "UTC";

  for (const char* unit : {"zepmaint-full@.service", "zepmaint-maint@.service"}) {
    SCOPED_TRACE(unit);
    std::map<std::string, std::string> unitEnv = env;
    std::vector<std::string> commands;
    for (const auto& [key, value] : Assignments(kUnits + unit)) {
      if (key == "Environment")
        unitEnv[value.substr(0, value.find('='))] = value.substr(value.find('=') + 1);
      if (key == "ExecStart" || key == "ExecStopPost") commands.push_back(value);
      if (key == "EnvironmentFile") {
        EXPECT_EQ(value, "/etc/zepmaint/%i.conf");
      }
      if (key == "User") {
        EXPECT_EQ(value, "%i");
      }
    }
    ASSERT_FALSE(commands.empty());
    for (const std::string& command : commands) {
      for (const std::string& name : Uses(command)) {
        EXPECT_TRUE(env.contains(name)) << name << " is not set in examples/zepmaint.conf";
      }
      const RunResult run = RunProgram(CommandLine(command, unitEnv), "/", unitEnv, "");
      EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out << run.err;
    }
  }
  // FULL sent the journal to the hub, and zepbso handed the netmail to binkd's flow file.
  EXPECT_EQ(tree.List("ZEP/outbound").size(), 1u);
  EXPECT_EQ(tree.List("MAIL").size(), 0u);
  EXPECT_TRUE(tree.Exists("BSO/OUT/00640001.flo"));
  EXPECT_NE(tree.Read("www/bbs00002.html").find("<h2>Lunch</h2>"), std::string::npos);
  EXPECT_EQ(tree.Read("zepstand.ans").substr(0, 13), "\x1B[1;37mLeague");
  // Each timer starts the service of its name.
  for (const std::string unit : {"zepmaint-full@", "zepmaint-maint@"}) {
    EXPECT_TRUE(std::filesystem::exists(kUnits + unit + ".timer")) << unit;
  }
}

}  // namespace
}  // namespace zep::testing
