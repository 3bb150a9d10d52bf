// The run log through the real binary: one line per run appended to zepmaint.log in the program
// directory, its fields for INBOUND (applying and relaying), OUTBOUND (sending), USER and a run
// ended by a fatal error; a unit that was dropped counts nothing; ZEPMAINT_LOG naming another
// file or "-"; a log that cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "store/database.h"
#include "support/bbs_tree.h"
#include "support/encoded_records.h"
#include "support/league_files.h"
#include "support/user_entries.h"

namespace zep::testing {
namespace {

constexpr int kMaxBbs = 20;
constexpr int kMaxBooths = 10;

// Every count the line carries, in its order.
const char* const kCounts[] = {
    "packets_applied", "packets_relayed", "packets_sent",  "votes_added",     "votes_removed",
    "booths_added",    "booths_removed",  "choices_added", "choices_removed", "global_resets",
    "users_deleted",   "booths_expired",  "files_taken"};

// Checks a line's layout, its command and exit code, and that every count is 0 but the ones
// given.
void ExpectLine(const std::string& line, const std::string& command, int exitCode,
                const std::map<std::string, int>& counts) {
  SCOPED_TRACE(line);
  // "2026-12-25T18:00:26+01:00", then command, exit, seconds ("0.412") and the counts.
  const std::string time = line.substr(0, line.find(' '));
  const std::string timeShape = "dddd-dd-ddTdd:dd:dd?dd:dd";
  ASSERT_EQ(time.size(), timeShape.size());
  for (size_t i = 0; i < time.size(); ++i) {
    const char want = timeShape[i];
    const bool digit = time[i] >= '0' && time[i] <= '9';
    EXPECT_TRUE(want == 'd'   ? digit
                : want == '?' ? time[i] == '+' || time[i] == '-'
                              : time[i] == want)
        << i;
  }
  std::vector<std::string> names;
  std::istringstream words(line.substr(time.size()));
  for (std::string word; words >> word;) names.push_back(word.substr(0, word.find('=')));
  std::vector<std::string> layout = {"command", "exit", "seconds"};
  layout.insert(layout.end(), std::begin(kCounts), std::end(kCounts));
  EXPECT_EQ(names, layout);
  std::map<std::string, std::string> fields = RunLogFields(line);
  EXPECT_EQ(fields["command"], command);
  EXPECT_EQ(fields["exit"], std::to_string(exitCode));
  const std::string& seconds = fields["seconds"];
  const size_t dot = seconds.find('.');
  EXPECT_TRUE(dot != std::string::npos && dot > 0 && seconds.size() == dot + 4 &&
              seconds.find_first_not_of("0123456789.") == std::string::npos)
      << seconds;
  for (const char* name : kCounts) {
    const auto given = counts.find(name);
    EXPECT_EQ(fields[name], std::to_string(given == counts.end() ? 0 : given->second)) << name;
  }
}

std::string BoothDatabase(const std::string& name, const std::vector<std::string>& choices) {
  BoothRecord booth;
  booth.boothName = name;
  booth.boothText = "Booth text";
  booth.madeTime = 1600000000;
  for (size_t i = 0; i < choices.size(); ++i) booth.choices[i] = choices[i];
  return Bytes(booth);
}

// A member, BBS 5 at 1:234/5, routing to the hub (BBS 1) and to BBS 2; BBS 1 has a booth and
// one user has voted in it.
class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteNetwork(Network(kMaxBbs, kMaxBooths));
    tree.WriteNodes({{1, "1:234/1"}, {2, "1:234/2"}, {5, "1:234/5"}}, kMaxBbs);
    tree.WriteRoutes({1, 2});
    tree.WriteText("ZEP/data/bbs00001.dat", BoothDatabase("Colours", {"Red", "Blue"}));
    HandUser nora;
    nora.name = "Nora Quint";
    nora.slots.assign(kMaxBbs, {});
    nora.slots[0] = {1};
    tree.WriteText("ZEP/data/user.dat", EncodeUserEntry(nora, kMaxBbs, kMaxBooths));
  }

  std::vector<std::string> Log() const { return TextLines(tree.Read("ZEP/zepmaint.log")); }

  BbsTree tree;
};

