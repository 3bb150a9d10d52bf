// The benchmark's leagues, written small by zepgen, make the commands do the work the benchmark
// means to time, so that it never times a command that ends early on a league it cannot read.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

std::string ZepgenBinary() {
  return std::filesystem::path(ZepmaintBinary()).parent_path() / "zepgen";
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

uintmax_t SizeOf(const std::string& path) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

struct WorkloadCase {
  std::string workload;
  int size;
  std::vector<std::string> command;
  std::string message;   // printed once per unit of work
  size_t messages;       // how often
  std::string file;      // a file of the tree afterwards
  uintmax_t fileSize;    // its size (0: gone)
  std::string dir = {};  // a directory of the tree afterwards
  size_t entries = 0;    // how many entries it holds
};

void PrintTo(const WorkloadCase& c, std::ostream* out) {
  *out << c.workload << " of size " << c.size;
}

constexpr uintmax_t kBooth = 2207;
constexpr uintmax_t kVoteOperation = 3 + 99;

class ZepgenTest : public ::testing::TestWithParam<WorkloadCase> {};

TEST_P(ZepgenTest, WorkloadDoesItsWork) {
  const WorkloadCase& c = GetParam();
  BbsTree tree;
  RunResult generated = RunProgram(
      {ZepgenBinary(), "--root", tree.root(), "--now", std::to_string(std::time(nullptr)),
       "--workload", c.workload, "--size", std::to_string(c.size)},
      "/", {}, "");
  ASSERT_EQ(generated.exitCode, 0) << generated.err;
  RunResult run = tree.Run(c.command);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, c.message), c.messages) << run.out;
  EXPECT_EQ(SizeOf(tree.Host(c.file)), c.fileSize) << c.file;
  if (!c.dir.empty()) {
    EXPECT_EQ(tree.List(c.dir).size(), c.entries) << c.dir;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Workloads, ZepgenTest,
    ::testing::Values(
        // 10 votes to each of 20 routes: 20 packets, the journal sent.
        WorkloadCase{"outbound",
                     10,
                     {"OUTBOUND"},
                     "New packets and NetMail created.",
                     1,
                     "ZEP/data/update.dat",
                     0,
                     "ZEP/outbound",
                     20},
        WorkloadCase{
            "inbound", 30, {"INBOUND"}, "\r\nVote ", 30, "ZEP/data/bbs00020.dat", 30 * kBooth},
        // Removals go round the 100 BBSes: 6 take the first booth of BBS 1 to 6.
        WorkloadCase{"inbound-remove",
                     6,
                     {"INBOUND"},
                     "Booth Removed.",
                     6,
                     "ZEP/data/bbs00001.dat",
                     31 * kBooth},
        // Four inactive users of 20 votes each, all taken back; the user file goes with them.
        WorkloadCase{"purge",
                     4,
                     {"PURGE"},
                     "Processing any Purged",
                     1,
                     "ZEP/data/update.dat",
                     4 * 20 * kVoteOperation},
        // Half of 32 booths on each of 3 BBSes.
        WorkloadCase{"expire",
                     3,
                     {"EXPIRE"},
                     "Making updates to main database..",
                     48,
                     "ZEP/data/bbs00003.dat",
                     16 * kBooth},
        WorkloadCase{"compile",
                     50,
                     {"COMPILE"},
                     "Nodelist Compile Complete.",
                     1,
                     "ZEP/zepnodes.dat",
                     50 * 98},
        // Four votes on each of 5 BBSes.
        WorkloadCase{"user",
                     5,
                     {"USER", "Bench", "User"},
                     "Bench User has been removed",
                     1,
                     "ZEP/data/update.dat",
                     5 * 4 * kVoteOperation}),
    [](const ::testing::TestParamInfo<WorkloadCase>& info) {
      std::string name = info.param.workload;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name;
    });

}  // namespace
}  // namespace zep::testing
