// AppendRecord: records of processes appending to one file at once each land whole, one after
// another, never mixed; a file that cannot be opened gives the reason.
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace zep::testing {
namespace {

TEST(AppendRecord, RecordsOfProcessesAtOnceNeverMix) {
  char pattern[] = "/tmp/zepappend.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/run.log";
  constexpr int kWriters = 8;
  constexpr int kRecords = 200;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A record as long as a run log's line, its writer's letter throughout.
      const std::string record = std::string(300, static_cast<char>('a' + w)) + "\n";
      for (int r = 0; r < kRecords; ++r) {
        if (AppendRecord(path, record)) _exit(1);
      }
      _exit(0);
    }
  }
  for (int w = 0; w < kWriters; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(path);
  std::map<char, int> records;
  for (std::string line; std::getline(in, line);) {
    ASSERT_EQ(line, std::string(300, line[0]));
    ++records[line[0]];
  }
  EXPECT_EQ(records.size(), static_cast<size_t>(kWriters));
  for (const auto& [letter, count] : records) EXPECT_EQ(count, kRecords) << letter;

  EXPECT_EQ(AppendRecord(std::string(pattern) + "/no/such/file", "x\n"),
            std::optional<std::string>("No such file or directory"));
  std::filesystem::remove_all(pattern);
}

}  // namespace
}  // namespace zep::testing
