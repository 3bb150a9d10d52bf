// The run lock and the door lock through the real binary: a run that finds the run lock taken
// says so in one line and waits, a run that finds the door lock taken waits without a word, and
// either gives up after ZEPMAINT_LOCK_TIMEOUT seconds with exit code 75 and a message naming the
// lock file, or goes on once the lock is let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/bbs_tree.h"

namespace zep::testing {
namespace {

constexpr const char* kWaitLine = "Another run of ZEPMaint is under way; waiting for it to end..";

// An fcntl write lock over the whole file, as the door takes it; released when closed.
int HoldLock(const std::string& hostPath) {
  const int fd = open(hostPath.c_str(), O_RDWR | O_CREAT, 0644);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(fcntl(fd, F_SETLK, &whole), 0);
  return fd;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(Locks, ARunWaitsForAHeldLockAndGivesUpOrGoesOn) {
  struct Case {
    const char* lockFile;
    bool released;  // let go half a second into the wait
    int exitCode;
    size_t waitLines;
  } cases[] = {
      {"zepmaint.lck", false, 75, 1},
      {"zepmaint.lck", true, 0, 1},
      {"zepdoor.lck", false, 75, 0},
      {"zepdoor.lck", true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lockFile) + (c.released ? ", let go" : ", held"));
    BbsTree tree;
    NetworkStruct network;
    network.maxBbs = 20;
    network.maxBoothsPerBbs = 10;
    tree.WriteNetwork(network, "IN/zepnt007.ctl");
    const int fd = HoldLock(tree.Host(std::string("ZEP/") + c.lockFile));
    std::thread release;
    if (c.released) {
      release = std::thread([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        close(fd);
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = tree.Run({"SYNC"}, "", {}, {{"ZEPMAINT_LOCK_TIMEOUT", "2"}});
    const auto waited = std::chrono::steady_clock::now() - start;
    if (release.joinable()) {
      release.join();
    } else {
      close(fd);
    }
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_EQ(Count(run.out, kWaitLine), c.waitLines) << run.out;
    if (c.released) {
      EXPECT_TRUE(tree.Exists("ZEP/network.ctl"));
      EXPECT_LT(waited, std::chrono::seconds(2));
    } else {
      EXPECT_GE(waited, std::chrono::seconds(2));
      EXPECT_NE(run.err.find(std::string(c.lockFile) + " is still held by another program"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(tree.List("IN"), std::vector<std::string>{"zepnt007.ctl"}) << "nothing was done";
    }
  }
}

}  // namespace
}  // namespace zep::testing
