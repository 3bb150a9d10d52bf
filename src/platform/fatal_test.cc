// How a Fatal ends the run: its pieces on the named stream, the abnormal notice and exit code 3,
// and no pause when nobody watches standard error.
#include "platform/fatal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/console.h"

namespace zep {
namespace {

// Captures what one file descriptor receives while a piece of code runs.
std::string Capture(int fd, const std::function<void()>& code) {
  char path[] = "/tmp/zepcapture.XXXXXX";
  int file = mkstemp(path);
  int saved = dup(fd);
  dup2(file, fd);
  code();
  console::Flush();
  dup2(saved, fd);
  close(saved);
  close(file);
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  unlink(path);
  return all.str();
}

TEST(Fatal, WritesPiecesAndEndsWithItsCode) {
  int code = -1;
  auto started = std::chrono::steady_clock::now();
  std::string err = Capture(2, [&] {
    try {
      Die(10, {"\n\nERROR: one", " two", ".\n\n"});
    } catch (const Fatal& fatal) {
      code = ReportFatal(fatal);
    }
  });
  EXPECT_EQ(code, 10);
  EXPECT_EQ(err, "\n\nERROR: one two.\n\n");
  // Standard error is a file here, so there is no 2000 ms pause.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
}

TEST(Fatal, AbnormalEndAddsTheNoticeAndCodeThree) {
  int code = -1;
  std::string err = Capture(2, [&] {
    try {
      DieAbnormally({"message\n"});
    } catch (const Fatal& fatal) {
      code = ReportFatal(fatal);
    }
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(err, "message\nAbnormal program termination\r\n");
}

TEST(Fatal, ConsoleMessagesGoToStandardOutput) {
  int code = -1;
  std::string out = Capture(1, [&] {
    try {
      throw Fatal{10, {"on the console"}, Stream::kOut, false, false};
    } catch (const Fatal& fatal) {
      code = ReportFatal(fatal);
    }
  });
  EXPECT_EQ(code, 10);
  EXPECT_EQ(out, "on the console");
}

}  // namespace
}  // namespace zep