// Each run adds one line, counting what it committed: INBOUND's packet applied and relayed to
// the route that did not send it, OUTBOUND's packets to both routes, USER's user.
TEST_F(RunLogTest, EachRunAppendsOneLineOfWhatItDid) {
  tree.WriteText("IN/zepabcde.047", Packet(VoteOperation(OP_ADD_VOTE, 1, "Colours", "Red") +
                                           VoteOperation(OP_ADD_VOTE, 1, "Colours", "Blue") +
                                           VoteOperation(OP_REMOVE_VOTE, 1, "Colours", "Red")));
  const RunResult inbound = tree.Run({"INBOUND"});
  ASSERT_EQ(inbound.exitCode, 0) << inbound.err;
  ASSERT_EQ(Log().size(), 1u);
  ExpectLine(
      Log()[0], "INBOUND", 0,
      {{"packets_applied", 1}, {"packets_relayed", 1}, {"votes_added", 2}, {"votes_removed", 1}});

  tree.WriteText("ZEP/data/update.dat", VoteOperation(OP_ADD_VOTE, 5, "Mine", "Yes") +
                                            VoteOperation(OP_REMOVE_BOOTH, 5, "Old", ""));
  const RunResult outbound = tree.Run({"outbound"});
  ASSERT_EQ(outbound.exitCode, 0) << outbound.err;
  ASSERT_EQ(Log().size(), 2u);
  ExpectLine(Log()[1], "OUTBOUND", 0, {{"packets_sent", 2}});

  const RunResult user = tree.Run({"USER", "Nora", "Quint"});
  ASSERT_EQ(user.exitCode, 0) << user.err;
  ASSERT_EQ(Log().size(), 3u);
  ExpectLine(Log()[2], "USER", 0, {{"users_deleted", 1}});
  // The screen is as it always was: the line goes to the log only.
  for (const RunResult* run : {&inbound, &outbound, &user}) {
    EXPECT_EQ(run->out.find("command="), std::string::npos);
    EXPECT_EQ(run->err, "");
  }
}

// A run that ends early is logged with its exit code: a control file whose limits no league has
// (exit 1), and a packet whose relay copy cannot be written, whose unit is dropped and counts
// nothing (exit 10).
TEST_F(RunLogTest, ARunEndedByAnErrorIsLoggedWithItsExitCodeAndWhatLanded) {
  tree.WriteNetwork(Network(0, kMaxBooths));
  tree.WriteText("IN/zepabcde.047", Packet(VoteOperation(OP_ADD_VOTE, 1, "Colours", "Red")));
  const RunResult limits = tree.Run({"INBOUND"});
  EXPECT_EQ(limits.exitCode, 1);

  tree.WriteNetwork(Network(kMaxBbs, kMaxBooths));
  std::filesystem::remove_all(tree.Host("ZEP/outbound"));
  const RunResult dropped = tree.Run({"INBOUND"});
  EXPECT_EQ(dropped.exitCode, 10) << dropped.err;
  EXPECT_TRUE(tree.Exists("IN/zepabcde.047"));

  ASSERT_EQ(Log().size(), 2u);
  ExpectLine(Log()[0], "INBOUND", 1, {});
  ExpectLine(Log()[1], "INBOUND", 10, {});
}

// ZEPMAINT_LOG names another file, or "-" for standard error alone; the program directory then
// gets no log.
TEST_F(RunLogTest, ZepmaintLogNamesAnotherFileOrStandardError) {
  const std::string other = tree.Host("elsewhere.log");
  const RunResult toFile = tree.Run({"COMPILE"}, "", {}, {{"ZEPMAINT_LOG", other}});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  const std::vector<std::string> lines = TextLines(Slurp(other));
  ASSERT_EQ(lines.size(), 1u);
  ExpectLine(lines[0], "COMPILE", 0, {});

  const RunResult toErr = tree.Run({"COMPILE"}, "", {}, {{"ZEPMAINT_LOG", "-"}});
  EXPECT_EQ(toErr.exitCode, 0);
  EXPECT_EQ(toErr.out, toFile.out);
  ASSERT_EQ(TextLines(toErr.err).size(), 1u) << toErr.err;
  ExpectLine(TextLines(toErr.err)[0], "COMPILE", 0, {});
  EXPECT_FALSE(tree.Exists("ZEP/zepmaint.log"));
  EXPECT_EQ(TextLines(Slurp(other)).size(), 1u);
}

// A log that cannot be written is a warning on standard error with the run's line; the exit code
// and the screen stay as they are.
TEST_F(RunLogTest, ALogThatCannotBeWrittenIsAWarningOnly) {
  const RunResult plain = tree.Run({"COMPILE"});
  ASSERT_EQ(plain.exitCode, 0);
  std::filesystem::remove(tree.Host("ZEP/zepmaint.log"));
  std::filesystem::create_directory(tree.Host("ZEP/zepmaint.log"));
  const std::string missing = tree.Host("no/such/dir.log");
  const struct {
    std::map<std::string, std::string> env;
    std::string shown;
    std::string reason;
  } cases[] = {
      {{}, tree.Host("ZEP/zepmaint.log"), "Is a directory"},
      {{{"ZEPMAINT_LOG", missing}}, missing, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const RunResult run = tree.Run({"COMPILE"}, "", {}, c.env);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, plain.out);
    const std::string warning = "\nWARNING: The run log " + c.shown + " could not be written (" +
                                c.reason +
                                "). ZEPMAINT_LOG names another file, or - for standard error. "
                                "This run:\n";
    ASSERT_EQ(run.err.substr(0, warning.size()), warning) << run.err;
    const std::vector<std::string> rest = TextLines(run.err.substr(warning.size()));
    ASSERT_EQ(rest.size(), 1u);
    ExpectLine(rest[0], "COMPILE", 0, {});
  }
}

}  // namespace
}  // namespace zep::testing
